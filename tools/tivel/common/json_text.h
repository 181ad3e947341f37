// Reading the JSON text of a scene description. Every syntax error names
// its line and column, and a key given twice in one object is an error that
// names both places: the JSON library would keep the last one silently, and
// the error that followed would blame the wrong field.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tivel::tool {

// Throws DescriptionError "line L, column C: problem" for a syntax error or a
// number that no double holds, and "place: given twice, at line L, column C
// and at line L, column C" for a repeated key.
nlohmann::json ParseDescriptionText(std::string_view text);

// A place in the text, line and column counted from 1; 0 where unknown.
struct TextPlace {
  std::size_t line = 0;
  std::size_t column = 0;
};

// Where the values of a description's text stand, by the paths that
// JsonField gives them: a member at its key, an array element at its first
// character. Read only when there are faults to place.
class DescriptionPlaces {
 public:
  // `text` is one that ParseDescriptionText accepts.
  explicit DescriptionPlaces(std::string_view text);

  // The place of `path`, or of the nearest value holding it that the text
  // has (a missing field is placed at its object).
  TextPlace Find(const std::string& path) const;

 private:
  std::unordered_map<std::string, std::size_t> offsets_;
  std::vector<std::size_t> lineStarts_;
};

}  // namespace tivel::tool
