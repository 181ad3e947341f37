// The compiled module tivelman._tivelman: the classes, the result codes as
// constants, and the structured dtype of the batch evaluation.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>

#include "manager_binding.h"
#include "python_errors.h"
#include "records.h"

namespace py = pybind11;
using namespace pybind11::literals;
using tivel::python::ManagerBinding;
using tivel::python::ObstacleBinding;

// Builds the extension module at import: the error class and the record classes come in first,
// then the result codes, the batch dtype and the two bound classes. A Python call goes from a
// method name here to a ManagerBinding or ObstacleBinding member, whose failures leave as
// ValueError or tivelman.Error. BindErrorClass and BindRecordClasses fill file-scope pointers that
// raising and record building read later, so both have to run before a method can be called. They
// import tivelman._errors and tivelman._records while this module is still half initialised, so
// those two must not need its names at import.
PYBIND11_MODULE(_tivelman, module) {
  module.doc() = "The TivelMan acoustic scene manager (compiled part of the tivelman package).";
  tivel::python::BindErrorClass(module);
  tivel::python::BindRecordClasses(module);
  for (const tivel::python::NamedCode& named : tivel::python::ResultCodes()) {
    // HRESULT is signed and failure codes are negative, so the cast gives Python the usual
    // unsigned value: E_POINTER becomes 2147500035 (0x80004003), not -2147467261. Raise casts the
    // same way, so the code it passes to Error equals the constant.
    module.attr(named.name) = static_cast<uint32_t>(named.code);
  }

  // Has to run before dtype::of below and before an array_t of SourceAcoustics is made, since
  // pybind11 throws for a struct with no registered dtype. The Python names match the keywords in
  // AcousticsRecord, so single and batch results share field names.
  PYBIND11_NUMPY_DTYPE_EX(tivel::SourceAcoustics, obstructionLevel, "obstruction_level",
                          obstructionRatio, "obstruction_ratio", occlusionLevel, "occlusion_level",
                          occlusionRatio, "occlusion_ratio", occlusionSecondRatio,
                          "occlusion_second_ratio");
  module.attr("SOURCE_ACOUSTICS_DTYPE") = py::dtype::of<tivel::SourceAcoustics>();

  // Registered before Manager so that the signature pybind11 generates for add_obstacle shows the
  // Python class and not the C++ type. The shared_ptr holder matches what AddObstacle returns.
  py::class_<ObstacleBinding, std::shared_ptr<ObstacleBinding>>(
      module, "Obstacle",
      "A client obstacle box registered with a manager (made by Manager.add_obstacle).")
      .def("update", &ObstacleBinding::Update, "min_corner"_a, "max_corner"_a,
           "Moves the obstacle to a new box.")
      .def("remove", &ObstacleBinding::Remove, "Removes the obstacle from its manager.")
      .def_property_readonly("live", &ObstacleBinding::live,
                             "False once removed, once its scene is unloaded (every load "
                             "unloads) and once its manager is closed.")
      .def_property_readonly("set", &ObstacleBinding::set,
                             "The geometry set it obstructs in, -1 for every set.")
      .def_property_readonly("min_corner",
                             [](const ObstacleBinding& self) {
                               // No Python class is registered for Vector3, so a corner leaves as
                               // a plain tuple built anew for each read.
                               return tivel::python::PositionTuple(self.minCorner());
                             })
      .def_property_readonly("max_corner",
                             [](const ObstacleBinding& self) {
                               return tivel::python::PositionTuple(self.maxCorner());
                             })
      .def("__repr__", &ObstacleBinding::Repr);

  // The holder must be a shared_ptr because ManagerBinding derives from enable_shared_from_this.
  // An obstacle holds its owner too, so dropping the last Python reference to a manager does not
  // destroy it while an obstacle object remains; close does not wait for that.
  py::class_<ManagerBinding, std::shared_ptr<ManagerBinding>>(
      module, "Manager", "One acoustic scene manager; use it as a context manager to close it.")
      .def(py::init<>())
      .def("close", &ManagerBinding::Close, "Releases the manager; later calls raise ValueError.")
      .def_property_readonly("closed", &ManagerBinding::closed)
      .def("__enter__",
           [](std::shared_ptr<ManagerBinding> self) {
             // Fails at the with statement itself and not at the first call inside the block.
             // Returning the shared_ptr hands back the same Python object, not a copy.
             if (self->closed()) throw py::value_error("the manager is closed");
             return self;
           })
      .def("__exit__",
           [](ManagerBinding& self, py::handle, py::handle, py::handle) {
             self.Close();
             // False lets an exception raised inside the block go on to the caller after the
             // close.
             return false;
           })
      .def("__repr__",
           [](const ManagerBinding& self) {
             // closed() does not raise, so a closed manager can still be printed.
             return self.closed() ? "<tivelman.Manager (closed)>" : "<tivelman.Manager>";
           })
      .def("load", &ManagerBinding::Load, "source"_a,
           "Unloads, then loads a scene from a path or from a complete scene image (bytes).")
      .def("unload", &ManagerBinding::Unload)
      .def("scene_size", &ManagerBinding::SceneSize)
      .def("listener_factors", &ManagerBinding::GetListenerFactors)
      .def("find_source", &ManagerBinding::FindSource, "name"_a)
      .def("find_environment", &ManagerBinding::FindEnvironment, "name"_a)
      .def("find_material", &ManagerBinding::FindMaterial, "name"_a)
      .def("find_geometry_set", &ManagerBinding::FindGeometrySet, "name"_a)
      .def("source_preset", &ManagerBinding::GetSourcePreset, "index"_a = -1)
      .def("environment_preset", &ManagerBinding::GetEnvironmentPreset, "index"_a = -1)
      .def("material_preset", &ManagerBinding::GetMaterialPreset, "index"_a = -1)
      .def("count_source_placements", &ManagerBinding::CountSourcePlacements, "source"_a)
      .def("source_placement", &ManagerBinding::GetSourcePlacement, "source"_a, "ordinal"_a)
      .def("source_placements", &ManagerBinding::GetSourcePlacements, "source"_a)
      .def("locate_listener", &ManagerBinding::LocateListener, "set"_a, "position"_a,
           "commit"_a = true,
           "The environment preset index at a position (-1 in no room); with commit the "
           "position and its room become the listener.")
      .def("evaluate_source", &ManagerBinding::EvaluateSource, "set"_a, "position"_a,
           "obstacles"_a = true, "How a source at a position reaches the committed listener.")
      .def("set_obstruction_model", &ManagerBinding::SetObstructionModel, "floor_level"_a,
           "ratio"_a, "angle"_a)
      .def("add_obstacle", &ManagerBinding::AddObstacle, "set"_a, "min_corner"_a, "max_corner"_a,
           "Registers a client obstacle box for one set, or for all with -1.")
      .def("locate_environments", &ManagerBinding::LocateEnvironments, "set"_a, "positions"_a,
           "locate_listener without commit for every row of an (N, 3) array: int32 array (N,).")
      .def("evaluate_sources", &ManagerBinding::EvaluateSources, "set"_a, "positions"_a,
           "obstacles"_a = true,
           "evaluate_source for every row of an (N, 3) array: a structured array (N,) of "
           "SOURCE_ACOUSTICS_DTYPE.");
}
