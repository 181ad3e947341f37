// The benchmark families of tivel_bench and the names they register under;
// the summary reads the same names back to print ratios.
#pragma once

#include <cstdint>
#include <string>

namespace tivel::bench {

// Obstruction: EvaluateSource and the reference engines on the same boxes
// and segments. Names: Obstruction/<layout>/<boxes>/<engine>, where engine
// is ours_client or ours_static (EvaluateSource with the boxes as client
// obstacles or as static boxes over nested rooms), gather_static (the
// gathering alone), embree_any_hit, embree_box_test, literal_scan (the box
// test over every box in order) or literal_evaluate (EvaluateSource on the
// static scene loaded without its derived data: full walks throughout).
void RegisterObstructionBenchmarks();

// LocateListener/<depth>/<random|walk>: random positions, or a listener
// moving in small steps on aligned kd-trees. And at depth kShapedDepth,
// LocateListener/<shape>/<planes>/<random|walk>/<ours|plain> (ShapedLocateName):
// balanced or chain-like trees of planes along the axes, all tilted slightly
// off them, or mixed (tilted at every other depth from the root, or at the
// depths between), at random positions or
// for a listener moving one unit a call, through the interface (ours) and
// by the plain node-by-node walk over the same nodes.
void RegisterLocateBenchmarks();
inline constexpr int kShapedDepth = 20;
inline const char* const kTreeShapes[] = {"balanced", "chain"};
inline const char* const kPlaneKinds[] = {"aligned", "tilted", "mixed", "mixed_odd"};
std::string ShapedLocateName(const char* shape, const char* planes, const char* moves,
                             const char* engine);

// Load/<scene>/<file|memory>/<ours|read|memcpy>, and
// Load/<scene>/derived_data, for each of kLargeScenes (boxes_baked: the
// boxes scene carrying its prepared hierarchies, whose derived data is
// adopted, not rebuilt). And Build/boxes/<engine>: the box hierarchy over
// the boxes scene's static boxes, built by ours (one tree over all boxes),
// ours_index (the trees per top-level room that a load builds), adopt
// (the checks that adopt those trees from the baked scene instead),
// embree_medium and embree_low (Embree's builder at that quality, one
// thread, the boxes as user geometry with our padded bounds).
void RegisterLoadBenchmarks();
enum class LargeSceneKind { kBoxes, kBakedBoxes, kTown };
const char* LargeSceneName(LargeSceneKind which);
#if TIVEL_BENCH_TOWN
inline const LargeSceneKind kLargeScenes[] = {LargeSceneKind::kBoxes, LargeSceneKind::kBakedBoxes,
                                              LargeSceneKind::kTown};
#else
inline const LargeSceneKind kLargeScenes[] = {LargeSceneKind::kBoxes, LargeSceneKind::kBakedBoxes};
#endif
inline const char* const kBuildEngines[] = {"ours", "ours_index", "adopt", "embree_medium",
                                            "embree_low"};

// Obstacles/<add_remove|update_small|update_jump> among 65,536 obstacles,
// Frame/<layout>: 64 obstacles moved, 256 sources evaluated, and
// Frame/<layout>/full: the same with 1,024 sources.
void RegisterObstacleBenchmarks();

// Memory/chase/<KiB>: a load that waits for the one before it, at random
// over a working set of kChaseKibibytes: what each dependent step of a walk
// over a table of that size costs on this machine.
void RegisterMemoryBenchmarks();
inline const int64_t kChaseKibibytes[] = {256, 1024, 4096, 8192, 16384, 65536};

inline const int kBoxCounts[] = {16, 256, 4096, 65536};
inline constexpr int kFrameMoves = 64;
inline constexpr int kFrameSources = 256;
inline constexpr int kFullFrameSources = 1024;
inline constexpr int kFrameBoxes = 65536;

}  // namespace tivel::bench
