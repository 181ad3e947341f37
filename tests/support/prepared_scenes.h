// Scene images with prepared box hierarchies, made the way `tivel bake`
// makes them: the scene loaded into a manager state, its static box index
// written into the image's prepared-hierarchies chunk.
#pragma once

#include <cstdint>
#include <vector>

namespace tivel::testing {

// The data of the prepared-hierarchies chunk for the scene in `image`
// (memory image); fails the calling test when the scene does not load.
std::vector<uint8_t> PreparedHierarchiesData(const std::vector<uint8_t>& image);

// `image` carrying its prepared hierarchies.
std::vector<uint8_t> BakedScene(const std::vector<uint8_t>& image);

// `image` carrying `data` as its prepared-hierarchies chunk.
std::vector<uint8_t> WithPreparedData(const std::vector<uint8_t>& image,
                                      const std::vector<uint8_t>& data);

}  // namespace tivel::testing
