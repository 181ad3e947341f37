// The invariants of a scene file, checked one by one.
#include "tivel/inspect/scene_validator.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "tivel/common/counted.h"
#include "tivel/common/folded_name.h"
#include "tivel/inspect/preset_ranges.h"
#include "tivel/inspect/suspicious_values.h"

namespace tivel::tool {

namespace {

// Sets are numbered from zero in file order, and the name follows only when there is one: index 0
// named Hall gives geometry set 0 ("Hall"), without a name just geometry set 0.
std::string SetPlace(const GeometrySetFile& set, std::size_t index) {
  return "geometry set " + std::to_string(index) +
         (set.name.empty() ? "" : " (\"" + set.name + "\")");
}

// Checks one scene that has already been read and writes what it finds into the caller's report,
// through one list for errors and one for warnings. Run is the entry point: it passes on the
// reader's own findings, then checks versions, names, each geometry set by itself and last what
// the sets share. No check stops a later one, so each has to guard its own indexes against values
// that an earlier check has already reported.
class Validator {
 public:
  Validator(const SceneFile& file, ValidationReport& report)
      : file_(file), violations_(report, Severity::kError), warnings_(report, Severity::kWarning) {}

  void Run() {
    // The reader's findings come first and are passed on even for a file that is no scene, where
    // they are all that gets reported here.
    for (const Finding& problem : file_.problems) violations_.Add(problem.where, problem.what);
    // Going on would add findings about missing versions to a file that is not a scene at all.
    if (!file_.isScene) return;
    CheckVersion();
    CheckNames("LIST \"envp\"", file_.environments.names);
    CheckNames("LIST \"srcp\"", file_.sources.names);
    CheckNames("LIST \"matp\"", file_.materials.names);
    std::vector<std::string> setNames;
    for (const GeometrySetFile& set : file_.sets) setNames.push_back(set.name);
    CheckNames("LIST \"gemp\"", setNames);
    for (std::size_t i = 0; i < file_.sets.size(); ++i) CheckSet(file_.sets[i], i);
    CheckSharedTables();
    CheckRoomNames();
    for (const Finding& w : PresetRangeWarnings(file_)) warnings_.Add(w.where, w.what, w.where);
  }

 private:
  // The two halves are tested independently, so a file can get a finding for each. The optionals
  // keep a chunk that was not read apart from one that holds 0.
  void CheckVersion() {
    if (!file_.majorVersion) {
      violations_.Add("\"majv\"", "missing (the loader fails with MGR_E_FORMAT)");
    } else if (*file_.majorVersion != 2) {
      violations_.Add("\"majv\"", "major version " + std::to_string(*file_.majorVersion) +
                                      "; the manager reads only 2 (MGR_E_VERSION)");
    }
    if (!file_.minorVersion) {
      violations_.Add("\"minv\"", "missing (the loader fails with MGR_E_FORMAT)");
    } else if (*file_.minorVersion != 1 && *file_.minorVersion != 5) {
      violations_.Add("\"minv\"", "minor version " + std::to_string(*file_.minorVersion) +
                                      "; the manager reads only 1 and 5 (MGR_E_VERSION)");
    }
  }

  void CheckNames(const std::string& list, const std::vector<std::string>& names) {
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Names are compared in folded form but shown as written. emplace leaves an existing entry
      // alone, so with equal names at 0, 2 and 5, both 2 and 5 are reported as repeating name 0.
      const auto [found, added] = first.emplace(Folded(names[i]), i);
      if (!added) {
        warnings_.Add(list + " name " + std::to_string(i),
                      "\"" + names[i] + "\" repeats name " + std::to_string(found->second) +
                          "; lookups by name find only the first");
      }
    }
  }

  void CheckSet(const GeometrySetFile& set, std::size_t index) {
    const std::string where = SetPlace(set, index);
    CheckTree(set, where);
    const int32_t rooms = set.roomCount;
    for (std::size_t k = 0; k < set.leaves.size(); ++k) {
      const int32_t room = set.leaves[k].room;
      // With 3 rooms the values -1 to 2 pass. The place names the single leaf, while the third
      // argument is the same for all leaves of the set.
      if (room < -1 || room >= rooms) {
        violations_.Add(where + ", leaf " + std::to_string(k),
                        "room " + std::to_string(room) + ", but the set has " +
                            Counted(static_cast<std::size_t>(rooms), "room") +
                            " (-1 stands for no room)",
                        where + ": leaf room");
      }
    }
    for (std::size_t r = 0; r < set.roomEnvironments.size(); ++r) {
      const int32_t environment = set.roomEnvironments[r];
      // The limit is the count the list states, not the number of records read. That count is 0
      // when the list has none, and then every environment other than -1 is reported.
      if (environment < -1 || environment >= file_.environments.count) {
        violations_.Add(where + ", room " + std::to_string(r),
                        "environment preset " + std::to_string(environment) +
                            ", but the scene has " + std::to_string(file_.environments.count) +
                            " (-1 stands for the default environment)",
                        where + ": environment");
      }
    }
    CheckParents(set, where);
    CheckMaterials(set, where);
    for (std::size_t p = 0; p < set.placementPresets.size(); ++p) {
      const int32_t preset = set.placementPresets[p];
      if (preset < -1 || preset >= file_.sources.count) {
        violations_.Add(where + ", placement " + std::to_string(p),
                        "source preset " + std::to_string(preset) + ", but the scene has " +
                            std::to_string(file_.sources.count) +
                            " (-1 stands for the default source)",
                        where + ": placement");
      }
    }
    CheckBoxes(set, where);
  }

  // Works in two passes: first every child reference is tested against the tables, then the nodes
  // reachable from the root are searched for cycles. The limits are the sizes of the tables, not
  // nodeCount and leafCount, so an index that passes can be used on the table.
  void CheckTree(const GeometrySetFile& set, const std::string& where) {
    const auto nodes = static_cast<int32_t>(set.nodes.size());
    const auto leaves = static_cast<int32_t>(set.leaves.size());
    auto childProblem = [&](int32_t child) -> std::string {
      if (child >= 0 && child >= nodes) {
        return "refers to node " + std::to_string(child) + ", but the set has " +
               Counted(static_cast<std::size_t>(nodes), "node");
      }
      // A negative child is a leaf: the sign bit is the mark and the low 31 bits are the index, so
      // 0x80000002 means leaf 2. Clearing the bit also keeps the index from being negative.
      const int32_t leaf = child & 0x7FFFFFFF;
      if (child < 0 && leaf >= leaves) {
        return "refers to leaf " + std::to_string(leaf) + ", but the set has " +
               Counted(static_cast<std::size_t>(leaves), "leaf", "leaves");
      }
      return {};
    };
    if (set.root >= 0) {
      if (const std::string problem = childProblem(set.root); !problem.empty()) {
        violations_.Add(where + ", root", problem);
      }
    }
    for (int32_t k = 0; k < nodes; ++k) {
      const BspNode& node = set.nodes[k];
      for (const auto& [side, child] :
           {std::pair{"frontChild", node.frontChild}, std::pair{"backChild", node.backChild}}) {
        if (const std::string problem = childProblem(child); !problem.empty()) {
          violations_.Add(where + ", node " + std::to_string(k), std::string(side) + " " + problem,
                          where + ": child");
        }
      }
    }
    // A root beyond the table was reported above and must not be used as an index below; a
    // negative one names no node to start from.
    if (set.root < 0 || set.root >= nodes) return;
    // Depth-first over the nodes reached from the root; an edge to a node
    // still on the path closes a cycle.
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(static_cast<std::size_t>(nodes), kNew);
    // Each entry is a node and how many of its children have been taken, 0 to 2. The explicit
    // stack keeps a very deep tree off the call stack, and since a node is pushed only while new,
    // it never holds more entries than there are nodes.
    std::vector<std::pair<int32_t, int>> path{{set.root, 0}};
    state[set.root] = kOnPath;
    while (!path.empty()) {
      auto& [node, side] = path.back();
      if (side == 2) {
        // Both subtrees are finished. A later edge to this node is a shared subtree, not a cycle,
        // and is passed over without a finding.
        state[node] = kDone;
        path.pop_back();
        continue;
      }
      const int32_t child = side == 0 ? set.nodes[node].frontChild : set.nodes[node].backChild;
      const char* name = side == 0 ? "frontChild" : "backChild";
      const int32_t from = node;
      // Has to happen before the push below, which may move the vector's storage and leave node
      // and side dangling. It also makes the next visit to this entry take the other child.
      ++side;
      // Leaves end the descent here, and so do node indexes out of range, which the first pass has
      // reported.
      if (child < 0 || child >= nodes) continue;
      // If node 0 has frontChild 1 and node 1 has backChild 0, the path is 0, 1 when the edge back
      // to 0 is met, and the finding is placed at node 1.
      if (state[child] == kOnPath) {
        violations_.Add(where + ", node " + std::to_string(from),
                        std::string(name) + " leads back to node " + std::to_string(child) +
                            ": the walk would never reach a leaf",
                        where + ": cycle");
      } else if (state[child] == kNew) {
        state[child] = kOnPath;
        path.push_back({child, 0});
      }
    }
  }

  // Follows each room's parents until they end or meet a room already seen. Since no room is
  // followed twice, the work grows with the number of rooms, and a cycle is reported once however
  // many rooms lead into it.
  void CheckParents(const GeometrySetFile& set, const std::string& where) {
    const auto rooms = static_cast<int32_t>(set.roomParents.size());
    for (int32_t r = 0; r < rooms; ++r) {
      if (set.roomParents[r] >= rooms) {
        violations_.Add(where + ", room " + std::to_string(r),
                        "parent " + std::to_string(set.roomParents[r]) + ", but the set has " +
                            Counted(static_cast<std::size_t>(rooms), "room") +
                            " (a negative parent stands for none)",
                        where + ": parent");
      }
    }
    // 0 not yet seen, 1 on the chain being followed, 2 known to end.
    std::vector<uint8_t> state(static_cast<std::size_t>(rooms), 0);
    for (int32_t start = 0; start < rooms; ++start) {
      std::vector<int32_t> chain;
      int32_t r = start;
      while (r >= 0 && r < rooms && state[r] == 0) {
        state[r] = 1;
        chain.push_back(r);
        r = set.roomParents[r];
      }
      // Stopping on a room of the current chain means a cycle. With parents 1, 2, 1 the chain from
      // room 0 is 0, 1, 2 and stops at 1; room 0 only leads in, so the text is 1 -> 2 -> 1.
      if (r >= 0 && r < rooms && state[r] == 1) {
        std::string cycle;
        bool inCycle = false;
        for (const int32_t room : chain) {
          inCycle = inCycle || room == r;
          if (inCycle) cycle += std::to_string(room) + " -> ";
        }
        violations_.Add(where + ", room " + std::to_string(r),
                        "its chain of parents never ends (" + cycle + std::to_string(r) + ")",
                        where + ": parent cycle");
      }
      // Done even after a cycle. A room left at 1 would make a later chain that runs into it look
      // like a new cycle.
      for (const int32_t room : chain) state[room] = 2;
    }
  }

  void CheckMaterials(const GeometrySetFile& set, const std::string& where) {
    const std::size_t width = static_cast<std::size_t>(set.roomCount) + 1;
    for (std::size_t i = 0; i < set.roomMaterials.size(); ++i) {
      const int32_t material = set.roomMaterials[i];
      if (material >= file_.materials.count) {
        // Row and column 0 stand for no room, hence the - 1. With 2 rooms the width is 3, and
        // entry 5 is listener room 0, source room 1.
        const auto listener = static_cast<int32_t>(i / width) - 1;
        const auto source = static_cast<int32_t>(i % width) - 1;
        violations_.Add(where + ", room materials",
                        "listener room " + std::to_string(listener) + ", source room " +
                            std::to_string(source) + ": material " + std::to_string(material) +
                            ", but the scene has " + std::to_string(file_.materials.count) +
                            " (-1 stands for the default material, -2 for none)",
                        where + ": material");
      }
    }
  }

  void CheckBoxes(const GeometrySetFile& set, const std::string& where) {
    // A missing minor version compares unequal to 5, so its boxes are held to the 2.1 rule.
    const bool parents = file_.minorVersion == 5;
    for (std::size_t k = 0; k < set.boxes.size(); ++k) {
      const int32_t key = set.boxes[k].key;
      const std::string place = where + ", static box " + std::to_string(k);
      // Equal rooms may follow each other, and boxes of no room (-1) belong first. Only neighbours
      // are compared: in 0, 3, 1, 2 just the 1 is reported.
      if (k > 0 && key < set.boxes[k - 1].key) {
        violations_.Add(place,
                        "room " + std::to_string(key) + " after room " +
                            std::to_string(set.boxes[k - 1].key) +
                            ": boxes must stand in ascending order of room (the gathering stops "
                            "at the first box of a later room)",
                        where + ": box order");
      }
      if (!parents && key != -1) {
        warnings_.Add(place,
                      "room " + std::to_string(key) +
                          ": in scene version 2.1 only boxes of no room (-1) are ever tested",
                      where + ": 2.1 box");
      } else if (parents && (key < -1 || key >= set.roomCount)) {
        warnings_.Add(place,
                      "room " + std::to_string(key) + " is no room of the set's " +
                          std::to_string(set.roomCount) + ", so the box is never tested",
                      where + ": box room");
      }
    }
  }

  // The manager keeps the room tables of the last set and the placements of
  // the last set that has any, for every set.
  void CheckSharedTables() {
    // Nothing can be replaced with fewer than two sets, and back() needs at least one.
    if (file_.sets.size() < 2) return;
    const GeometrySetFile& last = file_.sets.back();
    const GeometrySetFile* placed = nullptr;
    for (std::size_t i = 0; i < file_.sets.size(); ++i) {
      const GeometrySetFile& set = file_.sets[i];
      if (&set != &last &&
          (set.roomCount != last.roomCount || set.roomEnvironments != last.roomEnvironments ||
           set.roomParents != last.roomParents || set.roomMaterials != last.roomMaterials)) {
        warnings_.Add(SetPlace(set, i),
                      "its room tables differ from those of the last set, which "
                      "the manager uses for every set");
      }
      // Each set with placements displaces the one before it: if sets 0, 1 and 3 have some, 0 and
      // 1 get the warning and 3 does not.
      if (!set.placementPresets.empty()) {
        if (placed != nullptr) {
          warnings_.Add(SetPlace(*placed, static_cast<std::size_t>(placed - file_.sets.data())),
                        "its placements are replaced by those of a later set");
        }
        placed = &set;
      }
    }
  }

  void CheckRoomNames() {
    if (file_.roomNames.empty()) return;
    bool agree = file_.roomNames.size() == file_.sets.size();
    // The test of agree comes first in the condition, so roomNames is indexed only when it has as
    // many entries as there are sets.
    for (std::size_t i = 0; agree && i < file_.sets.size(); ++i) {
      agree = file_.roomNames[i].size() == static_cast<std::size_t>(file_.sets[i].roomCount);
    }
    if (!agree) {
      warnings_.Add("\"rnam\"", "its room names do not match the rooms of the geometry sets");
    }
  }

  // Held by reference, so the scene must outlive the validator.
  const SceneFile& file_;
  FindingList violations_;
  FindingList warnings_;
};

}  // namespace

ValidationReport ValidateScene(const SceneFile& file) {
  ValidationReport report;
  { Validator(file, report).Run(); }
  if (file.isScene) CheckSuspiciousValues(file, report);
  // The sort must be stable so that findings of equal severity stay in the order in which they
  // stand in the report.
  std::stable_sort(report.findings.begin(), report.findings.end(),
                   [](const ValidationFinding& a, const ValidationFinding& b) {
                     return a.severity < b.severity;
                   });
  return report;
}

}  // namespace tivel::tool
