// The words of environment and source presets: which are integers and which
// floats, read from the description and shown again by `info`.
#pragma once

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "tivel/common/json_fields.h"

namespace tivel::tool {

// How the scene format types a word; kEither words take whatever is given.
enum class WordType { kInteger, kFloat, kEither };

std::span<const WordType> EnvironmentWordTypes();  // 14 words
std::span<const WordType> SourceWordTypes();       // 23 words

// A word given as an integer (integer words), any number (float words), or a
// bit pattern "0x3FBEB852" (any word).
uint32_t ParseWord(const JsonField& field, WordType type);

// The word in the notation ParseWord reads: integers and floats as numbers
// (floats in their shortest exact form), kEither words as integers.
nlohmann::json WordToJson(uint32_t bits, WordType type);

}  // namespace tivel::tool
