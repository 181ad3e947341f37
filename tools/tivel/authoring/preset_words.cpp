// Word types of the preset records and their text form.
#include "tivel/authoring/preset_words.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tivel::tool {

namespace {

constexpr WordType I = WordType::kInteger;
constexpr WordType F = WordType::kFloat;
constexpr WordType E = WordType::kEither;

constexpr std::array<WordType, 14> kEnvironmentWords = {I, I, E, F, F, I, F, I, F, E, F, F, F, I};
constexpr std::array<WordType, 23> kSourceWords = {E, E, E, E, E, E, E, E, F, F, E, F,
                                                   I, I, I, E, E, E, F, F, F, I, E};

uint32_t ParseBitPattern(const JsonField& field) {
  const std::string text = field.String();
  const bool hex = text.size() > 2 && text.size() <= 10 && text[0] == '0' &&
                   (text[1] == 'x' || text[1] == 'X') &&
                   text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  if (!hex) field.Fail("\"" + text + "\" is not a bit pattern such as \"0x3FBEB852\"");
  return static_cast<uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
}

}  // namespace

std::span<const WordType> EnvironmentWordTypes() { return kEnvironmentWords; }
std::span<const WordType> SourceWordTypes() { return kSourceWords; }

uint32_t ParseWord(const JsonField& field, WordType type) {
  const nlohmann::json& value = field.json();
  if (value.is_string()) return ParseBitPattern(field);
  const bool whole = value.is_number_integer() || value.is_number_unsigned();
  if (type == WordType::kInteger && !whole) {
    field.Fail("this word is an integer; " + value.dump() + " is not");
  }
  if (type == WordType::kFloat || !whole) return std::bit_cast<uint32_t>(field.Float());
  if (value.is_number_unsigned() && value.get<uint64_t>() <= 0xFFFFFFFFu &&
      type == WordType::kEither) {
    return static_cast<uint32_t>(value.get<uint64_t>());
  }
  return static_cast<uint32_t>(field.Int32());
}

nlohmann::json WordToJson(uint32_t bits, WordType type) {
  if (type != WordType::kFloat) return static_cast<int32_t>(bits);
  const float value = std::bit_cast<float>(bits);
  if (!std::isfinite(value)) {
    char pattern[11];
    std::snprintf(pattern, sizeof pattern, "0x%08X", static_cast<unsigned>(bits));
    return pattern;
  }
  return FloatToJson(value);
}

}  // namespace tivel::tool
