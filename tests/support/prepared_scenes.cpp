// Baking scene images for tests and benchmarks.
#include "support/prepared_scenes.h"

#include <gtest/gtest.h>

#include "authoring/scene_writer.h"
#include "geometry/hierarchy/static_box_index.h"
#include "manager/scene_load.h"

namespace tivel::testing {

// Loads into a bare ManagerState, without a manager object. On failure the returned data is empty.
std::vector<uint8_t> PreparedHierarchiesData(const std::vector<uint8_t>& image) {
  ManagerState state{};
  RestoreDefaults(state);
  state.defaultMaterial = kInitialMaterial;
  std::vector<uint8_t> data;
  // A load that succeeds without a static box index counts as a failure too, because the data is
  // made from that index.
  if (LoadScene(state, image.data(), SCENE_SOURCE_MEMORY) == S_OK &&
      state.staticBoxIndex != nullptr) {
    data =
        tivel::PreparedHierarchiesData(*state.staticBoxIndex, RoomsOf(state), StaticBoxesOf(state));
  } else {
    ADD_FAILURE() << "the scene to bake does not load";
  }
  // Runs after a failed load as well; data is a separate vector and outlives the scene.
  UnloadScene(state);
  return data;
}

std::vector<uint8_t> BakedScene(const std::vector<uint8_t>& image) {
  return WithPreparedData(image, PreparedHierarchiesData(image));
}

std::vector<uint8_t> WithPreparedData(const std::vector<uint8_t>& image,
                                      const std::vector<uint8_t>& data) {
  return ReplaceTopLevelChunk(image, kPreparedHierarchiesId, data);
}

}  // namespace tivel::testing
