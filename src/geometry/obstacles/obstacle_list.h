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
// The list's obstacles are also held by a tree of the manager's
// ObstacleTree, named by its id; 0 until the list's first obstacle.
struct ObstacleList {
  ObstacleNode* first;  // oldest
  ObstacleNode* last;   // newest
  uint32_t tree;
};

}  // namespace tivel
