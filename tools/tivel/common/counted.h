// A count with its noun in the right number: "1 error", "2 errors",
// "1 static box", "3 static boxes".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tivel::tool {

// `plural` defaults to `singular` with an "s".
inline std::string Counted(std::size_t count, std::string_view singular,
                           std::string_view plural = {}) {
  std::string text = std::to_string(count) + " ";
  if (count == 1) return text.append(singular);
  if (plural.empty()) return text.append(singular).append("s");
  return text.append(plural);
}

}  // namespace tivel::tool
