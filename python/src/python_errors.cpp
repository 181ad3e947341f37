// tivelman.Error raised from C++ with its code, name and message.
#include "python_errors.h"

#include <tivelman/tivelman.hpp>

#include <array>
#include <cstdio>

namespace py = pybind11;

namespace tivel::python {

namespace {

// Turns a failing HRESULT into a Python exception. Check in the header passes a negative code to
// FailureMessage for the text and then to Raise, which calls the class that BindErrorClass stored;
// until that has run the pointer is null. The table serves both CodeName and the module's
// constants, and its declared size must grow with it, or a new entry does not compile.
constexpr std::array<NamedCode, 13> kResultCodes = {{
    {"MGR_E_INDEX", MGR_E_INDEX},
    {"MGR_E_NAME", MGR_E_NAME},
    {"MGR_E_OPEN", MGR_E_OPEN},
    {"MGR_E_FORMAT", MGR_E_FORMAT},
    {"MGR_E_VERSION", MGR_E_VERSION},
    {"MGR_E_PLACEMENT", MGR_E_PLACEMENT},
    {"MGR_E_OBSTACLE", MGR_E_OBSTACLE},
    {"E_OUTOFMEMORY", E_OUTOFMEMORY},
    {"E_NOINTERFACE", E_NOINTERFACE},
    {"E_NOTIMPL", E_NOTIMPL},
    {"E_POINTER", E_POINTER},
    {"CLASS_E_NOAGGREGATION", CLASS_E_NOAGGREGATION},
    {"CLASS_E_CLASSNOTAVAILABLE", CLASS_E_CLASSNOTAVAILABLE},
}};

std::string Hex(HRESULT code) {
  // Room for "0x", eight digits and the terminating zero.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(code)));
  return text;
}

// Lives as long as the module: the interpreter keeps the class alive.
PyObject* errorClass = nullptr;

}  // namespace

std::span<const NamedCode> ResultCodes() { return kResultCodes; }

std::string CodeName(HRESULT code) {
  for (const NamedCode& named : kResultCodes) {
    if (named.code == code) return named.name;
  }
  return Hex(code);
}

void BindErrorClass(py::module_& module) {
  py::object error = py::module_::import("tivelman._errors").attr("Error");
  module.attr("Error") = error;
  errorClass = error.release().ptr();
}

std::string FailureMessage(HRESULT code, const std::string& operation) {
  const std::string name = CodeName(code);
  const std::string hex = Hex(code);
  // CodeName falls back to the hex text for a code not in the table; the comparison keeps that
  // text from appearing twice.
  return operation + ": " + ResultText(code) + " (" + (name == hex ? hex : name + ", " + hex) + ")";
}

void Raise(HRESULT code, const std::string& message) {
  py::object error = py::reinterpret_borrow<py::object>(errorClass)(
      message, static_cast<uint32_t>(code), CodeName(code));
  // error_already_set takes over the pending Python error, so the error must be set before the
  // throw. The calling thread must hold the GIL here.
  PyErr_SetObject(errorClass, error.ptr());
  throw py::error_already_set();
}

}  // namespace tivel::python
