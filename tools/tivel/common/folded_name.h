// A name as the manager compares names: the letters a to z folded to upper
// case, every other byte as it is.
#pragma once

#include <string>

namespace tivel::tool {

inline std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace tivel::tool
