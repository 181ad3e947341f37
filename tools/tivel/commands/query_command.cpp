// tivel query: the manager's answers for one listener and one source,
// asked through the public interface exactly as a client asks.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/json_fields.h"
#include "tivel/common/tool_error.h"
#include "tivel/inspect/room_locator.h"

namespace tivel::tool {

namespace {

void Check(HRESULT code, const std::string& what) {
  if (code < 0) throw ToolError(what + ": " + ResultText(code));
}

}  // namespace

void AddQueryCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    std::string set = "0";
    std::string listener;
    std::string source;
    std::vector<std::string> obstacles;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "query", "Locate a listener (committing it) and evaluate a source against it");
  command->add_option("scene", options->input, "Scene file (or a .json description)")->required();
  command->add_option("--set", options->set, "Geometry set, by name or index (default 0)");
  command->add_option("--listener", options->listener, "Listener position X,Y,Z")->required();
  command->add_option("--source", options->source, "Source position X,Y,Z")->required();
  command->add_option("--obstacle", options->obstacles,
                      "Client obstacle MINX,MINY,MINZ,MAXX,MAXY,MAXZ (repeatable)");
  command->add_flag("--json", options->json, "Write JSON instead of text");
  command->callback([options, &output] {
    const Vector3 listener = ParsePoint(options->listener, "--listener");
    const Vector3 source = ParsePoint(options->source, "--source");
    std::vector<ObstacleBox> obstacles;
    for (const std::string& text : options->obstacles)
      obstacles.push_back(ParseObstacle(text, "--obstacle"));

    const SceneInput input = OpenSceneInput(options->input);
    Manager manager = LoadedManager(input);
    const int32_t set = ResolveSet(manager, input, options->set);
    for (const ObstacleBox& box : obstacles)
      Check(manager.AddObstacle(set, box).code, "AddObstacle");
    const Result<int32_t> environment = manager.LocateListener(set, listener, Locate::kCommit);
    Check(environment.code, "LocateListener");
    const Result<SourceAcoustics> heard = manager.EvaluateSource(set, source);
    Check(heard.code, "EvaluateSource");

    const RoomLocator rooms(input.file);
    const int32_t listenerRoom = rooms.Locate(static_cast<std::size_t>(set), listener);
    const int32_t sourceRoom = rooms.Locate(static_cast<std::size_t>(set), source);
    const SourceAcoustics& a = heard.value;
    if (options->json) {
      const nlohmann::json answer = {
          {"set", set},
          {"listener",
           {{"position",
             {FloatToJson(listener.x), FloatToJson(listener.y), FloatToJson(listener.z)}},
            {"room", listenerRoom},
            {"roomName", RoomLabel(input.file, static_cast<std::size_t>(set), listenerRoom)},
            {"environment", environment.value},
            {"environmentName", EnvironmentLabel(input.file, environment.value)}}},
          {"source",
           {{"position", {FloatToJson(source.x), FloatToJson(source.y), FloatToJson(source.z)}},
            {"room", sourceRoom},
            {"roomName", RoomLabel(input.file, static_cast<std::size_t>(set), sourceRoom)}}},
          {"obstructionLevel", a.obstructionLevel},
          {"obstructionRatio", FloatToJson(a.obstructionRatio)},
          {"occlusionLevel", a.occlusionLevel},
          {"occlusionRatio", FloatToJson(a.occlusionRatio)},
          {"occlusionSecondRatio", FloatToJson(a.occlusionSecondRatio)}};
      output.out << answer.dump(2) << "\n";
      return;
    }
    output.out << "listener " << PointText(listener) << ": room " << listenerRoom << " ("
               << RoomLabel(input.file, static_cast<std::size_t>(set), listenerRoom)
               << "), environment preset " << environment.value << " ("
               << EnvironmentLabel(input.file, environment.value) << ")\n"
               << "source   " << PointText(source) << ": room " << sourceRoom << " ("
               << RoomLabel(input.file, static_cast<std::size_t>(set), sourceRoom) << ")\n"
               << "obstruction: level " << a.obstructionLevel << ", ratio " << a.obstructionRatio
               << "\n"
               << "occlusion:   level " << a.occlusionLevel << ", ratio " << a.occlusionRatio
               << ", second ratio " << a.occlusionSecondRatio << "\n";
  });
}

}  // namespace tivel::tool
