// A planted fault for the forms' net (cmake/Nets.cmake): ctest compiles
// this with one form's include path and a header of its own form, which
// compiles, or one of the other form's, which the net must stop.
#include VELSTRADE_FORM_HEADER

int plantedFormUnit() { return 0; }
