// Benchmark scenes and layouts.
#include "bench_scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "geometry/rooms/geometry_set.h"

namespace tivel::bench {
namespace {

// Generates the inputs the benchmarks run on and hands finished scene images to a manager. A field
// comes from one seeded generator that draws all boxes first and the segments after them, so an
// added, removed or reordered draw changes everything drawn later. The two scene builders lay out
// their rooms through AppendKdTree and then sort their static boxes by room key. In the tree's
// child links kLeafBit is the sign bit: a link with it set carries a leaf index in the other bits,
// and a link without it is a node index.
constexpr int32_t kLeafBit = INT32_MIN;

// The distribution is built anew for each call, so the generator holds all the state. The standard
// fixes the output of mt19937 but not of the distribution, so a seed repeats a layout only with
// the same standard library.
float Uniform(std::mt19937& random, float low, float high) {
  return std::uniform_real_distribution<float>(low, high)(random);
}

// This overload returns a reference, so that callers can assign to the chosen coordinate; the
// const one below returns a copy. Any axis other than 0 or 1 means z.
float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Random layouts: a 1000-unit cube with boxes 1 to `largest` units on a
// side, their low corners at least 10 units from the far faces.
void FillRandom(BoxField& field, int32_t boxCount, float largest, int32_t sourcesPerListener,
                std::mt19937& random) {
  field.low = {0, 0, 0};
  field.high = {1000, 1000, 1000};
  // Leaves room for the largest box, so that none ends beyond 1000: with a largest side of 6 low
  // corners stay below 990, with 20 below 980.
  const float corner = 1000 - std::max(10.0f, largest);
  for (int32_t i = 0; i < boxCount; ++i) {
    // Braced initialisers are evaluated left to right, which fixes the order of the draws as x, y,
    // z. Plain function arguments would not guarantee that.
    const Vector3 low{Uniform(random, 0, corner), Uniform(random, 0, corner),
                      Uniform(random, 0, corner)};
    field.boxes.push_back(
        {OBSTACLE_KEY,
         low,
         {low.x + Uniform(random, 1, largest), low.y + Uniform(random, 1, largest),
          low.z + Uniform(random, 1, largest)}});
  }
  for (int l = 0; l < kListeners; ++l) {
    const Vector3 listener{Uniform(random, 0, 1000), Uniform(random, 0, 1000),
                           Uniform(random, 0, 1000)};
    for (int s = 0; s < sourcesPerListener; ++s) {
      field.segments.push_back(
          {{Uniform(random, 0, 1000), Uniform(random, 0, 1000), Uniform(random, 0, 1000)},
           listener});
    }
  }
}

// City layout: 40-unit blocks, each with one building 8 to 60 units tall
// that leaves streets at least 6 units wide; y is up. Sources stand in the
// streets within 400 units of the listener, at ear height.
constexpr float kBlock = 40.0f;
constexpr float kStreet = 6.0f;
constexpr float kEarHeight = 1.7f;

// Turns any position into one at ear height in a street. Positions outside the city are first
// clamped to its edge, so callers may pass a listener's position plus any offset.
Vector3 StreetPoint(std::mt19937& random, float x, float z, float cityWidth) {
  x = std::clamp(x, 0.0f, cityWidth);
  z = std::clamp(z, 0.0f, cityWidth);
  // Move one coordinate into the street beside its block.
  float& snapped = random() % 2 == 0 ? x : z;
  // Buildings start at least kStreet into their block, so an offset below 0.9 * 6 = 5.4 keeps the
  // point clear of them. A coordinate of 100 lies in the block that starts at 80 and lands between
  // 80 and 85.4. The other coordinate stays as it was, anywhere along that street.
  snapped = std::floor(snapped / kBlock) * kBlock + Uniform(random, 0, kStreet * 0.9f);
  return {x, kEarHeight, z};
}

void FillCity(BoxField& field, int32_t boxCount, int32_t sourcesPerListener, std::mt19937& random) {
  // The smallest square grid that holds all boxes: 256 boxes give 16 per row and a city 640 units
  // wide. When the count is not a square, the last blocks stay empty.
  const auto perRow = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(boxCount))));
  const float width = kBlock * static_cast<float>(perRow);
  field.low = {0, 0, 0};
  field.high = {width, 80, width};
  for (int32_t i = 0; i < boxCount; ++i) {
    const float x = kBlock * static_cast<float>(i % perRow);
    const float z = kBlock * static_cast<float>(i / perRow);
    // Each side is set back 6 to 10 units from the block's edge, so a footprint measures 20 to 28
    // units and never turns inside out.
    field.boxes.push_back(
        {OBSTACLE_KEY,
         {x + kStreet + Uniform(random, 0, 4), 0, z + kStreet + Uniform(random, 0, 4)},
         {x + kBlock - kStreet - Uniform(random, 0, 4), Uniform(random, 8, 60),
          z + kBlock - kStreet - Uniform(random, 0, 4)}});
  }
  // In small cities half the width limits the reach, or most sources would be clamped to the edge:
  // 256 boxes give 320 units, 16 boxes only 80.
  const float reach = std::min(400.0f, width * 0.5f);
  for (int l = 0; l < kListeners; ++l) {
    const Vector3 listener =
        StreetPoint(random, Uniform(random, 0, width), Uniform(random, 0, width), width);
    for (int s = 0; s < sourcesPerListener; ++s) {
      field.segments.push_back({StreetPoint(random, listener.x + Uniform(random, -reach, reach),
                                            listener.z + Uniform(random, -reach, reach), width),
                                listener});
    }
  }
}

}  // namespace

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::kRandom:
      return "random";
    case Layout::kDense:
      return "dense";
    case Layout::kCity:
      break;
  }
  return "city";
}

// For a given layout, count and seed the boxes are the same whatever sourcesPerListener is, since
// they are drawn before any segment. A different boxCount, however, also moves the segments.
BoxField MakeBoxField(Layout layout, int32_t boxCount, uint32_t seed, int32_t sourcesPerListener) {
  std::mt19937 random(seed);
  BoxField field;
  field.layout = layout;
  if (layout != Layout::kCity) {
    FillRandom(field, boxCount, layout == Layout::kRandom ? 6.0f : 20.0f, sourcesPerListener,
               random);
  } else {
    FillCity(field, boxCount, sourcesPerListener, random);
  }
  return field;
}

// Builds the tree level by level, appending nodes in breadth-first order. Links are counted from
// index 0, so the set must come in with no nodes and no leaves. roomCount must not be zero, as it
// divides the leaf number.
void AppendKdTree(GeometrySetDescription& set, const Vector3& low, const Vector3& high,
                  int32_t depth, int32_t widthCap, int32_t firstRoom, int32_t roomCount,
                  uint32_t seed) {
  std::mt19937 random(seed);
  set.root = 0;
  struct Cell {
    Vector3 low, high;
  };
  std::vector<Cell> cells{{low, high}};  // per node of a level, while levels are full
  int32_t levelStart = 0;
  int32_t width = 1;
  for (int32_t level = 0; level < depth; ++level) {
    const int axis = level % 3;
    const bool last = level == depth - 1;
    // The cap does not apply to the leaves below the last level. With depth 4 and widthCap 4 the
    // levels hold 1, 2, 4 and 4 nodes, followed by 8 leaves.
    const int32_t childWidth = last ? 2 * width : std::min(2 * width, widthCap);
    const int32_t childStart = levelStart + width;
    // Cells are tracked only while each node has a region of its own. Once a level is capped, a
    // node can be reached by several paths and has no single cell.
    const bool full = static_cast<int32_t>(cells.size()) == width;
    std::vector<Cell> childCells;
    for (int32_t j = 0; j < width; ++j) {
      Vector3 point = low;
      float split;
      if (full) {
        // Somewhere in the middle half of the cell, not at its centre.
        Cell cell = cells[static_cast<size_t>(j)];
        split = Axis(cell.low, axis) +
                (Axis(cell.high, axis) - Axis(cell.low, axis)) * Uniform(random, 0.25f, 0.75f);
        Cell back = cell;
        Cell front = cell;
        Axis(back.high, axis) = split;
        Axis(front.low, axis) = split;
        childCells.push_back(back);
        childCells.push_back(front);
      } else {
        // Without a cell of its own the node splits anywhere in the whole region, so some of its
        // children may cover no space on a given path.
        split = Uniform(random, Axis(low, axis), Axis(high, axis));
      }
      // Any point on the plane will do, so the other two coordinates simply keep those of the low
      // corner.
      Axis(point, axis) = split;
      Vector3 normal{0, 0, 0};
      Axis(normal, axis) = 1.0f;
      // The modulo wraps the links when the next level is capped. With 4 nodes above 4, nodes 1
      // and 3 both link to children 2 and 3, and every child is still reached.
      const int32_t back = (2 * j) % childWidth;
      const int32_t front = (2 * j + 1) % childWidth;
      // The front child, on the side the normal points to, comes before the back child.
      set.nodes.push_back({point, normal, last ? (kLeafBit | front) : childStart + front,
                           last ? (kLeafBit | back) : childStart + back});
    }
    // The sizes differ at the first capped level: 4 nodes make 8 cells for only 4 children.
    // Clearing the list then keeps every deeper level on the random branch.
    if (static_cast<int32_t>(childCells.size()) == childWidth) {
      cells = std::move(childCells);
    } else {
      cells.clear();
    }
    levelStart = childStart;
    width = childWidth;
  }
  // Leaves are appended in the order the last level numbered them, so the indices in its links
  // match.
  for (int32_t leaf = 0; leaf < width; ++leaf) {
    set.leaves.push_back({0, firstRoom + leaf % roomCount});
  }
}

SceneDescription NestedRoomScene(const BoxField& field, bool staticBoxes) {
  constexpr int32_t kMiddleRooms = 8;
  constexpr int32_t kCells = 64;
  constexpr int32_t kFirstCellRoom = 1 + kMiddleRooms;
  SceneDescription scene;
  GeometrySetDescription set;
  set.name = "field";
  const Vector3 margin{1, 1, 1};
  // One unit of margin on each side keeps boxes and segments on the field's faces inside the tree.
  // Six uncapped levels give exactly 64 leaves, so each room gets one cell.
  AppendKdTree(set, {field.low.x - margin.x, field.low.y - margin.y, field.low.z - margin.z},
               {field.high.x + margin.x, field.high.y + margin.y, field.high.z + margin.z}, 6,
               kCells, kFirstCellRoom, kCells, 1);
  set.roomEnvironments.assign(kFirstCellRoom + kCells, -1);
  set.roomParents.assign(kFirstCellRoom + kCells, -1);
  for (int32_t room = 1; room <= kMiddleRooms; ++room) set.roomParents[room] = 0;
  for (int32_t cell = 0; cell < kCells; ++cell) {
    // Eight cells share each middle room: cells 0 to 7 go below room 1, cells 56 to 63 below room
    // 8. Room 0 keeps the parent -1.
    set.roomParents[kFirstCellRoom + cell] = 1 + cell / (kCells / kMiddleRooms);
  }
  if (staticBoxes) {
    // A temporary copy of the tree, needed only to find the room of each box centre. It must be
    // filled before the first LocateRoom.
    GeometrySet locator(set.root, static_cast<int32_t>(set.nodes.size()),
                        static_cast<int32_t>(set.leaves.size()));
    std::copy(set.nodes.begin(), set.nodes.end(), locator.nodes.data());
    std::copy(set.leaves.begin(), set.leaves.end(), locator.leaves.data());
    locator.nodes.SetCount(static_cast<int32_t>(set.nodes.size()));
    locator.leaves.SetCount(static_cast<int32_t>(set.leaves.size()));
    // Taken by value, because the field's own boxes must keep OBSTACLE_KEY.
    for (ObstacleBox box : field.boxes) {
      const Vector3 centre{(box.minCorner.x + box.maxCorner.x) * 0.5f,
                           (box.minCorner.y + box.maxCorner.y) * 0.5f,
                           (box.minCorner.z + box.maxCorner.z) * 0.5f};
      box.key = locator.LocateRoom(centre);
      set.boxes.push_back(box);
    }
    // Groups the boxes by room; the stable sort keeps the field's order within a room.
    std::stable_sort(set.boxes.begin(), set.boxes.end(),
                     [](const ObstacleBox& a, const ObstacleBox& b) { return a.key < b.key; });
  }
  scene.geometrySets.push_back(std::move(set));
  return scene;
}

SceneDescription LargeScene(int64_t bytes) {
  constexpr int32_t kTopRooms = 32;
  constexpr int32_t kRoomsPerTop = 32;
  constexpr int32_t kRooms = kTopRooms * kRoomsPerTop;
  constexpr int32_t kPlacements = 100000;
  std::mt19937 random(99);
  SceneDescription scene;
  for (int i = 0; i < 64; ++i) {
    scene.environments.push_back({"environment" + std::to_string(i), EnvironmentPreset{}});
    scene.sources.push_back({"source" + std::to_string(i), SourcePreset{}});
    scene.materials.push_back(
        {"material" + std::to_string(i), MaterialPreset{-100 * i, 0.5f, 0.25f, i % 2}});
  }
  GeometrySetDescription set;
  set.name = "level";
  // About 45% of the bytes in 44-byte nodes.
  const auto depth =
      static_cast<int32_t>(std::floor(std::log2(static_cast<double>(bytes) * 0.45 / 44.0)));
  // Depth is rounded down to whole levels: 100,000,000 bytes give log2 of about 19.96, so 19
  // levels with 524,287 nodes and 524,288 leaves. INT32_MAX as the cap keeps every level full, and
  // the leaves cycle through the 1024 rooms.
  AppendKdTree(set, {0, 0, 0}, {4000, 200, 4000}, depth, INT32_MAX, 0, kRooms, 2);
  set.roomEnvironments.resize(kRooms);
  set.roomParents.resize(kRooms);
  for (int32_t room = 0; room < kRooms; ++room) {
    set.roomEnvironments[room] = room % 64;
    // The first room of each group of 32 is top-level and the parent of the other 31: room 70 gets
    // parent 64.
    set.roomParents[room] = room % kRoomsPerTop == 0 ? -1 : room - room % kRoomsPerTop;
  }
  set.roomMaterials.resize(static_cast<size_t>(kRooms + 1) * (kRooms + 1));
  for (size_t i = 0; i < set.roomMaterials.size(); ++i) {
    set.roomMaterials[i] = static_cast<int32_t>(i % 67) - 2;
  }
  for (int32_t i = 0; i < kPlacements; ++i) {
    set.placementPresets.push_back(i % 64);
    set.placementPositions.push_back(
        {Uniform(random, 0, 4000), Uniform(random, 0, 200), Uniform(random, 0, 4000)});
  }
  // Boxes fill whatever the other tables leave of the requested bytes. If those tables already
  // exceed it, the count is clamped to zero.
  const int64_t used = static_cast<int64_t>(set.nodes.size()) * 44 +
                       static_cast<int64_t>(set.leaves.size()) * 8 +
                       static_cast<int64_t>(set.roomMaterials.size()) * 4 + kPlacements * 16;
  const int64_t boxCount = std::max<int64_t>(0, (bytes - used) / 28);
  for (int64_t i = 0; i < boxCount; ++i) {
    const Vector3 low{Uniform(random, 0, 3990), Uniform(random, 0, 190), Uniform(random, 0, 3990)};
    set.boxes.push_back({static_cast<int32_t>(random() % kRooms),
                         low,
                         {low.x + Uniform(random, 1, 10), low.y + Uniform(random, 1, 10),
                          low.z + Uniform(random, 1, 10)}});
  }
  std::stable_sort(set.boxes.begin(), set.boxes.end(),
                   [](const ObstacleBox& a, const ObstacleBox& b) { return a.key < b.key; });
  scene.geometrySets.push_back(std::move(set));
  return scene;
}

void LoadOrDie(ITivelManager& manager, const std::vector<uint8_t>& image) {
  const HRESULT result = manager.LoadScene(image.data(), SCENE_SOURCE_MEMORY);
  // Any result but S_OK aborts, other success codes included.
  if (result != S_OK) {
    std::fprintf(stderr, "LoadScene failed: 0x%08X\n", static_cast<unsigned>(result));
    std::abort();
  }
}

}  // namespace tivel::bench
