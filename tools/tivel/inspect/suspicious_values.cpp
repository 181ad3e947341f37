// The warnings and hints about values that are legal but suspicious.
#include "tivel/inspect/suspicious_values.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "tivel/inspect/room_locator.h"
#include "tivel/inspect/tree_extent.h"

namespace tivel::tool {

namespace {

// The name is added only when the set has one, so an unnamed set is told apart by its index:
// geometry set 2 ("cellar"), or plain geometry set 4.
std::string SetPlace(const GeometrySetFile& set, std::size_t index) {
  return "geometry set " + std::to_string(index) +
         (set.name.empty() ? "" : " (\"" + set.name + "\")");
}

// %g prints at most six significant digits, so three coordinates with their punctuation stay well
// within the 96 bytes, whatever their size.
std::string PointText(const Vector3& point) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", static_cast<double>(point.x),
                static_cast<double>(point.y), static_cast<double>(point.z));
  return text;
}

// How far `point` lies outside `extent` along the axis where it lies furthest.
float Outside(const Extent& extent, const Vector3& point) {
  // Two signed distances per axis, positive on the side the point has passed. For an extent of 0
  // to 10 on each axis, the point (14, 5, -3) gives 4 past the x maximum and 3 below the z
  // minimum, so the result is 4. A point inside gives zero or less.
  const float beyond[] = {extent.min.x - point.x, point.x - extent.max.x, extent.min.y - point.y,
                          point.y - extent.max.y, extent.min.z - point.z, point.z - extent.max.z};
  return *std::max_element(std::begin(beyond), std::end(beyond));
}

class SuspiciousValues {
 public:
  SuspiciousValues(const SceneFile& file, ValidationReport& report)
      : file_(file), warnings_(report, Severity::kWarning), hints_(report, Severity::kHint) {}

  void Run() {
    if (file_.obstructionModel) CheckModel(*file_.obstructionModel);
    if (file_.defaultMaterial) CheckMaterial("\"dmat\"", *file_.defaultMaterial);
    for (std::size_t m = 0; m < file_.materials.records.size(); ++m) {
      CheckMaterial("LIST \"matp\" material " + std::to_string(m), file_.materials.records[m]);
    }
    const RoomLocator rooms(file_);
    for (std::size_t s = 0; s < file_.sets.size(); ++s) CheckSet(file_.sets[s], s, rooms);
  }

 private:
  void CheckModel(const ObstructionModel& model) {
    // Exactly 90 passes, as does a floor level of exactly 0 below.
    if (model.angle > 90) {
      warnings_.Add("\"gdfm\"", "angle " + std::to_string(model.angle) +
                                    " is above 90 degrees; the box test expects 0 to 90");
    }
    if (model.floorLevel > 0) {
      warnings_.Add("\"gdfm\"", "floor level " + std::to_string(model.floorLevel) +
                                    " is above 0, so boxes would raise the level they obstruct");
    }
    CheckRatio("\"gdfm\"", "ratio", model.ratio);
  }

  void CheckMaterial(const std::string& where, const MaterialPreset& material) {
    if (material.level > 0) {
      warnings_.Add(where, "level " + std::to_string(material.level) +
                               " is above 0, so the material would raise the level");
    }
    CheckRatio(where, "ratio", material.ratio);
    CheckRatio(where, "second ratio", material.secondRatio);
  }

  void CheckRatio(const std::string& where, const char* name, float ratio) {
    if (ratio < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%s %g is negative", name, static_cast<double>(ratio));
      warnings_.Add(where, text);
    }
  }

  void CheckSet(const GeometrySetFile& set, std::size_t index, const RoomLocator& rooms) {
    const std::string where = SetPlace(set, index);
    // Empty when the set has no node with a finite plane point; the far tests below are then off.
    const std::optional<Extent> extent = TreeExtent(set);
    // "Far" is further out than the tree is wide, and at least 100 m.
    float far = 100;
    // A tree 300 m by 40 m by 10 m gives far = 300, so a point 250 m outside passes and one 301 m
    // outside is reported. A tree 20 m wide keeps the 100 m.
    if (extent) {
      far = std::max({far, extent->max.x - extent->min.x, extent->max.y - extent->min.y,
                      extent->max.z - extent->min.z});
    }
    // Without an extent nothing counts as far, so a placement goes straight on to the room test.
    auto farBeyond = [&](const Vector3& point) { return extent && Outside(*extent, point) > far; };
    for (std::size_t p = 0; p < set.placementPositions.size(); ++p) {
      const Vector3& position = set.placementPositions[p];
      const std::string place = where + ", placement " + std::to_string(p);
      if (farBeyond(position)) {
        // The last argument carries the set but not the placement's index, so it is the same text
        // for every far placement of one set.
        warnings_.Add(place, PointText(position) + " lies far beyond the rooms",
                      where + ": far placement");
      } else if (set.roomCount > 0 && rooms.Locate(index, position) < 0) {
        // Reached only when the far test did not fire, so a placement gets one of the two warnings
        // at most. A set without rooms is exempt, since no position could lie in one.
        warnings_.Add(place, PointText(position) + " lies in no room",
                      where + ": placement in no room");
      }
    }
    for (std::size_t b = 0; b < set.boxes.size(); ++b) {
      const ObstacleBox& box = set.boxes[b];
      // One far corner is enough, so a box that starts among the rooms but stretches too far out
      // is reported as well.
      if (farBeyond(box.minCorner) || farBeyond(box.maxCorner)) {
        warnings_.Add(where + ", static box " + std::to_string(b),
                      PointText(box.minCorner) + " to " + PointText(box.maxCorner) +
                          " lies far beyond the rooms",
                      where + ": far box");
      }
    }
    // A set not marked complete gets no hint, even when its box list is empty.
    if (set.roomCount > 0 && set.boxes.empty() && set.complete) {
      hints_.Add(where, "no static boxes: only client obstacles can obstruct a source");
    }
  }

  const SceneFile& file_;
  FindingList warnings_;
  FindingList hints_;
};

}  // namespace

void CheckSuspiciousValues(const SceneFile& file, ValidationReport& report) {
  SuspiciousValues(file, report).Run();
}

}  // namespace tivel::tool
