// Conversion and checks of positions and paths.
#include "arguments.h"

#include <cmath>
#include <string>

namespace py = pybind11;

namespace tivel::python {

namespace {

// Turns Python values into positions, float32 position arrays and path bytes, and refuses what
// does not fit. A wrong kind of value raises a type error, and a right kind with unusable content
// a value error; PathArgument alone answers false for a foreign type, so that its caller can try
// another reading. Finiteness is tested after narrowing to float32, because that is the value
// passed on. All of it works on Python objects and needs the GIL.
constexpr const char* kAxes[3] = {"x", "y", "z"};

std::string TypeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

std::string Repr(float value) { return py::repr(py::float_(value)).cast<std::string>(); }

}  // namespace

Vector3 PositionArgument(py::handle value, const char* argument) {
  const std::string name(argument);
  // Strings and bytes are sequences too, so they are refused first; otherwise b"abc" would pass as
  // the coordinates 97, 98, 99.
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
      !PySequence_Check(value.ptr())) {
    throw py::type_error(name + " must be a sequence of 3 numbers (x, y, z), not " +
                         TypeName(value));
  }
  // Borrows without converting, which relies on the sequence check above.
  const py::sequence coordinates = py::reinterpret_borrow<py::sequence>(value);
  if (coordinates.size() != 3) {
    throw py::value_error(name + " must have 3 coordinates (x, y, z), not " +
                          std::to_string(coordinates.size()));
  }
  float parts[3];
  for (int axis = 0; axis < 3; ++axis) {
    const py::object coordinate = coordinates[axis];
    if (py::isinstance<py::str>(coordinate) || !PyNumber_Check(coordinate.ptr())) {
      throw py::type_error(name + "." + kAxes[axis] + " must be a real number, not " +
                           TypeName(coordinate));
    }
    const double number = PyFloat_AsDouble(coordinate.ptr());
    // -1.0 is both a valid coordinate and the error result, so the error indicator decides. It is
    // cleared because the exception thrown next replaces it.
    if (number == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      throw py::type_error(name + "." + kAxes[axis] + " must be a real number, not " +
                           TypeName(coordinate));
    }
    parts[axis] = static_cast<float>(number);
    // A double such as 1e39 is finite but becomes infinite as a float32.
    if (!std::isfinite(parts[axis])) {
      throw py::value_error(name + "." + kAxes[axis] + " is " + Repr(parts[axis]) +
                            " as a float32; every coordinate must be finite");
    }
  }
  return Vector3{parts[0], parts[1], parts[2]};
}

py::array_t<float> PositionArray(py::handle value, const char* argument) {
  const std::string name(argument);
  const py::array given = py::module_::import("numpy").attr("asarray")(value);
  const char kind = given.dtype().kind();
  // Booleans, complex numbers and objects are stopped here, since the forced cast below would
  // otherwise try to convert them.
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::type_error(name + " must hold real numbers, not elements of dtype " +
                         py::str(given.dtype()).cast<std::string>());
  }
  if (given.ndim() != 2 || given.shape(1) != 3) {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < given.ndim(); ++d) {
      shape += (d ? ", " : "") + std::to_string(given.shape(d));
    }
    // Follows Python's tuple spelling: one dimension of 3 prints as (3,) and none as ().
    shape += given.ndim() == 1 ? ",)" : ")";
    throw py::value_error(name + " must have shape (N, 3), not " + shape);
  }
  // The C order makes each row three adjacent floats, on which ForEachRow's pointer arithmetic
  // depends.
  auto positions = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(given);
  if (!positions) throw py::error_already_set();
  const auto coordinates = positions.unchecked<2>();
  for (py::ssize_t row = 0; row < coordinates.shape(0); ++row) {
    for (py::ssize_t axis = 0; axis < 3; ++axis) {
      if (!std::isfinite(coordinates(row, axis))) {
        throw py::value_error(name + "[" + std::to_string(row) + ", " + std::to_string(axis) +
                              "] is " + Repr(coordinates(row, axis)) +
                              " as a float32; every coordinate must be finite");
      }
    }
  }
  return positions;
}

bool PathArgument(py::handle value, std::string& path) {
  if (!py::isinstance<py::str>(value) && !PyObject_HasAttrString(value.ptr(), "__fspath__")) {
    return false;
  }
  // The file system's own bytes, so that any name the system can spell opens.
  path = py::module_::import("os").attr("fsencode")(value).cast<std::string>();
  // Checked on the encoded bytes, the form that is handed on.
  if (path.find('\0') != std::string::npos) {
    throw py::value_error("the scene path holds a NUL character: " +
                          py::repr(value).cast<std::string>());
  }
  return true;
}

}  // namespace tivel::python
