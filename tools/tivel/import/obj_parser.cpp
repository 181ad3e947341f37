// The OBJ parser's implementation (a header-only library), compiled in this
// file alone.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
