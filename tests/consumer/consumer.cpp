// A C++ client of the installed wrapper: every method is called once, so
// that each template is instantiated under the consumer's flags, against a
// manager without a scene. Exits 0 when every answer is the expected one.
#include <tivelman/tivelman.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Gives 1 for a failed expectation and 0 otherwise, so one failure is reported and counted without
// stopping the later checks.
int Expect(bool holds, const char* what) {
  if (!holds) std::fprintf(stderr, "consumer.cpp: %s\n", what);
  return holds ? 0 : 1;
}

// Expects a manager without a scene and leaves it unloaded, so the caller must not go on using it.
// Returns the number of failed expectations.
int CallEveryMethod(tivel::Manager& manager) {
  int failures = 0;
  const std::string missing = "/nonexistent/scene.tvl";
  const tivel::LoadStatus loaded = manager.LoadFile(missing);
  failures += Expect(loaded.code == MGR_E_OPEN && loaded.message.find(missing) != std::string::npos,
                     "LoadFile names the missing path");
  // Kept to compare the interface pointer after the reload: a failed reload must leave the same
  // object in place, not a new empty one.
  ITivelManager* const before = manager.get();
  failures += Expect(!manager.ReloadFile(missing) && manager.get() == before,
                     "a failed ReloadFile keeps the manager");
  // The size field claims 64 bytes after the 8-byte header, 72 in all, while the vector holds 8.
  // The length passed along with the pointer is what lets the load notice.
  const std::vector<unsigned char> cut = {'R', 'I', 'F', 'F', 64, 0, 0, 0};
  failures += Expect(manager.LoadMemory(cut.data(), cut.size()).code == MGR_E_OPEN,
                     "LoadMemory refuses an image shorter than its header claims");
  failures += Expect(manager.ReloadMemory(cut.data(), cut.size()).code == MGR_E_OPEN,
                     "ReloadMemory refuses an image shorter than its header claims");
#if defined(__cpp_lib_span)
  // Compiled only where the library has std::span. One call passes uint8_t elements and the other
  // std::byte, so both element types are instantiated.
  failures += Expect(manager.LoadMemory(std::span<const uint8_t>(cut)).code == MGR_E_OPEN &&
                         manager.ReloadMemory(std::as_bytes(std::span(cut))).code == MGR_E_OPEN,
                     "the span loads refuse the same image");
#endif
  failures += Expect(manager.SceneSize().value == 0, "no scene is loaded");
  failures += Expect(manager.GetListenerFactors().ok(), "the listener factors are answered");
  // An unknown name leaves -1 in value, which cannot be mistaken for index 0.
  failures +=
      Expect(manager.FindSource("a").value == -1 && manager.FindEnvironment("a").value == -1 &&
                 manager.FindMaterial("a").value == -1 && manager.FindGeometrySet("a").value == -1,
             "no name is in the indexes");
  // Index -1 asks for the default preset, which needs no scene, so these calls succeed where index
  // 0 below is refused.
  failures += Expect(manager.GetSourcePreset(-1).ok() && manager.GetEnvironmentPreset(-1).ok() &&
                         manager.GetMaterialPreset(-1).ok(),
                     "the default presets are answered");
  failures += Expect(manager.CountSourcePlacements(-1).ok() &&
                         manager.GetSourcePlacement(0, 0).code == MGR_E_INDEX,
                     "placements are counted and checked");
  failures += Expect(manager.LocateListener(0, {0, 0, 0}).code == MGR_E_INDEX &&
                         manager.EvaluateSource(0, {1, 0, 0}).code == MGR_E_INDEX,
                     "there is no geometry set 0");
  failures += Expect(manager.SetObstructionModel({-6000, 0.25f, 90}) == S_OK, "the model is set");
  const tivel::Result<ObstacleHandle> added =
      manager.AddObstacle(-1, tivel::MakeObstacle({0, 0, 0}, {1, 1, 1}));
  // The handle in added.value is used only after a successful add. The && keeps the order: the
  // update runs while the obstacle still exists, and the removal comes last.
  if (added) {
    failures += Expect(
        manager.UpdateObstacle(added.value, tivel::MakeObstacle({0, 0, 0}, {2, 2, 2})) == S_OK &&
            manager.RemoveObstacle(added.value) == S_OK,
        "an obstacle is updated and removed");
  }
  // Comes after every other call on the manager, since those need it loaded.
  failures += Expect(manager.Unload() == S_OK, "the manager unloads");
  failures += Expect(std::string(tivel::ResultText(MGR_E_FORMAT)).size() > 0, "codes have texts");
  return failures;
}

}  // namespace

int main() {
  int failures = 0;
  {
    // The inner block ends the lifetime of `created` before DllCanUnloadNow is called; declared
    // outside it, the wrapper would still exist when the module is asked whether a manager is
    // alive.
    tivel::Result<tivel::Manager> created = tivel::Manager::Create();
    if (!created) return Expect(false, "Manager::Create failed");
    failures += CallEveryMethod(created.value);
  }
  failures += Expect(DllCanUnloadNow() == S_OK, "no manager is left alive");
  return failures == 0 ? 0 : 1;
}
