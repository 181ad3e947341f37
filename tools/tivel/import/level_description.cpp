// Rooms, obstacles, materials and placements of an imported level, as a
// scene description.
#include "tivel/import/level_description.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "tivel/authoring/scene_compiler.h"
#include "tivel/common/folded_name.h"
#include "tivel/common/json_fields.h"
#include "tivel/common/tool_error.h"
#include "tivel/import/box_cover.h"
#include "tivel/import/solid_mesh.h"

namespace tivel::tool {

namespace {

// PlaneRegion finds corners from every triple of planes; a convex room with
// more faces than this is better simplified in the modelling tool.
constexpr std::size_t kMostRoomFaces = 64;

// Turns an imported level and its map file into a scene description in JSON with a report for the
// user. LevelDescriber works in a fixed order: the map's presets first, then the rooms split into
// convex parts, then the checks between rooms, the obstacles and the sources, which Assemble
// finally writes out. The parts gathered from the rooms are the shared state that the later steps
// search. Geometry helpers throw MeshError with half a sentence, and the describer completes it
// with the mesh's place as a ToolError. DescribeLevel ends by compiling the description, so one
// that does not build is never returned.
nlohmann::json Number(double value) { return FloatToJson(static_cast<float>(value)); }
nlohmann::json VectorJson(const Vec3d& v) { return {Number(v.x), Number(v.y), Number(v.z)}; }

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// One convex piece of a room, held twice: region for the geometric tests and shape for the output.
// Both must describe the same volume. SplitRoom leaves name and room for ReadRooms to fill in.
struct RoomPart {
  std::string name;
  int room = 0;  // index into the imported rooms
  RoomRegion region;
  nlohmann::json shape;  // {"box": ...} or {"planes": [...]}
};

// A room as marked by one mesh. The mesh pointer refers into the imported level, which must
// outlive it.
struct ImportedRoom {
  const LevelMesh* mesh = nullptr;
  std::string name;
  nlohmann::json environment;  // null: the default environment
  std::string parent;
  // Indices into the describer's parts_, not pointers, because that vector still grows while rooms
  // are read. The first one is the part that carries the room's own name.
  std::vector<std::size_t> parts;
};

RoomPart BoxPart(const Bounds& bounds) {
  RoomPart part;
  part.region = BoxRegion(ToVector3(bounds.min), ToVector3(bounds.max));
  part.shape = {{"box", {{"min", VectorJson(bounds.min)}, {"max", VectorJson(bounds.max)}}}};
  return part;
}

// The convex parts of a room: its box, its own planes when it is convex, or
// the boxes of an axis-aligned room cut along its faces.
std::vector<RoomPart> SplitRoom(const SolidMesh& solid) {
  // The box test comes first because a box is convex too and would otherwise be written as six
  // planes.
  if (FillsBounds(solid)) return {BoxPart(solid.bounds)};
  if (const std::optional<std::vector<Face>> faces = ConvexFaces(solid)) {
    // The number of triples grows with the cube of the faces: 64 faces already make 41,664 of
    // them.
    if (faces->size() > kMostRoomFaces) {
      throw MeshError("is convex but has " + std::to_string(faces->size()) +
                      " faces; a room takes at most " + std::to_string(kMostRoomFaces));
    }
    const double tolerance = SolidTolerance(solid);
    std::vector<Vector3> points, normals;
    nlohmann::json planes = nlohmann::json::array();
    for (const Face& face : *faces) {
      // A vertex on the face reads better than the plane's foot point.
      Vec3d point = face.normal * face.offset;
      for (const Vec3d& v : solid.vertices) {
        // Takes the first vertex that lies on the face within the solid's tolerance. If none does,
        // the foot point computed above stays.
        if (std::fabs(Dot(face.normal, v) - face.offset) <= tolerance) {
          point = v;
          break;
        }
      }
      points.push_back(ToVector3(point));
      normals.push_back(ToVector3(face.normal));
      planes.push_back({{"point", VectorJson(point)}, {"normal", VectorJson(face.normal)}});
    }
    RoomPart part;
    try {
      part.region = PlaneRegion(points, normals);
    } catch (const RegionError& error) {
      // Passed on as a MeshError, so that ReadRooms can put the room's name and the mesh's place
      // before it.
      throw MeshError(std::string("has faces that bound no room: ") + error.what());
    }
    part.shape = {{"planes", planes}};
    return {part};
  }
  // Only rooms that are not convex get here, and cutting along the faces yields boxes only when
  // the faces are axis-aligned.
  if (!AxisAlignedFaces(solid)) {
    throw MeshError(
        "is not convex and not all its faces are axis-aligned; the importer cuts only "
        "axis-aligned rooms into parts, so split this one into convex meshes");
  }
  std::vector<RoomPart> parts;
  for (const Bounds& box : AxisAlignedBoxes(solid)) parts.push_back(BoxPart(box));
  return parts;
}

// Grows with the farthest face, since rounding errors grow with the coordinates: a largest offset
// of 500 gives 5e-4, and offsets up to 1 give 1e-6.
double RegionTolerance(const RoomRegion& region) {
  double scale = 1.0;
  for (const Face& face : region.faces) scale = std::max(scale, std::fabs(face.offset));
  return 1.0e-6 * scale;
}

// Face normals point outwards, so a point is inside when it lies behind every face. Points on the
// boundary count as inside.
bool Contains(const RoomRegion& region, const Vec3d& point) {
  const double tolerance = RegionTolerance(region);
  return std::all_of(region.faces.begin(), region.faces.end(), [&](const Face& face) {
    return Dot(face.normal, point) <= face.offset + tolerance;
  });
}

// How far apart two convex regions are, at least: the widest gap that a
// face of one leaves before the other's nearest corner.
double Separation(const RoomRegion& a, const RoomRegion& b) {
  // Starting at 0 means that touching or overlapping regions give 0. The result is a lower bound:
  // boxes set 3 apart in x and 4 apart in y give 4, although their corners are 5 apart.
  double widest = 0;
  auto faceGaps = [&](const RoomRegion& from, const RoomRegion& to) {
    for (const Face& face : from.faces) {
      // The nearest corner decides, as a face separates the regions only if the other's corners
      // all lie in front of it. One corner behind the face makes the value negative, and it drops
      // out against widest.
      double nearest = INFINITY;
      for (const Vec3d& c : to.corners)
        nearest = std::min(nearest, Dot(face.normal, c) - face.offset);
      widest = std::max(widest, nearest);
    }
  };
  faceGaps(a, b);
  faceGaps(b, a);
  return widest;
}

// The middle of where two bounds, each grown by `grow`, meet.
Vec3d MeetingPoint(const Bounds& a, const Bounds& b, double grow) {
  // For bounds that do not meet, low exceeds high and the mean is the middle of the gap: 0 to 4
  // and 5 to 9 along x give 4.5.
  const Vec3d low{std::max(a.min.x, b.min.x) - grow, std::max(a.min.y, b.min.y) - grow,
                  std::max(a.min.z, b.min.z) - grow};
  const Vec3d high{std::min(a.max.x, b.max.x) + grow, std::min(a.max.y, b.max.y) + grow,
                   std::min(a.max.z, b.max.z) + grow};
  return (low + high) * 0.5;
}

// Serves RoomOf as the measure of which part is the innermost. For a part that is not a box it is
// the volume of the surrounding box.
double BoundsVolume(const Bounds& b) {
  const Vec3d size = b.max - b.min;
  return size.x * size.y * size.z;
}

// Holds its inputs by reference and is good for one Describe call, which moves the report out at
// the end.
class LevelDescriber {
 public:
  LevelDescriber(const ImportedLevel& level, const LevelMap& map,
                 const LevelDescriptionOptions& options)
      : level_(level), map_(map), options_(options) {}

  LevelDescription Describe() {
    try {
      ReadMap();
    } catch (const DescriptionError& error) {
      // Errors in the map's fields are reported under the map's path, not the level's, so that the
      // user opens the right file.
      throw ToolError(map_.path + ": " + error.what());
    }
    // Rooms come first because the steps after them search rooms_ and parts_. Obstacles also need
    // the material levels from ReadMap.
    ReadRooms();
    CheckRoomsMeet();
    ReadObstacles();
    PlaceSources();
    if (level_.meshes.empty() && level_.sources.empty()) {
      report_.push_back("nothing in " + level_.path + " is marked as a room, obstacle or source");
    }
    // The image stays empty here; DescribeLevel builds it from the finished description.
    return {Assemble(), {}, std::move(report_)};
  }

 private:
  [[noreturn]] void FailAt(const LevelMesh& mesh, const std::string& message) const {
    throw ToolError(level_.path + ": " + mesh.place + ": " + message);
  }

  void ReadMap() {
    const JsonField root(map_.file, "");
    root.AllowOnly({"version", "listenerFactors", "obstructionModel", "defaults", "environments",
                    "sources", "materials", "set", "otherPairs", "meshMaterials", "rooms"});
    for (const char* key : {"environments", "sources"}) {
      if (const std::optional<JsonField> list = root.Optional(key)) {
        // The first letter of the key picks the set. These names are the presets that the map
        // defines itself, which AddPreset then leaves alone.
        for (const JsonField& preset : list->Elements()) {
          (key[0] == 'e' ? environments_ : sources_).insert(preset.Required("name").String());
        }
      }
    }
    if (const std::optional<JsonField> list = root.Optional("materials")) {
      for (const JsonField& material : list->Elements()) {
        // The level ranks the presets when several materials compete in FindMaterials. This list
        // must be read before "meshMaterials", whose presets are checked against it.
        materialLevels_[material.Required("name").String()] = material.Required("level").Int32();
      }
    }
    if (const std::optional<JsonField> names = root.Optional("meshMaterials")) {
      if (!names->json().is_object()) names->Fail("expected an object {mesh material: preset}");
      for (const auto& item : names->json().items()) {
        const std::string preset = JsonField(item.value(), names->path() + "." + item.key()).Name();
        if (!materialLevels_.contains(preset)) {
          JsonField(item.value(), names->path() + "." + item.key())
              .Fail("no material preset named " + Quote(preset) + " among \"materials\"");
        }
        meshMaterials_[item.key()] = preset;
      }
    }
    if (const std::optional<JsonField> rooms = root.Optional("rooms")) {
      if (!rooms->json().is_object()) rooms->Fail("expected an object {room name: settings}");
      for (const auto& item : rooms->json().items()) {
        const JsonField settings(item.value(), rooms->path() + "." + item.key());
        settings.AllowOnly({"environment", "parent"});
        // Only the keys are checked here. The values are read when ReadRooms meets the room, which
        // is why that method catches DescriptionError as well.
        roomSettings_.emplace(item.key(), settings);
      }
    }
  }

  // Splits each room mesh into parts and settles the room's environment and parent. Parts of one
  // room end up next to each other in parts_, in the order of the meshes, and CheckRoomsMeet
  // relies on that.
  void ReadRooms() {
    std::map<std::string, const LevelMesh*> marked;
    for (const LevelMesh& mesh : level_.meshes) {
      if (mesh.role != MeshRole::kRoom) continue;
      // Keyed by the folded name, so two spellings that fold alike count as the same room. The
      // stored pointer lets the message name the mesh that came first.
      const auto [earlier, added] = marked.emplace(Folded(mesh.mark.name), &mesh);
      if (!added) {
        FailAt(mesh, "marks room " + Quote(mesh.mark.name) + ", which " + earlier->second->place +
                         " marks already");
      }
      ImportedRoom room;
      room.mesh = &mesh;
      room.name = mesh.mark.name;
      room.parent = mesh.mark.parent;
      if (mesh.mark.environmentGiven) {
        // An empty environment that was given explicitly means the default one. It stays null
        // here, and because environmentGiven is set, the map cannot override it below.
        if (!mesh.mark.environment.empty()) room.environment = mesh.mark.environment;
      }
      // The map only fills in what the mark leaves open: the mesh's own environment and parent win
      // over the map's.
      if (const auto settings = roomSettings_.find(room.name); settings != roomSettings_.end()) {
        try {
          if (const std::optional<JsonField> e = settings->second.Optional("environment");
              e && !mesh.mark.environmentGiven) {
            if (!e->IsNull()) room.environment = e->Name();
          }
          if (const std::optional<JsonField> p = settings->second.Optional("parent");
              p && room.parent.empty()) {
            room.parent = p->Name();
          }
        } catch (const DescriptionError& error) {
          throw ToolError(map_.path + ": " + error.what());
        }
      }
      // A null environment is the default one and needs no preset. A named one that the map does
      // not define is noted, so that Assemble can add it.
      if (room.environment.is_string())
        AddPreset(environments_, newEnvironments_, room.environment);
      std::vector<RoomPart> parts;
      try {
        parts = SplitRoom(MakeSolid(mesh));
      } catch (const MeshError& error) {
        FailAt(mesh, "room " + Quote(room.name) + " " + error.what());
      }
      for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first part keeps the room's name so that references to the room still find it; the
        // others are numbered from 2, as in "Hall", "Hall.2", "Hall.3".
        parts[i].name = i == 0 ? room.name : room.name + "." + std::to_string(i + 1);
        // The suffix counts towards the limit: a name of 31 characters is fine for a room in one
        // part, but its second part would have 33.
        if (parts[i].name.size() > 32) {
          FailAt(mesh, "the room name " + Quote(parts[i].name) + " is longer than 32 characters" +
                           (i == 0 ? "" : " (the name of its part " + std::to_string(i + 1) + ")"));
        }
        // The room is pushed only after this loop, so the current size of rooms_ is the index it
        // will get.
        parts[i].room = static_cast<int>(rooms_.size());
        room.parts.push_back(parts_.size());
        parts_.push_back(std::move(parts[i]));
      }
      if (room.parts.size() > 1) {
        report_.push_back("room " + Quote(room.name) + " (" + mesh.place +
                          "): " + std::to_string(room.parts.size()) + " convex parts");
      } else {
        report_.push_back("room " + Quote(room.name) + " (" + mesh.place + ")");
      }
      rooms_.push_back(std::move(room));
    }
    // Checked only after all rooms are read, because a parent may be marked by a later mesh.
    for (const ImportedRoom& room : rooms_) {
      if (!room.parent.empty() && RoomNamed(room.parent) < 0) {
        FailAt(*room.mesh, "room " + Quote(room.name) + " names the parent " + Quote(room.parent) +
                               ", which no mesh marks as a room");
      }
    }
  }

  // Compares exact spelling, without folding, and gives -1 when no room matches.
  int RoomNamed(const std::string& name) const {
    for (std::size_t i = 0; i < rooms_.size(); ++i) {
      if (rooms_[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  static void AddPreset(const std::set<std::string>& known, std::vector<std::string>& added,
                        const nlohmann::json& name) {
    const std::string text = name.get<std::string>();
    // Adds a name once, in the order of first use, and only if the map does not define it. The
    // list is short enough for a linear search.
    if (!known.contains(text) && std::find(added.begin(), added.end(), text) == added.end()) {
      added.push_back(text);
    }
  }

  // Rooms of different meshes may touch or nest, but not overlap; space
  // left between them is worth a look.
  void CheckRoomsMeet() {
    // The smallest gap found for each pair of rooms, with a point in it. Parts are stored room by
    // room, so i < j makes the first room index the smaller one and each pair has a single key.
    std::map<std::pair<int, int>, std::pair<double, Vec3d>> gaps;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      for (std::size_t j = i + 1; j < parts_.size(); ++j) {
        const RoomPart& a = parts_[i];
        const RoomPart& b = parts_[j];
        // Parts of one room touch by design and are not compared.
        if (a.room == b.room) continue;
        const RegionRelation relation = Relate(a.region, b.region);
        const ImportedRoom& roomA = rooms_[static_cast<std::size_t>(a.room)];
        const ImportedRoom& roomB = rooms_[static_cast<std::size_t>(b.room)];
        if (relation == RegionRelation::kOverlap || relation == RegionRelation::kSame) {
          FailAt(*roomA.mesh,
                 "room " + Quote(roomA.name) +
                     (relation == RegionRelation::kSame ? " covers the same space as room "
                                                        : " overlaps room ") +
                     Quote(roomB.name) + " (" + roomB.mesh->place + ") around " +
                     PositionText(MeetingPoint(a.region.bounds, b.region.bounds, 0)) +
                     ", and neither lies inside the other; a point in both would belong to no "
                     "one room");
        }
        // Touching or nested parts leave no space between them, so only parts that are apart can
        // have a gap.
        if (relation != RegionRelation::kApart) continue;
        const double gap = Separation(a.region, b.region);
        // A gap no larger than rounding dust counts as touching. One above largestGap is not
        // reported, since rooms that far apart need not be meant to join.
        if (gap <= 1.0e-6 * std::max(1.0, Length(a.region.bounds.max)) ||
            gap > options_.largestGap) {
          continue;
        }
        const Vec3d where = MeetingPoint(a.region.bounds, b.region.bounds, gap * 0.5);
        // Another room may fill the space, such as a doorway modelled as a room between two halls.
        // Then nothing is missing there.
        const bool inSomeRoom = std::any_of(parts_.begin(), parts_.end(), [&](const RoomPart& p) {
          return Contains(p.region, where);
        });
        if (inSomeRoom) continue;
        const std::pair key{a.room, b.room};
        const auto found = gaps.find(key);
        // Rooms in several parts can have many gaps between them; one report line for the
        // narrowest is enough.
        if (found == gaps.end() || gap < found->second.first) gaps[key] = {gap, where};
      }
    }
    for (const auto& [rooms, gap] : gaps) {
      char width[32];
      // Three significant digits: 0.0512345 is printed as 0.0512.
      std::snprintf(width, sizeof width, "%.3g", gap.first);
      report_.push_back("gap of " + std::string(width) + " between room " +
                        Quote(rooms_[static_cast<std::size_t>(rooms.first)].name) + " and room " +
                        Quote(rooms_[static_cast<std::size_t>(rooms.second)].name) + " around " +
                        PositionText(gap.second) + ": that space lies in no room");
    }
  }

  // The room part that an obstacle belongs to: the one it names, else the
  // innermost part that holds it whole, else the innermost that holds its
  // centre; null for none.
  nlohmann::json RoomOf(const LevelMesh& mesh, const Bounds& bounds) const {
    if (!mesh.mark.inRoom.empty()) {
      const int room = RoomNamed(mesh.mark.inRoom);
      if (room < 0) {
        FailAt(mesh,
               "names the room " + Quote(mesh.mark.inRoom) + ", which no mesh marks as a room");
      }
      // The front part carries the room's own name, so a named room resolves to that part even if
      // the obstacle stands in another one.
      return parts_[rooms_[static_cast<std::size_t>(room)].parts.front()].name;
    }
    // Among the parts that pass the test, picks the one with the smallest bounds, which is the
    // inner one when rooms nest. The comparison is strict, so the earlier part wins a tie.
    auto innermost = [&](auto holds) -> const RoomPart* {
      const RoomPart* best = nullptr;
      for (const RoomPart& part : parts_) {
        if (holds(part) &&
            (!best || BoundsVolume(part.region.bounds) < BoundsVolume(best->region.bounds))) {
          best = &part;
        }
      }
      return best;
    };
    const RoomRegion box = BoxRegion(ToVector3(bounds.min), ToVector3(bounds.max));
    // Parts are convex, so one that contains all eight corners contains the whole box.
    const RoomPart* part = innermost([&](const RoomPart& p) {
      return std::all_of(box.corners.begin(), box.corners.end(),
                         [&](const Vec3d& c) { return Contains(p.region, c); });
    });
    // Reached when no single part holds the obstacle whole, for example when it straddles two
    // parts of a room. The centre then decides.
    if (!part) {
      const Vec3d centre = (bounds.min + bounds.max) * 0.5;
      part = innermost([&](const RoomPart& p) { return Contains(p.region, centre); });
    }
    return part ? nlohmann::json(part->name) : nlohmann::json(nullptr);
  }

  void ReadObstacles() {
    for (const LevelMesh& mesh : level_.meshes) {
      if (mesh.role == MeshRole::kRoom) continue;
      const bool movable = mesh.role == MeshRole::kClientObstacle;
      const std::string what =
          (movable ? "movable " : "obstacle ") + Quote(mesh.mark.name) + " (" + mesh.place + ")";
      SolidMesh solid;
      std::vector<Bounds> boxes;
      try {
        solid = MakeSolid(mesh);
        if (!movable) {
          // Axis-aligned solids are cut exactly; other shapes get a cover that may reach past them
          // by up to boxTolerance. A movable obstacle needs neither, as only its bounds are
          // written.
          boxes = AxisAlignedFaces(solid) ? AxisAlignedBoxes(solid)
                                          : CoverWithBoxes(solid, options_.boxTolerance);
        }
      } catch (const MeshError& error) {
        FailAt(mesh,
               (movable ? "movable " : "obstacle ") + Quote(mesh.mark.name) + " " + error.what());
      }
      // Found once from the bounds of the whole mesh, so the boxes of one obstacle share a room
      // even where they lie in different parts.
      const nlohmann::json room = RoomOf(mesh, solid.bounds);
      if (movable) {
        clientObstacles_.push_back({{"name", mesh.mark.name},
                                    {"room", room},
                                    {"min", VectorJson(solid.bounds.min)},
                                    {"max", VectorJson(solid.bounds.max)}});
        report_.push_back(what + ": a client obstacle");
      } else {
        for (const Bounds& box : boxes) {
          boxes_.push_back(
              {{"room", room}, {"min", VectorJson(box.min)}, {"max", VectorJson(box.max)}});
        }
        report_.push_back(what + ": " + std::to_string(boxes.size()) +
                          (boxes.size() == 1 ? " box" : " boxes"));
      }
      // Runs for movable obstacles too, so a client obstacle with a preset can also set the
      // material between two rooms.
      FindMaterials(mesh, solid.bounds);
    }
  }

  // An obstacle with a material preset stands between the rooms it
  // touches; where several stand between two rooms, the weakest (highest
  // level) wins, since sound takes the easiest way.
  void FindMaterials(const LevelMesh& mesh, const Bounds& bounds) {
    std::optional<std::string> preset;
    for (const MeshMaterial& material : mesh.materials) {
      std::string name = material.preset;
      // A preset named in the material itself comes first; the map's "meshMaterials" are asked
      // only without one. A material that neither names is skipped.
      if (name.empty()) {
        const auto mapped = meshMaterials_.find(material.name);
        if (mapped == meshMaterials_.end()) continue;
        name = mapped->second;
      }
      if (!materialLevels_.contains(name)) {
        FailAt(mesh, "its material " + Quote(material.name) + " names the material preset " +
                         Quote(name) + ", which the map's \"materials\" do not define");
      }
      // Within one mesh the weakest material counts as well: of presets with levels -2000 and
      // -600, the one with -600 is kept.
      if (!preset || materialLevels_.at(name) > materialLevels_.at(*preset)) preset = name;
    }
    if (!preset) return;
    // The bounds are grown by the box tolerance so that a wall modelled slightly short of its
    // rooms still reaches them.
    const Vec3d grow{options_.boxTolerance, options_.boxTolerance, options_.boxTolerance};
    const RoomRegion reach = BoxRegion(ToVector3(bounds.min - grow), ToVector3(bounds.max + grow));
    std::vector<const RoomPart*> touched;
    for (const RoomPart& part : parts_) {
      // Anything but kApart counts, so a wall that touches, cuts into or lies inside a part is
      // taken to reach it.
      if (Relate(part.region, reach) != RegionRelation::kApart) touched.push_back(&part);
    }
    for (const RoomPart* a : touched) {
      for (const RoomPart* b : touched) {
        // Comparing the room indices takes each pair once and skips parts of the same room. Parts
        // that touch or nest have no space between them for an obstacle, so only parts that are
        // apart qualify.
        if (a->room >= b->room || Relate(a->region, b->region) != RegionRelation::kApart) continue;
        const std::pair key{a->room, b->room};
        const auto found = pairMaterials_.find(key);
        // A preset already recorded by an earlier obstacle gives way only to a higher level; at
        // equal levels it stays.
        if (found == pairMaterials_.end() ||
            materialLevels_.at(*preset) > materialLevels_.at(found->second)) {
          pairMaterials_[key] = *preset;
        }
      }
    }
  }

  // Writes one placement per source. A mark without a preset gives a null source; a preset the map
  // lacks is noted for Assemble.
  void PlaceSources() {
    for (const LevelSource& source : level_.sources) {
      nlohmann::json preset = nullptr;
      if (!source.preset.empty()) {
        preset = source.preset;
        AddPreset(sources_, newSources_, preset);
      }
      placements_.push_back({{"source", preset}, {"position", VectorJson(source.position)}});
    }
  }

  nlohmann::json Assemble() const {
    nlohmann::json description = nlohmann::json::object();
    description["version"] = "2.5";
    // Copied as they stand in the map. A "version" there replaces the default set just above.
    for (const char* key : {"version", "listenerFactors", "obstructionModel", "defaults",
                            "environments", "sources", "materials"}) {
      if (map_.file.contains(key)) description[key] = map_.file[key];
    }
    // Indexing a missing key creates a null, and push_back turns that null into an array, so this
    // also works when the map has no such list. It must follow the copying above, which would
    // overwrite the additions.
    for (const std::string& name : newEnvironments_)
      description["environments"].push_back({{"name", name}});
    for (const std::string& name : newSources_) description["sources"].push_back({{"name", name}});

    // The set name in the map wins over the one from the options.
    nlohmann::json set = {{"name", map_.file.value("set", options_.setName)}};
    nlohmann::json rooms = nlohmann::json::array();
    for (const RoomPart& part : parts_) {
      const ImportedRoom& room = rooms_[static_cast<std::size_t>(part.room)];
      nlohmann::json entry = {{"name", part.name}, {"environment", room.environment}};
      // Further parts hang from the first, so that all of a room lies under
      // one top-level room and its boxes obstruct across the parts.
      if (part.name != room.name) {
        entry["parent"] = room.name;
      } else if (!room.parent.empty()) {
        entry["parent"] = room.parent;
      }
      // Merges in the part's single shape key, "box" or "planes".
      entry.update(part.shape);
      rooms.push_back(std::move(entry));
    }
    if (!rooms.empty()) set["rooms"] = std::move(rooms);
    nlohmann::json materials = nlohmann::json::array();
    // The materials were found per pair of rooms but are written per pair of parts: rooms of two
    // and three parts give six entries.
    for (const auto& [pair, preset] : pairMaterials_) {
      for (const std::size_t a : rooms_[static_cast<std::size_t>(pair.first)].parts) {
        for (const std::size_t b : rooms_[static_cast<std::size_t>(pair.second)].parts) {
          materials.push_back(
              {{"between", {parts_[a].name, parts_[b].name}}, {"material", preset}});
        }
      }
    }
    if (!materials.empty()) set["materials"] = std::move(materials);
    // This and the lists below are written only when there is something to write, so the
    // description holds no empty keys for them.
    if (map_.file.contains("otherPairs")) set["otherPairs"] = map_.file["otherPairs"];
    if (!boxes_.empty()) set["boxes"] = boxes_;
    if (!clientObstacles_.empty()) set["clientObstacles"] = clientObstacles_;
    if (!placements_.empty()) set["placements"] = placements_;
    description["geometry"] = nlohmann::json::array({std::move(set)});
    return description;
  }

  const ImportedLevel& level_;
  const LevelMap& map_;
  const LevelDescriptionOptions& options_;
  // Names of the presets that the map defines.
  std::set<std::string> environments_, sources_;
  // Names used by the level but not defined in the map, in order of first use.
  std::vector<std::string> newEnvironments_, newSources_;
  std::map<std::string, int32_t> materialLevels_;
  std::map<std::string, std::string> meshMaterials_;
  std::map<std::string, JsonField> roomSettings_;
  std::vector<ImportedRoom> rooms_;
  // The parts of all rooms, grouped by room. RoomPart::room and ImportedRoom::parts link this list
  // and rooms_ by index, so neither may be reordered once filled.
  std::vector<RoomPart> parts_;
  // Keyed by two indices into rooms_, the smaller first; the value is the weakest preset found
  // between them.
  std::map<std::pair<int, int>, std::string> pairMaterials_;
  nlohmann::json boxes_ = nlohmann::json::array();
  nlohmann::json clientObstacles_ = nlohmann::json::array();
  nlohmann::json placements_ = nlohmann::json::array();
  std::vector<std::string> report_;
};

}  // namespace

LevelDescription DescribeLevel(const ImportedLevel& level, const LevelMap& map,
                               const LevelDescriptionOptions& options) {
  LevelDescription result = LevelDescriber(level, map, options).Describe();
  try {
    // Compiling serves as the final check: faults that only the scene compiler detects surface
    // here, under the level's path, and not when the description is used later.
    result.image = BuildSceneImage(result.description);
  } catch (const DescriptionError& error) {
    throw ToolError(level.path + ": the imported description does not build: " + error.what());
  }
  return result;
}

}  // namespace tivel::tool
