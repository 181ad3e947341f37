// A COM client of TivelMan.dll that knows only the binary interface and the
// class identifier: it links neither the DLL's import library nor the
// identifiers the DLL exports, so the DLL is loaded by COM alone, after
// regsvr32 registered it. It drives managers through the golden query
// script on scenes read from a file and from memory, and checks when COM
// may unload the DLL.
//
//   com_client DATA_DIRECTORY
#include <tivelman/tivelman.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/golden_queries.h"

namespace {

const CLSID kClass = TIVEL_CLSID_TIVELMANAGER_INIT;
const IID kManager = TIVEL_IID_ITIVELMANAGER_INIT;
const IID kManager2 = TIVEL_IID_ITIVELMANAGER2_INIT;

int failures = 0;

void Check(bool condition, const char* what) {
  std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
  if (!condition) ++failures;
}

bool DllLoaded() { return GetModuleHandleA("TivelMan.dll") != nullptr; }

ITivelManager* CreateManager(const IID& iid) {
  void* out = nullptr;
  if (CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, iid, &out) != S_OK) return nullptr;
  return static_cast<ITivelManager*>(out);
}

// Every golden scene, from its file and from its image, answers as the
// Linux build recorded.
void CheckGoldenScenes(ITivelManager& manager, const std::string& directory) {
  for (const char* name : tivel::golden::kSceneNames) {
    const std::string base = directory + "/" + name;
    tivel::golden::Vectors vectors;
    if (!tivel::golden::Read(base + ".vectors", &vectors)) {
      Check(false, ("read " + base + ".vectors").c_str());
      continue;
    }
    Check(manager.LoadScene((base + ".tvl").c_str(), SCENE_SOURCE_FILE) == S_OK &&
              tivel::golden::Run(manager, vectors.script) == vectors.answers,
          (std::string(name) + " from its file answers as recorded").c_str());
    const std::vector<uint8_t> image = tivel::golden::ReadSceneBytes(base + ".tvl");
    int32_t size = 0;
    Check(manager.LoadScene(image.data(), SCENE_SOURCE_MEMORY) == S_OK &&
              manager.GetSceneSize(&size, 0) == S_OK && size > 0 &&
              tivel::golden::Run(manager, vectors.script) == vectors.answers,
          (std::string(name) + " from memory answers as recorded").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_DIRECTORY\n", argv[0]);
    return 2;
  }
  // The registration names no threading model: COM creates the class in
  // the main single-threaded apartment, so this thread must be one.
  Check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK, "single-threaded apartment");

  for (const wchar_t* progId :
       {L"TivelManagerComponent.Module", L"TivelManagerComponent.Module.1"}) {
    CLSID found{};
    Check(CLSIDFromProgID(progId, &found) == S_OK && IsEqualCLSID(found, kClass),
          "program identifier names the class");
  }
  Check(!DllLoaded(), "the DLL is not loaded before CoCreateInstance");

  ITivelManager* manager = CreateManager(kManager);
  Check(manager != nullptr && DllLoaded(), "CoCreateInstance loads the DLL and creates a manager");
  if (manager == nullptr) return 1;
  ITivelManager* second = CreateManager(kManager2);
  void* unknown = nullptr;
  Check(second != nullptr && second != manager &&
            second->QueryInterface(IID_IUnknown, &unknown) == S_OK && unknown == second,
        "a second manager, answered for ITivelManager2 and IUnknown");
  if (unknown != nullptr) second->Release();
  if (second != nullptr) second->Release();

  CheckGoldenScenes(*manager, argv[1]);

  // With no threading model registered the class lives in this apartment,
  // and COM unloads its DLL here as soon as DllCanUnloadNow allows.
  CoFreeUnusedLibraries();
  Check(DllLoaded(), "a live manager keeps the DLL loaded");
  Check(manager->Release() == 0, "the last Release destroys the manager");

  IClassFactory* factory = nullptr;
  Check(CoGetClassObject(kClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&factory)) == S_OK &&
            factory->LockServer(TRUE) == S_OK,
        "a server lock through the class factory");
  if (factory != nullptr) factory->Release();
  CoFreeUnusedLibraries();
  Check(DllLoaded(), "a server lock keeps the DLL loaded");
  factory = nullptr;
  Check(CoGetClassObject(kClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&factory)) == S_OK &&
            factory->LockServer(FALSE) == S_OK,
        "the lock given back");
  if (factory != nullptr) factory->Release();

  CoFreeUnusedLibraries();
  Check(!DllLoaded(), "with no manager and no lock COM unloads the DLL");

  manager = CreateManager(kManager);
  Check(manager != nullptr && DllLoaded(), "the DLL loads again for the next manager");
  if (manager != nullptr) manager->Release();
  CoUninitialize();

  std::printf("%s\n", failures == 0 ? "com client ok" : "com client FAILED");
  return failures == 0 ? 0 : 1;
}
