// Word types of the preset records and their text form.
#include "tivel/authoring/preset_words.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tivel::tool {

namespace {

constexpr WordType I = WordType::kInteger;
constexpr WordType F = WordType::kFloat;
constexpr WordType E = WordType::kEither;

// Entry i types word i of the "words" list, and the array's size is the exact count ParsePreset
// demands. A list with too few entries would still compile, the rest turning into kInteger, so
// size and entries must change together.
constexpr std::array<WordType, 14> kEnvironmentWords = {I, I, E, F, F, I, F, I, F, E, F, F, F, I};
constexpr std::array<WordType, 23> kSourceWords = {E, E, E, E, E, E, E, E, F, F, E, F,
                                                   I, I, I, E, E, E, F, F, F, I, E};

// How the scene format reads a named field's value.
WordType NamedWordType(const presets::PresetField& field) {
  switch (field.type) {
    case presets::FieldType::kInteger:
      return WordType::kInteger;
    case presets::FieldType::kFloat:
      return WordType::kFloat;
    case presets::FieldType::kFlags:
      break;
  }
  return WordType::kEither;  // bit sets up to 0xFFFFFFFF
}

template <class Record>
Record ParsePreset(const JsonField& preset, std::span<const WordType> types,
                   std::span<const presets::PresetField> fields, const Record& builtIn,
                   std::initializer_list<const char*> otherKeys, FaultLog& faults) {
  // Starting from a copy of the built-in record lets a word that is absent or faulty keep its
  // default.
  Record record = builtIn;
  // Reading "words" first also reports a preset that is no object.
  faults.Try([&] {
    const std::optional<JsonField> words = preset.Optional("words");
    if (!words) return;
    const std::vector<JsonField> elements = words->Elements();
    // The loop below indexes elements by position in types, so a list of another length is refused
    // as a whole instead of being applied in part.
    if (elements.size() != types.size()) {
      words->Fail("expected " + std::to_string(types.size()) + " words, found " +
                  std::to_string(elements.size()));
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
      faults.Try([&] { record.words[i] = ParseWord(elements[i], types[i]); });
    }
  });
  // items() on an array yields the indexes "0", "1" and so on as keys, which would be taken for
  // field names.
  if (!preset.json().is_object()) return record;
  // Names are applied after the list, so they win wherever "words" stands in the text.
  for (const auto& item : preset.json().items()) {
    const std::string& key = item.key();
    if (key == "comment" || key == "words") continue;
    bool other = false;
    for (const char* known : otherKeys) other = other || key == known;
    if (other) continue;
    faults.Try([&] {
      const presets::PresetField* field = presets::FindField(fields, key);
      // Fetched before field is tested, so that the fault is raised on the unknown key's own
      // value. The use of field->word below relies on Fail not returning.
      const JsonField value = preset.Required(key.c_str());
      if (!field) value.Fail("unknown field (neither \"words\" nor the name of a word)");
      record.words[field->word] = ParseWord(value, NamedWordType(*field));
    });
  }
  return record;
}

uint32_t ParseBitPattern(const JsonField& field) {
  const std::string text = field.String();
  // One to eight digits may follow the prefix; more would not fit 32 bits. They are checked here
  // because strtoul would quietly stop at a bad character and would accept a sign. "0x3FBEB852"
  // gives the bits of the float 1.49.
  const bool hex = text.size() > 2 && text.size() <= 10 && text[0] == '0' &&
                   (text[1] == 'x' || text[1] == 'X') &&
                   text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
  if (!hex) field.Fail("\"" + text + "\" is not a bit pattern such as \"0x3FBEB852\"");
  return static_cast<uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
}

}  // namespace

std::span<const WordType> EnvironmentWordTypes() { return kEnvironmentWords; }
std::span<const WordType> SourceWordTypes() { return kSourceWords; }

// The notation decides as much as the type: 1 becomes 0x3F800000 in a float word but 0x00000001 in
// a kEither word, where 1.0 is needed to get the float.
uint32_t ParseWord(const JsonField& field, WordType type) {
  const nlohmann::json& value = field.json();
  if (value.is_string()) return ParseBitPattern(field);
  const bool whole = value.is_number_integer() || value.is_number_unsigned();
  if (type == WordType::kInteger && !whole) {
    field.Fail("this word is an integer; " + value.dump() + " is not");
  }
  if (type == WordType::kFloat || !whole) return std::bit_cast<uint32_t>(field.Float());
  // The range is tested before the cast, which would wrap 4294967296 to 0. Negative numbers take
  // the signed path below, so -1 and 4294967295 both give 0xFFFFFFFF.
  if (value.is_number_unsigned() && value.get<uint64_t>() <= 0xFFFFFFFFu &&
      type == WordType::kEither) {
    return static_cast<uint32_t>(value.get<uint64_t>());
  }
  return static_cast<uint32_t>(field.Int32());
}

EnvironmentPreset ParseEnvironmentPreset(const JsonField& preset, const EnvironmentPreset& builtIn,
                                         std::initializer_list<const char*> otherKeys,
                                         FaultLog& faults) {
  return ParsePreset(preset, EnvironmentWordTypes(), presets::EnvironmentFields(), builtIn,
                     otherKeys, faults);
}

SourcePreset ParseSourcePreset(const JsonField& preset, const SourcePreset& builtIn,
                               std::initializer_list<const char*> otherKeys, FaultLog& faults) {
  return ParsePreset(preset, SourceWordTypes(), presets::SourceFields(), builtIn, otherKeys,
                     faults);
}

nlohmann::json NamedWordsJson(std::span<const presets::PresetField> fields, const uint32_t* words) {
  nlohmann::json named = nlohmann::json::object();
  for (const presets::PresetField& field : fields) {
    const uint32_t bits = words[field.word];
    // Flags stay unsigned here: through WordToJson, 0x80000000 would show as -2147483648.
    named[std::string(field.name)] = field.type == presets::FieldType::kFlags
                                         ? nlohmann::json(bits)
                                         : WordToJson(bits, NamedWordType(field));
  }
  return named;
}

std::string NamedWordsText(std::span<const presets::PresetField> fields, const uint32_t* words) {
  std::string text;
  for (const presets::PresetField& field : fields) {
    const uint32_t bits = words[field.word];
    char value[40];
    if (field.type == presets::FieldType::kFlags) {
      std::snprintf(value, sizeof value, "0x%X", static_cast<unsigned>(bits));
    } else if (field.type == presets::FieldType::kInteger) {
      std::snprintf(value, sizeof value, "%d", static_cast<int>(static_cast<int32_t>(bits)));
    } else {
      // Six significant digits suit a report but need not restore the exact bits.
      std::snprintf(value, sizeof value, "%g", static_cast<double>(std::bit_cast<float>(bits)));
    }
    text += (text.empty() ? "" : ", ") + std::string(field.name) + " " + value;
  }
  return text;
}

nlohmann::json WordToJson(uint32_t bits, WordType type) {
  if (type != WordType::kFloat) return static_cast<int32_t>(bits);
  const float value = std::bit_cast<float>(bits);
  // JSON has no number for infinity or NaN, so those go out as a bit pattern, which ParseWord
  // takes for any word; positive infinity is "0x7F800000". Ten characters and the terminator fill
  // the buffer.
  if (!std::isfinite(value)) {
    char pattern[11];
    std::snprintf(pattern, sizeof pattern, "0x%08X", static_cast<unsigned>(bits));
    return pattern;
  }
  return FloatToJson(value);
}

}  // namespace tivel::tool
