// Where `tivel demo` finds the shipped example house.
#pragma once

#include <string>

namespace tivel::tool {

// The installed example beside the running tool (bin/../share/tivelman/
// examples/house.json), or, for a tool run from its build tree, the
// example in the source tree.
std::string ExampleScenePath();

}  // namespace tivel::tool
