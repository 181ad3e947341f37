// The words of environment and source presets: which are integers and which
// floats, read from the description and shown again by `info`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "preset_fields/preset_fields.h"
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

// A preset given by its "words" (all of them, in order), by the names of
// presets::EnvironmentFields or SourceFields (each taking the place of the
// word it names), or both; words that neither gives keep `builtIn`. Keys
// other than these, "comment" and `otherKeys` are refused. Each fault is
// recorded in `faults`, and the words that are sound are read all the same.
EnvironmentPreset ParseEnvironmentPreset(const JsonField& preset, const EnvironmentPreset& builtIn,
                                         std::initializer_list<const char*> otherKeys,
                                         FaultLog& faults);
SourcePreset ParseSourcePreset(const JsonField& preset, const SourcePreset& builtIn,
                               std::initializer_list<const char*> otherKeys, FaultLog& faults);

// Every word by its name, in the notation the named form reads.
nlohmann::json NamedWordsJson(std::span<const presets::PresetField> fields, const uint32_t* words);
// "roomLevel -1000, roomHFLevel -100, ..." for reports.
std::string NamedWordsText(std::span<const presets::PresetField> fields, const uint32_t* words);

}  // namespace tivel::tool
