// The summary tables, printed as Markdown so that one run can be pasted
// into the performance notes as it stands.
#include "summary_reporter.h"

#include <cstdio>
#include <tuple>

#include "bench_scenes.h"
#include "benchmarks.h"

namespace tivel::bench {
namespace {

// Collects one figure for each benchmark while the run goes on and turns them into Markdown tables
// at the end. ReportRuns fills results_, keyed by benchmark name, and Finalize runs the printing
// methods, which rebuild those names from the same lists of layouts, shapes and scenes and look
// them up. A name with no result reads as zero nanoseconds or a null Result, which the tables
// mostly show as n/a and the target checks count as not met. The printing has to wait for
// Finalize, since a benchmark's repetitions may be spread over the whole run.
const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

// Formats one table cell. The test is written as a negation so that NaN is caught along with zero
// and negative values: all of them give n/a, and a missing measurement can pass through a division
// such as 0 / 0 and still print as n/a. A positive value that rounds down still prints as a
// number, so 0.04 gives 0.0. The format must take exactly one double.
std::string Number(double value, const char* format = "%.1f") {
  if (!(value > 0)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Builds the lookup key of an obstruction benchmark; 64 boxes and literal_scan give a name ending
// in /64/literal_scan. It has to match the registered name character for character, because a
// mismatch raises no error and only shows up as a missing result.
std::string ObstructionName(Layout layout, int boxes, const char* engine) {
  return std::string("Obstruction/") + LayoutName(layout) + "/" + std::to_string(boxes) + "/" +
         engine;
}

}  // namespace

// Passes the runs on to the console output first, then keeps the figures the summary needs. Single
// runs and medians share one key and the later one replaces the earlier: the library reports a
// benchmark's aggregates after its repetitions, so repetitions of 110, 100 and 130 ns end up as
// the median, 110. A benchmark run once has no median and keeps its single measurement.
void SummaryReporter::ReportRuns(const std::vector<Run>& reports) {
  ConsoleReporter::ReportRuns(reports);
  for (const Run& run : reports) {
    // A failed run carries no usable time, so it stores nothing; a benchmark that fails in every
    // repetition stays absent from results_.
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // The other aggregates, such as the mean and the standard deviation, carry the same function
    // name and would otherwise overwrite the median.
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    // The function name leaves out the aggregate suffix and settings such as the repetition count,
    // which is what lets a median land on the entry of its own repetitions.
    Result& result = results_[run.run_name.function_name];
    // The adjusted time is per iteration in the benchmark's own unit; dividing by the unit's
    // multiplier gives seconds. For a benchmark reported in milliseconds, 2.5 / 1e3 * 1e9 gives
    // 2,500,000 ns, so benchmarks with different units can be compared.
    result.nanoseconds =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    // The entry may already hold an earlier repetition, whose counters must not mix with those of
    // this run.
    result.counters.clear();
    for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
    // The library publishes this counter only for benchmarks that set the bytes they processed;
    // for the others the rate is 0.
    const auto bytes = run.counters.find("bytes_per_second");
    result.bytesPerSecond = bytes == run.counters.end() ? 0 : bytes->second.value;
  }
}

// Looks up without inserting, so asking for a benchmark that did not run leaves results_
// unchanged. The pointer refers to the map's own entry and is not for the caller to free.
const SummaryReporter::Result* SummaryReporter::Find(const std::string& name) const {
  const auto found = results_.find(name);
  return found == results_.end() ? nullptr : &found->second;
}

// Returns 0 for a benchmark without a result. Callers rely on that: Number turns it into n/a, and
// the target checks test for a time above 0 before they accept it.
double SummaryReporter::Nanoseconds(const std::string& name) const {
  const Result* result = Find(name);
  return result == nullptr ? 0 : result->nanoseconds;
}

// Prints the reference engines first, then one table of ratios for each way of supplying the boxes
// to our engine, and last the gathering alone at a single box count.
void SummaryReporter::PrintObstruction() const {
  std::printf(
      "\n### EvaluateSource against the reference engines (ns per query)\n\n"
      "The references on the boxes as they are; \"blocked\" is the share of segments "
      "that meet a box.\n\n"
      "| layout | boxes | blocked | Embree any-hit | Embree + our box test | literal scan | "
      "literal EvaluateSource |\n"
      "|---|---|---|---|---|---|---|\n");
  for (const Layout layout : kLayouts) {
    for (const int boxes : kBoxCounts) {
      // The share of blocked segments is read from the any-hit benchmark alone, so the whole
      // Result is needed here and not just its time. That benchmark must publish a counter named
      // blocked, because at() throws when the key is absent.
      const Result* anyHit = Find(ObstructionName(layout, boxes, "embree_any_hit"));
      std::printf(
          "| %s | %d | %s | %s | %s | %s | %s |\n", LayoutName(layout), boxes,
          anyHit ? (Number(100 * anyHit->counters.at("blocked"), "%.0f") + "%").c_str() : "n/a",
          Number(anyHit ? anyHit->nanoseconds : 0).c_str(),
          Number(Nanoseconds(ObstructionName(layout, boxes, "embree_box_test"))).c_str(),
          Number(Nanoseconds(ObstructionName(layout, boxes, "literal_scan"))).c_str(),
          Number(Nanoseconds(ObstructionName(layout, boxes, "literal_evaluate"))).c_str());
    }
  }
  // Only the first element spells out its type, and the list takes its element type from it. The
  // first string is the engine part of the benchmark name, the second the wording of the heading.
  for (const auto& [kind, title] :
       {std::pair<const char*, const char*>{"ours_static", "static boxes over nested rooms"},
        {"ours_client", "client obstacles"}}) {
    std::printf(
        "\n#### EvaluateSource, the boxes as %s (ratio = ours / reference)\n\n"
        "| layout | boxes | ours | / Embree any-hit | / Embree + our box test | "
        "/ literal scan | / literal EvaluateSource |\n|---|---|---|---|---|---|---|\n",
        title);
    for (const Layout layout : kLayouts) {
      for (const int boxes : kBoxCounts) {
        const double ours = Nanoseconds(ObstructionName(layout, boxes, kind));
        // Below 1 means ours is faster: 150 ns against a reference of 600 ns gives 0.250. If
        // either time is missing the result is 0 and prints as n/a.
        const auto ratio = [&](const char* engine) {
          const double reference = Nanoseconds(ObstructionName(layout, boxes, engine));
          return Number(reference > 0 ? ours / reference : 0, "%.3f");
        };
        std::printf("| %s | %d | %s | %s | %s | %s | %s |\n", LayoutName(layout), boxes,
                    Number(ours).c_str(), ratio("embree_any_hit").c_str(),
                    ratio("embree_box_test").c_str(), ratio("literal_scan").c_str(),
                    ratio("literal_evaluate").c_str());
      }
    }
  }
  std::printf(
      "\nOurs are whole EvaluateSource calls (room location, material, gathering), as is "
      "the literal EvaluateSource; the other references do the obstruction part only. The "
      "gathering alone on static boxes, for comparison:");
  // Uses the fourth box count, as does the closing line below, so kBoxCounts needs at least four
  // entries.
  for (const Layout layout : kLayouts) {
    std::printf(
        " %s %s ns;", LayoutName(layout),
        Number(Nanoseconds(ObstructionName(layout, kBoxCounts[3], "gather_static"))).c_str());
  }
  std::printf(" (%d boxes).\n", kBoxCounts[3]);
}

// Time per level is the whole call divided by the depth: 40 ns at depth 20 gives 2.00. The depths
// are written out here and form part of the benchmark names, so a depth registered elsewhere does
// not appear until it is added to this list.
void SummaryReporter::PrintLocate() const {
  std::printf(
      "\n### LocateListener (ns per call, ns per tree level)\n\n"
      "| depth | random positions | per level | moving listener | per level |\n"
      "|---|---|---|---|---|\n");
  for (const int depth : {8, 12, 16, 20, 24}) {
    const double random = Nanoseconds("LocateListener/" + std::to_string(depth) + "/random");
    const double walk = Nanoseconds("LocateListener/" + std::to_string(depth) + "/walk");
    std::printf("| %d | %s | %s | %s | %s |\n", depth, Number(random).c_str(),
                Number(random / depth, "%.2f").c_str(), Number(walk).c_str(),
                Number(walk / depth, "%.2f").c_str());
  }
}

// Compares our walk with the plain one for each pair of tree shape and plane kind, all at the one
// depth kShapedDepth, which is why the time per level divides by that constant.
void SummaryReporter::PrintShapedLocate() const {
  std::printf(
      "\n#### LocateListener at depth %d by tree shape and planes (ns per call; ratio = ours / "
      "the plain node-by-node walk)\n\n"
      "| shape | planes | random: ours | plain | ratio | moving: ours | per level | plain | "
      "ratio |\n|---|---|---|---|---|---|---|---|---|\n",
      kShapedDepth);
  for (const char* shape : kTreeShapes) {
    for (const char* planes : kPlaneKinds) {
      const double random = Nanoseconds(ShapedLocateName(shape, planes, "random", "ours"));
      const double randomPlain = Nanoseconds(ShapedLocateName(shape, planes, "random", "plain"));
      const double walk = Nanoseconds(ShapedLocateName(shape, planes, "walk", "ours"));
      const double walkPlain = Nanoseconds(ShapedLocateName(shape, planes, "walk", "plain"));
      std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", shape, planes,
                  Number(random).c_str(), Number(randomPlain).c_str(),
                  Number(randomPlain > 0 ? random / randomPlain : 0, "%.2f").c_str(),
                  Number(walk).c_str(), Number(walk / kShapedDepth, "%.2f").c_str(),
                  Number(walkPlain).c_str(),
                  Number(walkPlain > 0 ? walk / walkPlain : 0, "%.2f").c_str());
    }
  }
}

// Compares loading with merely moving the same bytes, then breaks out the building of the box
// hierarchy. Rates are in units of 1e6 bytes per second, and a ratio above 1 means LoadScene is
// the faster.
void SummaryReporter::PrintLoad() const {
  std::printf(
      "\n### LoadScene of scenes of about 100 MB (MB/s; ratio = ours / baseline)\n\n"
      "| scene | source | LoadScene | baseline | baseline MB/s | ratio | into new memory "
      "MB/s | ratio | of which derived data |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const LargeSceneKind which : kLargeScenes) {
    const std::string prefix = std::string("Load/") + LargeSceneName(which) + "/";
    // This name has no source part, so the file row and the memory row of a scene share the same
    // derived-data time.
    const double derived = Nanoseconds(prefix + "derived_data");
    // Each source has its own baseline: loads from a file are set against read, loads from memory
    // against memcpy. The baseline's name with _new appended selects its variant that writes into
    // new memory.
    for (const auto& [mode, baseline] :
         {std::pair<const char*, const char*>{"file", "read"}, {"memory", "memcpy"}}) {
      const Result* ours = Find(prefix + mode + "/ours");
      const Result* base = Find(prefix + mode + "/" + baseline);
      const Result* fresh = Find(prefix + mode + "/" + baseline + "_new");
      const double oursRate = ours ? ours->bytesPerSecond / 1e6 : 0;
      const double baseRate = base ? base->bytesPerSecond / 1e6 : 0;
      const double freshRate = fresh ? fresh->bytesPerSecond / 1e6 : 0;
      // The part of the load time spent on derived data: 5 ms out of a 50 ms load gives 0.1, shown
      // as 10%.
      const double share = ours && derived > 0 ? derived / ours->nanoseconds : 0;
      std::printf("| %s | %s | %s | one %s() | %s | %s | %s | %s | %s |\n", LargeSceneName(which),
                  mode, Number(oursRate, "%.0f").c_str(), baseline,
                  Number(baseRate, "%.0f").c_str(),
                  Number(baseRate > 0 ? oursRate / baseRate : 0, "%.3f").c_str(),
                  Number(freshRate, "%.0f").c_str(),
                  Number(freshRate > 0 ? oursRate / freshRate : 0, "%.3f").c_str(),
                  (Number(100 * share, "%.0f") + "%").c_str());
    }
  }
  std::printf(
      "\nBaselines move the same bytes into a buffer touched beforehand; \"into new "
      "memory\" moves them into pages newly mapped from the system for each run, as a "
      "loader that keeps its own copy pays the first time (LoadScene reuses the large "
      "blocks the scene before it released). Derived data: the room hierarchy, "
      "the box hierarchies over the static boxes, the room grids and the axis cuts, "
      "rebuilt at the end of every LoadScene (boxes_baked adopts its box hierarchies "
      "instead).\n");
  std::printf(
      "\n#### The box hierarchy over the boxes scene's static boxes, one thread (ms; ratio = "
      "/ Embree's builder)\n\n| builder | ms | / Embree low | / Embree medium |\n"
      "|---|---|---|---|\n");
  // Both reference times are fetched before the loop because every builder's row is divided by
  // them.
  const double low = Nanoseconds("Build/boxes/embree_low");
  const double medium = Nanoseconds("Build/boxes/embree_medium");
  for (const char* engine : kBuildEngines) {
    const double ns = Nanoseconds(std::string("Build/boxes/") + engine);
    std::printf("| %s | %s | %s | %s |\n", engine, Number(ns / 1e6, "%.1f").c_str(),
                Number(low > 0 ? ns / low : 0, "%.2f").c_str(),
                Number(medium > 0 ? ns / medium : 0, "%.2f").c_str());
  }
  std::printf(
      "\nours builds one tree over all the boxes, as Embree does; ours_index the trees per "
      "top-level room that a load builds; adopt checks those trees read from the baked "
      "scene.\n");
}

void SummaryReporter::PrintObstacles() const {
  std::printf(
      "\n### Client obstacles among %d others, and one frame (ns)\n\n"
      "| operation | ns |\n|---|---|\n",
      kFrameBoxes);
  // Each string is both the benchmark name to look up and the label of its row, so renaming a
  // benchmark means changing it here and, for the frames, in PrintTargets too.
  for (const char* name :
       {"Obstacles/add_remove", "Obstacles/update_small", "Obstacles/update_jump", "Frame/random",
        "Frame/city", "Frame/random/full", "Frame/city/full"}) {
    std::printf("| %s | %s |\n", name, Number(Nanoseconds(name), "%.0f").c_str());
  }
  std::printf(
      "\nA frame moves %d obstacles and evaluates %d sources (a full one %d) among %d static "
      "boxes.\n",
      kFrameMoves, kFrameSources, kFullFrameSources, kFrameBoxes);
}

void SummaryReporter::PrintMemory() const {
  std::printf(
      "\n### One load waiting for the one before it, at random over a working set (ns per "
      "load)\n\n| working set (KiB) | ns |\n|---|---|\n");
  for (const int64_t kibibytes : kChaseKibibytes) {
    // int64_t is a different built-in type on different platforms, while %lld needs exactly long
    // long, hence the cast.
    std::printf("| %lld | %s |\n", static_cast<long long>(kibibytes),
                Number(Nanoseconds("Memory/chase/" + std::to_string(kibibytes))).c_str());
  }
}

// Checks each target on the unrounded figures, so a ratio printed as 1.00 may be met or not. A
// time that is missing on our side fails its target, since the conditions ask for a value above 0.
void SummaryReporter::PrintTargets() const {
  std::printf("\n### Targets\n\n| target | this run | |\n|---|---|---|\n");
  // The targets against Embree and the hundredfold one are checked at the fourth box count, those
  // of being no slower than the literal code at the first.
  const int large = kBoxCounts[3];
  const int small = kBoxCounts[0];
  for (const Layout layout : kLayouts) {
    for (const char* kind : {"ours_client", "ours_static"}) {
      const double ours = Nanoseconds(ObstructionName(layout, large, kind));
      const double boxTest = Nanoseconds(ObstructionName(layout, large, "embree_box_test"));
      const double literal = Nanoseconds(ObstructionName(layout, large, "literal_scan"));
      const double literalSmall = Nanoseconds(ObstructionName(layout, small, "literal_scan"));
      const double literalCall = Nanoseconds(ObstructionName(layout, small, "literal_evaluate"));
      const double oursSmall = Nanoseconds(ObstructionName(layout, small, kind));
      std::printf("| %s, %s, %d boxes: below 1.0 x Embree + our box test | %s | %s |\n",
                  LayoutName(layout), kind, large, Number(ours / boxTest, "%.2f").c_str(),
                  Verdict(ours > 0 && boxTest > 0 && ours < boxTest));
      // The ratio is turned round here, reference over ours, so larger is better: 50,000 ns
      // against 400 ns gives 125 x. The literal time needs no check of its own, since a missing
      // one is 0 and cannot reach 100 times a positive time.
      std::printf("| %s, %s, %d boxes: at least 100 x faster than the literal scan | %s x | %s |\n",
                  LayoutName(layout), kind, large, Number(literal / ours, "%.0f").c_str(),
                  Verdict(ours > 0 && literal >= 100 * ours));
      // A missing literal time is 0 here, and a positive time of ours can never be at or below it,
      // so the target fails without a separate check.
      std::printf("| %s, %s, %d boxes: no slower than the literal scan | %s x | %s |\n",
                  LayoutName(layout), kind, small, Number(oursSmall / literalSmall, "%.2f").c_str(),
                  Verdict(oursSmall > 0 && oursSmall <= literalSmall));
      std::printf("| %s, %s, %d boxes: no slower than the literal EvaluateSource | %s x | %s |\n",
                  LayoutName(layout), kind, small, Number(oursSmall / literalCall, "%.2f").c_str(),
                  Verdict(oursSmall > 0 && oursSmall <= literalCall));
      // The city layout is left out of the any-hit target; its any-hit ratio still appears in the
      // obstruction tables.
      if (layout != Layout::kCity) {
        const double anyHit = Nanoseconds(ObstructionName(layout, large, "embree_any_hit"));
        std::printf("| %s, %s, %d boxes: within 3 x Embree any-hit | %s | %s |\n",
                    LayoutName(layout), kind, large, Number(ours / anyHit, "%.2f").c_str(),
                    Verdict(ours > 0 && anyHit > 0 && ours <= 3 * anyHit));
      }
    }
  }
  for (const char* mode : {"random", "walk"}) {
    // The limit of 40 ns is 2 ns for each of the 20 levels; a change of depth has to reach the
    // name, the division and the limit together.
    const double locate = Nanoseconds(std::string("LocateListener/20/") + mode);
    std::printf("| LocateListener, depth 20, %s: at most 2 ns per level | %s ns | %s |\n", mode,
                Number(locate / 20, "%.2f").c_str(), Verdict(locate > 0 && locate <= 40));
  }
  for (const char* shape : kTreeShapes) {
    for (const char* planes : kPlaneKinds) {
      for (const char* moves : {"random", "walk"}) {
        const double ours = Nanoseconds(ShapedLocateName(shape, planes, moves, "ours"));
        const double plain = Nanoseconds(ShapedLocateName(shape, planes, moves, "plain"));
        std::printf("| LocateListener, %s %s tree, %s: no slower than the plain walk | %s | %s |\n",
                    shape, planes, moves, Number(plain > 0 ? ours / plain : 0, "%.2f").c_str(),
                    Verdict(ours > 0 && plain > 0 && ours <= plain));
      }
    }
  }
  // The limit grows with kShapedDepth here, so changing that constant keeps this target at 2 ns
  // per level.
  const double mixedWalk = Nanoseconds(ShapedLocateName("balanced", "mixed", "walk", "ours"));
  std::printf(
      "| LocateListener, balanced mixed tree of depth %d, walk: at most 2 ns per level | %s ns | "
      "%s |\n",
      kShapedDepth, Number(mixedWalk / kShapedDepth, "%.2f").c_str(),
      Verdict(mixedWalk > 0 && mixedWalk <= 2.0 * kShapedDepth));
  for (const LargeSceneKind which : kLargeScenes) {
    for (const auto& [mode, baseline, what] :
         {std::tuple<const char*, const char*, const char*>{"file", "read", "one read()"},
          {"memory", "memcpy", "memcpy"}}) {
      const std::string prefix = std::string("Load/") + LargeSceneName(which) + "/" + mode + "/";
      const Result* ours = Find(prefix + "ours");
      const Result* base = Find(prefix + baseline);
      // This is a ratio of throughputs, not of times, so higher is better and 0.5 is the least
      // that passes. If either benchmark has no result the ratio is 0 and the target fails.
      const double ratio = ours && base ? ours->bytesPerSecond / base->bytesPerSecond : 0;
      std::printf("| LoadScene of %s from %s: at least half the throughput of %s | %s | %s |\n",
                  LargeSceneName(which), mode, what, Number(ratio, "%.3f").c_str(),
                  Verdict(ratio >= 0.5));
    }
  }
  const double ourBuild = Nanoseconds("Build/boxes/ours");
  for (const char* quality : {"low", "medium"}) {
    const double embree = Nanoseconds(std::string("Build/boxes/embree_") + quality);
    std::printf(
        "| Box hierarchy over the boxes scene: no slower than Embree's %s-quality builder, one "
        "thread | %s x | %s |\n",
        quality, Number(embree > 0 ? ourBuild / embree : 0, "%.2f").c_str(),
        Verdict(ourBuild > 0 && embree > 0 && ourBuild <= embree));
  }
  // Full frames are held to the same 1 ms as ordinary ones. The limit is compared in nanoseconds
  // and the figure shown in whole microseconds, so 999,700 ns prints as 1000 us and is still met.
  for (const char* frame : {"Frame/random", "Frame/city", "Frame/random/full", "Frame/city/full"}) {
    const double ns = Nanoseconds(frame);
    std::printf("| %s: under 1 ms | %s us | %s |\n", frame, Number(ns / 1e3, "%.0f").c_str(),
                Verdict(ns > 0 && ns < 1e6));
  }
}

// Called by the library once the benchmarks are done, when results_ holds its final figures. The
// printing methods only read them, so their order decides nothing but the order of the sections.
void SummaryReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::printf(
      "\n## Summary\n\nEach figure is the median of a benchmark's repetitions where it has "
      "several (three unless the command line says otherwise, run in an order shuffled across "
      "all benchmarks), else its one measurement.\n");
  PrintObstruction();
  PrintLocate();
  PrintShapedLocate();
  PrintLoad();
  PrintObstacles();
  PrintMemory();
  PrintTargets();
  // Output sent to a file or a pipe is buffered in large blocks; flushing here hands over the
  // whole summary at once instead of leaving its end to program exit.
  std::fflush(stdout);
}

}  // namespace tivel::bench
