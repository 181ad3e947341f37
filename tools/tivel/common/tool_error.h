// A failure of a tool command that the user can act on; the tool prints
// "tivel: what()" and exits with 1.
#pragma once

#include <stdexcept>

namespace tivel::tool {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tivel::tool
