// The glTF parser with the settings the importer uses everywhere: images
// are neither read nor decoded, since only geometry is imported.
#pragma once

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
