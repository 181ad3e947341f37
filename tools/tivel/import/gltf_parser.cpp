// The glTF parser's implementation (a header-only library), compiled in this
// file alone.
#define TINYGLTF_IMPLEMENTATION
#include "tivel/import/gltf_parser.h"
