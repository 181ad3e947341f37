// The interface sweep: every operation, every answer checked.
#include "support/interface_sweep.h"

#include <cstring>
#include <limits>
#include <utility>

namespace tivel::testing {
namespace {

// Runs a fixed sequence of calls against one manager, copies the answers into a byte log and keeps
// the first expectation that does not hold. The order of the passes matters: reading the presets
// yields the source count that the placement pass loops over, placements found there join the
// shared positions, and the geometry pass collects the sets that the obstacle and model passes
// revisit. A failed expectation is noted but does not stop the run. Unloading comes last because
// the other passes need the scene.
constexpr int32_t kMaxEnumerated = 64;     // preset indexes tried from 0 on
// The geometry loop includes this bound, so sets 0 to 4 are tried. The obstacle loop goes one
// further, to 5, a set that the geometry pass has never probed.
constexpr int32_t kMaxSets = 4;            // geometry set indexes tried from 0 on
constexpr int32_t kMaxPlacements = 8;      // placement ordinals read per source
// Limits only what the placement pass adds; a longer list from the caller is kept whole. The eight
// default positions leave room for four placements. With 12 positions, each present set costs 12 *
// 2 listeners * 2 flag settings = 48 evaluations in the geometry pass.
constexpr std::size_t kMaxPositions = 12;  // positions of one sweep
constexpr std::size_t kListeners = 2;      // of them committed as the listener
// Of them evaluated again after each change of obstacles or model.
constexpr std::size_t kRevisitedPositions = 4;
constexpr std::size_t kAnswerBytes = 16 * 1024;  // room for a sweep's answers

constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A macro, so that the text of the condition and the line of the call reach Expect. It takes one
// argument: a comma in the condition has to stand inside parentheses.
#define TIVEL_SWEEP_EXPECT(condition) Expect((condition), #condition, __LINE__)

class Sweep {
 public:
  Sweep(ITivelManager& manager, SweepInputs inputs)
      : manager_(manager), inputs_(std::move(inputs)) {
    // Later passes read positions[0] and take an index modulo the number of positions, so the list
    // must never be empty.
    if (inputs_.positions.empty()) inputs_.positions.push_back({0, 0, 0});
  }

  // Good for one call per object, as the result is moved out at the end and the positions and
  // present sets have grown by then.
  SweepResult Run() {
    result_.answers.reserve(kAnswerBytes);
    // Starts at -1 so that a call which reports success without writing the size fails the check.
    int32_t size = -1;
    TIVEL_SWEEP_EXPECT(manager_.GetSceneSize(&size, 0) == S_OK && size >= 0);
    Record(size);
    ListenerFactors factors{};
    TIVEL_SWEEP_EXPECT(manager_.GetListenerFactors(&factors) == S_OK);
    Record(factors);
    FindNames();
    ReadPresets();
    ReadPlacements();
    QueryGeometry();
    ExerciseObstacles();
    ExerciseObstructionModels();
    TIVEL_SWEEP_EXPECT(manager_.UnloadScene(0) == S_OK);
    TIVEL_SWEEP_EXPECT(manager_.GetSceneSize(&size, 0) == S_OK && size == 0);
    return std::move(result_);
  }

 private:
  // Once violation holds text, later failures are dropped, so the message names the earliest
  // broken expectation even if others follow from it.
  void Expect(bool holds, const char* expectation, int line) {
    if (holds || !result_.violation.empty()) return;
    result_.violation = std::to_string(line) + ": " + expectation;
  }

  // Appends the bytes with no tag or separator, so two logs can be compared only when both come
  // from the same sequence of calls. Padding in T would make equal answers look different.
  template <class T>
  void Record(const T& value) {
    const std::size_t end = result_.answers.size();
    result_.answers.resize(end + sizeof(T));
    std::memcpy(result_.answers.data() + end, &value, sizeof(T));
  }

  // Lambdas rather than pointers to members: the calling convention of the
  // operations is part of such a pointer's type on 32-bit Windows.
  void FindNames() {
    using Find = HRESULT (*)(ITivelManager&, const char*, int32_t*);
    const Find finds[] = {[](ITivelManager& m, const char* name, int32_t* index) {
                            return m.FindEnvironment(name, index);
                          },
                          [](ITivelManager& m, const char* name, int32_t* index) {
                            return m.FindSource(name, index);
                          },
                          [](ITivelManager& m, const char* name, int32_t* index) {
                            return m.FindMaterial(name, index);
                          },
                          [](ITivelManager& m, const char* name, int32_t* index) {
                            return m.FindGeometrySet(name, index);
                          }};
    for (const std::string& name : inputs_.names) {
      for (Find find : finds) {
        // A miss must overwrite this with -1. The name lookups thus differ from the other queries
        // here, whose failed calls have to leave the output as it was.
        int32_t index = 12345;
        const HRESULT result = find(manager_, name.c_str(), &index);
        TIVEL_SWEEP_EXPECT(result == S_OK ? index >= 0 : result == MGR_E_NAME && index == -1);
        Record(result);
        Record(index);
      }
    }
  }

  // The default index, indexes that are never valid, and 0 up to the first
  // refused one; returns how many answered from 0 on.
  template <class Preset, class Get>
  int32_t ReadPresetKind(Get get) {
    for (int32_t index : {-1, -2, kMinInt, kMaxInt}) {
      Preset preset;
      // The pattern makes even a partial write by a refused call visible in the comparison with
      // the untouched copy.
      std::memset(&preset, 0xA5, sizeof preset);
      const Preset untouched = preset;
      const HRESULT result = get(index, &preset);
      TIVEL_SWEEP_EXPECT(index == -1 ? result == S_OK : result == MGR_E_INDEX);
      TIVEL_SWEEP_EXPECT(result == S_OK || SameBytes(preset, untouched));
      Record(preset);
    }
    int32_t count = 0;
    // Stops at the first refusal or after 64 presets, so the returned count can be lower than the
    // number the manager holds.
    for (; count < kMaxEnumerated; ++count) {
      Preset preset{};
      const HRESULT result = get(count, &preset);
      TIVEL_SWEEP_EXPECT(result == S_OK || result == MGR_E_INDEX);
      if (result != S_OK) break;
      Record(preset);
    }
    Record(count);
    return count;
  }

  void ReadPresets() {
    ReadPresetKind<EnvironmentPreset>([this](int32_t i, EnvironmentPreset* out) {
      return manager_.GetEnvironmentPreset(i, out);
    });
    sourceCount_ = ReadPresetKind<SourcePreset>(
        [this](int32_t i, SourcePreset* out) { return manager_.GetSourcePreset(i, out); });
    ReadPresetKind<MaterialPreset>(
        [this](int32_t i, MaterialPreset* out) { return manager_.GetMaterialPreset(i, out); });
  }

  void ReadPlacements() {
    // Runs from below the default index to one past the last source found: with three sources,
    // from -2 to 3.
    for (int32_t source = -2; source <= sourceCount_; ++source) {
      int32_t count = -7;
      const HRESULT counted = manager_.CountSourcePlacements(source, &count);
      TIVEL_SWEEP_EXPECT(counted == S_OK ? count >= 0 : counted == MGR_E_INDEX && count == -7);
      Record(counted);
      Record(count);
      // Includes one ordinal past the end when the count is small: a count of 3 tries -1 to 3, and
      // 3 must be refused. A count of 8 or more, or a failed count, tries up to 8.
      const int32_t last = counted == S_OK && count < kMaxPlacements ? count : kMaxPlacements;
      for (int32_t ordinal = -1; ordinal <= last; ++ordinal) {
        Vector3 position{kNaN, kNaN, kNaN};
        const HRESULT result = manager_.GetSourcePlacement(source, ordinal, &position);
        TIVEL_SWEEP_EXPECT(result == S_OK || result == MGR_E_INDEX || result == MGR_E_PLACEMENT);
        // A placement may be found only if the count succeeded and covers the ordinal, so after a
        // failed count each ordinal has to be refused.
        TIVEL_SWEEP_EXPECT(result != S_OK || (counted == S_OK && ordinal >= 0 && ordinal < count));
        Record(result);
        if (result != S_OK) continue;
        Record(position);
        // Appending leaves positions[0] in place, which the later passes use as their main
        // listener position.
        if (inputs_.positions.size() < kMaxPositions) inputs_.positions.push_back(position);
      }
    }
  }

  // Compared and logged as raw bytes, so a new member must not introduce padding.
  struct Evaluation {
    HRESULT result;
    int32_t obstructionLevel;
    float obstructionRatio;
    int32_t occlusionLevel;
    float occlusionRatio;
    float occlusionSecondRatio;
  };

  Evaluation Evaluate(int32_t set, const Vector3& position, uint32_t flags, bool withCopy) {
    // The markers 77 and 7.0f show whether a failed call wrote to an output. After a failure they
    // go into the log as well.
    Evaluation out{0, 77, 7.0f, 77, 7.0f, 7.0f};
    Vector3 copy{kNaN, kNaN, kNaN};
    const Vector3 copyBefore = copy;
    out.result = manager_.EvaluateSource(
        set, &position, &out.obstructionLevel, &out.obstructionRatio, &out.occlusionLevel,
        &out.occlusionRatio, &out.occlusionSecondRatio, withCopy ? &copy : nullptr, flags);
    TIVEL_SWEEP_EXPECT(out.result == S_OK || out.result == MGR_E_INDEX);
    if (out.result == S_OK) {
      TIVEL_SWEEP_EXPECT(!withCopy || SameBytes(copy, position));
    } else {
      // Takes over the actual result, so that the comparison depends on the five outputs alone.
      const Evaluation untouched{out.result, 77, 7.0f, 77, 7.0f, 7.0f};
      TIVEL_SWEEP_EXPECT(SameBytes(out, untouched) && SameBytes(copy, copyBefore));
    }
    Record(out);
    return out;
  }

  // The gathering can only lower the obstruction level, so skipping it may
  // only leave the level higher; the occlusion outputs never depend on it.
  void EvaluateBothWays(int32_t set, const Vector3& position, bool withCopy) {
    // The two calls pass opposite values of withCopy, so each pair covers both a null and a real
    // pointer for the copied position.
    const Evaluation gathered = Evaluate(set, position, 0, withCopy);
    const Evaluation skipped = Evaluate(set, position, TIVEL_EVALUATE_SKIP_OBSTACLES, !withCopy);
    TIVEL_SWEEP_EXPECT(gathered.result == skipped.result);
    if (gathered.result != S_OK) return;
    // The obstruction ratios are not compared, because gathering may replace the ratio with that
    // of the obstruction model.
    TIVEL_SWEEP_EXPECT(gathered.obstructionLevel <= skipped.obstructionLevel);
    TIVEL_SWEEP_EXPECT(gathered.occlusionLevel == skipped.occlusionLevel &&
                       SameBytes(gathered.occlusionRatio, skipped.occlusionRatio) &&
                       SameBytes(gathered.occlusionSecondRatio, skipped.occlusionSecondRatio));
  }

  HRESULT Locate(int32_t set, const Vector3& position, uint32_t flags) {
    int32_t environment = 4242;
    const HRESULT result = manager_.LocateListener(set, &position, &environment, flags);
    TIVEL_SWEEP_EXPECT(result == S_OK || (result == MGR_E_INDEX && environment == 4242));
    Record(result);
    Record(environment);
    return result;
  }

  void QueryGeometry() {
    for (int32_t set : {kMinInt, -1}) {
      Locate(set, inputs_.positions[0], TIVEL_LOCATE_COMMIT);
      EvaluateBothWays(set, inputs_.positions[0], true);
    }
    for (int32_t set = 0; set <= kMaxSets; ++set) {
      // This probe does not commit. A refused set is skipped rather than ending the loop, since a
      // later one may still answer.
      if (Locate(set, inputs_.positions[0], 0) != S_OK) continue;
      presentSets_.push_back(set);
      for (const Vector3& position : inputs_.positions) Locate(set, position, 0);
      for (std::size_t listener = 0; listener < kListeners; ++listener) {
        // Evaluation depends on the committed listener, so the commit comes before the inner loop.
        // With a single position the modulo commits that one twice.
        Locate(set, inputs_.positions[listener % inputs_.positions.size()], TIVEL_LOCATE_COMMIT);
        for (std::size_t source = 0; source < inputs_.positions.size(); ++source) {
          EvaluateBothWays(set, inputs_.positions[source], source % 2 == 0);
        }
      }
    }
  }

  void EvaluateEverySet() {
    for (int32_t set : presentSets_) {
      for (std::size_t i = 0; i < inputs_.positions.size() && i < kRevisitedPositions; ++i) {
        EvaluateBothWays(set, inputs_.positions[i], false);
      }
    }
  }

  bool IsPresent(int32_t set) const {
    for (int32_t present : presentSets_) {
      if (present == set) return true;
    }
    return false;
  }

  ObstacleHandle Add(int32_t set, const ObstacleBox& box) {
    // The object's own address serves as a non-null marker that is easy to recognise.
    ObstacleHandle handle = this;  // a failed call must leave it alone
    const HRESULT result = manager_.AddObstacle(set, &box, &handle);
    TIVEL_SWEEP_EXPECT(result == S_OK || handle == this);
    // The key is tested first: a wrong key must be refused even for a set that exists. Set -1
    // stands for all sets and must accept a box with the right key.
    if (box.key != OBSTACLE_KEY || set < -1) {
      TIVEL_SWEEP_EXPECT(result == MGR_E_OBSTACLE);
    } else if (set == -1 || IsPresent(set)) {
      TIVEL_SWEEP_EXPECT(result == S_OK);
    } else {
      // A set that was counted but not built may take obstacles as well.
      TIVEL_SWEEP_EXPECT(result == S_OK || result == MGR_E_OBSTACLE);
    }
    Record(result);
    return result == S_OK ? handle : nullptr;
  }

  // Obstacles for all sets and for each set, refused ones (wrong key,
  // unknown set), then moved, half removed, and every handle used again.
  void ExerciseObstacles() {
    const Vector3& listener = inputs_.positions[0];
    const ObstacleBox around{OBSTACLE_KEY,
                             {listener.x - 1, listener.y - 1, listener.z - 1},
                             {listener.x + 1, listener.y + 1, listener.z + 1}};
    const ObstacleBox large{OBSTACLE_KEY, {-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}};
    // Only the key decides whether a box is accepted, so NaN and reversed infinite corners must go
    // in like finite ones.
    const ObstacleBox nonFinite{OBSTACLE_KEY, {kNaN, 0, kInf}, {-kInf, kNaN, 0}};
    ObstacleBox wrongKey = large;
    wrongKey.key = 0;

    for (int32_t set : presentSets_) Locate(set, listener, TIVEL_LOCATE_COMMIT);
    std::vector<ObstacleHandle> handles;
    for (int32_t set = -1; set <= kMaxSets + 1; ++set) {
      for (const ObstacleBox* box : {&around, &nonFinite}) {
        if (ObstacleHandle handle = Add(set, *box)) handles.push_back(handle);
      }
    }
    Add(0, wrongKey);
    Add(-1, wrongKey);
    Add(-2, large);
    Add(kMinInt, large);
    EvaluateEverySet();

    for (ObstacleHandle handle : handles) {
      // A refused update must leave the handle usable, which the next call shows. After this loop
      // each accepted obstacle has the large box.
      TIVEL_SWEEP_EXPECT(manager_.UpdateObstacle(handle, &wrongKey) == MGR_E_OBSTACLE);
      TIVEL_SWEEP_EXPECT(manager_.UpdateObstacle(handle, &large) == S_OK);
    }
    EvaluateEverySet();
    // Removes the even entries: of five handles, 0, 2 and 4 go while 1 and 3 stay for the next
    // evaluation.
    for (std::size_t i = 0; i < handles.size(); i += 2) {
      TIVEL_SWEEP_EXPECT(manager_.RemoveObstacle(handles[i]) == S_OK);
    }
    EvaluateEverySet();
    for (std::size_t i = 0; i < handles.size(); ++i) {
      // Even entries are already gone, so a second removal must fail; odd ones are removed here
      // for the first time. Either way the handle is stale by the update that follows.
      const HRESULT expected = i % 2 == 0 ? MGR_E_OBSTACLE : S_OK;
      TIVEL_SWEEP_EXPECT(manager_.RemoveObstacle(handles[i]) == expected);
      TIVEL_SWEEP_EXPECT(manager_.UpdateObstacle(handles[i], &large) == MGR_E_OBSTACLE);
    }
  }

  // Floor levels on both sides of 0, angles beyond 90, non-finite ratios,
  // with an obstacle around everything.
  void ExerciseObstructionModels() {
    const ObstructionModel models[] = {{0, kNaN, 91}, {1000, 0.5f, -100}, {kMinInt, kInf, kMaxInt}};
    const ObstacleBox large{OBSTACLE_KEY, {-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}};
    // The handle is dropped, so this pass does not remove the obstacle and all three models are
    // evaluated with it in place.
    Add(-1, large);
    for (const ObstructionModel& model : models) {
      TIVEL_SWEEP_EXPECT(manager_.SetObstructionModel(&model) == S_OK);
      // With a floor level of 1000 this also checks that gathering does not raise the level above
      // the one found when it is skipped.
      EvaluateEverySet();
    }
  }

  ITivelManager& manager_;
  SweepInputs inputs_;
  SweepResult result_;
  int32_t sourceCount_ = 0;
  std::vector<int32_t> presentSets_;  // the sets that answer the geometry queries
};

}  // namespace

// Compares exact codes, so another success code such as S_FALSE is rejected too.
bool IsLoadResult(HRESULT result) {
  return result == S_OK || result == MGR_E_FORMAT || result == MGR_E_VERSION ||
         result == E_OUTOFMEMORY;
}

SweepInputs DefaultSweepInputs() {
  SweepInputs inputs;
  inputs.names = {"", "a", "ABC", std::string(40, 'n')};
  // The first position becomes the centre of an obstacle box and the listener of the obstacle
  // pass, so it should stay finite.
  inputs.positions = {{0, 0, 0},          {1, 1, 1},    {-5, 2, 7},       {0.5f, 100, -3},
                      {1e30f, -1e30f, 3}, {kNaN, 0, 0}, {kInf, -kInf, 0}, {0, kNaN, kInf}};
  return inputs;
}

SweepResult SweepInterface(ITivelManager& manager, SweepInputs inputs) {
  return Sweep(manager, std::move(inputs)).Run();
}

}  // namespace tivel::testing
