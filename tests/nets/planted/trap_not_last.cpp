// A planted fault for cmake/TrapsLast.cmake, never compiled: the trap comes
// before a header, so what that header brings in escapes the poison.
#include "sim/SimTraps.h"
#include <vector>
