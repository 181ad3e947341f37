// Reading a JSON scene description field by field, with every error naming
// the place in the input (for example `geometry[0].rooms[3].parent`).
#pragma once

#include <tivelman/tivelman.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace tivel::tool {

// A fault in a scene description; what() reads "place: problem".
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A check that depends on a part of the description already reported as
// faulty: FaultLog::Try drops it, so that one fault is not reported again at
// every place that depends on it.
class DependentFault : public DescriptionError {
 public:
  DependentFault() : DescriptionError("depends on a fault already reported") {}
};

// Throws DescriptionError "path: message".
[[noreturn]] void FailAt(const std::string& path, const std::string& message);

// The faults of one reading of a description, in the order found. The
// reader records a fault and goes on wherever what follows can still be
// checked soundly; what it reads is complete only when none was recorded.
class FaultLog {
 public:
  // Runs `check` and records the fault it throws; whether it passed.
  template <class Check>
  bool Try(Check&& check) {
    try {
      check();
      return true;
    } catch (const DependentFault&) {
      return false;
    } catch (const DescriptionError& fault) {
      Record(fault);
      return false;
    }
  }

  // A fault met once more (the same problem at the same place, as when
  // several fields are read from a value that is no object) is kept once.
  void Record(const DescriptionError& fault) {
    if (seen_.insert(fault.what()).second) faults_.push_back(fault);
  }

  bool empty() const { return faults_.empty(); }
  std::size_t size() const { return faults_.size(); }
  const std::vector<DescriptionError>& faults() const { return faults_; }

 private:
  std::vector<DescriptionError> faults_;
  std::unordered_set<std::string> seen_;
};

// One value of the description together with its place.
class JsonField {
 public:
  JsonField(const nlohmann::json& value, std::string path)
      : value_(&value), path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  const nlohmann::json& json() const { return *value_; }
  bool IsNull() const { return value_->is_null(); }

  [[noreturn]] void Fail(const std::string& message) const { FailAt(path_, message); }

  // Refuses keys outside `known` (and "comment"), so that a misspelt field
  // is not ignored.
  void AllowOnly(std::initializer_list<const char*> known) const;
  // The same, recording each unknown field (or that the value is no object)
  // in `faults`; whether the value is an object.
  bool AllowOnly(std::initializer_list<const char*> known, FaultLog& faults) const;

  JsonField Required(const char* key) const;
  std::optional<JsonField> Optional(const char* key) const;
  // The elements of an array (an absent optional array gives none).
  std::vector<JsonField> Elements() const;

  std::string String() const;
  bool Boolean() const;
  int32_t Int32() const;
  float Float() const;     // any finite number that fits a float
  Vector3 Vector() const;  // [x, y, z]
  // A name of 1 to 32 characters, as the scene file's 32-byte fields hold.
  std::string Name() const;

 private:
  const nlohmann::json* value_;
  std::string path_;
};

// A float as the shortest decimal that reads back as the same float, so
// that 0.35f shows as 0.35 and not as 0.3499999940395355.
nlohmann::json FloatToJson(float value);

}  // namespace tivel::tool
