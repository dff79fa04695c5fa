// A planted fault for the window-system net (cmake/Nets.cmake): a
// header of a library that knows no window system, that folder's own trap
// after it, and then, with VELSTRADE_SLIP, a header that brings GLX and X11
// in, which the trap placed before it cannot see. ctest compiles this with
// the library's include path: without the slip it compiles, with it the net
// must stop it.
#include VELSTRADE_GUARDED_HEADER
#ifdef VELSTRADE_GUARDED_TRAP
#include VELSTRADE_GUARDED_TRAP
#endif
#ifdef VELSTRADE_SLIP
#include <GL/glx.h>
#endif

int plantedUnit() { return 0; }
