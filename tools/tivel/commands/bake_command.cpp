// tivel bake: a scene file gains its prepared box hierarchies, so that
// loading it copies them instead of building them.
#include "tivel/commands/bake_command.h"

#include <cstring>
#include <stdexcept>

#include "authoring/scene_writer.h"
#include "geometry/hierarchy/static_box_index.h"
#include "manager/scene_load.h"
#include "tivel/commands/command_arguments.h"
#include "tivel/commands/commands.h"
#include "tivel/common/counted.h"
#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"

namespace tivel::tool {
namespace {

// A manager state with a scene loaded, unloaded when it goes.
struct LoadedState {
  // Loads a scene image into a temporary manager state, turns the box index that loading built
  // into chunk data, and puts that chunk into a copy of the image. The command around it reads the
  // input, bakes it and writes the result. The length check has to come before the load, and the
  // state must live until the data has been taken from its index.
  LoadedState() {
    RestoreDefaults(state);
    state.defaultMaterial = kInitialMaterial;
  }
  // Runs on every way out of BakeSceneImage, including its throws after the load. Copying is ruled
  // out because two copies would unload the same scene twice.
  ~LoadedState() { UnloadScene(state); }
  LoadedState(const LoadedState&) = delete;
  LoadedState& operator=(const LoadedState&) = delete;
  ManagerState state{};
};

}  // namespace

std::vector<uint8_t> BakeSceneImage(const std::vector<uint8_t>& image, const std::string& name) {
  const std::string file = DisplayName(name);
  // The manager reads a memory image as long as its RIFF size says.
  uint32_t riffSize = 0;
  if (image.size() >= kRiffHeaderSize) std::memcpy(&riffSize, image.data() + 4, sizeof riffSize);
  // The size is read only when the header is there; a shorter image fails the first test. The sum
  // is made in 64 bits, since a size near 2^32 would wrap in 32 bits and could match a tiny file.
  if (image.size() < kRiffHeaderSize || uint64_t{riffSize} + 8 != image.size()) {
    throw ToolError(file + ": not a scene file whose RIFF size gives its length");
  }
  LoadedState loaded;
  const HRESULT result = LoadScene(loaded.state, image.data(), SCENE_SOURCE_MEMORY);
  if (result == E_OUTOFMEMORY) throw std::bad_alloc();
  // Compares with S_OK instead of using SUCCEEDED, so a success code that reports less than a full
  // load is refused too.
  if (result != S_OK) {
    throw ToolError(file +
                    ": the manager does not load this scene in full (tivel validate tells why)");
  }
  if (loaded.state.staticBoxIndex == nullptr) throw std::bad_alloc();
  const std::vector<uint8_t> data = PreparedHierarchiesData(
      *loaded.state.staticBoxIndex, RoomsOf(loaded.state), StaticBoxesOf(loaded.state));
  // Checked before the chunk is placed, so the user reads the actual size.
  if (data.size() > kMaxChunkSize) {
    throw ToolError(file + ": its box hierarchies take " + Counted(data.size(), "byte") +
                    ", more than a chunk holds (2^31 - 1)");
  }
  try {
    return ReplaceTopLevelChunk(image, kPreparedHierarchiesId, data);
  } catch (const std::invalid_argument& error) {
    throw ToolError(file + ": " + error.what());
  }
}

void AddBakeCommand(CLI::App& app, CommandOutput& output) {
  struct Options {
    std::string input;
    std::string output;
  };
  // The callback runs during parsing, after this function has returned, so it shares ownership of
  // the options. The output is captured by reference and must outlive the app.
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "bake", "Add the prepared box hierarchies to a scene file, so that it loads faster");
  command->add_option("scene", options->input, "Scene file (.tvl; - for stdin)")->required();
  command->add_option("-o,--output", options->output, "Scene file to write, .tvl or - for stdout")
      ->required();
  command->callback([options, &output] {
    // Comes before any reading, so a wrong name fails without the work of a bake.
    CheckOutputExtension(options->output, {".tvl"}, "-o");
    const std::vector<uint8_t> baked =
        BakeSceneImage(ReadBinaryFile(options->input), options->input);
    WriteOutput(options->output, baked, output.out);
    // On stdout the message would land among the bytes of the scene.
    if (!IsStandardStream(options->output)) {
      output.out << "wrote " << options->output << " (" << Counted(baked.size(), "byte") << ")\n";
    }
  });
}

}  // namespace tivel::tool
