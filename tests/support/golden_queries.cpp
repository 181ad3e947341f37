// The golden query script and its file format.
#include "support/golden_queries.h"

#include <cstdio>
#include <cstring>

namespace tivel::golden {
namespace {

constexpr char kMagic[4] = {'T', 'V', 'G', 'V'};
constexpr uint32_t kFormat = 1;
// Put into outputs before a call, so that an output the call leaves alone shows up as this value
// in the answer.
constexpr uint32_t kUntouched = 0x5A5A5A5Au;
constexpr int32_t kMaxLiveObstacles = 8;

// The numbers are stored in the vector files and index the name table in Describe, so they must
// keep their values.
enum Operation : uint32_t {
  kAddObstacle = 1,
  kUpdateObstacle = 2,
  kRemoveObstacle = 3,
  kSetModel = 4
};

enum class StepKind { kQuery, kObstacle, kModel };

// Most steps are queries; obstacles change every 13 steps, the obstruction
// model every 211.
StepKind KindAt(int32_t step) {
  if (step % 13 == 12) return StepKind::kObstacle;
  // Asked second, so a step that meets both conditions is an obstacle step; 1793 is the first one.
  // The kind depends on the step number alone, which lets Describe work it out again.
  if (step % 211 == 105) return StepKind::kModel;
  return StepKind::kQuery;
}

// xorshift32: integer arithmetic only, the same on every compiler.
class Generator {
 public:
  // A state of 0 would stay 0 through every shift and xor, so seed 0 is replaced by 1.
  explicit Generator(uint32_t seed) : state_(seed == 0 ? 1 : seed) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Both ends are included: Range(1, 6) is 1 plus a remainder of 0 to 5. Each call uses up one
  // draw, even when low equals high.
  int32_t Range(int32_t low, int32_t high) {
    return low + static_cast<int32_t>(Next() % static_cast<uint32_t>(high - low + 1));
  }
  bool OneIn(int32_t n) { return Range(1, n) == 1; }

 private:
  uint32_t state_;
};

// Answers are compared by bits, so 0 and -0 differ and equal NaN patterns match.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float Untouched() {
  float value;
  std::memcpy(&value, &kUntouched, sizeof value);
  return value;
}

// All choices come from one generator, so the order of the draws is part of the script. Adding,
// dropping or moving a single draw changes everything after it, and stored vectors no longer
// match.
class ScriptRunner {
 public:
  ScriptRunner(ITivelManager& manager, const Script& script)
      : manager_(manager), script_(script), random_(script.seed) {}

  std::vector<Answer> Run() {
    std::vector<Answer> answers;
    // stepCount must not be negative, as the cast would turn it into a huge size.
    answers.reserve(static_cast<std::size_t>(script_.stepCount));
    for (int32_t step = 0; step < script_.stepCount; ++step) {
      switch (KindAt(step)) {
        case StepKind::kQuery:
          answers.push_back(QueryStep());
          break;
        case StepKind::kObstacle:
          answers.push_back(ObstacleStep());
          break;
        case StepKind::kModel:
          answers.push_back(ModelStep());
          break;
      }
    }
    // Cleans up without recording answers, so there is exactly one answer per step. The
    // obstruction model keeps its last setting.
    for (int32_t i = 0; i < liveCount_; ++i) manager_.RemoveObstacle(live_[i]);
    return answers;
  }

 private:
  // 1/16 of the coordinates fall between the sixteenths, by sevenths.
  float Coordinate() {
    // Sixteenths are exact in a float: a draw of 40 gives 2.5. The sevenths added below are not,
    // and can carry a coordinate up to 6/7 past the extent.
    const float base = static_cast<float>(random_.Range(-16 * script_.extent, 16 * script_.extent));
    float value = base / 16.0f;
    if (random_.OneIn(16)) value += static_cast<float>(random_.Range(1, 6)) / 7.0f;
    return value;
  }
  // Members of a braced list are evaluated left to right, so x, y and z take their draws in the
  // same order on every compiler.
  Vector3 Position() { return {Coordinate(), Coordinate(), Coordinate()}; }

  // A third of the sources lie near the listener, where a segment crosses
  // one box rather than many; a third lie behind a client obstacle as seen
  // from the listener, so that the segment passes through it.
  Vector3 SourceFor(const Vector3& listener) {
    const int32_t choice = random_.Range(0, 2);
    if (choice == 0) {
      const Vector3 offset = Position();
      // The offset reaches about the extent, so after scaling by at most 8 / extent the source is
      // within about 8 units of the listener on each axis. The extent must not be 0.
      const float shrink =
          static_cast<float>(random_.Range(1, 8)) / static_cast<float>(script_.extent);
      return {listener.x + offset.x * shrink, listener.y + offset.y * shrink,
              listener.z + offset.z * shrink};
    }
    // With no live obstacle this choice falls through to a position anywhere, like choice 2.
    if (choice == 1 && liveCount_ > 0) {
      const ObstacleBox& box = boxes_[random_.Range(0, liveCount_ - 1)];
      const float beyond = static_cast<float>(random_.Range(1, 4)) / 2.0f;
      const float jitter = static_cast<float>(random_.Range(-8, 8)) / 16.0f;
      const Vector3 center{(box.minCorner.x + box.maxCorner.x) / 2.0f,
                           (box.minCorner.y + box.maxCorner.y) / 2.0f,
                           (box.minCorner.z + box.maxCorner.z) / 2.0f};
      // Continues the line from the listener through the box center. With the listener at 0, the
      // center at 4 and beyond 0.5, the source is at 6, before a shift of at most half a unit in x
      // and z.
      return {center.x + (center.x - listener.x) * beyond + jitter,
              center.y + (center.y - listener.y) * beyond,
              center.z + (center.z - listener.z) * beyond - jitter};
    }
    return Position();
  }

  int32_t SetIndex() {
    // One index in sixteen is invalid, either -1 or setCount. With no sets the other draws all
    // give 0.
    return random_.OneIn(16) ? (random_.OneIn(2) ? -1 : script_.setCount)
                             : random_.Range(0, script_.setCount > 0 ? script_.setCount - 1 : 0);
  }

  ObstacleBox Box() {
    const Vector3 corner = Position();
    // Edges run from 0.5 to 10 units, with half of that in y.
    const float size = static_cast<float>(random_.Range(2, 40)) / 4.0f;
    ObstacleBox box{OBSTACLE_KEY, corner, {corner.x + size, corner.y + size / 2, corner.z + size}};
    if (random_.OneIn(12)) box.key = 0;  // not an obstacle key: refused
    return box;
  }

  Answer QueryStep() {
    Answer answer{};
    const int32_t set = SetIndex();
    const Vector3 listener = Position();
    int32_t environment = static_cast<int32_t>(kUntouched);
    const uint32_t locateFlags = random_.OneIn(8) ? 0u : TIVEL_LOCATE_COMMIT;
    // Comes before EvaluateSource, which takes no listener of its own and so depends on what the
    // manager already holds.
    answer.words[0] =
        static_cast<uint32_t>(manager_.LocateListener(set, &listener, &environment, locateFlags));
    answer.words[1] = static_cast<uint32_t>(environment);

    const Vector3 source = SourceFor(listener);
    int32_t obstructionLevel = static_cast<int32_t>(kUntouched);
    int32_t occlusionLevel = static_cast<int32_t>(kUntouched);
    float obstructionRatio = Untouched(), occlusionRatio = Untouched(), secondRatio = Untouched();
    Vector3 copy{};
    const uint32_t evaluateFlags = random_.OneIn(8) ? TIVEL_EVALUATE_SKIP_OBSTACLES : 0u;
    // The null or non-null copy pointer is the one draw among these arguments. A second would make
    // the script depend on the compiler, since the evaluation order of arguments is unspecified.
    // The copy itself is not recorded.
    answer.words[2] = static_cast<uint32_t>(manager_.EvaluateSource(
        set, &source, &obstructionLevel, &obstructionRatio, &occlusionLevel, &occlusionRatio,
        &secondRatio, random_.OneIn(2) ? &copy : nullptr, evaluateFlags));
    answer.words[3] = static_cast<uint32_t>(obstructionLevel);
    answer.words[4] = Bits(obstructionRatio);
    answer.words[5] = static_cast<uint32_t>(occlusionLevel);
    answer.words[6] = Bits(occlusionRatio);
    answer.words[7] = Bits(secondRatio);
    return answer;
  }

  // Adds until a few obstacles are live, then adds, moves or removes.
  Answer ObstacleStep() {
    Answer answer{};
    // Below three live obstacles the choice is fixed and no draw is used. From three on, the
    // update and remove branches have at least three slots to pick from.
    const int32_t choice = liveCount_ < 3 ? 0 : random_.Range(0, 2);
    if (choice == 0 && liveCount_ < kMaxLiveObstacles) {
      const ObstacleBox box = Box();
      ObstacleHandle handle = nullptr;
      const int32_t set = random_.OneIn(3) ? -1 : SetIndex();
      const HRESULT result = manager_.AddObstacle(set, &box, &handle);
      // A refused box takes no slot; the refusal shows up in the answer alone. The handle is not
      // recorded, because a pointer differs from run to run.
      if (result == S_OK) {
        live_[liveCount_] = handle;
        boxes_[liveCount_++] = box;
      }
      answer.words[0] = kAddObstacle;
      answer.words[1] = static_cast<uint32_t>(result);
    } else if (choice == 1 || liveCount_ == kMaxLiveObstacles) {
      const ObstacleBox box = Box();
      const int32_t index = random_.Range(0, liveCount_ - 1);
      const HRESULT result = manager_.UpdateObstacle(live_[index], &box);
      // boxes_ keeps the last accepted box, which SourceFor aims through.
      if (result == S_OK) boxes_[index] = box;
      answer.words[0] = kUpdateObstacle;
      answer.words[1] = static_cast<uint32_t>(result);
    } else {
      const int32_t index = random_.Range(0, liveCount_ - 1);
      answer.words[0] = kRemoveObstacle;
      answer.words[1] = static_cast<uint32_t>(manager_.RemoveObstacle(live_[index]));
      // The last slot fills the gap: removing index 1 of 4 moves slot 3 to 1. The slot order
      // decides which obstacle later draws pick, so it affects the answers too.
      --liveCount_;
      live_[index] = live_[liveCount_];
      boxes_[index] = boxes_[liveCount_];
    }
    return answer;
  }

  Answer ModelStep() {
    // -6000 is listed twice and so comes up in two draws out of six.
    static constexpr int32_t kFloors[] = {-6000, -2500, -10000, -6000, -1, 0};
    static constexpr float kRatios[] = {0.25f, 0.4f, 0.05f, 0.9f};
    const ObstructionModel model{kFloors[random_.Range(0, 5)], kRatios[random_.Range(0, 3)],
                                 random_.Range(-10, 200)};
    Answer answer{};
    answer.words[0] = kSetModel;
    answer.words[1] = static_cast<uint32_t>(manager_.SetObstructionModel(&model));
    return answer;
  }

  ITivelManager& manager_;
  const Script& script_;
  Generator random_;
  // The first liveCount_ entries are in use, and live_[i] and boxes_[i] describe the same
  // obstacle.
  ObstacleHandle live_[kMaxLiveObstacles] = {};
  ObstacleBox boxes_[kMaxLiveObstacles] = {};
  int32_t liveCount_ = 0;
};

// Shifts put the low byte first whatever the host's byte order. Errors are not reported here;
// Write asks the stream for them at the end.
void PutWord(std::FILE* file, uint32_t word) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
      static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
  std::fwrite(bytes, 1, 4, file);
}

bool GetWord(std::FILE* file, uint32_t* word) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, file) != 4) return false;
  *word = bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
          (uint32_t{bytes[3]} << 24);
  return true;
}

}  // namespace

std::vector<Answer> Run(ITivelManager& manager, const Script& script) {
  return ScriptRunner(manager, script).Run();
}

bool Write(const std::string& path, const Vectors& vectors) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(kMagic, 1, sizeof kMagic, file);
  PutWord(file, kFormat);
  PutWord(file, vectors.script.seed);
  PutWord(file, static_cast<uint32_t>(vectors.script.stepCount));
  PutWord(file, static_cast<uint32_t>(vectors.script.setCount));
  PutWord(file, static_cast<uint32_t>(vectors.script.extent));
  for (const Answer& answer : vectors.answers) {
    for (uint32_t word : answer.words) PutWord(file, word);
  }
  // The error flag must be read before fclose ends the stream. fclose stands first in the return,
  // so the file is closed even after a failed write, and a failure to flush counts too.
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

bool Read(const std::string& path, Vectors* vectors) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[4];
  uint32_t format = 0, seed = 0, steps = 0, sets = 0, extent = 0;
  // Stops at the first mismatch. The step limit is tested on the unsigned value before anything is
  // allocated, so a negative count is refused too, and the answers take at most 32 MB.
  bool ok = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, kMagic, 4) == 0 &&
            GetWord(file, &format) && format == kFormat && GetWord(file, &seed) &&
            GetWord(file, &steps) && GetWord(file, &sets) && GetWord(file, &extent) &&
            steps <= 1000000;
  if (ok) {
    vectors->script = {seed, static_cast<int32_t>(steps), static_cast<int32_t>(sets),
                       static_cast<int32_t>(extent)};
    vectors->answers.assign(steps, Answer{});
    for (Answer& answer : vectors->answers) {
      // After the first short read, ok stays false and nothing more is read. The output may then
      // be partly filled, so it is of use only when Read returns true.
      for (uint32_t& word : answer.words) ok = ok && GetWord(file, &word);
    }
    char extra;
    // One byte more is refused. A file has 24 bytes of header and 32 per step, so two steps make
    // exactly 88.
    ok = ok && std::fread(&extra, 1, 1, file) == 0;
  }
  std::fclose(file);
  return ok;
}

std::string Describe(int32_t step, const Answer& answer) {
  static const char* const kOperations[] = {"?", "add", "update", "remove", "model"};
  char text[160];
  // The layout of the words follows from the step number, so step must be the answer's index in
  // its script.
  if (KindAt(step) != StepKind::kQuery) {
    // An unknown operation is shown as "?" and cannot index past the table.
    const uint32_t operation = answer.words[0] <= kSetModel ? answer.words[0] : 0;
    std::snprintf(text, sizeof text, "step %d: %s -> 0x%08x", step, kOperations[operation],
                  answer.words[1]);
  } else {
    std::snprintf(text, sizeof text,
                  "step %d: locate 0x%08x env %d, evaluate 0x%08x obstruction %d 0x%08x "
                  "occlusion %d 0x%08x 0x%08x",
                  step, answer.words[0], static_cast<int32_t>(answer.words[1]), answer.words[2],
                  static_cast<int32_t>(answer.words[3]), answer.words[4],
                  static_cast<int32_t>(answer.words[5]), answer.words[6], answer.words[7]);
  }
  return text;
}

std::vector<uint8_t> ReadSceneBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    std::size_t got = 0;
    // fread gives 0 at the end and on an error alike, so a failed read returns the bytes read up
    // to then.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
  }
  return bytes;
}

}  // namespace tivel::golden
