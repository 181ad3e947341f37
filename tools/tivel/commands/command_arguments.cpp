// Parsing the tool's option values.
#include "tivel/commands/command_arguments.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"

namespace tivel::tool {

// Turns option text into numbers, points, boxes, planes, regions and sizes, and throws a ToolError
// that names the option when the text does not fit. The comma lists all go through ParseNumbers,
// which checks syntax and count, so its callers can index the result without a check of their own;
// the size and the output extension have their own rules.
std::vector<float> ParseNumbers(const std::string& text, std::size_t count,
                                const std::string& option, const std::string& form) {
  std::vector<float> numbers;
  std::size_t start = 0;
  while (true) {
    // The last part has no comma after it and ends the loop. A trailing comma leaves one more,
    // empty part, so "1,2," is refused.
    const std::size_t comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    const float value = std::strtof(part.c_str(), &end);
    // strtof stops at the first character it cannot use, so the end test refuses "3m". An empty
    // part would pass that test and needs its own. The finite test refuses "nan", "inf" and values
    // too large for a float, such as 1e99.
    if (part.empty() || end != part.c_str() + part.size() || !std::isfinite(value)) {
      throw ToolError(option + ": expected " + form + ", found \"" + text + "\"");
    }
    numbers.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != count)
    throw ToolError(option + ": expected " + form + ", found \"" + text + "\"");
  return numbers;
}

Vector3 ParsePoint(const std::string& text, const std::string& option) {
  const std::vector<float> n = ParseNumbers(text, 3, option, "X,Y,Z");
  return Vector3{n[0], n[1], n[2]};
}

std::string PointText(const Vector3& point, int decimals) {
  char text[128];
  // Negative decimals select %g, which drops trailing zeros: 1.5 prints as 1.5, but as 1.500 with
  // three decimals. Text that does not fit is cut, not written past the buffer.
  if (decimals < 0) {
    std::snprintf(text, sizeof text, "(%g, %g, %g)", point.x, point.y, point.z);
  } else {
    std::snprintf(text, sizeof text, "(%.*f, %.*f, %.*f)", decimals, point.x, decimals, point.y,
                  decimals, point.z);
  }
  return text;
}

ObstacleBox ParseObstacle(const std::string& text, const std::string& option) {
  const std::vector<float> n = ParseNumbers(text, 6, option, "MINX,MINY,MINZ,MAXX,MAXY,MAXZ");
  return ObstacleBox{OBSTACLE_KEY, {n[0], n[1], n[2]}, {n[3], n[4], n[5]}};
}

SlicePlane ParsePlane(const std::string& text, const std::string& option) {
  const std::string axes = "xyz";
  // The length is tested first, so text[0] and text[1] exist. "z=1.5" gives axis 2, the letter's
  // place in "xyz", and the value 1.5.
  if (text.size() < 3 || text[1] != '=' || axes.find(text[0]) == std::string::npos) {
    throw ToolError(option + ": expected x=VALUE, y=VALUE or z=VALUE, found \"" + text + "\"");
  }
  const std::vector<float> value =
      ParseNumbers(text.substr(2), 1, option, "x=VALUE, y=VALUE or z=VALUE");
  return SlicePlane{static_cast<int>(axes.find(text[0])), value[0]};
}

SliceRegion ParseRegion(const std::string& text, const std::string& option) {
  const std::vector<float> n = ParseNumbers(text, 4, option, "MINU,MINV,MAXU,MAXV");
  // Equal edges are refused as well, so a region has a width and a height above zero.
  if (!(n[0] < n[2] && n[1] < n[3]))
    throw ToolError(option + ": the minimum must lie below the maximum");
  return SliceRegion{n[0], n[1], n[2], n[3]};
}

std::pair<int, int> ParseSize(const std::string& text, const std::string& option) {
  // Without an x the whole text becomes the width and the height stays empty, which fails below.
  // In "640x480x2" the height is "480x2", which fails on its second x.
  const std::size_t x = text.find('x');
  const std::string width = text.substr(0, x),
                    height = x == std::string::npos ? "" : text.substr(x + 1);
  auto whole = [](const std::string& part) {
    // Digits alone, so no sign or space passes, and at most five of them, so std::stoi gets 99999
    // at most and cannot throw.
    return !part.empty() && part.size() <= 5 &&
           part.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!whole(width) || !whole(height)) {
    throw ToolError(option + ": expected WIDTHxHEIGHT in pixels, found \"" + text + "\"");
  }
  return {std::stoi(width), std::stoi(height)};
}

void CheckOutputExtension(const std::string& path, std::initializer_list<const char*> extensions,
                          const std::string& option) {
  if (IsStandardStream(path)) return;
  std::string lower = path;
  // The unsigned char matters: std::tolower is undefined for the negative values that a plain char
  // can hold in a non-ASCII path.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string listed;
  for (const char* extension : extensions) {
    const std::size_t length = std::strlen(extension);
    // The path is lowered and the extension is not, so callers must pass extensions in lower case.
    // "TOWN.TVL" passes; a bare ".tvl" does not, as something must stand before it.
    if (lower.size() > length && lower.compare(lower.size() - length, length, extension) == 0) {
      return;
    }
    listed += (listed.empty() ? "" : " or ") + std::string(extension);
  }
  throw ToolError(option + ": \"" + path + "\" does not end in " + listed);
}

}  // namespace tivel::tool
