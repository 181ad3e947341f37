// The interface's records as the Python dataclasses of tivelman._records.
#pragma once

#include <pybind11/pybind11.h>
#include <tivelman/tivelman.h>
#include <tivelman/tivelman.hpp>

#include <cstdint>

namespace tivel::python {

// Looks the record classes up once, when the module is imported, and
// exports them from the module.
void BindRecordClasses(pybind11::module_& module);

pybind11::tuple PositionTuple(const Vector3& position);
pybind11::object ListenerFactorsRecord(const ListenerFactors& factors);
pybind11::object EnvironmentRecord(int32_t index, const EnvironmentPreset& preset);
pybind11::object SourceRecord(int32_t index, const SourcePreset& preset);
pybind11::object MaterialRecord(int32_t index, const MaterialPreset& preset);
pybind11::object PlacementRecord(int32_t source, int32_t ordinal, const Vector3& position);
pybind11::object AcousticsRecord(const SourceAcoustics& heard);

}  // namespace tivel::python
