// tivel demo: builds the example house, walks a listener through its rooms,
// prints what the manager answers at each step and draws the map.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/commands/example_scene.h"
#include "tivel/commands/listen_command.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/counted.h"
#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"
#include "tivel/inspect/room_locator.h"
#include "tivel/inspect/tree_extent.h"
#include "tivel/picture/map_picture.h"

namespace tivel::tool {

namespace {

// Turns a scene into a short tour: one file is opened, loaded into a manager and reduced to
// listener stops in its first geometry set, which are joined by evenly spaced points into a walk.
// At each point the listener is committed before the placed sources are evaluated, so the printed
// levels belong to that step. The stops come from the authored room shapes if the input is a
// description, and from sampling the tree otherwise. The same walk is then drawn on a map and
// handed to the WAV recording, after the printout.
struct PlacedSource {
  int32_t preset;
  Vector3 position;
};

// Every placement, read through the interface as a client reads them.
std::vector<PlacedSource> PlacedSources(const Manager& manager, const SceneFile& file) {
  std::vector<PlacedSource> sources;
  // Preset -1 is asked before the file's own presets, so that placements listed under it are found
  // too. With a count of 3, the presets asked are -1, 0, 1 and 2.
  for (int32_t preset = -1; preset < file.sources.count; ++preset) {
    const Result<int32_t> count = manager.CountSourcePlacements(preset);
    // A failed count ends this loop before its first pass: that preset adds nothing and the next
    // ones are still read.
    for (int32_t ordinal = 0; count && ordinal < count.value; ++ordinal) {
      const Result<Vector3> position = manager.GetSourcePlacement(preset, ordinal);
      if (position) sources.push_back({preset, position.value});
    }
  }
  return sources;
}

// A point of each room that the tree locates in it: its centre, or, for a
// room that holds others there, the nearest of its own points.
std::vector<Vector3> RoomPoints(const AuthoredSet& set, const RoomLocator& rooms) {
  std::vector<Vector3> points;
  for (std::size_t r = 0; r < set.rooms.size(); ++r) {
    const auto room = static_cast<int32_t>(r);
    const RoomRegion& region = set.rooms[r].region;
    const Vec3d centre = Centre(region);
    // The centre remains the answer if the grid below finds nothing, so each room yields exactly
    // one point and the result keeps the order of set.rooms.
    Vector3 best = ToVector3(centre);
    // The comparison relies on the locator numbering the rooms of set 0 in the order of set.rooms,
    // so the caller has to pass the first authored set.
    if (rooms.Locate(0, best) != room) {
      // A grid over the room's bounds at the centre's height.
      constexpr int kSteps = 24;
      const Bounds& bounds = region.bounds;
      double bestDistance = HUGE_VAL;
      for (int i = 0; i < kSteps; ++i) {
        for (int j = 0; j < kSteps; ++j) {
          // The half step puts candidates in the middle of the grid's cells and not on the bounds:
          // bounds from 0 to 12 give 0.25, 0.75 and so on up to 11.75.
          const Vec3d candidate{bounds.min.x + (bounds.max.x - bounds.min.x) * (i + 0.5) / kSteps,
                                bounds.min.y + (bounds.max.y - bounds.min.y) * (j + 0.5) / kSteps,
                                centre.z};
          const double distance = Length(candidate - centre);
          // Distance is tested first, so the tree is asked only about candidates that would
          // improve the result. Of two equally near candidates the earlier one stays.
          if (distance < bestDistance && rooms.Locate(0, ToVector3(candidate)) == room) {
            bestDistance = distance;
            best = ToVector3(candidate);
          }
        }
      }
    }
    points.push_back(best);
  }
  return points;
}

// For a scene file, which keeps no room shapes: a grid over the extent of
// the first set's tree gives each room the grid point nearest the middle of
// those that fall in it. Rooms that no grid point finds are left out.
std::vector<Vector3> SampledRoomPoints(const SceneFile& file, const RoomLocator& rooms) {
  const std::optional<Extent> extent = TreeExtent(file.sets[0]);
  // Without an extent there is nothing to sample; the empty list makes the callback stop with a
  // ToolError.
  if (!extent) return {};
  constexpr int kSteps = 24, kLevels = 8;
  struct Samples {
    std::vector<Vector3> points;
    Vec3d sum{0, 0, 0};
  };
  // One slot for each room index. The callback has already refused a file without sets or with a
  // room count of 0 or less, which this cast depends on.
  std::vector<Samples> inRoom(static_cast<std::size_t>(file.sets[0].roomCount));
  // Gives the middle of cell i: from 0 to 8 in 8 steps, the values are 0.5, 1.5 and so on up to
  // 7.5.
  auto at = [](float low, float high, int i, int steps) {
    return low + (high - low) * (static_cast<float>(i) + 0.5f) / static_cast<float>(steps);
  };
  for (int k = 0; k < kLevels; ++k) {
    for (int j = 0; j < kSteps; ++j) {
      for (int i = 0; i < kSteps; ++i) {
        const Vector3 point{at(extent->min.x, extent->max.x, i, kSteps),
                            at(extent->min.y, extent->max.y, j, kSteps),
                            at(extent->min.z, extent->max.z, k, kLevels)};
        const int32_t room = rooms.Locate(0, point);
        // A point outside the slots, by a negative or too large index, is dropped before it can be
        // used as a subscript.
        if (room < 0 || room >= static_cast<int32_t>(inRoom.size())) continue;
        inRoom[room].points.push_back(point);
        inRoom[room].sum = inRoom[room].sum + ToVec3d(point);
      }
    }
  }
  std::vector<Vector3> points;
  for (const Samples& room : inRoom) {
    if (room.points.empty()) continue;
    const Vec3d middle = room.sum * (1.0 / static_cast<double>(room.points.size()));
    // The mean itself may lie outside the room, as in an L-shaped one, so the sample nearest to it
    // is taken. The check for an empty room above is what allows the result to be dereferenced.
    points.push_back(*std::min_element(
        room.points.begin(), room.points.end(), [&](const Vector3& a, const Vector3& b) {
          return Length(ToVec3d(a) - middle) < Length(ToVec3d(b) - middle);
        }));
  }
  return points;
}

}  // namespace

// The options are held by a shared pointer because the callback runs after this function has
// returned. The output is captured by reference and has to outlive the parse.
void AddDemoCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string scene = ExampleScenePath();
    std::string output = "house-map.png";
    int steps = 1;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "demo", "Walk a listener through the example house, print the answers, draw the map");
  command->add_option("--scene", options->scene,
                      "Scene file or description to walk through (default: the example house)");
  command->add_option("-o,--output", options->output,
                      "Map picture to write (default house-map.png)");
  command->add_option("--steps", options->steps, "Steps between two rooms (default 1)");
  command->callback([options, &output] {
    std::ostream& out = output.out;
    // Checked before anything is loaded, so that a wrong picture name fails before the printout
    // and not after it.
    CheckOutputExtension(options->output, {".png", ".svg"}, "-o");
    // A description keeps the rooms' shapes, which give the best stops.
    std::optional<AuthoredScene> authored;
    if (IsDescriptionPath(options->scene)) authored = ReadDescriptionFile(options->scene);
    const SceneInput input =
        authored ? DescribedSceneInput(options->scene, *authored) : OpenSceneInput(options->scene);
    const SceneFile& file = input.file;
    if (file.sets.empty() || file.sets[0].roomCount <= 0) {
      throw ToolError(DisplayName(options->scene) + ": the demo needs a geometry set with rooms");
    }
    Manager manager = LoadedManager(input);
    const RoomLocator rooms(file);
    const std::vector<Vector3> stops =
        authored ? RoomPoints(authored->sets[0], rooms) : SampledRoomPoints(file, rooms);
    if (stops.empty()) {
      throw ToolError(DisplayName(options->scene) + ": no point of the first set lies in a room");
    }
    std::vector<Vector3> walk;
    for (std::size_t i = 0; i < stops.size(); ++i) {
      walk.push_back(stops[i]);
      // The test on i + 1 keeps the last stop from reading a neighbour that does not exist. A step
      // count of 0 or less leaves only the stops themselves.
      for (int step = 1; i + 1 < stops.size() && step <= options->steps; ++step) {
        // Dividing by one more than the step count keeps t below 1, so the next stop is not added
        // twice: 1 step gives 0.5, and 3 steps give 0.25, 0.5 and 0.75.
        const float t = static_cast<float>(step) / static_cast<float>(options->steps + 1);
        const Vector3& a = stops[i];
        const Vector3& b = stops[i + 1];
        walk.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
      }
    }
    const std::vector<PlacedSource> sources = PlacedSources(manager, file);
    out << "scene " << DisplayName(options->scene) << ": "
        << Counted(static_cast<std::size_t>(file.sets[0].roomCount), "room") << ", "
        << Counted(sources.size(), "placed source") << ", "
        << Counted(static_cast<std::size_t>(file.sets[0].boxCount), "static box", "static boxes")
        << "\n";
    for (std::size_t step = 0; step < walk.size(); ++step) {
      const Vector3& listener = walk[step];
      const Result<int32_t> environment = manager.LocateListener(0, listener, Locate::kCommit);
      if (!environment)
        throw ToolError(std::string("LocateListener: ") + ResultText(environment.code));
      const int32_t room = rooms.Locate(0, listener);
      char line[256];
      std::snprintf(line, sizeof line, "\nstep %zu of %zu: listener at %s in %s, environment %s\n",
                    step + 1, walk.size(), PointText(listener, 2).c_str(),
                    RoomLabel(file, 0, room).c_str(),
                    EnvironmentLabel(file, environment.value).c_str());
      out << line;
      std::snprintf(line, sizeof line, "  %-12s %-22s %-12s %19s %14s\n", "source", "at", "room",
                    "occlusion", "obstruction");
      out << line;
      std::snprintf(line, sizeof line, "  %-12s %-22s %-12s %6s %5s %5s %8s %5s\n", "", "", "",
                    "level", "ratio", "2nd", "level", "ratio");
      out << line;
      for (const PlacedSource& source : sources) {
        // No listener is passed here; the answer is for the one committed at the top of this step.
        const Result<SourceAcoustics> heard = manager.EvaluateSource(0, source.position);
        if (!heard) throw ToolError(std::string("EvaluateSource: ") + ResultText(heard.code));
        const SourceAcoustics& a = heard.value;
        // The labels have both a width and a precision of 12: short ones are padded and long ones
        // cut, so that a long name does not push the numbers out of their columns.
        std::snprintf(
            line, sizeof line, "  %-12.12s %-22s %-12.12s %6d %5.2f %5.2f %8d %5.2f\n",
            SourceLabel(file, source.preset).c_str(), PointText(source.position, 2).c_str(),
            RoomLabel(file, 0, rooms.Locate(0, source.position)).c_str(), a.occlusionLevel,
            a.occlusionRatio, a.occlusionSecondRatio, a.obstructionLevel, a.obstructionRatio);
        out << line;
      }
    }
    MapRequest request;
    request.listener = walk.front();
    // Axis 2 is z, so the map is a horizontal cut at the height of the first point, which is also
    // the listener its levels are for.
    request.plane = SlicePlane{2, request.listener.z};
    request.path = walk;
    char title[200];
    std::snprintf(title, sizeof title, "%s: the walk; levels for the listener at step 1 %s",
                  file.sets[0].name.c_str(), PointText(request.listener, 2).c_str());
    request.title = title;
    request.format = FormatForPath(options->output);
    WriteOutput(options->output, RenderMap(manager, input, request), out);
    out << "\nwrote the map " << options->output << "\n";
    WalkRecording recording;
    // Points between rooms are passed as stops too, so the recording's pause applies to them as
    // well. Speed, pause, tail, signal and set keep the defaults of WalkRecording.
    recording.stops = walk;
    // The recording goes beside the map: out/map.png gives out/house-walk.wav. A name without a
    // directory has an empty parent path, which leaves the file in the current directory.
    recording.output =
        (std::filesystem::path(options->output).parent_path() / "house-walk.wav").string();
    WriteWalkRecording(manager, input, recording, out);
  });
}

}  // namespace tivel::tool
