// Scenes, box layouts and segments that the benchmarks run on, generated at
// run time from fixed seeds so that every engine sees the same work.
#pragma once

#include <tivelman/tivelman.h>

#include <cstdint>
#include <vector>

#include "authoring/scene_writer.h"
#include "support/manager_handle.h"
#include "support/temp_file.h"

namespace tivel::bench {

// Random: boxes of 1 to 6 units scattered through a cube, most segments
// pass free. Dense: the same with boxes of 1 to 20 units, so that more
// segments meet several. City: a street grid of buildings with sources and
// listeners at street level, so that most segments are blocked.
enum class Layout { kRandom, kDense, kCity };
inline const Layout kLayouts[] = {Layout::kRandom, Layout::kDense, Layout::kCity};
const char* LayoutName(Layout layout);

struct Segment {
  Vector3 source;
  Vector3 listener;
};

// Queries come in groups that share one listener, as in a frame.
inline constexpr int kSourcesPerListener = 256;
inline constexpr int kListeners = 4;
inline constexpr int kSegmentCount = kSourcesPerListener * kListeners;

struct BoxField {
  Layout layout;
  Vector3 low;  // the region the boxes and segments lie in
  Vector3 high;
  std::vector<ObstacleBox> boxes;  // keyed OBSTACLE_KEY
  std::vector<Segment> segments;   // grouped by listener, kSegmentCount unless asked otherwise
};

// kListeners listeners with `sourcesPerListener` sources each.
BoxField MakeBoxField(Layout layout, int32_t boxCount, uint32_t seed,
                      int32_t sourcesPerListener = kSourcesPerListener);

// Axis-aligned split planes over [low, high], `depth` levels of nodes,
// splitting each cell somewhere in its middle half while levels are full. A level holds at most
// `widthCap` nodes: deeper levels share nodes and split at random, so that deep trees keep a
// bounded size while every path has `depth` nodes. Leaf i gets room firstRoom + i % roomCount.
void AppendKdTree(GeometrySetDescription& set, const Vector3& low, const Vector3& high,
                  int32_t depth, int32_t widthCap, int32_t firstRoom, int32_t roomCount,
                  uint32_t seed);

// One geometry set over the field: a kd-tree of depth 6 whose 64 cells are
// rooms 9 to 72, below rooms 1 to 8, below the one top-level room 0. With
// `staticBoxes` the field's boxes are the set's static boxes, each keyed by
// the room of its centre's cell; otherwise the set has none.
SceneDescription NestedRoomScene(const BoxField& field, bool staticBoxes);

// A scene of roughly `bytes` bytes, most of them the BSP tree and static
// boxes of one geometry set, as a large level would have.
SceneDescription LargeScene(int64_t bytes);

using testing::ManagerPtr;
using testing::NewManager;
using testing::TempFile;

// Loads from memory; aborts the benchmark run on failure.
void LoadOrDie(ITivelManager& manager, const std::vector<uint8_t>& image);

}  // namespace tivel::bench
