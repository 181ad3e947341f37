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

// The records are read once, on the first call, which comes only when a description has an
// environment or source preset or default; other descriptions never create a manager here. If
// creation fails, the exception leaves ParseDescription instead of being logged as a fault, and
// the next call tries again because the static was not initialised.
const BuiltInRecords& BuiltIns() {
  static const BuiltInRecords records = [] {
    Result<Manager> created = Manager::Create();
    if (!created) throw std::runtime_error("cannot create a manager to read its built-in records");
    // Index -1 asks for the default record, which is the built-in one as no scene has been loaded.
    // Both records are copied out before `created` releases the manager at the end of the lambda.
    return BuiltInRecords{created.value.GetEnvironmentPreset(-1).value,
                          created.value.GetSourcePreset(-1).value};
  }();
  return records;
}

constexpr int32_t kDefaultMinorVersion = 5;

// Names of one kind of item in the order given; references resolve to
// their index, and null to -1 (the default record, or no room).
class NameTable {
 public:
  explicit NameTable(std::string kind) : kind_(std::move(kind)) {}

  // Gives `entry` the next index and returns its "name". The index is
  // taken, and a name given as text remembered, before the name is checked:
  // a faulty entry keeps the indexes of those after it, and references to
  // it are not faulted again.
  std::string Add(const JsonField& entry) {
    const int32_t index = count_++;
    // On a JSON value that is no object, find returns end(), so such an entry goes to the
    // incomplete branch and is faulted by Required below.
    const auto given = entry.json().find("name");
    if (given != entry.json().end() && given->is_string()) {
      // emplace keeps the first index when a name is repeated, so references to a doubled name
      // lead to the first entry that has it.
      indexes_.emplace(given->get<std::string>(), index);
    } else {
      MarkIncomplete();
    }
    const JsonField field = entry.Required("name");
    const std::string name = field.Name();
    if (!folded_.insert(Folded(name)).second) {
      field.Fail("\"" + name + "\" already names another " + kind_ +
                 " (names are compared without regard to case)");
    }
    return name;
  }

  // Some names could not be read, so a reference to a name not found may
  // mean one of them: such a reference is a DependentFault.
  void MarkIncomplete() { complete_ = false; }

  // Gives the position of the named entry in its list, so the second preset resolves to 1. Null
  // gives -1 without a lookup, and an unknown name never returns an index.
  int32_t Resolve(const JsonField& field) const {
    if (field.IsNull()) return -1;
    const std::string name = field.String();
    const auto found = indexes_.find(name);
    if (found == indexes_.end()) {
      if (!complete_) throw DependentFault();
      field.Fail("no " + kind_ + " named \"" + name + "\"");
    }
    return found->second;
  }

  // An absent field means the same as null: -1.
  int32_t ResolveOptional(const std::optional<JsonField>& field) const {
    return field ? Resolve(*field) : -1;
  }

 private:
  std::string kind_;
  // Counts faulty entries as well, so it stays equal to the number of entries passed to Add.
  int32_t count_ = 0;
  bool complete_ = true;
  // Keyed by the text as written, so a reference must match the name's case exactly, although
  // names that differ only in case clash in `folded_`.
  std::unordered_map<std::string, int32_t> indexes_;
  std::set<std::string> folded_;
};

// The elements of `list`, or none when it is no array (recorded in
// `faults`; the names it would have given are then unknown).
std::vector<JsonField> ListEntries(const JsonField& list, NameTable& names, FaultLog& faults) {
  std::vector<JsonField> entries;
  if (!faults.Try([&] { entries = list.Elements(); })) names.MarkIncomplete();
  return entries;
}

// Each field is read in its own Try, so one bad field does not hide faults in the others; a field
// that fails keeps its zero. Unknown fields are left to the callers to check, because "name" is
// allowed in the preset list but not in the default material.
MaterialPreset ParseMaterial(const JsonField& material, FaultLog& faults) {
  MaterialPreset preset{};
  faults.Try([&] { preset.level = material.Required("level").Int32(); });
  faults.Try([&] { preset.ratio = material.Required("ratio").Float(); });
  faults.Try([&] { preset.secondRatio = material.Required("secondRatio").Float(); });
  faults.Try([&] {
    const std::optional<JsonField> obstructs = material.Optional("obstructs");
    // Obstruction is off unless the field is there and true, so leaving it out gives kind 0.
    preset.kind = obstructs && obstructs->Boolean() ? 1 : 0;
  });
  return preset;
}

// Reads one preset list into `records` and its names into `names`.
template <class Record, class ParseRecord>
void ParsePresetList(const std::optional<JsonField>& list,
                     std::vector<NamedRecord<Record>>& records, NameTable& names, FaultLog& faults,
                     ParseRecord parse) {
  // Without a list the table stays complete and empty, so a later reference to a name of this kind
  // is reported as unknown.
  if (!list) return;
  for (const JsonField& preset : ListEntries(*list, names, faults)) {
    std::string name;
    faults.Try([&] { name = names.Add(preset); });
    // The record is added even when its name was faulty, so that its position stays equal to the
    // index handed out by NameTable::Add. Skipping it would shift each later preset away from the
    // index its references resolve to.
    records.push_back({name, parse(preset)});
  }
}

// The "min" and "max" corners of a box, each read on its own; their order
// is checked when both are sound.
void ReadCorners(const JsonField& box, Vector3& minCorner, Vector3& maxCorner, FaultLog& faults) {
  const bool minRead = faults.Try([&] { minCorner = box.Required("min").Vector(); });
  const bool maxRead = faults.Try([&] { maxCorner = box.Required("max").Vector(); });
  // A corner that could not be read keeps its old value, and comparing it could add a second,
  // misleading fault. Equal coordinates pass, so a box may be flat: min.x = 1 with max.x = 1 is
  // accepted, min.x = 2 with max.x = 1 is not.
  if (minRead && maxRead &&
      (minCorner.x > maxCorner.x || minCorner.y > maxCorner.y || minCorner.z > maxCorner.z)) {
    // Fail throws; the Try turns that into a logged fault so that the caller goes on with its
    // remaining fields.
    faults.Try([&] { box.Fail("min must not lie above max on any axis"); });
  }
}

// Returns only the minor number, as ParseDescription sets the major one to 2 itself. Text must
// match exactly, so "2.50" is refused.
int32_t ParseMinorVersion(const std::optional<JsonField>& version) {
  if (!version) return kDefaultMinorVersion;
  const nlohmann::json& value = version->json();
  if (value.is_string() && value == "2.1") return 1;
  if (value.is_string() && value == "2.5") return 5;
  if (value.is_number()) {
    const double number = value.get<double>();
    // 2.1 has no exact binary form, so numbers are compared with a small tolerance. 2.1 gives 1
    // and 2.5 gives 5, while 2 or 2.2 falls through to the fault below.
    if (std::fabs(number - 2.1) < 1e-9) return 1;
    if (std::fabs(number - 2.5) < 1e-9) return 5;
  }
  // Fail does not return, which is why no value follows it.
  version->Fail("expected \"2.1\" or \"2.5\", found " + value.dump());
}

// Runs inside the caller's Try and logs nothing itself, so the first problem ends the reading and
// a room gets at most one fault for its shape.
RoomRegion ParseShape(const JsonField& room) {
  const std::optional<JsonField> box = room.Optional("box");
  const std::optional<JsonField> planes = room.Optional("planes");
  if (box && planes) room.Fail("give either \"box\" or \"planes\", not both");
  if (!box && !planes) room.Fail("needs a \"box\" or \"planes\"");
  // Exactly one of the two is present here, so this names the field that the description really
  // used, for the message in the catch below.
  const JsonField& shape = box ? *box : *planes;
  try {
    if (box) {
      box->AllowOnly({"min", "max"});
      return BoxRegion(box->Required("min").Vector(), box->Required("max").Vector());
    }
    std::vector<Vector3> points, normals;
    for (const JsonField& plane : planes->Elements()) {
      plane.AllowOnly({"point", "normal"});
      // Point and normal are added together, so the same index in both lists belongs to one plane.
      points.push_back(plane.Required("point").Vector());
      normals.push_back(plane.Required("normal").Vector());
    }
    return PlaneRegion(points, normals);
  } catch (const RegionError& error) {
    // A RegionError tells what is wrong with the geometry but not where it stands, so it is turned
    // into a fault at the "box" or "planes" field.
    shape.Fail(error.what());
  }
}

// Filled completely from the preset lists before the first geometry set is read, then only looked
// up in. The words given here appear in the fault messages.
struct PresetNames {
  NameTable environments{"environment preset"};
  NameTable sources{"source preset"};
  NameTable materials{"material preset"};
};

// Reads one geometry set. A new parser is made for each set, so room names are local to it and
// several sets can list the same rooms. It keeps references to its arguments and must not outlive
// them.
class SetParser {
 public:
  SetParser(const JsonField& set, const PresetNames& presets, int32_t minorVersion,
            FaultLog& faults)
      : set_(set), presets_(presets), minorVersion_(minorVersion), faults_(faults) {}

  // `set` is an object; its name has been read already.
  AuthoredSet Parse(std::string name) {
    set_.AllowOnly(
        {"name", "rooms", "materials", "otherPairs", "boxes", "clientObstacles", "placements"},
        faults_);
    AuthoredSet result;
    result.path = set_.path();
    result.name = std::move(name);
    // Rooms come first because the steps after them look names up in `roomNames_`, and
    // ParseMaterials takes the size of its matrix from the number of rooms.
    ParseRooms(result);
    ParseMaterials(result);
    ParseBoxes(result);
    CheckClientObstacles();
    if (const std::optional<JsonField> placements = set_.Optional("placements")) {
      for (const JsonField& placement : Entries(*placements)) {
        placement.AllowOnly({"source", "position"}, faults_);
        // Both lists grow before anything is read, so preset and position of a placement keep the
        // same index even if one of them is faulty. -1 stands for the default source.
        int32_t& preset = result.placementPresets.emplace_back(-1);
        Vector3& position = result.placementPositions.emplace_back();
        faults_.Try(
            [&] { preset = presets_.sources.ResolveOptional(placement.Optional("source")); });
        faults_.Try([&] { position = placement.Required("position").Vector(); });
      }
    }
    return result;
  }

 private:
  // For lists whose elements add no names that others refer to; otherwise ListEntries is used, so
  // that an unreadable list marks its table incomplete.
  std::vector<JsonField> Entries(const JsonField& list) {
    std::vector<JsonField> entries;
    faults_.Try([&] { entries = list.Elements(); });
    return entries;
  }

  void ParseRooms(AuthoredSet& result) {
    const std::optional<JsonField> list = set_.Optional("rooms");
    if (!list) return;
    const std::vector<JsonField> rooms = ListEntries(*list, roomNames_, faults_);
    for (const JsonField& room : rooms) {
      room.AllowOnly({"name", "box", "planes", "environment", "parent"}, faults_);
      // Added before any field is read, so a faulty room still takes its place and `result.rooms`
      // keeps the same indexes as `roomNames_`.
      AuthoredRoom& authored = result.rooms.emplace_back();
      faults_.Try([&] { authored.name = roomNames_.Add(room); });
      faults_.Try([&] { authored.region = ParseShape(room); });
      faults_.Try([&] {
        authored.environment = presets_.environments.ResolveOptional(room.Optional("environment"));
      });
    }
    // Parents may name rooms further down the list, so they come second.
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      faults_.Try([&] {
        const std::optional<JsonField> parent = rooms[i].Optional("parent");
        // Leaves only the lambda; the room keeps its parent of -1 and the loop goes on.
        if (!parent || parent->IsNull()) return;
        // Only a real parent is refused in version 2.1; a null one has already passed above.
        if (minorVersion_ != 5) parent->Fail("parent rooms need scene version 2.5");
        const int32_t index = roomNames_.Resolve(*parent);
        if (index == static_cast<int32_t>(i)) parent->Fail("a room cannot be its own parent");
        result.rooms[i].parent = index;
      });
    }
    const auto count = static_cast<int32_t>(result.rooms.size());
    const auto parentOf = [&](int32_t room) { return result.rooms[room].parent; };
    std::vector<bool> onReportedCycle(rooms.size(), false);
    for (int32_t i = 0; i < count; ++i) {
      if (onReportedCycle[i]) continue;
      int32_t up = parentOf(i);
      // Follows the parents upward until they end, return to room i, or `count` steps are used up.
      // The limit matters when i leads into a cycle without being part of it: with parents 0 to 1,
      // 1 to 2 and 2 to 1, the walk from 0 would never end. That walk stops at the limit and
      // reports nothing, and the cycle is found from room 1.
      for (int32_t steps = 0; up >= 0 && up != i && steps < count; ++steps) up = parentOf(up);
      if (up != i) continue;
      // A cycle is one fault, reported at its first room only.
      for (int32_t member = parentOf(i); member != i; member = parentOf(member)) {
        onReportedCycle[member] = true;
      }
      faults_.Try([&] {
        rooms[i].Required("parent").Fail("the chain of parents returns to \"" +
                                         result.rooms[i].name + "\"");
      });
    }
  }

  void ParseMaterials(AuthoredSet& result) {
    const auto width = static_cast<int32_t>(result.rooms.size()) + 1;
    // -2 stays in the cells of pairs that the description leaves out. It differs from -1, which a
    // material given as null resolves to.
    result.roomMaterials.assign(static_cast<std::size_t>(width) * width, -2);
    // Rooms count from -1, so both are shifted by one. With two rooms the width is 3, and the
    // entry for listener room 0 and source room 1 is (0 + 1) * 3 + 1 + 1 = 5.
    auto entry = [&](int32_t listenerRoom, int32_t sourceRoom) -> int32_t& {
      return result
          .roomMaterials[static_cast<std::size_t>(listenerRoom + 1) * width + sourceRoom + 1];
    };
    // Written before the listed pairs, so that those overwrite it.
    if (const std::optional<JsonField> others = set_.Optional("otherPairs")) {
      faults_.Try([&] {
        const int32_t material = presets_.materials.Resolve(*others);
        for (int32_t row = -1; row < width - 1; ++row) {
          for (int32_t column = -1; column < width - 1; ++column) {
            // A room paired with itself is no "other pair" and keeps -2 unless "materials" lists
            // it.
            if (row != column) entry(row, column) = material;
          }
        }
      });
    }
    const std::optional<JsonField> list = set_.Optional("materials");
    if (!list) return;
    // Collected first and written after the loop, because whether a pair is mirrored depends on
    // the whole list and not on the order of its entries.
    std::map<std::pair<int32_t, int32_t>, int32_t> given;
    for (const JsonField& pair : Entries(*list)) {
      pair.AllowOnly({"between", "material"}, faults_);
      std::optional<JsonField> between;
      std::vector<JsonField> rooms;
      faults_.Try([&] {
        between = pair.Required("between");
        rooms = between->Elements();
        if (rooms.size() != 2) between->Fail("expected [listener room, source room]");
      });
      std::pair<int32_t, int32_t> key{-1, -1};
      // The size is tested again because the result of the Try above is not kept: `rooms` may hold
      // the wrong number of elements, or none when the list could not be read.
      bool resolved = rooms.size() == 2;
      if (resolved) {
        resolved = faults_.Try([&] { key.first = roomNames_.Resolve(rooms[0]); });
        // The Try stands before `&& resolved` so that the second name is checked even when the
        // first one failed; the other way round, its fault would be skipped.
        resolved = faults_.Try([&] { key.second = roomNames_.Resolve(rooms[1]); }) && resolved;
      }
      int32_t material = -2;
      // Done for unresolved pairs too, so that a wrong material is reported together with a wrong
      // room.
      faults_.Try([&] { material = presets_.materials.Resolve(pair.Required("material")); });
      // The key is ordered: the same two rooms the other way round form a different pair, and only
      // a repeat in the same order is a fault. `between` is always set here, since `resolved`
      // needs its two elements.
      if (resolved && !given.emplace(key, material).second) {
        faults_.Try([&] { between->Fail("this pair of rooms is already given"); });
      }
    }
    for (const auto& [rooms, material] : given) {
      entry(rooms.first, rooms.second) = material;
      // A pair given in one direction counts for both. If only [hall, yard] is listed, [yard,
      // hall] gets the same material; if both are listed, each keeps its own.
      if (!given.contains({rooms.second, rooms.first})) entry(rooms.second, rooms.first) = material;
    }
  }

  void ParseBoxes(AuthoredSet& result) {
    const std::optional<JsonField> list = set_.Optional("boxes");
    if (!list) return;
    for (const JsonField& box : Entries(*list)) {
      box.AllowOnly({"room", "min", "max"}, faults_);
      // Declared outside the Try because it is used again for the key below. It is assigned before
      // the version check fails, so an unknown room name is still reported in a 2.1 scene.
      std::optional<JsonField> room;
      faults_.Try([&] {
        room = box.Optional("room");
        if (room && !room->IsNull() && minorVersion_ != 5) {
          room->Fail(
              "in scene version 2.1 the manager tests only boxes that belong to no room; "
              "leave \"room\" out");
        }
      });
      ObstacleBox& obstacle = result.boxes.emplace_back(ObstacleBox{-1, {}, {}});
      ReadCorners(box, obstacle.minCorner, obstacle.maxCorner, faults_);
      // A room left out or given as null resolves to -1, the key of a box that belongs to no room.
      faults_.Try([&] { obstacle.key = roomNames_.ResolveOptional(room); });
    }
  }

  // Doors and other movable parts that the program registers as client
  // obstacles itself: the scene file has no place for them, so they are
  // checked here and not written.
  void CheckClientObstacles() {
    const std::optional<JsonField> list = set_.Optional("clientObstacles");
    if (!list) return;
    for (const JsonField& obstacle : Entries(*list)) {
      obstacle.AllowOnly({"name", "room", "min", "max"}, faults_);
      // The values read here and in the next line are dropped; the calls are made only for the
      // faults they raise. The names enter no table, so two obstacles may share one.
      faults_.Try([&] { obstacle.Required("name").String(); });
      faults_.Try([&] { roomNames_.ResolveOptional(obstacle.Optional("room")); });
      Vector3 minCorner, maxCorner;
      ReadCorners(obstacle, minCorner, maxCorner, faults_);
    }
  }

  const JsonField& set_;
  const PresetNames& presets_;
  int32_t minorVersion_;
  FaultLog& faults_;
  // Belongs to this set alone and is filled by ParseRooms.
  NameTable roomNames_{"room"};
};

// The manager keeps one room table and one placement table for the whole
// scene (those of the last set read), so every set must agree on them.
void CheckSetsAgree(const std::vector<AuthoredSet>& sets, FaultLog& faults) {
  const AuthoredSet* placed = nullptr;
  for (const AuthoredSet& set : sets) {
    // Rooms and placements are checked in separate Trys, so a set that fails the first check is
    // still tested for the second. Within one Try only the first difference is reported.
    faults.Try([&] {
      const AuthoredSet& first = sets.front();
      // Must come before the loop below, which uses the indexes of `set.rooms` on `first.rooms` as
      // well.
      if (set.rooms.size() != first.rooms.size()) {
        FailAt(
            set.path + ".rooms",
            "lists " + std::to_string(set.rooms.size()) + " rooms where " + first.path + " lists " +
                std::to_string(first.rooms.size()) +
                "; every geometry set must list the same rooms, since the manager keeps one room "
                "table for the whole scene");
      }
      for (std::size_t i = 0; i < set.rooms.size(); ++i) {
        const AuthoredRoom& a = set.rooms[i];
        const AuthoredRoom& b = first.rooms[i];
        // The regions are not compared, so the same room may have a different shape in each set.
        if (a.name != b.name || a.environment != b.environment || a.parent != b.parent) {
          FailAt(
              set.path + ".rooms[" + std::to_string(i) + "]",
              "differs from " + first.path + ".rooms[" + std::to_string(i) +
                  "] in name, environment or parent; every geometry set must list the same rooms");
        }
      }
      // The room counts are equal at this point, so both matrices have the same size and differ
      // only in their materials.
      if (set.roomMaterials != first.roomMaterials) {
        FailAt(set.path + ".materials", "differs from " + first.path +
                                            ".materials; every geometry set must give the "
                                            "same materials between its rooms");
      }
    });
    faults.Try([&] {
      if (!set.placementPresets.empty()) {
        if (placed != nullptr) {
          FailAt(
              set.path + ".placements",
              "only one geometry set may place sources (" + placed->path +
                  " does already): the manager keeps the placements of the last set that has any");
        }
        // Reached only by the first set with placements; each later one is reported against it.
        placed = &set;
      }
    });
  }
}

}  // namespace

// Reads the whole description and logs faults as it goes, so one run can report many of them. The
// order matters: the version decides what a set may contain, and the preset lists supply the names
// that sets refer to. After a fault the returned scene may hold gaps and placeholder values, so
// callers have to look at `faults` before using it.
AuthoredScene ParseDescription(const nlohmann::json& description, FaultLog& faults) {
  const JsonField root(description, "");
  AuthoredScene scene;
  if (!root.AllowOnly({"version", "listenerFactors", "obstructionModel", "defaults", "environments",
                       "sources", "materials", "geometry"},
                      faults)) {
    return scene;
  }
  SceneDescription& header = scene.header;
  header.majorVersion = 2;
  // A version that cannot be read counts as the default, so that what
  // depends on it is not faulted again.
  header.minorVersion = kDefaultMinorVersion;
  faults.Try([&] { header.minorVersion = ParseMinorVersion(root.Optional("version")); });

  if (const std::optional<JsonField> factors = root.Optional("listenerFactors")) {
    faults.Try([&] {
      const std::vector<JsonField> values = factors->Elements();
      if (values.size() != 3) factors->Fail("expected three numbers");
      // Assigned only once all three numbers have been read, so a faulty list leaves the header's
      // factors untouched instead of half filled.
      header.listenerFactors =
          ListenerFactors{values[0].Float(), values[1].Float(), values[2].Float()};
    });
  }
  if (const std::optional<JsonField> model = root.Optional("obstructionModel")) {
    model->AllowOnly({"floorLevel", "ratio", "angle"}, faults);
    // Created before its fields are read, so the model is present in the header even if one of
    // them is faulty.
    ObstructionModel& read = header.obstructionModel.emplace();
    faults.Try([&] { read.floorLevel = model->Required("floorLevel").Int32(); });
    faults.Try([&] { read.ratio = model->Required("ratio").Float(); });
    faults.Try([&] { read.angle = model->Required("angle").Int32(); });
  }
  if (const std::optional<JsonField> defaults = root.Optional("defaults");
      defaults && defaults->AllowOnly({"environment", "source", "material"}, faults)) {
    if (const std::optional<JsonField> environment = defaults->Optional("environment")) {
      header.defaultEnvironment =
          ParseEnvironmentPreset(*environment, BuiltIns().environment, {}, faults);
    }
    if (const std::optional<JsonField> source = defaults->Optional("source")) {
      header.defaultSource = ParseSourcePreset(*source, BuiltIns().source, {}, faults);
    }
    if (const std::optional<JsonField> material = defaults->Optional("material")) {
      material->AllowOnly({"level", "ratio", "secondRatio", "obstructs"}, faults);
      header.defaultMaterial = ParseMaterial(*material, faults);
    }
  }

  PresetNames names;
  ParsePresetList(root.Optional("environments"), header.environments, names.environments, faults,
                  [&](const JsonField& preset) {
                    return ParseEnvironmentPreset(preset, BuiltIns().environment, {"name"}, faults);
                  });
  ParsePresetList(root.Optional("sources"), header.sources, names.sources, faults,
                  [&](const JsonField& preset) {
                    return ParseSourcePreset(preset, BuiltIns().source, {"name"}, faults);
                  });
  ParsePresetList(
      root.Optional("materials"), header.materials, names.materials, faults,
      [&](const JsonField& material) {
        material.AllowOnly({"name", "level", "ratio", "secondRatio", "obstructs"}, faults);
        return ParseMaterial(material, faults);
      });

  if (const std::optional<JsonField> geometry = root.Optional("geometry")) {
    // Only faults found within the geometry hold back the comparison of the sets at the end; those
    // from the header or the preset lists do not.
    const std::size_t faultsBefore = faults.size();
    NameTable setNames("geometry set");
    for (const JsonField& set : ListEntries(*geometry, setNames, faults)) {
      std::string name;
      faults.Try([&] { name = setNames.Add(set); });
      // Checked after Add, so an entry that is no object still takes its index, but there is
      // nothing in it for SetParser to read.
      if (!set.json().is_object()) continue;
      scene.sets.push_back(SetParser(set, names, header.minorVersion, faults).Parse(name));
    }
    // Sets read only in part would differ from the others for no fault of their own.
    if (!scene.sets.empty() && faults.size() == faultsBefore) CheckSetsAgree(scene.sets, faults);
  }
  return scene;
}

// For callers that want an exception instead of a list. The whole description is still read, but
// only the first logged fault is reported.
AuthoredScene ParseDescription(const nlohmann::json& description) {
  FaultLog faults;
  AuthoredScene scene = ParseDescription(description, faults);
  // throw copies the fault, so it outlives the local log.
  if (!faults.empty()) throw faults.faults().front();
  return scene;
}

}  // namespace tivel::tool
