// From the JSON description to an AuthoredScene: names resolved, shapes
// checked, the room material matrix filled in.
#include "tivel/authoring/description_parser.h"

#include <tivelman/tivelman.hpp>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include "tivel/authoring/preset_words.h"
#include "tivel/common/folded_name.h"
#include "tivel/common/json_fields.h"

namespace tivel::tool {

namespace {

// Presets given without words take the manager's built-in records.
struct BuiltInRecords {
  EnvironmentPreset environment;
  SourcePreset source;
};

const BuiltInRecords& BuiltIns() {
  static const BuiltInRecords records = [] {
    Result<Manager> created = Manager::Create();
    if (!created) throw std::runtime_error("cannot create a manager to read its built-in records");
    return BuiltInRecords{created.value.GetEnvironmentPreset(-1).value,
                          created.value.GetSourcePreset(-1).value};
  }();
  return records;
}

// Names of one kind of item in the order given; references resolve to
// their index, and null to -1 (the default record, or no room).
class NameTable {
 public:
  explicit NameTable(std::string kind) : kind_(std::move(kind)) {}

  void Add(const JsonField& field) {
    const std::string name = field.Name();
    if (!folded_.insert(Folded(name)).second) {
      field.Fail("\"" + name + "\" already names another " + kind_ +
                 " (names are compared without regard to case)");
    }
    indexes_.emplace(name, static_cast<int32_t>(names_.size()));
    names_.push_back(name);
  }

  int32_t Resolve(const JsonField& field) const {
    if (field.IsNull()) return -1;
    const std::string name = field.String();
    const auto found = indexes_.find(name);
    if (found == indexes_.end()) field.Fail("no " + kind_ + " named \"" + name + "\"");
    return found->second;
  }

  int32_t ResolveOptional(const std::optional<JsonField>& field) const {
    return field ? Resolve(*field) : -1;
  }

  const std::string& operator[](int32_t index) const { return names_[index]; }

 private:
  std::string kind_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, int32_t> indexes_;
  std::set<std::string> folded_;
};

MaterialPreset ParseMaterial(const JsonField& material) {
  const std::optional<JsonField> obstructs = material.Optional("obstructs");
  return MaterialPreset{material.Required("level").Int32(), material.Required("ratio").Float(),
                        material.Required("secondRatio").Float(),
                        obstructs && obstructs->Boolean() ? 1 : 0};
}

// Reads one preset list into `records` and its names into `names`.
template <class Record, class ParseRecord>
void ParsePresetList(const std::optional<JsonField>& list,
                     std::vector<NamedRecord<Record>>& records, NameTable& names,
                     ParseRecord parse) {
  if (!list) return;
  for (const JsonField& preset : list->Elements()) {
    const JsonField name = preset.Required("name");
    names.Add(name);
    records.push_back({name.String(), parse(preset)});
  }
}

int32_t ParseMinorVersion(const std::optional<JsonField>& version) {
  if (!version) return 5;
  const nlohmann::json& value = version->json();
  if (value.is_string() && value == "2.1") return 1;
  if (value.is_string() && value == "2.5") return 5;
  if (value.is_number()) {
    const double number = value.get<double>();
    if (std::fabs(number - 2.1) < 1e-9) return 1;
    if (std::fabs(number - 2.5) < 1e-9) return 5;
  }
  version->Fail("expected \"2.1\" or \"2.5\", found " + value.dump());
}

RoomRegion ParseShape(const JsonField& room) {
  const std::optional<JsonField> box = room.Optional("box");
  const std::optional<JsonField> planes = room.Optional("planes");
  if (box && planes) room.Fail("give either \"box\" or \"planes\", not both");
  if (!box && !planes) room.Fail("needs a \"box\" or \"planes\"");
  const JsonField& shape = box ? *box : *planes;
  try {
    if (box) {
      box->AllowOnly({"min", "max"});
      return BoxRegion(box->Required("min").Vector(), box->Required("max").Vector());
    }
    std::vector<Vector3> points, normals;
    for (const JsonField& plane : planes->Elements()) {
      plane.AllowOnly({"point", "normal"});
      points.push_back(plane.Required("point").Vector());
      normals.push_back(plane.Required("normal").Vector());
    }
    return PlaneRegion(points, normals);
  } catch (const RegionError& error) {
    shape.Fail(error.what());
  }
}

struct PresetNames {
  NameTable environments{"environment preset"};
  NameTable sources{"source preset"};
  NameTable materials{"material preset"};
};

class SetParser {
 public:
  SetParser(const JsonField& set, const PresetNames& presets, int32_t minorVersion)
      : set_(set), presets_(presets), minorVersion_(minorVersion) {}

  AuthoredSet Parse() {
    set_.AllowOnly(
        {"name", "rooms", "materials", "otherPairs", "boxes", "clientObstacles", "placements"});
    AuthoredSet result;
    result.path = set_.path();
    result.name = set_.Required("name").Name();
    ParseRooms(result);
    ParseMaterials(result);
    ParseBoxes(result);
    CheckClientObstacles();
    if (const std::optional<JsonField> placements = set_.Optional("placements")) {
      for (const JsonField& placement : placements->Elements()) {
        placement.AllowOnly({"source", "position"});
        result.placementPresets.push_back(
            presets_.sources.ResolveOptional(placement.Optional("source")));
        result.placementPositions.push_back(placement.Required("position").Vector());
      }
    }
    return result;
  }

 private:
  void ParseRooms(AuthoredSet& result) {
    const std::optional<JsonField> list = set_.Optional("rooms");
    if (!list) return;
    const std::vector<JsonField> rooms = list->Elements();
    for (const JsonField& room : rooms) {
      room.AllowOnly({"name", "box", "planes", "environment", "parent"});
      roomNames_.Add(room.Required("name"));
      result.rooms.push_back(
          AuthoredRoom{room.Required("name").String(), ParseShape(room),
                       presets_.environments.ResolveOptional(room.Optional("environment")), -1});
    }
    // Parents may name rooms further down the list, so they come second.
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      const std::optional<JsonField> parent = rooms[i].Optional("parent");
      if (!parent || parent->IsNull()) continue;
      if (minorVersion_ != 5) parent->Fail("parent rooms need scene version 2.5");
      const int32_t index = roomNames_.Resolve(*parent);
      if (index == static_cast<int32_t>(i)) parent->Fail("a room cannot be its own parent");
      result.rooms[i].parent = index;
    }
    const auto count = static_cast<int32_t>(result.rooms.size());
    for (int32_t i = 0; i < count; ++i) {
      int32_t up = result.rooms[i].parent;
      for (int32_t steps = 0; up >= 0 && steps < count; ++steps) {
        if (up == i) {
          rooms[i].Required("parent").Fail("the chain of parents returns to \"" +
                                           result.rooms[i].name + "\"");
        }
        up = result.rooms[up].parent;
      }
    }
  }

  void ParseMaterials(AuthoredSet& result) {
    const auto width = static_cast<int32_t>(result.rooms.size()) + 1;
    result.roomMaterials.assign(static_cast<std::size_t>(width) * width, -2);
    auto entry = [&](int32_t listenerRoom, int32_t sourceRoom) -> int32_t& {
      return result
          .roomMaterials[static_cast<std::size_t>(listenerRoom + 1) * width + sourceRoom + 1];
    };
    if (const std::optional<JsonField> others = set_.Optional("otherPairs")) {
      const int32_t material = presets_.materials.Resolve(*others);
      for (int32_t row = -1; row < width - 1; ++row) {
        for (int32_t column = -1; column < width - 1; ++column) {
          if (row != column) entry(row, column) = material;
        }
      }
    }
    const std::optional<JsonField> list = set_.Optional("materials");
    if (!list) return;
    std::map<std::pair<int32_t, int32_t>, int32_t> given;
    for (const JsonField& pair : list->Elements()) {
      pair.AllowOnly({"between", "material"});
      const JsonField between = pair.Required("between");
      const std::vector<JsonField> rooms = between.Elements();
      if (rooms.size() != 2) between.Fail("expected [listener room, source room]");
      const std::pair key{roomNames_.Resolve(rooms[0]), roomNames_.Resolve(rooms[1])};
      const int32_t material = presets_.materials.Resolve(pair.Required("material"));
      if (!given.emplace(key, material).second) between.Fail("this pair of rooms is already given");
    }
    for (const auto& [rooms, material] : given) {
      entry(rooms.first, rooms.second) = material;
      if (!given.contains({rooms.second, rooms.first})) entry(rooms.second, rooms.first) = material;
    }
  }

  void ParseBoxes(AuthoredSet& result) {
    const std::optional<JsonField> list = set_.Optional("boxes");
    if (!list) return;
    for (const JsonField& box : list->Elements()) {
      box.AllowOnly({"room", "min", "max"});
      const std::optional<JsonField> room = box.Optional("room");
      if (room && !room->IsNull() && minorVersion_ != 5) {
        room->Fail(
            "in scene version 2.1 the manager tests only boxes that belong to no room; "
            "leave \"room\" out");
      }
      const Vector3 minCorner = box.Required("min").Vector();
      const Vector3 maxCorner = box.Required("max").Vector();
      if (minCorner.x > maxCorner.x || minCorner.y > maxCorner.y || minCorner.z > maxCorner.z) {
        box.Fail("min must not lie above max on any axis");
      }
      result.boxes.push_back(ObstacleBox{roomNames_.ResolveOptional(room), minCorner, maxCorner});
    }
  }

  // Doors and other movable parts that the program registers as client
  // obstacles itself: the scene file has no place for them, so they are
  // checked here and not written.
  void CheckClientObstacles() const {
    const std::optional<JsonField> list = set_.Optional("clientObstacles");
    if (!list) return;
    for (const JsonField& obstacle : list->Elements()) {
      obstacle.AllowOnly({"name", "room", "min", "max"});
      obstacle.Required("name").String();
      roomNames_.ResolveOptional(obstacle.Optional("room"));
      const Vector3 minCorner = obstacle.Required("min").Vector();
      const Vector3 maxCorner = obstacle.Required("max").Vector();
      if (minCorner.x > maxCorner.x || minCorner.y > maxCorner.y || minCorner.z > maxCorner.z) {
        obstacle.Fail("min must not lie above max on any axis");
      }
    }
  }

  const JsonField& set_;
  const PresetNames& presets_;
  int32_t minorVersion_;
  NameTable roomNames_{"room"};
};

// The manager keeps one room table and one placement table for the whole
// scene (those of the last set read), so every set must agree on them.
void CheckSetsAgree(const std::vector<AuthoredSet>& sets) {
  const AuthoredSet* placed = nullptr;
  for (const AuthoredSet& set : sets) {
    const AuthoredSet& first = sets.front();
    if (set.rooms.size() != first.rooms.size()) {
      FailAt(set.path + ".rooms",
             "lists " + std::to_string(set.rooms.size()) + " rooms where " + first.path +
                 " lists " + std::to_string(first.rooms.size()) +
                 "; every geometry set must list the same rooms, since the manager keeps one room "
                 "table for the whole scene");
    }
    for (std::size_t i = 0; i < set.rooms.size(); ++i) {
      const AuthoredRoom& a = set.rooms[i];
      const AuthoredRoom& b = first.rooms[i];
      if (a.name != b.name || a.environment != b.environment || a.parent != b.parent) {
        FailAt(set.path + ".rooms[" + std::to_string(i) + "]",
               "differs from " + first.path + ".rooms[" + std::to_string(i) +
                   "] in name, environment or parent; every geometry set must list the same rooms");
      }
    }
    if (set.roomMaterials != first.roomMaterials) {
      FailAt(set.path + ".materials", "differs from " + first.path +
                                          ".materials; every geometry set must give the "
                                          "same materials between its rooms");
    }
    if (!set.placementPresets.empty()) {
      if (placed != nullptr) {
        FailAt(set.path + ".placements",
               "only one geometry set may place sources (" + placed->path +
                   " does already): the manager keeps the placements of the last set that has any");
      }
      placed = &set;
    }
  }
}

}  // namespace

AuthoredScene ParseDescription(const nlohmann::json& description) {
  const JsonField root(description, "");
  root.AllowOnly({"version", "listenerFactors", "obstructionModel", "defaults", "environments",
                  "sources", "materials", "geometry"});
  AuthoredScene scene;
  SceneDescription& header = scene.header;
  header.majorVersion = 2;
  header.minorVersion = ParseMinorVersion(root.Optional("version"));

  if (const std::optional<JsonField> factors = root.Optional("listenerFactors")) {
    const std::vector<JsonField> values = factors->Elements();
    if (values.size() != 3) factors->Fail("expected three numbers");
    header.listenerFactors =
        ListenerFactors{values[0].Float(), values[1].Float(), values[2].Float()};
  }
  if (const std::optional<JsonField> model = root.Optional("obstructionModel")) {
    model->AllowOnly({"floorLevel", "ratio", "angle"});
    header.obstructionModel =
        ObstructionModel{model->Required("floorLevel").Int32(), model->Required("ratio").Float(),
                         model->Required("angle").Int32()};
  }
  if (const std::optional<JsonField> defaults = root.Optional("defaults")) {
    defaults->AllowOnly({"environment", "source", "material"});
    if (const std::optional<JsonField> environment = defaults->Optional("environment")) {
      header.defaultEnvironment = ParseEnvironmentPreset(*environment, BuiltIns().environment, {});
    }
    if (const std::optional<JsonField> source = defaults->Optional("source")) {
      header.defaultSource = ParseSourcePreset(*source, BuiltIns().source, {});
    }
    if (const std::optional<JsonField> material = defaults->Optional("material")) {
      material->AllowOnly({"level", "ratio", "secondRatio", "obstructs"});
      header.defaultMaterial = ParseMaterial(*material);
    }
  }

  PresetNames names;
  ParsePresetList(root.Optional("environments"), header.environments, names.environments,
                  [](const JsonField& preset) {
                    return ParseEnvironmentPreset(preset, BuiltIns().environment, {"name"});
                  });
  ParsePresetList(root.Optional("sources"), header.sources, names.sources,
                  [](const JsonField& preset) {
                    return ParseSourcePreset(preset, BuiltIns().source, {"name"});
                  });
  ParsePresetList(root.Optional("materials"), header.materials, names.materials,
                  [](const JsonField& material) {
                    material.AllowOnly({"name", "level", "ratio", "secondRatio", "obstructs"});
                    return ParseMaterial(material);
                  });

  if (const std::optional<JsonField> geometry = root.Optional("geometry")) {
    NameTable setNames("geometry set");
    for (const JsonField& set : geometry->Elements()) {
      setNames.Add(set.Required("name"));
      scene.sets.push_back(SetParser(set, names, header.minorVersion).Parse());
    }
    if (!scene.sets.empty()) CheckSetsAgree(scene.sets);
  }
  return scene;
}

}  // namespace tivel::tool
