// tivel render: the map picture of a slice, as PNG or SVG.
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/commands/scene_input.h"
#include "tivel/common/file_io.h"
#include "tivel/picture/map_picture.h"

namespace tivel::tool {

// Registers the render subcommand with its options, and a callback that does the work while the
// command line is parsed. The callback turns the option texts into a MapRequest, opens the scene,
// loads it into a manager and hands all three to RenderMap, whose bytes go to a file or to
// standard output. The option texts other than the set are checked before the scene is opened, so
// a mistyped one fails before a large scene is read.
void AddRenderCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    std::string set = "0";
    std::string plane;
    std::string listener;
    std::vector<std::string> obstacles;
    std::string region;
    std::string size;
    std::string output;
  };
  // The options bind to these strings by reference and the callback runs after this function has
  // returned, so the callback's copy of the shared pointer keeps them alive.
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "render", "Draw a slice: rooms, boxes, the listener, and obstruction and occlusion maps");
  command->add_option("scene", options->input, "Scene file (or a .json description)")->required();
  command->add_option("--set", options->set, "Geometry set, by name or index (default 0)");
  command->add_option("--plane", options->plane,
                      "Slice plane x=VALUE, y=VALUE or z=VALUE (default: z at the listener)");
  command->add_option("--listener", options->listener, "Listener position X,Y,Z")->required();
  command->add_option("--obstacle", options->obstacles,
                      "Client obstacle MINX,MINY,MINZ,MAXX,MAXY,MAXZ (repeatable)");
  command->add_option("--region", options->region,
                      "Part of the slice to draw, MINU,MINV,MAXU,MAXV (default: the whole set)");
  command->add_option("--size", options->size,
                      "Picture size WIDTHxHEIGHT (default 1500 wide, as high as the slice needs)");
  command
      ->add_option("-o,--output", options->output,
                   "Picture to write, .png or .svg (- for PNG on stdout)")
      ->required();
  command->callback([options, &output] {
    MapRequest request;
    request.listener = ParsePoint(options->listener, "--listener");
    // The listener has to be parsed first, since its z is the default slice height: axis 2 is z,
    // so a listener at 1,2,1.5 gives the slice z = 1.5.
    request.plane = options->plane.empty() ? SlicePlane{2, request.listener.z}
                                           : ParsePlane(options->plane, "--plane");
    for (const std::string& text : options->obstacles) {
      request.obstacles.push_back(ParseObstacle(text, "--obstacle"));
    }
    if (!options->region.empty()) request.region = ParseRegion(options->region, "--region");
    if (!options->size.empty()) {
      std::tie(request.width, request.height) = ParseSize(options->size, "--size");
    }
    CheckOutputExtension(options->output, {".png", ".svg"}, "-o");
    request.format = FormatForPath(options->output);

    const SceneInput input = OpenSceneInput(options->input);
    Manager manager = LoadedManager(input);
    request.set = ResolveSet(manager, input, options->set);
    const std::string name = std::filesystem::path(options->input).filename().string();
    char title[200];
    // The name is cut at 60 characters so that the numbers after it still fit: "hall.json, set 0,
    // slice z = 1.5, listener at (1, 2, 1.5)".
    std::snprintf(title, sizeof title, "%.60s, set %d, slice %c = %g, listener at (%g, %g, %g)",
                  name.c_str(), request.set, "xyz"[request.plane.axis], request.plane.value,
                  request.listener.x, request.listener.y, request.listener.z);
    request.title = title;
    WriteOutput(options->output, RenderMap(manager, input, request), output.out);
    // With "-" the picture itself went to this stream, and a message after it would end up in the
    // PNG data.
    if (!IsStandardStream(options->output)) output.out << "wrote " << options->output << "\n";
  });
}

}  // namespace tivel::tool
