// tivel query: the manager's answers for a listener and a source, asked
// through the public interface exactly as a client asks; one pair from the
// command line, or many from a batch file with a single scene load.
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/file_io.h"
#include "tivel/common/json_fields.h"
#include "tivel/common/tool_error.h"
#include "tivel/inspect/room_locator.h"

namespace tivel::tool {

namespace {

// Answers pairs of listener and source positions against one loaded scene. The positions and
// obstacles are parsed before the scene is opened, so bad input stops the command before the load.
// Each pair then commits its listener, evaluates its source and becomes one JSON object, from
// which the text form is printed as well. A negative HRESULT is turned into a ToolError that names
// the call; zero and positive codes count as success.
void Check(HRESULT code, const std::string& what) {
  if (code < 0) throw ToolError(what + ": " + ResultText(code));
}

struct Positions {
  Vector3 listener, source;
};

// A batch file: one "LX,LY,LZ SX,SY,SZ" a line; blank lines and lines that
// start with '#' are skipped. Every line is read before the first query, so
// that a bad one stops the command before it answers anything.
std::vector<Positions> ReadBatch(const std::string& path) {
  std::istringstream lines(ReadTextFile(path));
  std::vector<Positions> batch;
  std::string line;
  // The number goes up for skipped lines too, so an error names the line as an editor shows it.
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::string listener, source, extra;
    words >> listener;
    // Reading a word skips leading spaces, so a line of spaces counts as blank and an indented #
    // still starts a comment.
    if (listener.empty() || listener[0] == '#') continue;
    const std::string place = DisplayName(path) + ": line " + std::to_string(number);
    // There must be exactly two words. A space inside a position, as in "1, 2, 3 4,5,6", splits it
    // into more and is refused here.
    if (!(words >> source) || (words >> extra)) {
      throw ToolError(place + ": expected LX,LY,LZ SX,SY,SZ, found \"" + line + "\"");
    }
    // The place stands in for the option name, so that a bad coordinate is reported with its file,
    // line and side.
    batch.push_back(
        {ParsePoint(listener, place + ": listener"), ParsePoint(source, place + ": source")});
  }
  return batch;
}

// nlohmann::json makes an object of a braced list only if each element is a pair starting with a
// string, so this gives the array [x, y, z].
nlohmann::json PositionJson(const Vector3& p) {
  return {FloatToJson(p.x), FloatToJson(p.y), FloatToJson(p.z)};
}

// Commits the listener, evaluates the source, and gives the answer with the
// rooms the tool finds for both positions.
class Asker {
 public:
  // Keeps references to the manager and the input, which both have to outlive the object; the
  // callback declares them before it.
  Asker(Manager& manager, const SceneInput& input, int32_t set)
      : manager_(manager), input_(input), rooms_(input.file), set_(set) {}

  nlohmann::json Ask(const Positions& at) {
    // The commit has to come first, since EvaluateSource is given no listener and answers for the
    // committed one. If it fails, the source is not evaluated.
    const Result<int32_t> environment = manager_.LocateListener(set_, at.listener, Locate::kCommit);
    Check(environment.code, "LocateListener");
    const Result<SourceAcoustics> heard = manager_.EvaluateSource(set_, at.source);
    Check(heard.code, "EvaluateSource");
    const SourceAcoustics& a = heard.value;
    // The environment and the levels are the manager's answers, while the rooms come from the
    // tool's own locator. WriteAnswer reads these keys by name, so a renamed key has to change
    // there too.
    return {{"set", set_},
            {"listener",
             {{"position", PositionJson(at.listener)},
              {"room", Room(at.listener)},
              {"roomName", RoomName(at.listener)},
              {"environment", environment.value},
              {"environmentName", EnvironmentLabel(input_.file, environment.value)}}},
            {"source",
             {{"position", PositionJson(at.source)},
              {"room", Room(at.source)},
              {"roomName", RoomName(at.source)}}},
            {"obstructionLevel", a.obstructionLevel},
            {"obstructionRatio", FloatToJson(a.obstructionRatio)},
            {"occlusionLevel", a.occlusionLevel},
            {"occlusionRatio", FloatToJson(a.occlusionRatio)},
            {"occlusionSecondRatio", FloatToJson(a.occlusionSecondRatio)}};
  }

 private:
  // The cast needs a set index of 0 or more; a negative one would turn into a huge subscript.
  int32_t Room(const Vector3& p) const { return rooms_.Locate(static_cast<std::size_t>(set_), p); }
  std::string RoomName(const Vector3& p) const {
    return RoomLabel(input_.file, static_cast<std::size_t>(set_), Room(p));
  }

  Manager& manager_;
  const SceneInput& input_;
  RoomLocator rooms_;
  int32_t set_;
};

// The text form of one answer.
void WriteAnswer(std::ostream& out, const Positions& at, const nlohmann::json& answer) {
  // Subscripting a const JSON value does not add a missing key, so the keys read here must be
  // present in the answer.
  const nlohmann::json& listener = answer["listener"];
  const nlohmann::json& source = answer["source"];
  // Names are taken out as std::string because streaming the JSON value itself would print them in
  // quotes.
  out << "listener " << PointText(at.listener) << ": room " << listener["room"] << " ("
      << listener["roomName"].get<std::string>() << "), environment preset "
      << listener["environment"] << " (" << listener["environmentName"].get<std::string>() << ")\n"
      << "source   " << PointText(at.source) << ": room " << source["room"] << " ("
      << source["roomName"].get<std::string>() << ")\n"
      << "obstruction: level " << answer["obstructionLevel"] << ", ratio "
      << answer["obstructionRatio"].get<float>() << "\n"
      << "occlusion:   level " << answer["occlusionLevel"] << ", ratio "
      << answer["occlusionRatio"].get<float>() << ", second ratio "
      << answer["occlusionSecondRatio"].get<float>() << "\n";
}

}  // namespace

void AddQueryCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    std::string set = "0";
    std::string listener;
    std::string source;
    std::string batch;
    std::vector<std::string> obstacles;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "query", "Locate a listener (committing it) and evaluate a source against it");
  command->add_option("scene", options->input, "Scene file or .json description (- for stdin)")
      ->required();
  command->add_option("--set", options->set, "Geometry set, by name or index (default 0)");
  command->add_option("--listener", options->listener, "Listener position X,Y,Z");
  command->add_option("--source", options->source, "Source position X,Y,Z");
  command->add_option("--batch", options->batch,
                      "Positions, one \"LX,LY,LZ SX,SY,SZ\" a line (- for stdin); "
                      "writes one JSON answer a line");
  command->add_option("--obstacle", options->obstacles,
                      "Client obstacle MINX,MINY,MINZ,MAXX,MAXY,MAXZ (repeatable)");
  command->add_flag("--json", options->json, "Write JSON instead of text");
  command->callback([options, &output] {
    // An empty batch name means that the option was not given, and then both single positions are
    // required.
    const bool batched = !options->batch.empty();
    std::vector<Positions> batch;
    if (batched) {
      if (!options->listener.empty() || !options->source.empty()) {
        throw ToolError("--batch: give either --batch or --listener and --source, not both");
      }
      // Standard input can be read through only once, so the scene and the batch cannot both come
      // from it.
      if (IsStandardStream(options->batch) && IsStandardStream(options->input)) {
        throw ToolError("--batch: the scene already comes from standard input");
      }
      batch = ReadBatch(options->batch);
    } else {
      if (options->listener.empty()) throw ToolError("--listener is required (or --batch)");
      if (options->source.empty()) throw ToolError("--source is required (or --batch)");
      // A single pair becomes a batch of one, so both forms share the loop at the end.
      batch.push_back(
          {ParsePoint(options->listener, "--listener"), ParsePoint(options->source, "--source")});
    }
    std::vector<ObstacleBox> obstacles;
    for (const std::string& text : options->obstacles)
      obstacles.push_back(ParseObstacle(text, "--obstacle"));

    const SceneInput input = OpenSceneInput(options->input);
    Manager manager = LoadedManager(input);
    const int32_t set = ResolveSet(manager, input, options->set);
    // The obstacles go into the queried set alone, and before the first question, so that they
    // count in every answer of a batch.
    for (const ObstacleBox& box : obstacles)
      Check(manager.AddObstacle(set, box).code, "AddObstacle");
    Asker asker(manager, input, set);
    for (const Positions& positions : batch) {
      // All pairs share one manager, but each commits its own listener first, so an answer does
      // not use the listener of the pair before it.
      const nlohmann::json answer = asker.Ask(positions);
      // Without an indent dump puts the whole answer on one line, which keeps a batch at one
      // answer a line, in the order of its input; this form is used with or without --json.
      if (batched) {
        output.out << answer.dump() << "\n";
      } else if (options->json) {
        output.out << answer.dump(2) << "\n";
      } else {
        WriteAnswer(output.out, positions, answer);
      }
    }
  });
}

}  // namespace tivel::tool
