// Python arguments as the interface's types: positions checked to be three
// finite float32 coordinates, position arrays as N x 3 float32, scene sources
// as a path or a byte image. Every refusal is a Python exception that names
// the argument and the cause.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <tivelman/tivelman.h>

#include <string>

namespace tivel::python {

// A sequence of three real numbers, each finite as a float32. TypeError for
// anything else than numbers, ValueError for another length or a value that
// is not finite.
Vector3 PositionArgument(pybind11::handle value, const char* argument);

// An array-like of real numbers of shape (N, 3), as a C-ordered float32 array
// (the caller's array itself when it is one already). TypeError for other
// element types, ValueError for another shape or a coordinate that is not
// finite as a float32.
pybind11::array_t<float> PositionArray(pybind11::handle value, const char* argument);

// A path for LoadFile: str or os.PathLike. Returns false for other types.
// ValueError for a path holding a NUL character, which a C string would cut.
bool PathArgument(pybind11::handle value, std::string& path);

}  // namespace tivel::python
