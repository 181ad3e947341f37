// Result codes as Python exceptions: every failure code of the manager
// raises tivelman.Error, which carries the code, its name and a message
// that says what was asked.
#pragma once

#include <pybind11/pybind11.h>
#include <tivelman/tivelman.h>

#include <span>
#include <string>

namespace tivel::python {

struct NamedCode {
  const char* name;
  HRESULT code;
};

// Every code that the manager's operations answer, for the module's constants.
std::span<const NamedCode> ResultCodes();

// "MGR_E_INDEX" for MGR_E_INDEX; "0x........" for a code without a name.
std::string CodeName(HRESULT code);

// Keeps tivelman.Error (from tivelman._errors) for Raise; called once when
// the module is imported.
void BindErrorClass(pybind11::module_& module);

// Throws tivelman.Error for a failure code with `message` as it stands.
[[noreturn]] void Raise(HRESULT code, const std::string& message);

// "operation: text (NAME, 0x...)".
std::string FailureMessage(HRESULT code, const std::string& operation);

// Raises for a failure of `operation` (a success passes).
inline void Check(HRESULT code, const std::string& operation) {
  if (code < 0) Raise(code, FailureMessage(code, operation));
}

}  // namespace tivel::python
