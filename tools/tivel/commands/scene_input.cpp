// Opening and loading the scene that a command works on.
#include "tivel/commands/scene_input.h"

#include <algorithm>
#include <cctype>

#include "tivel/authoring/description_parser.h"
#include "tivel/authoring/scene_compiler.h"
#include "tivel/common/file_io.h"
#include "tivel/common/json_fields.h"
#include "tivel/common/tool_error.h"

namespace tivel::tool {

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

AuthoredScene ReadDescriptionFile(const std::string& path) {
  const std::string text = ReadTextFile(path);
  try {
    return ParseDescription(ParseDescriptionText(text));
  } catch (const DescriptionError& error) {
    throw ToolError(path + ": " + error.what());
  }
}

SceneInput DescribedSceneInput(const std::string& path, const AuthoredScene& scene) {
  SceneInput input;
  input.path = path;
  input.fromDescription = true;
  try {
    input.image = CompileScene(scene);
  } catch (const DescriptionError& error) {
    throw ToolError(path + ": " + error.what());
  }
  input.file = ReadSceneFile(input.image);
  return input;
}

SceneInput OpenSceneInput(const std::string& path) {
  if (EndsWith(path, ".json")) return DescribedSceneInput(path, ReadDescriptionFile(path));
  SceneInput input;
  input.path = path;
  input.image = ReadBinaryFile(path);
  input.file = ReadSceneFile(input.image);
  return input;
}

Manager LoadedManager(const SceneInput& input) {
  Result<Manager> created = Manager::Create();
  if (!created)
    throw ToolError(std::string("cannot create a manager: ") + ResultText(created.code));
  const LoadStatus loaded = input.fromDescription ? created.value.LoadMemory(input.image)
                                                  : created.value.LoadFile(input.path);
  if (!loaded) throw ToolError(input.path + ": the manager cannot load it: " + loaded.message);
  return std::move(created.value);
}

int32_t ResolveSet(const Manager& manager, const SceneInput& input,
                   const std::string& nameOrIndex) {
  const bool number =
      !nameOrIndex.empty() && std::all_of(nameOrIndex.begin(), nameOrIndex.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
  if (number && nameOrIndex.size() <= 9) {
    const int32_t index = std::stoi(nameOrIndex);
    if (index >= input.file.geometrySetCount) {
      throw ToolError("--set: the scene has " + std::to_string(input.file.geometrySetCount) +
                      " geometry sets, so there is no set " + nameOrIndex);
    }
    return index;
  }
  const Result<int32_t> found = manager.FindGeometrySet(nameOrIndex);
  if (!found) throw ToolError("--set: no geometry set named \"" + nameOrIndex + "\"");
  return found.value;
}

}  // namespace tivel::tool
