// Text and JSON views of a scene file.
#include "tivel/inspect/info_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tivel/authoring/preset_words.h"
#include "tivel/commands/command_arguments.h"
#include "tivel/common/json_fields.h"

namespace tivel::tool {

namespace {

// Renders a SceneFile in two forms that go through the same data in much the same order. The JSON
// form streams through a JsonWriter, whose Open and Close calls must pair up, and builds small
// values whole with the helpers above it. The text form prints straight to the stream and passes
// its long tables through Rows, which cuts them at this many rows. Both show what the reader
// managed to load, so a header count may exceed the rows that follow it, and both sum up the
// room-pair matrix with CountMaterialUse.
constexpr std::size_t kTextRows = 100;

// %g keeps six significant digits and drops trailing zeros: 0.25 stays "0.25", 1234567 becomes
// "1.23457e+06". This suits the text view; the JSON view uses FloatToJson instead.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

nlohmann::json PointJson(const Vector3& v) {
  // Three plain values in braces make a JSON array, so a point is written as [x, y, z] and not as
  // an object.
  return {FloatToJson(v.x), FloatToJson(v.y), FloatToJson(v.z)};
}

// The words in order and again by name, as a description gives them.
template <std::size_t N>
nlohmann::json WordsJson(const uint32_t (&words)[N], std::span<const WordType> types,
                         std::span<const presets::PresetField> fields) {
  // The type at position i decides how word i is written, so `types` must hold at least N entries
  // in word order.
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < N; ++i) list.push_back(WordToJson(words[i], types[i]));
  // The named fields form the object and the ordered list joins it under "words", so the same
  // value can be found by name or by position.
  nlohmann::json preset = NamedWordsJson(fields, words);
  preset["words"] = list;
  return preset;
}

// Each inner pair starts with a string, which makes the library build an object. The kind is
// reduced to a yes or no: 1 obstructs, any other value gives false, just as MaterialText prints
// "occludes" for it.
nlohmann::json MaterialJson(const MaterialPreset& material) {
  return {{"level", material.level},
          {"ratio", FloatToJson(material.ratio)},
          {"secondRatio", FloatToJson(material.secondRatio)},
          {"obstructs", material.kind == 1}};
}

// -1 is a legal index and yields the caller's fallback. Any other index without a name, be it
// negative or past the end, yields "?". With two names, 1 gives the second name and 2 gives "?".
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
  // With 130 rows, rows 0 to 99 are printed and the closing line says 30 more. With exactly 100
  // there is no closing line.
  for (std::size_t i = 0; i < count && i < kTextRows; ++i) row(i);
  if (count > kTextRows) out << "      ... and " << count - kTextRows << " more (see --json)\n";
}

// How many room pairs use each material: [0] the default (-1), [m + 1]
// preset m; entries of -2 and below mean no material. Indexes beyond the
// presets are counted together, so that no file can make the count large.
struct MaterialUse {
  std::vector<uint64_t> pairs;
  uint64_t unknown = 0;
  bool Empty() const {
    // Unknown indexes count as use too, so a set whose pairs all point beyond the presets is not
    // reported as having none.
    return unknown == 0 &&
           std::all_of(pairs.begin(), pairs.end(), [](uint64_t n) { return n == 0; });
  }
};

MaterialUse CountMaterialUse(const SceneFile& file, const GeometrySetFile& set) {
  MaterialUse use;
  // Names and records can differ in number when the file is damaged, so the longer of the two sets
  // the size. The extra slot holds the default material.
  use.pairs.assign(std::max(file.materials.names.size(), file.materials.records.size()) + 1, 0);
  for (const int32_t material : set.roomMaterials) {
    if (material <= -2) continue;
    // The cast comes before the addition on purpose: -1 becomes the largest size_t and adding 1
    // wraps it to 0, the default's slot. Preset 2 goes to slot 3. With three presets there are
    // four slots, so index 3 fails the test and counts as unknown.
    if (static_cast<std::size_t>(material) + 1 < use.pairs.size()) {
      ++use.pairs[static_cast<std::size_t>(material) + 1];
    } else {
      ++use.unknown;
    }
  }
  return use;
}

// Writes JSON as it goes: containers are opened and closed in order and
// small values written whole, so that no document of the whole scene is
// ever built. Laid out as dump(2) lays out containers.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  // Ends the document with a newline when the writer goes out of scope, so the outermost container
  // must be closed before that.
  ~JsonWriter() { out_ << "\n"; }

  void Open(const char* key, char bracket) {
    Next(key);
    out_ << bracket;
    // The closing bracket is remembered here, so that Close needs no argument. The stack's depth
    // also gives the indentation.
    closers_.push_back(bracket == '{' ? '}' : ']');
    // first_ describes the innermost open container: nothing has been written in it yet, so its
    // first entry gets no comma.
    first_ = true;
  }
  void Close() {
    const char closer = closers_.back();
    closers_.pop_back();
    // The closer is popped before indenting, which lines it up with the line that opened the
    // container. An empty container skips the line break and comes out as [] or {}.
    if (!first_) Indent();
    out_ << closer;
    // The container just closed is itself an entry of its parent, so whatever follows there needs
    // a comma.
    first_ = false;
  }
  void Field(const char* key, const nlohmann::json& value) {
    Next(key);
    // dump() without an indent keeps the whole value on one line, however nested it is. Only
    // containers made with Open are spread over lines.
    out_ << value.dump();
  }
  void Item(const nlohmann::json& value) { Field(nullptr, value); }

 private:
  void Indent() { out_ << "\n" << std::string(2 * closers_.size(), ' '); }
  void Next(const char* key) {
    // The outermost container has no parent, so it gets no comma, line break or key.
    if (closers_.empty()) return;
    if (!first_) out_ << ",";
    first_ = false;
    Indent();
    // The key is written as it stands, without escaping, so it must be a plain literal. Text from
    // the file belongs in the value. A null key marks an array item.
    if (key != nullptr) out_ << "\"" << key << "\": ";
  }

  std::ostream& out_;
  std::vector<char> closers_;
  bool first_ = true;
};

template <class T>
nlohmann::json Optional(const std::optional<T>& value) {
  // An empty optional becomes JSON null, so the field is still present and a consumer can tell
  // "not in the file" from 0.
  return value ? nlohmann::json(*value) : nlohmann::json();
}

template <class List, class RecordJson>
void WritePresets(JsonWriter& json, const char* key, const List& list, RecordJson recordJson) {
  json.Open(key, '[');
  // Records lead the loop, not the header count: names beyond the last record are left out, and a
  // record without a name gets an empty one.
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    nlohmann::json entry = recordJson(list.records[i]);
    entry["name"] = i < list.names.size() ? list.names[i] : "";
    json.Item(entry);
  }
  json.Close();
}

void WriteSetJson(JsonWriter& json, const SceneFile& file, std::size_t s, bool fullMatrix) {
  const GeometrySetFile& set = file.sets[s];
  // The set is an item of the "geometry" array that the caller has opened, hence no key.
  json.Open(nullptr, '{');
  json.Field("name", set.name);
  json.Field("offset", set.offset);
  json.Field("complete", set.complete);
  json.Field("root", set.root);
  json.Field("nodeCount", set.nodeCount);
  json.Field("leafCount", set.leafCount);
  json.Open("rooms", '[');
  for (std::size_t r = 0; r < set.roomEnvironments.size(); ++r) {
    nlohmann::json room = {{"index", r},
                           {"name", RoomLabel(file, s, static_cast<int32_t>(r))},
                           {"environment", set.roomEnvironments[r]}};
    // The parent table is filled only for files that carry it. In other files the key is left out,
    // which differs from a parent of -1.
    if (r < set.roomParents.size()) room["parent"] = set.roomParents[r];
    json.Item(room);
  }
  json.Close();
  const MaterialUse use = CountMaterialUse(file, set);
  json.Open("materialPairs", '[');
  for (std::size_t m = 0; m < use.pairs.size(); ++m) {
    if (use.pairs[m] == 0) continue;
    // Undoes the shift of CountMaterialUse: slot 0 is material -1, slot 3 is preset 2.
    const int32_t material = static_cast<int32_t>(m) - 1;
    json.Item({{"material", material},
               {"name", Name(file.materials.names, material, "default")},
               {"pairs", use.pairs[m]}});
  }
  json.Close();
  if (use.unknown > 0) json.Field("pairsOfUnknownMaterials", use.unknown);
  if (fullMatrix) {
    json.Open("materials", '[');
    // The matrix has one row and one column more than there are rooms, because index 0 stands for
    // "in no room".
    const std::size_t width = static_cast<std::size_t>(set.roomCount) + 1;
    for (std::size_t i = 0; i < set.roomMaterials.size(); ++i) {
      // Entries of -2 and below carry no material and are left out, as in the summed-up counts, so
      // both views cover the same pairs.
      if (set.roomMaterials[i] <= -2) continue;
      // Rows are listeners, columns are sources, both shifted by one. With three rooms the width
      // is 4, so entry 6 lies in row 1, column 2: listener room 0, source room 1.
      json.Item({{"listenerRoom", static_cast<int64_t>(i / width) - 1},
                 {"sourceRoom", static_cast<int64_t>(i % width) - 1},
                 {"material", set.roomMaterials[i]}});
    }
    json.Close();
  }
  json.Open("boxes", '[');
  for (const ObstacleBox& box : set.boxes) {
    json.Item(
        {{"room", box.key}, {"min", PointJson(box.minCorner)}, {"max", PointJson(box.maxCorner)}});
  }
  json.Close();
  json.Open("placements", '[');
  for (std::size_t p = 0; p < set.placementPresets.size(); ++p) {
    json.Item(
        {{"source", set.placementPresets[p]}, {"position", PointJson(set.placementPositions[p])}});
  }
  json.Close();
  json.Close();
}

}  // namespace

void WriteSceneInfoJson(std::ostream& out, const SceneFile& file, bool fullMatrix) {
  JsonWriter json(out);
  json.Open(nullptr, '{');
  json.Field("fileSize", file.fileSize);
  // Written for any file. When this is false the header was refused, and the lists below come out
  // empty while "problems" says why.
  json.Field("isScene", file.isScene);
  json.Field("riffSize", file.riffSize);
  // The versions are always present, null when not found. The optional records further down are
  // left out altogether instead.
  json.Field("majorVersion", Optional(file.majorVersion));
  json.Field("minorVersion", Optional(file.minorVersion));
  json.Open("chunks", '[');
  for (const ChunkInfo& chunk : file.chunks) {
    nlohmann::json entry = {
        {"id", chunk.id}, {"offset", chunk.offset}, {"size", chunk.size}, {"depth", chunk.depth}};
    if (!chunk.listType.empty()) entry["listType"] = chunk.listType;
    json.Item(entry);
  }
  json.Close();
  if (file.listenerFactors) {
    const ListenerFactors& f = *file.listenerFactors;
    json.Field("listenerFactors",
               {FloatToJson(f.factor1), FloatToJson(f.factor2), FloatToJson(f.factor3)});
  }
  if (file.obstructionModel) {
    const ObstructionModel& m = *file.obstructionModel;
    json.Field("obstructionModel",
               {{"floorLevel", m.floorLevel}, {"ratio", FloatToJson(m.ratio)}, {"angle", m.angle}});
  }
  // Made an object explicitly: a default-constructed value would be written as null when the file
  // holds no default records, and this way it is {}.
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
  json.Field("defaults", defaults);

  WritePresets(json, "environments", file.environments, [](const EnvironmentPreset& p) {
    return WordsJson(p.words, EnvironmentWordTypes(), presets::EnvironmentFields());
  });
  WritePresets(json, "sources", file.sources, [](const SourcePreset& p) {
    return WordsJson(p.words, SourceWordTypes(), presets::SourceFields());
  });
  WritePresets(json, "materials", file.materials, MaterialJson);

  json.Open("geometry", '[');
  // Sets are written one after the other, so memory use does not grow with the number of sets.
  for (std::size_t s = 0; s < file.sets.size(); ++s) WriteSetJson(json, file, s, fullMatrix);
  json.Close();
  json.Open("problems", '[');
  for (const Finding& problem : file.problems) {
    json.Item({{"where", problem.where}, {"what", problem.what}});
  }
  json.Close();
  json.Close();
}

void WriteSceneInfo(std::ostream& out, const std::string& path, const SceneFile& file) {
  out << path << ": " << file.fileSize << " bytes";
  // Without a scene header nothing further was read, so the text view ends after one line. The
  // JSON view has no such stop.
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
    // "%*s" with an empty string prints 2 * depth spaces, which indents chunk names by nesting
    // while the number columns stay aligned.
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

  // Shared by the environment and source lists, whose records both keep their values in `words`.
  // Materials have separate fields and are printed by their own loop below.
  auto named = [&](const char* title, const auto& list,
                   std::span<const presets::PresetField> fields) {
    // The count is what the file claims, the rows are the records it holds. A list that claims 5
    // but ends after 3 shows "(5)" and three rows.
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
    // These tables depend on how far the record could be read. In a record cut short some stay
    // empty, and the header line above says so.
    out << "    rooms:\n";
    Rows(out, set.roomEnvironments.size(), [&](std::size_t r) {
      const int32_t environment = set.roomEnvironments[r];
      out << "      " << r << "  " << RoomLabel(file, s, static_cast<int32_t>(r))
          << ": environment " << environment << " ("
          << Name(file.environments.names, environment, "default") << ")";
      if (r < set.roomParents.size()) {
        const int32_t parent = set.roomParents[r];
        // Any negative parent means none. It is tested first, because RoomLabel would call it "no
        // room".
        out << ", parent " << (parent < 0 ? std::string("none") : RoomLabel(file, s, parent));
      }
      out << "\n";
    });
    const MaterialUse use = CountMaterialUse(file, set);
    out << "    materials between rooms:";
    if (use.Empty()) out << " none";
    auto pairsText = [&](const std::string& name, uint64_t pairs) {
      out << " " << name << " " << pairs << (pairs == 1 ? " pair;" : " pairs;");
    };
    // Only materials in use are named, each with its number of pairs, so a large preset list does
    // not lengthen the line.
    for (std::size_t m = 0; m < use.pairs.size(); ++m) {
      const int32_t material = static_cast<int32_t>(m) - 1;
      if (use.pairs[m] > 0)
        pairsText(Name(file.materials.names, material, "default"), use.pairs[m]);
    }
    // Indexes beyond the presets share the "?" that Name gives for an unknown index.
    if (use.unknown > 0) pairsText("?", use.unknown);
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
  // Problems come last, so that they are still in view after long tables, and they are not cut to
  // the row limit.
  if (!file.problems.empty()) {
    out << "problems met while reading (run tivel validate for all checks):\n";
    for (const Finding& problem : file.problems)
      out << "  " << problem.where << ": " << problem.what << "\n";
  }
}

}  // namespace tivel::tool
