// Text and JSON views of a scene file.
#include "tivel/inspect/info_report.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <span>

#include "tivel/authoring/preset_words.h"
#include "tivel/commands/command_arguments.h"
#include "tivel/common/json_fields.h"

namespace tivel::tool {

namespace {

constexpr std::size_t kTextRows = 100;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

nlohmann::json PointJson(const Vector3& v) {
  return {FloatToJson(v.x), FloatToJson(v.y), FloatToJson(v.z)};
}

// The words in order and again by name, as a description gives them.
template <std::size_t N>
nlohmann::json WordsJson(const uint32_t (&words)[N], std::span<const WordType> types,
                         std::span<const presets::PresetField> fields) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < N; ++i) list.push_back(WordToJson(words[i], types[i]));
  nlohmann::json preset = NamedWordsJson(fields, words);
  preset["words"] = list;
  return preset;
}

nlohmann::json MaterialJson(const MaterialPreset& material) {
  return {{"level", material.level},
          {"ratio", FloatToJson(material.ratio)},
          {"secondRatio", FloatToJson(material.secondRatio)},
          {"obstructs", material.kind == 1}};
}

std::string Name(const std::vector<std::string>& names, int32_t index, const char* fallback) {
  if (index == -1) return fallback;
  if (index >= 0 && static_cast<std::size_t>(index) < names.size()) return names[index];
  return "?";
}

std::string MaterialText(const MaterialPreset& m) {
  return "level " + std::to_string(m.level) + ", ratio " + Number(m.ratio) + ", second ratio " +
         Number(m.secondRatio) + (m.kind == 1 ? ", obstructs" : ", occludes");
}

// Prints rows 0 to count - 1 with `row`, then how many were left out.
template <class Row>
void Rows(std::ostream& out, std::size_t count, Row row) {
  for (std::size_t i = 0; i < count && i < kTextRows; ++i) row(i);
  if (count > kTextRows) out << "      ... and " << count - kTextRows << " more (see --json)\n";
}

}  // namespace

nlohmann::json SceneInfoJson(const SceneFile& file) {
  nlohmann::json info;
  info["fileSize"] = file.fileSize;
  info["isScene"] = file.isScene;
  info["riffSize"] = file.riffSize;
  info["majorVersion"] = file.majorVersion ? nlohmann::json(*file.majorVersion) : nlohmann::json();
  info["minorVersion"] = file.minorVersion ? nlohmann::json(*file.minorVersion) : nlohmann::json();
  nlohmann::json& chunks = info["chunks"] = nlohmann::json::array();
  for (const ChunkInfo& chunk : file.chunks) {
    nlohmann::json entry = {
        {"id", chunk.id}, {"offset", chunk.offset}, {"size", chunk.size}, {"depth", chunk.depth}};
    if (!chunk.listType.empty()) entry["listType"] = chunk.listType;
    chunks.push_back(entry);
  }
  if (file.listenerFactors) {
    const ListenerFactors& f = *file.listenerFactors;
    info["listenerFactors"] = {FloatToJson(f.factor1), FloatToJson(f.factor2),
                               FloatToJson(f.factor3)};
  }
  if (file.obstructionModel) {
    const ObstructionModel& m = *file.obstructionModel;
    info["obstructionModel"] = {
        {"floorLevel", m.floorLevel}, {"ratio", FloatToJson(m.ratio)}, {"angle", m.angle}};
  }
  nlohmann::json defaults = nlohmann::json::object();
  if (file.defaultEnvironment) {
    defaults["environment"] = WordsJson(file.defaultEnvironment->words, EnvironmentWordTypes(),
                                        presets::EnvironmentFields());
  }
  if (file.defaultSource) {
    defaults["source"] =
        WordsJson(file.defaultSource->words, SourceWordTypes(), presets::SourceFields());
  }
  if (file.defaultMaterial) defaults["material"] = MaterialJson(*file.defaultMaterial);
  info["defaults"] = defaults;

  auto presets = [](const auto& list, auto recordJson) {
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t i = 0; i < list.records.size(); ++i) {
      nlohmann::json entry = recordJson(list.records[i]);
      entry["name"] = i < list.names.size() ? list.names[i] : "";
      entries.push_back(entry);
    }
    return entries;
  };
  info["environments"] = presets(file.environments, [](const EnvironmentPreset& p) {
    return WordsJson(p.words, EnvironmentWordTypes(), presets::EnvironmentFields());
  });
  info["sources"] = presets(file.sources, [](const SourcePreset& p) {
    return WordsJson(p.words, SourceWordTypes(), presets::SourceFields());
  });
  info["materials"] = presets(file.materials, MaterialJson);

  nlohmann::json& sets = info["geometry"] = nlohmann::json::array();
  for (std::size_t s = 0; s < file.sets.size(); ++s) {
    const GeometrySetFile& set = file.sets[s];
    nlohmann::json entry = {{"name", set.name},           {"offset", set.offset},
                            {"complete", set.complete},   {"root", set.root},
                            {"nodeCount", set.nodeCount}, {"leafCount", set.leafCount}};
    nlohmann::json& rooms = entry["rooms"] = nlohmann::json::array();
    for (std::size_t r = 0; r < set.roomEnvironments.size(); ++r) {
      nlohmann::json room = {{"index", r},
                             {"name", RoomLabel(file, s, static_cast<int32_t>(r))},
                             {"environment", set.roomEnvironments[r]}};
      if (r < set.roomParents.size()) room["parent"] = set.roomParents[r];
      rooms.push_back(room);
    }
    nlohmann::json& materials = entry["materials"] = nlohmann::json::array();
    const std::size_t width = static_cast<std::size_t>(set.roomCount) + 1;
    for (std::size_t i = 0; i < set.roomMaterials.size(); ++i) {
      if (set.roomMaterials[i] <= -2) continue;
      materials.push_back({{"listenerRoom", static_cast<int64_t>(i / width) - 1},
                           {"sourceRoom", static_cast<int64_t>(i % width) - 1},
                           {"material", set.roomMaterials[i]}});
    }
    nlohmann::json& boxes = entry["boxes"] = nlohmann::json::array();
    for (const ObstacleBox& box : set.boxes) {
      boxes.push_back({{"room", box.key},
                       {"min", PointJson(box.minCorner)},
                       {"max", PointJson(box.maxCorner)}});
    }
    nlohmann::json& placements = entry["placements"] = nlohmann::json::array();
    for (std::size_t p = 0; p < set.placementPresets.size(); ++p) {
      placements.push_back({{"source", set.placementPresets[p]},
                            {"position", PointJson(set.placementPositions[p])}});
    }
    sets.push_back(entry);
  }
  nlohmann::json& problems = info["problems"] = nlohmann::json::array();
  for (const Finding& problem : file.problems) {
    problems.push_back({{"where", problem.where}, {"what", problem.what}});
  }
  return info;
}

void WriteSceneInfo(std::ostream& out, const std::string& path, const SceneFile& file) {
  out << path << ": " << file.fileSize << " bytes";
  if (!file.isScene) {
    out << ", not a scene file\n";
    return;
  }
  out << ", scene version ";
  out << (file.majorVersion ? std::to_string(*file.majorVersion) : std::string("?")) << "."
      << (file.minorVersion ? std::to_string(*file.minorVersion) : std::string("?")) << "\n";

  out << "chunks:\n      offset        size  chunk\n";
  for (const ChunkInfo& chunk : file.chunks) {
    char line[96];
    std::snprintf(line, sizeof line, "  %10llu  %10u  %*s%s%s%s\n",
                  static_cast<unsigned long long>(chunk.offset), chunk.size, 2 * chunk.depth, "",
                  chunk.id.c_str(), chunk.listType.empty() ? "" : " ", chunk.listType.c_str());
    out << line;
  }

  if (file.listenerFactors) {
    const ListenerFactors& f = *file.listenerFactors;
    out << "listener factors: " << Number(f.factor1) << " " << Number(f.factor2) << " "
        << Number(f.factor3) << "\n";
  }
  if (file.obstructionModel) {
    const ObstructionModel& m = *file.obstructionModel;
    out << "obstruction model: floor level " << m.floorLevel << ", ratio " << Number(m.ratio)
        << ", angle " << m.angle << "\n";
  }
  out << "default records in the file:" << (file.defaultEnvironment ? " environment" : "")
      << (file.defaultSource ? " source" : "") << (file.defaultMaterial ? " material" : "")
      << (file.defaultEnvironment || file.defaultSource || file.defaultMaterial ? "" : " none")
      << "\n";
  if (file.defaultMaterial)
    out << "  default material: " << MaterialText(*file.defaultMaterial) << "\n";

  auto named = [&](const char* title, const auto& list,
                   std::span<const presets::PresetField> fields) {
    out << title << " (" << list.count << "):\n";
    Rows(out, list.records.size(), [&](std::size_t i) {
      out << "  " << i << "  " << Name(list.names, static_cast<int32_t>(i), "") << ": "
          << NamedWordsText(fields, list.records[i].words) << "\n";
    });
  };
  named("environment presets", file.environments, presets::EnvironmentFields());
  named("source presets", file.sources, presets::SourceFields());
  out << "material presets (" << file.materials.count << "):\n";
  Rows(out, file.materials.records.size(), [&](std::size_t i) {
    out << "  " << i << "  " << Name(file.materials.names, static_cast<int32_t>(i), "") << ": "
        << MaterialText(file.materials.records[i]) << "\n";
  });

  out << "geometry sets (" << file.geometrySetCount << "):\n";
  for (std::size_t s = 0; s < file.sets.size(); ++s) {
    const GeometrySetFile& set = file.sets[s];
    out << "  set " << s << " \"" << set.name << "\": " << set.roomCount << " rooms, root "
        << set.root << ", " << set.nodeCount << " nodes, " << set.leafCount << " leaves, "
        << set.boxCount << " static boxes, " << set.placementCount << " placements"
        << (set.complete ? "" : " (record cut short)") << "\n";
    out << "    rooms:\n";
    Rows(out, set.roomEnvironments.size(), [&](std::size_t r) {
      const int32_t environment = set.roomEnvironments[r];
      out << "      " << r << "  " << RoomLabel(file, s, static_cast<int32_t>(r))
          << ": environment " << environment << " ("
          << Name(file.environments.names, environment, "default") << ")";
      if (r < set.roomParents.size()) {
        const int32_t parent = set.roomParents[r];
        out << ", parent " << (parent < 0 ? std::string("none") : RoomLabel(file, s, parent));
      }
      out << "\n";
    });
    std::map<int32_t, std::size_t> materialUse;
    for (const int32_t material : set.roomMaterials) {
      if (material > -2) ++materialUse[material];
    }
    out << "    materials between rooms:";
    if (materialUse.empty()) out << " none";
    for (const auto& [material, pairs] : materialUse) {
      out << " " << Name(file.materials.names, material, "default") << " " << pairs
          << (pairs == 1 ? " pair;" : " pairs;");
    }
    out << "\n    static boxes:\n";
    Rows(out, set.boxes.size(), [&](std::size_t b) {
      const ObstacleBox& box = set.boxes[b];
      out << "      " << b << "  " << RoomLabel(file, s, box.key) << ": "
          << PointText(box.minCorner) << " to " << PointText(box.maxCorner) << "\n";
    });
    out << "    placements:\n";
    Rows(out, set.placementPresets.size(), [&](std::size_t p) {
      out << "      " << p << "  "
          << Name(file.sources.names, set.placementPresets[p], "default source") << " at "
          << PointText(set.placementPositions[p]) << "\n";
    });
  }
  if (!file.problems.empty()) {
    out << "problems met while reading (run tivel validate for all checks):\n";
    for (const Finding& problem : file.problems)
      out << "  " << problem.where << ": " << problem.what << "\n";
  }
}

}  // namespace tivel::tool
