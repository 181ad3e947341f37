// Field access with places for the scene description reader.
#include "tivel/common/json_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tivel::tool {

namespace {

std::string Join(const std::string& path, const char* key) {
  // A key at the top level stands alone, without a leading dot: an empty path and "rooms" give
  // "rooms", while "rooms[3]" and "parent" give "rooms[3].parent".
  return path.empty() ? std::string(key) : path + "." + key;
}

const char* TypeName(const nlohmann::json& value) { return value.type_name(); }

}  // namespace

void FailAt(const std::string& path, const std::string& message) {
  throw DescriptionError((path.empty() ? std::string("description") : path) + ": " + message);
}

void JsonField::AllowOnly(std::initializer_list<const char*> known) const {
  FaultLog faults;
  AllowOnly(known, faults);
  // The collecting overload has checked every key by now, but only the first fault found is
  // thrown.
  if (!faults.empty()) throw faults.faults().front();
}

bool JsonField::AllowOnly(std::initializer_list<const char*> known, FaultLog& faults) const {
  if (!value_->is_object()) {
    // Fail throws and Try catches, so the fault lands in the log and control reaches the return.
    faults.Try([&] { Fail(std::string("expected an object, found ") + TypeName(*value_)); });
    return false;
  }
  for (const auto& item : value_->items()) {
    // "comment" is welcome everywhere: JSON has no comments of its own.
    bool found = item.key() == "comment";
    for (const char* key : known) found = found || item.key() == key;
    if (!found) {
      faults.Try(
          [&] { JsonField(item.value(), Join(path_, item.key().c_str())).Fail("unknown field"); });
    }
  }
  // True even when unknown fields were recorded: the result only tells the caller that fields can
  // be looked up.
  return true;
}

JsonField JsonField::Required(const char* key) const {
  std::optional<JsonField> field = Optional(key);
  // Built on the parent's value but the child's path, since only the path shows in the message.
  if (!field) JsonField(*value_, Join(path_, key)).Fail("missing");
  return *field;
}

// An absent key gives nullopt; a key present with null gives a field whose IsNull is true.
std::optional<JsonField> JsonField::Optional(const char* key) const {
  if (!value_->is_object()) Fail(std::string("expected an object, found ") + TypeName(*value_));
  const auto found = value_->find(key);
  if (found == value_->end()) return std::nullopt;
  // The field points into the document instead of copying, so the document must outlive it.
  return JsonField(*found, Join(path_, key));
}

std::vector<JsonField> JsonField::Elements() const {
  if (!value_->is_array()) Fail(std::string("expected an array, found ") + TypeName(*value_));
  std::vector<JsonField> elements;
  elements.reserve(value_->size());
  for (std::size_t i = 0; i < value_->size(); ++i) {
    elements.emplace_back((*value_)[i], path_ + "[" + std::to_string(i) + "]");
  }
  return elements;
}

std::string JsonField::String() const {
  if (!value_->is_string()) Fail(std::string("expected a string, found ") + TypeName(*value_));
  return value_->get<std::string>();
}

bool JsonField::Boolean() const {
  if (!value_->is_boolean())
    Fail(std::string("expected true or false, found ") + TypeName(*value_));
  return value_->get<bool>();
}

int32_t JsonField::Int32() const {
  // Unsigned comes first because the library also counts unsigned values as integers: read as
  // int64_t, 18446744073709551615 would become -1 and pass the range check.
  if (value_->is_number_unsigned()) {
    const uint64_t value = value_->get<uint64_t>();
    if (value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return static_cast<int32_t>(value);
    }
  } else if (value_->is_number_integer()) {
    const int64_t value = value_->get<int64_t>();
    if (value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(value);
    }
  } else {
    // A number written with a fraction, such as 2.0, is held as floating point and ends here too.
    Fail("expected a whole number, found " + value_->dump());
  }
  Fail(value_->dump() + " does not fit a 32-bit integer");
}

float JsonField::Float() const {
  if (!value_->is_number()) Fail(std::string("expected a number, found ") + TypeName(*value_));
  const double value = value_->get<double>();
  // Checked as a double, before narrowing: 1e39 is finite here but beyond any float, and
  // converting it would be undefined.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
    Fail(value_->dump() + " does not fit a 32-bit float");
  }
  return static_cast<float>(value);
}

Vector3 JsonField::Vector() const {
  const std::vector<JsonField> parts = Elements();
  if (parts.size() != 3)
    Fail("expected [x, y, z], found " + std::to_string(parts.size()) + " numbers");
  return Vector3{parts[0].Float(), parts[1].Float(), parts[2].Float()};
}

std::string JsonField::Name() const {
  std::string name = String();
  if (name.empty()) Fail("a name must not be empty");
  // The size counts bytes, so a two-byte UTF-8 letter counts twice; exactly 32 passes.
  if (name.size() > 32) Fail("\"" + name + "\" is longer than 32 characters");
  if (name.find('\0') != std::string::npos) Fail("a name must not hold a zero byte");
  return name;
}

nlohmann::json FloatToJson(float value) {
  // A NaN never equals what is read back, so the search below could not match it.
  if (!std::isfinite(value)) return static_cast<double>(value);
  // Nine significant digits identify any float. For 0.35f, one digit gives 0.3, which reads back
  // differently; two give 0.35, which matches.
  for (int digits = 1; digits <= 9; ++digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    // Compared as a float but returned as the double nearest the short text, which is what makes
    // it print short.
    if (std::strtof(text, nullptr) == value) return std::strtod(text, nullptr);
  }
  return static_cast<double>(value);
}

}  // namespace tivel::tool
