// Reading the JSON text of a scene description. Every syntax error names
// its line and column, and a key given twice in one object is an error that
// names both places: the JSON library would keep the last one silently, and
// the error that followed would blame the wrong field.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace tivel::tool {

// Throws DescriptionError "line L, column C: problem" for a syntax error or a
// number that no double holds, and "place: given twice, at line L, column C
// and at line L, column C" for a repeated key.
nlohmann::json ParseDescriptionText(std::string_view text);

}  // namespace tivel::tool
