// The generated town.
#include "tivel/authoring/scene_generator.h"

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tivel::tool {

namespace {

// Lays out a town as a JSON scene description: one outdoors box, a grid of building boxes in it,
// and a grid of rooms in each building with furniture, walls and some sources. The counts are
// checked first, then a single pass over buildings, floors and rooms fills the room, box and
// placement lists, and each building adds its material pairs once its rooms are named. All random
// draws come from one seeded engine, so their order is part of the result.
constexpr double kRoomWidth = 4.0, kRoomDepth = 4.0, kStorey = 3.0;
constexpr double kStreet = 6.0;
constexpr double kWallThickness = 0.1, kDoorWidth = 1.0;

// Uniform numbers from the standard engine, the same on every platform
// (the standard distributions are not).
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  // The engine gives 0 to 2^32 - 1, so the fraction runs from 0 to just under 1. A draw of 2^31
  // between 0.4 and 1.2 gives 0.8.
  double Between(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine_()) / 4294967296.0);
  }
  // Needs a count above zero, as the remainder by zero is undefined. The result runs from 0 to
  // count - 1.
  int Below(int count) { return static_cast<int>(engine_() % static_cast<uint32_t>(count)); }

 private:
  std::mt19937 engine_;
};

nlohmann::json Box(double x0, double y0, double z0, double x1, double y1, double z1) {
  // The JSON library turns a list whose elements are all pairs starting with a string into an
  // object, so this is {"min": [...], "max": [...]}.
  return {{"min", {x0, y0, z0}}, {"max", {x1, y1, z1}}};
}

nlohmann::json EnvironmentWords(double decayTime, int reflections) {
  // Starts with a number, so the list becomes an array, here of 14 values. Their order carries the
  // meaning; the environments differ in the fourth and sixth alone.
  return {-1000, -100, 0, decayTime, 0.83, reflections, 0.007, 200, 0.011, 0, 7.5, 1.0, -5.0, 63};
}

// Both ends are allowed. The values are long long so that a product too large for int is still
// compared and printed correctly.
void CheckWithin(const std::string& what, long long value, long long low, long long high) {
  if (value < low || value > high) {
    throw std::invalid_argument(what + " " + std::to_string(value) + " is out of range: from " +
                                std::to_string(low) + " to " + std::to_string(high));
  }
}

void CheckBounds(const GeneratorOptions& o) {
  CheckWithin("--buildings: buildings along x", o.buildingsX, 1, kMostBuildingsAlong);
  CheckWithin("--buildings: buildings along y", o.buildingsY, 1, kMostBuildingsAlong);
  CheckWithin("--rooms: rooms along x", o.roomsX, 1, kMostRoomsAlong);
  CheckWithin("--rooms: rooms along y", o.roomsY, 1, kMostRoomsAlong);
  CheckWithin("--rooms: floors", o.floors, 1, kMostFloors);
  CheckWithin("--boxes: boxes per room", o.boxesPerRoom, 0, kMostBoxesPerRoom);
  // The single counts are bounded before they are multiplied, so the products stay far inside long
  // long: at most 50 * 50 * 50 = 125000 here.
  const long long perBuilding = static_cast<long long>(o.roomsX) * o.roomsY * o.floors;
  CheckWithin("--rooms: rooms per building", perBuilding, 1, kMostRoomsPerBuilding);
  const long long buildings = static_cast<long long>(o.buildingsX) * o.buildingsY;
  // The outer 1 is the outdoors room and the inner 1 the building's own room. The default options
  // give 1 + 100 * (1 + 18) = 1901.
  CheckWithin("--buildings and --rooms: rooms in all", 1 + buildings * (1 + perBuilding), 1,
              kMostRooms);
  // Counts furniture alone; the wall boxes come on top. The default options give 100 * 18 * 3 =
  // 5400.
  CheckWithin("--boxes: furniture boxes in all", buildings * perBuilding * o.boxesPerRoom, 0,
              kMostBoxes);
}

}  // namespace

nlohmann::json GenerateScene(const GeneratorOptions& o) {
  CheckBounds(o);
  // Adding, removing or moving a draw changes everything drawn after it, and so the scene that a
  // given seed stands for.
  Random random(o.seed);
  const double buildingWidth = o.roomsX * kRoomWidth, buildingDepth = o.roomsY * kRoomDepth;
  const double height = o.floors * kStorey;
  const char* roomEnvironments[] = {"living", "office", "storage"};
  const char* sourceNames[] = {"voice", "machine", "music"};

  nlohmann::json scene;
  scene["version"] = o.version25 ? "2.5" : "2.1";
  scene["environments"] = {{{"name", "outdoors"}, {"words", EnvironmentWords(1.0, -3000)}},
                           {{"name", "building"}, {"words", EnvironmentWords(1.8, -2200)}},
                           {{"name", "living"}, {"words", EnvironmentWords(0.9, -2600)}},
                           {{"name", "office"}, {"words", EnvironmentWords(1.2, -2400)}},
                           {{"name", "storage"}, {"words", EnvironmentWords(0.6, -2000)}}};
  scene["sources"] = nlohmann::json::array();
  for (const char* name : sourceNames) scene["sources"].push_back({{"name", name}});
  scene["materials"] = {
      {{"name", "wall"}, {"level", -1800}, {"ratio", 0.35}, {"secondRatio", 0.6}},
      {{"name", "floor"}, {"level", -2500}, {"ratio", 0.25}, {"secondRatio", 0.5}},
      {{"name", "facade"}, {"level", -3000}, {"ratio", 0.2}, {"secondRatio", 0.4}}};

  // Made arrays at once, because a JSON value that nothing is pushed to would stay null: one room
  // per building and no furniture leave the boxes empty, and the placements depend on chance.
  nlohmann::json rooms = nlohmann::json::array();
  nlohmann::json pairs = nlohmann::json::array();
  nlohmann::json boxes = nlohmann::json::array();
  nlohmann::json placements = nlohmann::json::array();
  // Each building brings the street on its far side, and the outdoors box starts one street before
  // zero, so the town has a street all round. With ten buildings of three rooms the width is 10 *
  // (12 + 6) = 180, the last building ending at 174.
  const double townWidth = o.buildingsX * (buildingWidth + kStreet);
  const double townDepth = o.buildingsY * (buildingDepth + kStreet);
  rooms.push_back({{"name", "outdoors"},
                   {"environment", "outdoors"},
                   {"box", Box(-kStreet, -kStreet, 0, townWidth, townDepth, height + kStorey)}});

  for (int bx = 0; bx < o.buildingsX; ++bx) {
    for (int by = 0; by < o.buildingsY; ++by) {
      const double x0 = bx * (buildingWidth + kStreet), y0 = by * (buildingDepth + kStreet);
      const std::string building = "b" + std::to_string(bx) + "-" + std::to_string(by);
      rooms.push_back({{"name", building},
                       {"environment", "building"},
                       {"box", Box(x0, y0, 0, x0 + buildingWidth, y0 + buildingDepth, height)}});
      // Parallel lists, one entry per room of this building; the material pairs below read the
      // floor of names[i] from floorOf[i].
      std::vector<std::string> names;
      std::vector<int> floorOf;
      for (int f = 0; f < o.floors; ++f) {
        for (int rx = 0; rx < o.roomsX; ++rx) {
          for (int ry = 0; ry < o.roomsY; ++ry) {
            const double rx0 = x0 + rx * kRoomWidth, ry0 = y0 + ry * kRoomDepth, rz0 = f * kStorey;
            const std::string name = building + " r" + std::to_string(rx) + "." +
                                     std::to_string(ry) + " f" + std::to_string(f);
            nlohmann::json room = {
                {"name", name},
                {"environment", roomEnvironments[random.Below(3)]},
                {"box", Box(rx0, ry0, rz0, rx0 + kRoomWidth, ry0 + kRoomDepth, rz0 + kStorey)}};
            if (o.version25) room["parent"] = building;
            rooms.push_back(room);
            names.push_back(name);
            floorOf.push_back(f);
            for (int b = 0; b < o.boxesPerRoom; ++b) {
              // Declarators in one declaration are evaluated from left to right, so the width is
              // drawn before the depth on every compiler. As arguments of one call they would have
              // no fixed order.
              const double w = random.Between(0.4, 1.2), d = random.Between(0.4, 1.2);
              const double h = random.Between(0.5, 2.0);
              // The upper limit takes off the box's own width, which keeps 0.2 free on both sides:
              // a box 1.2 wide starts between 0.2 and 2.6 from the room's edge and ends by 3.8.
              // Nothing keeps two boxes of a room apart.
              const double bx0 = random.Between(rx0 + 0.2, rx0 + kRoomWidth - 0.2 - w);
              const double by0 = random.Between(ry0 + 0.2, ry0 + kRoomDepth - 0.2 - d);
              nlohmann::json box = Box(bx0, by0, rz0, bx0 + w, by0 + d, rz0 + h);
              if (o.version25) box["room"] = name;
              boxes.push_back(box);
            }
            // Walls toward the next room along x and along y, each with a door gap.
            auto wall = [&](bool alongX) {
              // With alongX the neighbour lies along x, so the wall stands at a fixed x and runs
              // along y. For a room at 0, 0 it is 3.95 to 4.05 in x, in two pieces from y 0 to 1.5
              // and from 2.5 to 4, with the door between them.
              const double middle = alongX ? ry0 + kRoomDepth / 2 : rx0 + kRoomWidth / 2;
              const double start = alongX ? ry0 : rx0,
                           end = start + (alongX ? kRoomDepth : kRoomWidth);
              const double at = alongX ? rx0 + kRoomWidth : ry0 + kRoomDepth;
              const double sides[2][2] = {{start, middle - kDoorWidth / 2},
                                          {middle + kDoorWidth / 2, end}};
              for (const auto& side : sides) {
                nlohmann::json box = alongX ? Box(at - kWallThickness / 2, side[0], rz0,
                                                  at + kWallThickness / 2, side[1], rz0 + kStorey)
                                            : Box(side[0], at - kWallThickness / 2, rz0, side[1],
                                                  at + kWallThickness / 2, rz0 + kStorey);
                // The wall reaches half its thickness into both rooms, so it is given to the
                // building that holds them and not to either one.
                if (o.version25) box["room"] = building;
                boxes.push_back(box);
              }
            };
            // The room with the lower index makes the shared wall, so it appears once, and the
            // outer sides of the building get none. A floor of 3 by 3 rooms has 12 such walls, or
            // 24 boxes.
            if (rx + 1 < o.roomsX) wall(true);
            if (ry + 1 < o.roomsY) wall(false);
            // About one room in three gets a source, at least 0.5 from its sides and 1.5 above its
            // floor. The draws sit in braced lists, which are evaluated from left to right, so
            // their order is fixed.
            if (random.Below(3) == 0) {
              placements.push_back({{"source", sourceNames[random.Below(3)]},
                                    {"position",
                                     {rx0 + random.Between(0.5, kRoomWidth - 0.5),
                                      ry0 + random.Between(0.5, kRoomDepth - 0.5), rz0 + 1.5}}});
            }
          }
        }
      }
      // Pairs each room with its building and with every later room, so no pair comes twice: 18
      // rooms give 18 + 153 = 171 pairs. Pairs that reach outside the building are not listed and
      // fall to otherPairs.
      for (std::size_t a = 0; a < names.size(); ++a) {
        pairs.push_back({{"between", {building, names[a]}}, {"material", "wall"}});
        for (std::size_t b = a + 1; b < names.size(); ++b) {
          // Decided by the floors alone, whether or not the two rooms touch.
          pairs.push_back({{"between", {names[a], names[b]}},
                           {"material", floorOf[a] == floorOf[b] ? "wall" : "floor"}});
        }
      }
    }
  }
  scene["geometry"] = {{{"name", "town"},
                        {"rooms", rooms},
                        {"materials", pairs},
                        {"otherPairs", "facade"},
                        {"boxes", boxes},
                        {"placements", placements}}};
  return scene;
}

}  // namespace tivel::tool
