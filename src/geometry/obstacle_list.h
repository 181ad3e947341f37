// The lists that hold client obstacles, oldest first.
#pragma once

#include <tivelman/tivelman.h>

namespace tivel {

// One registered client obstacle. Nodes live in the manager's ObstacleTable,
// which also turns handles into nodes.
struct ObstacleNode {
  ObstacleNode* previous;  // next older node of the same list
  ObstacleNode* next;      // next newer node of the same list
  ObstacleBox box;
  int32_t geometrySet;  // -1 for globalObstacles, else the set whose list holds it
  uint32_t treeLeaf;    // the node's leaf in the manager's ObstacleTree
};

// Both ends of a doubly linked list of obstacles; empty when both are null.
// The list's obstacles are also held by a bounding tree (ObstacleTree),
// named by its root; 0 when the tree is empty.
struct ObstacleList {
  ObstacleNode* first;  // oldest
  ObstacleNode* last;   // newest
  uint32_t treeRoot;
};

}  // namespace tivel
