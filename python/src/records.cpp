// Records built by calling their dataclasses with keyword arguments, so that
// a field added to a record in Python needs only its line here; the presets
// decode their own words.
#include "records.h"

#include <cstddef>

namespace py = pybind11;
using namespace pybind11::literals;

namespace tivel::python {

namespace {

// The classes, kept alive by the module that exports them.
struct RecordClasses {
  PyObject* listenerFactors = nullptr;
  PyObject* environment = nullptr;
  PyObject* source = nullptr;
  PyObject* material = nullptr;
  PyObject* placement = nullptr;
  PyObject* acoustics = nullptr;
};
// The slots are null until BindRecordClasses has run, so the record functions below work only
// after that. They call into Python and need the GIL.
RecordClasses classes;

// N is deduced from the preset's array, so the tuple has as many items as the preset has words.
template <std::size_t N>
py::tuple WordTuple(const uint32_t (&words)[N]) {
  py::tuple tuple(N);
  for (std::size_t i = 0; i < N; ++i) tuple[i] = py::int_(words[i]);
  return tuple;
}

}  // namespace

void BindRecordClasses(py::module_& module) {
  const py::module_ records = py::module_::import("tivelman._records");
  auto bind = [&](const char* name, PyObject*& slot) {
    py::object type = records.attr(name);
    module.attr(name) = type;
    // release hands this reference to the slot without dropping it, so the class stays valid even
    // if the module attribute is deleted. It comes last because it leaves type empty.
    slot = type.release().ptr();
  };
  bind("ListenerFactors", classes.listenerFactors);
  bind("EnvironmentPreset", classes.environment);
  bind("SourcePreset", classes.source);
  bind("MaterialPreset", classes.material);
  bind("SourcePlacement", classes.placement);
  bind("SourceAcoustics", classes.acoustics);
}

py::tuple PositionTuple(const Vector3& position) {
  return py::make_tuple(position.x, position.y, position.z);
}

py::object ListenerFactorsRecord(const ListenerFactors& factors) {
  // The keywords must match the dataclass's parameter names; a mismatch shows only at run time, as
  // a TypeError from this call.
  return py::handle(classes.listenerFactors)(
      "factor1"_a = factors.factor1, "factor2"_a = factors.factor2, "factor3"_a = factors.factor3);
}

py::object EnvironmentRecord(int32_t index, const EnvironmentPreset& preset) {
  // The words go over undecoded, together with the index that the preset was asked by; from_words
  // makes the record from them.
  return py::handle(classes.environment).attr("from_words")(index, WordTuple(preset.words));
}

py::object SourceRecord(int32_t index, const SourcePreset& preset) {
  return py::handle(classes.source).attr("from_words")(index, WordTuple(preset.words));
}

py::object MaterialRecord(int32_t index, const MaterialPreset& preset) {
  return py::handle(classes.material)(
      "index"_a = index, "level"_a = preset.level, "ratio"_a = preset.ratio,
      "second_ratio"_a = preset.secondRatio, "kind"_a = preset.kind);
}

py::object PlacementRecord(int32_t source, int32_t ordinal, const Vector3& position) {
  // The position is passed as a tuple of three floats, the same form in which Obstacle returns its
  // corners.
  return py::handle(classes.placement)("source"_a = source, "ordinal"_a = ordinal,
                                       "position"_a = PositionTuple(position));
}

py::object AcousticsRecord(const SourceAcoustics& heard) {
  // These keywords repeat the dtype's field names in module.cpp; a renamed field has to change in
  // both places and in the dataclass.
  return py::handle(classes.acoustics)("obstruction_level"_a = heard.obstructionLevel,
                                       "obstruction_ratio"_a = heard.obstructionRatio,
                                       "occlusion_level"_a = heard.occlusionLevel,
                                       "occlusion_ratio"_a = heard.occlusionRatio,
                                       "occlusion_second_ratio"_a = heard.occlusionSecondRatio);
}

}  // namespace tivel::python
