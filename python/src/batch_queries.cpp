// The batch forms of tivelman.Manager: N x 3 positions in, one array out,
// the loop in C++ without the GIL.
#include <pybind11/numpy.h>

#include <string>

#include "arguments.h"
#include "manager_binding.h"
#include "python_errors.h"

namespace py = pybind11;

namespace tivel::python {

// Runs one native query per row of a position array and collects the answers in an array of the
// same length. Python work, the conversion and the allocation, comes first; then the manager is
// locked once for the whole loop and the GIL dropped, so the loop may touch only raw memory. The
// first failing row ends the loop, and its code is raised once the GIL is back, discarding the
// answers so far.
template <class Out, class Query>
py::array_t<Out> ManagerBinding::ForEachRow(const char* operation, int32_t set,
                                            py::handle positions, Query query) {
  const py::array_t<float> rows = PositionArray(positions, "positions");
  const py::ssize_t count = rows.shape(0);
  py::array_t<Out> answers(count);
  const float* coordinates = rows.data();
  Out* out = answers.mutable_data();
  HRESULT failure = S_OK;
  py::ssize_t failedRow = 0;
  {
    Access access = Open();
    // Declared after the lock, so the GIL is retaken before the lock is released.
    py::gil_scoped_release looping;
    for (py::ssize_t row = 0; row < count; ++row) {
      // Row 2 starts at float 6.
      const float* at = coordinates + 3 * row;
      const Result<Out> answer = query(access.manager, set, Vector3{at[0], at[1], at[2]});
      if (!answer) {
        failure = answer.code;
        failedRow = row;
        break;
      }
      out[row] = answer.value;
    }
  }
  // With no rows the code is still S_OK and an empty array is returned.
  Check(failure, std::string(operation) + "(" + std::to_string(set) + ") at row " +
                     std::to_string(failedRow));
  return answers;
}

py::array_t<int32_t> ManagerBinding::LocateEnvironments(int32_t set, py::handle positions) {
  return ForEachRow<int32_t>("locate_environments", set, positions,
                             [](Manager& manager, int32_t geometrySet, const Vector3& position) {
                               // The batch form probes each row and offers no commit.
                               return manager.LocateListener(geometrySet, position, Locate::kProbe);
                             });
}

py::array_t<SourceAcoustics> ManagerBinding::EvaluateSources(int32_t set, py::handle positions,
                                                             bool obstacles) {
  const Obstacles test = obstacles ? Obstacles::kTest : Obstacles::kSkip;
  return ForEachRow<SourceAcoustics>(
      "evaluate_sources", set, positions,
      [test](Manager& manager, int32_t geometrySet, const Vector3& position) {
        return manager.EvaluateSource(geometrySet, position, test);
      });
}

}  // namespace tivel::python
