// Prepared box hierarchies for scene files: what tivel bake adds to a file
// and tivel build writes by default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tivel::tool {

// `image` (the scene file `name`) carrying the box hierarchies that loading
// it builds, in its prepared-hierarchies chunk after every other chunk, in
// place of any it carried; every other byte as it was. Throws ToolError
// naming the file when the manager does not load it in full, when its
// chunks do not end where the file does, or when the hierarchies are too
// large for a chunk.
std::vector<uint8_t> BakeSceneImage(const std::vector<uint8_t>& image, const std::string& name);

}  // namespace tivel::tool
