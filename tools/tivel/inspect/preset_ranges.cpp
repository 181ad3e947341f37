// Range checks of the environment and source preset words.
#include "tivel/inspect/preset_ranges.h"

#include <cfloat>
#include <cstdio>
#include <span>
#include <string>

#include "preset_fields/preset_fields.h"

namespace tivel::tool {

namespace {

// Checks the default records and both preset lists against the field tables of the convention.
// PresetRangeWarnings passes each record's words to Check, directly for the defaults and through
// CheckList for the lists. Check tests every field and adds a finding with the value and the
// allowed range in words. Nothing is corrected here.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string RangeText(const presets::PresetField& field) {
  char text[96];
  const std::string unit(field.unit);
  if (field.type == presets::FieldType::kFlags) {
    // A flags field keeps its allowed bits as a mask in `maximum`, so it is shown in hexadecimal
    // and not as a range.
    std::snprintf(text, sizeof text, "defines only the bits 0x%X",
                  static_cast<unsigned>(field.maximum));
  } else if (field.maximum >= FLT_MAX) {
    // A maximum of FLT_MAX or more means that the field has no upper limit. Printing it as one
    // would only puzzle the reader.
    std::snprintf(text, sizeof text, "lies at %g%s%s or more", field.minimum,
                  unit.empty() ? "" : " ", unit.c_str());
  } else {
    std::snprintf(text, sizeof text, "lies in %g to %g%s%s", field.minimum, field.maximum,
                  unit.empty() ? "" : " ", unit.c_str());
  }
  return text;
}

std::string ValueText(const presets::PresetField& field, uint32_t bits) {
  // The raw bits mean nothing until the field's type is applied, so FieldValue decodes them first.
  // Flags are the exception: they are shown as bits, to compare with the mask in RangeText.
  if (field.type != presets::FieldType::kFlags) return Number(presets::FieldValue(field, bits));
  char text[12];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(bits));
  return text;
}

void Check(std::vector<Finding>& out, const std::string& where,
           std::span<const presets::PresetField> fields, const uint32_t* words) {
  for (const presets::PresetField& field : fields) {
    // Fields name their word by index, so `words` must reach as far as the highest index in the
    // table.
    const uint32_t bits = words[field.word];
    if (presets::InRange(field, bits)) continue;
    out.push_back({where, std::string(field.name) + " (word " + std::to_string(field.word) +
                              ") is " + ValueText(field, bits) + "; the convention's value " +
                              RangeText(field) + ", and an engine holds it there"});
  }
}

template <class List>
void CheckList(std::vector<Finding>& out, const char* kind, const List& list,
               std::span<const presets::PresetField> fields) {
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    // The index identifies the preset; the name is added where the list has one, as a damaged file
    // can hold fewer names than records.
    const std::string name = i < list.names.size() ? " (\"" + list.names[i] + "\")" : "";
    Check(out, std::string(kind) + " preset " + std::to_string(i) + name, fields,
          list.records[i].words);
  }
}

}  // namespace

std::vector<Finding> PresetRangeWarnings(const SceneFile& file) {
  std::vector<Finding> warnings;
  if (file.defaultEnvironment) {
    Check(warnings, "default environment", presets::EnvironmentFields(),
          file.defaultEnvironment->words);
  }
  if (file.defaultSource) {
    Check(warnings, "default source", presets::SourceFields(), file.defaultSource->words);
  }
  CheckList(warnings, "environment", file.environments, presets::EnvironmentFields());
  CheckList(warnings, "source", file.sources, presets::SourceFields());
  return warnings;
}

}  // namespace tivel::tool
