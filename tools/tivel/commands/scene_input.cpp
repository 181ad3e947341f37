// Opening and loading the scene that a command works on.
#include "tivel/commands/scene_input.h"

#include <algorithm>
#include <cctype>

#include "format/scene_format.h"

#include "tivel/authoring/description_parser.h"
#include "tivel/authoring/scene_compiler.h"
#include "tivel/common/counted.h"
#include "tivel/common/file_io.h"
#include "tivel/common/json_fields.h"
#include "tivel/common/json_text.h"
#include "tivel/common/tool_error.h"

namespace tivel::tool {

namespace {

// Turns a path from the command line into a SceneInput, and that into a loaded Manager.
// OpenSceneInput picks the route: a .json path is parsed and compiled in memory, another named
// file is read in place, and standard input is read whole and then told apart by its first bytes.
// The inMemory flag set on the way decides whether LoadedManager passes the image or the path. A
// DescriptionError from parsing or compiling leaves as a DescriptionFileError that carries the
// path and the faults.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
           // Only the character of the text is lowered, so the ending must be given in lower case:
           // ".json" then also matches HALL.JSON.
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// "place: problem" as the description reader writes it.
DescriptionFault Fault(const DescriptionError& error) {
  const std::string message = error.what();
  // The first ": " divides place from problem, so a later one stays in the problem; without one
  // the whole message is the problem and the place is empty.
  const std::size_t colon = message.find(": ");
  if (colon == std::string::npos) return {{}, message, {}};
  return {message.substr(0, colon), message.substr(colon + 2), {}};
}

std::string FirstFault(const std::string& path, const std::vector<DescriptionFault>& faults) {
  // The list must not be empty; each throw in this file passes at least one fault.
  const DescriptionFault& first = faults.front();
  return DisplayName(path) + ": " + (first.where.empty() ? "" : first.where + ": ") + first.what;
}

// Faults come in two ways: a thrown one stops the parse and is reported alone, while those in the
// log are gathered so that one run reports them together.
AuthoredScene ParseDescriptionImage(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  FaultLog faults;
  AuthoredScene scene;
  try {
    scene = ParseDescription(ParseDescriptionText(text), faults);
  } catch (const DescriptionError& error) {  // the text is no JSON: nothing more to check
    throw DescriptionFileError(path, {Fault(error)});
  }
  if (faults.empty()) return scene;
  // Positions in the text are worked out only once there is a fault to place.
  const DescriptionPlaces places(text);
  std::vector<DescriptionFault> placed;
  for (const DescriptionError& error : faults.faults()) {
    DescriptionFault& fault = placed.emplace_back(Fault(error));
    fault.place = places.Find(fault.where);
  }
  throw DescriptionFileError(path, std::move(placed));
}

SceneInput SceneFileInput(const std::string& path, std::vector<uint8_t> image) {
  SceneInput input;
  input.path = path;
  input.inMemory = IsStandardStream(path);
  input.image = std::make_shared<const std::vector<uint8_t>>(std::move(image));
  input.file = ReadSceneFile(input.image);
  return input;
}

}  // namespace

// The base is built before the member, so the message is made from the faults before they are
// moved away.
DescriptionFileError::DescriptionFileError(const std::string& path,
                                           std::vector<DescriptionFault> faults)
    : ToolError(FirstFault(path, faults)), faults_(std::move(faults)) {}

bool IsDescriptionPath(const std::string& path) { return EndsWith(path, ".json"); }

AuthoredScene ReadDescriptionFile(const std::string& path) {
  return ParseDescriptionImage(path, ReadBinaryFile(path));
}

std::vector<uint8_t> CompileDescribedScene(const std::string& path, const AuthoredScene& scene) {
  try {
    return CompileScene(scene);
  } catch (const DescriptionError& error) {
    // Only the scene is at hand here, not its text, so this fault gets no line or column.
    throw DescriptionFileError(path, {Fault(error)});
  }
}

SceneInput DescribedSceneInput(const std::string& path, const AuthoredScene& scene) {
  SceneInput input;
  input.path = path;
  // The path names the JSON text, not the compiled scene, so the manager has to load from the
  // image.
  input.inMemory = true;
  input.image = std::make_shared<const std::vector<uint8_t>>(CompileDescribedScene(path, scene));
  input.file = ReadSceneFile(input.image);
  return input;
}

SceneInput OpenSceneInput(const std::string& path) {
  if (IsDescriptionPath(path)) return DescribedSceneInput(path, ReadDescriptionFile(path));
  if (!IsStandardStream(path)) {
    SceneInput input;
    input.path = path;
    input.file = ReadSceneFile(path);  // mapped and read in place, never copied whole
    return input;
  }
  // Just "-" gets this far. Standard input cannot be read a second time, so its bytes are kept and
  // passed on to whichever reader fits.
  std::vector<uint8_t> bytes = ReadBinaryFile(path);
  // The size is tested first because the comparison reads four bytes; shorter input counts as a
  // description.
  const bool riff =
      bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, kRiffId.bytes);
  if (IsStandardStream(path) && !riff) {
    return DescribedSceneInput(path, ParseDescriptionImage(path, bytes));
  }
  return SceneFileInput(path, std::move(bytes));
}

Manager LoadedManager(const SceneInput& input) {
  Result<Manager> created = Manager::Create();
  if (!created)
    throw ToolError(std::string("cannot create a manager: ") + ResultText(created.code));
  const LoadStatus loaded =
      input.inMemory ? created.value.LoadMemory(*input.image) : created.value.LoadFile(input.path);
  if (!loaded) {
    throw ToolError(DisplayName(input.path) + ": the manager cannot load it: " + loaded.message);
  }
  return std::move(created.value);
}

int32_t ResolveSet(const Manager& manager, const SceneInput& input,
                   const std::string& nameOrIndex) {
  const bool number =
      !nameOrIndex.empty() && std::all_of(nameOrIndex.begin(), nameOrIndex.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
  // Nine digits make at most 999999999, which fits an int32_t, so stoi cannot overflow. Longer
  // numbers are looked up as names, as are "-1" and an empty text.
  if (number && nameOrIndex.size() <= 9) {
    const int32_t index = std::stoi(nameOrIndex);
    // Indexes start at 0: with 3 sets, "2" is the last and "3" fails here without being tried as a
    // name.
    if (index >= input.file.geometrySetCount) {
      throw ToolError(
          "--set: the scene has " +
          Counted(static_cast<std::size_t>(input.file.geometrySetCount), "geometry set") +
          ", so there is no set " + nameOrIndex);
    }
    return index;
  }
  const Result<int32_t> found = manager.FindGeometrySet(nameOrIndex);
  if (!found) throw ToolError("--set: no geometry set named \"" + nameOrIndex + "\"");
  return found.value;
}

}  // namespace tivel::tool
