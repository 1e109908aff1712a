// Stands in front of the real header for every layer but platform/: the program reaches SDL,
// libpng and libopenmpt only through platform/platform.hpp.
#error "png.h is included outside platform/: go through platform/platform.hpp"
