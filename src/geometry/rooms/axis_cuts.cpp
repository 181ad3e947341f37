// Cuts for BSP nodes whose planes are perpendicular to an axis.
#include "geometry/rooms/axis_cuts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/rooms/geometry_set.h"

namespace tivel {

namespace {

// Floats ordered as integers: -0 and +0 share key 0.
int64_t KeyOf(float value) noexcept {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int64_t magnitude = bits & 0x7FFFFFFFu;
  return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
}

float FloatOf(int64_t key) noexcept {
  const uint32_t bits =
      key < 0 ? 0x80000000u | static_cast<uint32_t>(-key) : static_cast<uint32_t>(key);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The float `steps` places above `value` (below for negative steps), as
// std::nextafter steps, without its call: the cuts' build takes a few such
// steps for every node. Infinities stay where they are.
float StepFloat(float value, int64_t steps) noexcept {
  const int64_t infinity = KeyOf(INFINITY);
  return FloatOf(std::clamp(KeyOf(value) + steps, -infinity, infinity));
}

// The one axis the normal points along, or -1 when the plane is not
// perpendicular to an axis or its numbers could make a difference or a
// product infinite or not a number.
int NormalAxis(const BspNode& node) noexcept {
  const float normal[3] = {node.planeNormal.x, node.planeNormal.y, node.planeNormal.z};
  const float point[3] = {node.planePoint.x, node.planePoint.y, node.planePoint.z};
  int axis = -1;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(point[i]) || !std::isfinite(normal[i])) return -1;
    if (normal[i] == 0.0f) continue;
    if (axis >= 0) return -1;
    axis = i;
  }
  return axis;
}

// Where the search for a cut starts, less the signed plane coordinate u.
// With y the signed coordinate, the walk takes the back child when
// |normal| * fl(y - u) lies below the threshold: first the float difference
// at which that stops, then the middle between it and the float below,
// where the rounded difference changes. The rounding of y - u makes a plain
// estimate (u + threshold / |normal|) miss by many floats where the cut
// lies near zero, a floor at height 1 with a band of 1 for one; this one
// misses by a float or two. Any estimate gives the same cut.
double EstimateOffset(float magnitude, double backThreshold) noexcept {
  if (!(backThreshold > -INFINITY)) return -INFINITY;
  float front = static_cast<float>(backThreshold / magnitude);
  for (int i = 0; i < 4 && magnitude * static_cast<double>(front) < backThreshold; ++i) {
    front = StepFloat(front, 1);
  }
  for (int i = 0; i < 4; ++i) {
    const float below = StepFloat(front, -1);
    if (!(magnitude * static_cast<double>(below) >= backThreshold)) break;
    front = below;
  }
  return 0.5 * (static_cast<double>(front) + static_cast<double>(StepFloat(front, -1)));
}

// EstimateOffset for the normal length asked last: the offset depends on
// the length alone, and most trees give most of their normals one length.
class EstimateOffsets {
 public:
  explicit EstimateOffsets(double backThreshold) noexcept : backThreshold_(backThreshold) {}
  double For(float magnitude) noexcept {
    if (magnitude != magnitude_) {
      magnitude_ = magnitude;
      offset_ = EstimateOffset(magnitude, backThreshold_);
    }
    return offset_;
  }

 private:
  double backThreshold_;
  float magnitude_ = 0.0f;  // none yet: the length along a normal's axis is never zero
  double offset_ = 0.0;
};

// The cut of a node perpendicular to `axis`: with sense +1 for a normal
// along the axis and -1 against it, the signed coordinate y = sense * p
// goes to the back child exactly when y < cut. The walk's distance grows
// with y on either sense, so the back positions are the keys below one
// boundary, found from an estimate by galloping, then bisection.
float CutOf(const BspNode& node, int axis, double backThreshold,
            EstimateOffsets& offsets) noexcept {
  const float normal = (&node.planeNormal.x)[axis];
  const float sense = normal > 0.0f ? 1.0f : -1.0f;
  // The other coordinates on the plane point give exact zero differences;
  // any finite ones within kLargestCoordinate give zero products alike.
  // Each position is made afresh, so that evaluations do not wait on each
  // other.
  const Vector3& point = node.planePoint;
  const auto back = [&](int64_t key) noexcept {
    const float coordinate = sense * FloatOf(key);
    const Vector3 position{axis == 0 ? coordinate : point.x, axis == 1 ? coordinate : point.y,
                           axis == 2 ? coordinate : point.z};
    return PlaneDistance(point, node.planeNormal, position) < backThreshold;
  };
  const int64_t lowest = KeyOf(-AxisCutTable::kLargestCoordinate);
  const int64_t highest = KeyOf(AxisCutTable::kLargestCoordinate);

  const double estimate = offsets.For(std::fabs(normal)) + sense * (&node.planePoint.x)[axis];
  int64_t start;
  if (estimate <= -AxisCutTable::kLargestCoordinate) {
    start = lowest;
  } else if (estimate >= AxisCutTable::kLargestCoordinate) {
    start = highest;
  } else {
    start = KeyOf(static_cast<float>(estimate));
  }
  // The estimate is mostly the cut itself, as its not going back and the
  // float below it going back prove; both are evaluated at once, so that
  // neither waits on the other.
  const bool startGoesBack = back(start);
  if (!startGoesBack & back(start - 1)) return FloatOf(start);
  // Invariant: back(below) or below == lowest - 1; !back(above) or
  // above == highest + 1.
  int64_t below;
  int64_t above;
  if (startGoesBack) {
    below = start;
    for (int64_t step = 1;; step *= 2) {
      above = below + step;
      if (above > highest) {
        above = highest + 1;
        break;
      }
      if (!back(above)) break;
      below = above;
    }
  } else {
    above = start;
    for (int64_t step = 1;; step *= 2) {
      below = above - step;
      if (below < lowest) {
        below = lowest - 1;
        break;
      }
      if (back(below)) break;
      above = below;
    }
  }
  while (above - below > 1) {
    const int64_t middle = below + (above - below) / 2;
    (back(middle) ? below : above) = middle;
  }
  return FloatOf(above);
}

// One node as the blocks see it: its axis (kGeneral for another plane), its
// cut, its children below and above the cut, its height (the most nodes on
// a path down to a leaf), and whether it starts a block of its own wherever
// it is reached.
struct NodeCut {
  static constexpr uint8_t kGeneral = 3;
  float cut;
  int32_t below;
  int32_t above;
  int32_t height;
  uint8_t axis;
  bool startsBlock;
};

constexpr int32_t kBlockBytes = sizeof(AxisCutBlock);

// The exit for a leaf of `room`, which lies from -1 to one below the
// largest int32; RoomOfExit's inverse.
int32_t ExitOfRoom(int32_t room) noexcept { return -2 - room; }

// Whether a node starts a block of its own: one whose height is a multiple
// of the levels of a block, so that the blocks a walk ends with are full,
// wherever the grid lets it start; one without a cut, always.
bool StartsBlock(const NodeCut& node) noexcept {
  return node.axis == NodeCut::kGeneral || node.height % AxisCutBlock::kLevels == 0;
}

// The heights and block starts of a tree written children first, measured
// from its first node to its last.
void MeasureChildrenFirst(const BspNode* nodes, int32_t nodeCount, NodeCut* cuts) noexcept {
  for (int32_t i = 0; i < nodeCount; ++i) {
    int32_t below = 0;
    for (const int32_t child : {nodes[i].frontChild, nodes[i].backChild}) {
      if (child >= 0) below = std::max(below, cuts[child].height);
    }
    cuts[i].height = below + 1;
    cuts[i].startsBlock = StartsBlock(cuts[i]);
  }
}

// Lays out the blocks breadth first from the root. A node reached at a
// block's exits, or one marked to start a block, starts a block of its own,
// once, however many parents it has; offsets are handed out as nodes are
// first reached, so the table is written in order. Without `blocks` it
// only counts them, handing out the same offsets and starts.
class BlockWriter {
 public:
  // `roots` has room for a block per node: each block starts at a node of
  // its own; `starts` holds -1 for every node.
  BlockWriter(const NodeCut* nodes, const BspLeaf* leaves, int32_t leafCount, int32_t* starts,
              AxisCutBlock* blocks, int32_t* roots) noexcept
      : nodes_(nodes),
        leaves_(leaves),
        leafCount_(leafCount),
        starts_(starts),
        blocks_(blocks),
        roots_(roots) {}

  void Write(int32_t root) noexcept {
    ExitOf(root);
    for (int32_t next = 0; next < count_; ++next) WriteBlock(next, roots_[next]);
  }
  int32_t count() const noexcept { return count_; }

 private:
  // The exit that names `child`: a leaf by its room, a node by the offset
  // of the block it starts, made when it starts none yet.
  int32_t ExitOf(int32_t child) noexcept {
    if (child < 0) return ExitOfRoom(RoomOfLeaf(leaves_, leafCount_, child));
    if (starts_[child] < 0 || (starts_[child] & AxisCutBlock::kStartSlotBits) != 0) {
      roots_[count_] = child;
      starts_[child] = count_++ * kBlockBytes;
    }
    return starts_[child];
  }

  void WriteBlock(int32_t index, int32_t root) noexcept {
    AxisCutBlock counted;
    AxisCutBlock& block = blocks_ != nullptr ? blocks_[index] : counted;
    const int32_t offset = index * kBlockBytes;
    const NodeCut& top = nodes_[root];
    if (top.axis == NodeCut::kGeneral) {
      for (float& cut : block.cut) cut = 0.0f;
      block.axes = AxisCutBlock::kGeneral;
      for (int32_t& exit : block.exit) exit = 0;
      // below and above stand for back and front at a node without a cut.
      block.exit[AxisCutBlock::kBackExit] = ExitOf(top.below);
      block.exit[AxisCutBlock::kFrontExit] = ExitOf(top.above);
      block.exit[AxisCutBlock::kGeneralNode] = root;
      return;
    }
    int32_t slots[AxisCutBlock::kSlots + AxisCutBlock::kExits];
    slots[0] = root;
    uint32_t axes = 0;
    for (int s = 0; s < AxisCutBlock::kSlots; ++s) {
      const int32_t here = slots[s];
      // The block's own node has a cut (a general one was written above);
      // below it, general nodes are among those that start blocks.
      if (here >= 0 && (s == 0 || !nodes_[here].startsBlock)) {
        const NodeCut& node = nodes_[here];
        // A walk from the node can start at its slot, unless it starts a
        // block of its own or has a place already.
        if (starts_[here] < 0) starts_[here] = offset | s;
        block.cut[s] = node.cut;
        axes |= static_cast<uint32_t>(node.axis) << (2 * s);
        slots[2 * s + 1] = node.below;
        slots[2 * s + 2] = node.above;
      } else {
        // Every position the cuts serve lies below infinity.
        block.cut[s] = INFINITY;
        slots[2 * s + 1] = here;
        slots[2 * s + 2] = here;
      }
    }
    block.axes = axes;
    for (int e = 0; e < AxisCutBlock::kExits; ++e) {
      block.exit[e] = ExitOf(slots[AxisCutBlock::kSlots + e]);
    }
  }

  const NodeCut* nodes_;
  const BspLeaf* leaves_;
  int32_t leafCount_;
  int32_t* starts_;
  AxisCutBlock* blocks_;
  int32_t* roots_;  // the node each block starts from, in table order
  int32_t count_ = 0;
};

}  // namespace

bool AxisCutTable::Build(const BspNode* nodes, int32_t nodeCount, const BspLeaf* leaves,
                         int32_t leafCount, int32_t root, double backThreshold,
                         HeapArray<int32_t>& starts) noexcept {
  Release();
  starts.Reset();
  if (nodes == nullptr || nodeCount <= 0 || nodeCount > INT32_MAX / kBlockBytes || root < 0 ||
      root >= nodeCount) {
    return true;
  }
  for (int32_t leaf = 0; leaf < leafCount; ++leaf) {
    if (leaves[leaf].room < -1 || leaves[leaf].room == INT32_MAX) return true;
  }
  HeapArray<NodeCut> cuts;
  if (!cuts.AllocateForOverwrite(nodeCount)) return false;
  // Each node's axis, cut, children as the cuts order them and height, and
  // which way every child reference leads through the array (both ways,
  // heights could be endless). From the last node back, a tree written
  // parent first (the usual way) meets children before their parents, so
  // their heights are known; one written children first is measured again.
  int32_t perpendicular = 0;
  ChildOrder order(nodeCount);
  EstimateOffsets offsets(backThreshold);
  for (int32_t i = nodeCount - 1; i >= 0; --i) {
    const BspNode& node = nodes[i];
    if (node.frontChild >= nodeCount || node.backChild >= nodeCount) return true;
    order.Add(i, node);
    int32_t below = 0;
    for (const int32_t child : {node.frontChild, node.backChild}) {
      if (child > i) below = std::max(below, cuts[static_cast<size_t>(child)].height);
    }
    NodeCut& entry = cuts[static_cast<size_t>(i)];
    const int axis = NormalAxis(node);
    if (axis < 0) {
      entry = {0.0f, node.backChild, node.frontChild, below + 1, NodeCut::kGeneral, true};
      continue;
    }
    ++perpendicular;
    const float cut = CutOf(node, axis, backThreshold, offsets);
    const auto cutAxis = static_cast<uint8_t>(axis);
    // Along the axis, below the cut is behind. Against it, back is
    // -p < c, that is p > -c: positions below the float after -c go to the
    // front.
    if ((&node.planeNormal.x)[axis] > 0.0f) {
      entry = {cut, node.backChild, node.frontChild, below + 1, cutAxis, false};
    } else {
      entry = {StepFloat(-cut, 1), node.frontChild, node.backChild, below + 1, cutAxis, false};
    }
    entry.startsBlock = StartsBlock(entry);
  }
  if (perpendicular < nodeCount - perpendicular) return true;
  if (!order.Forward() && !order.Backward()) return true;
  if (!order.Forward()) MeasureChildrenFirst(nodes, nodeCount, cuts.get());

  // Counted first, so that the table takes only the blocks it holds; the
  // second pass hands out the same offsets.
  HeapArray<int32_t> roots;
  if (!starts.AllocateForOverwrite(nodeCount) || !roots.AllocateForOverwrite(nodeCount)) {
    starts.Reset();
    return false;
  }
  std::fill(starts.get(), starts.get() + nodeCount, -1);
  BlockWriter counter(cuts.get(), leaves, leafCount, starts.get(), nullptr, roots.get());
  counter.Write(root);
  if (!blockStorage_.AllocateForOverwrite(AlignedBlockBytes<AxisCutBlock>(counter.count()))) {
    starts.Reset();
    return false;
  }
  AxisCutBlock* blocks = AlignedStart<AxisCutBlock>(blockStorage_.get());
  std::fill(starts.get(), starts.get() + nodeCount, -1);
  BlockWriter writer(cuts.get(), leaves, leafCount, starts.get(), blocks, roots.get());
  writer.Write(root);
  blocks_ = blocks;
  lastLevel_ = int64_t{writer.count()} * kBlockBytes >= kConditionalMoveBytes
                   ? axis_cut_walk::LastLevel::kConditionalMove
                   : axis_cut_walk::LastLevel::kBranch;
  return true;
}

}  // namespace tivel
