/* A C client of the installed header: creates a manager, asks it what a
   manager without a scene answers, and releases it. Exits 0 when every
   answer is the expected one. */
#include <stdio.h>
#include <tivelman/tivelman.h>

/* Gives 1 for a failed expectation and 0 otherwise, so that callers can add up the results and
   carry on after a failure. */
static int Expect(int holds, const char* what) {
  if (!holds) fprintf(stderr, "consumer.c: %s\n", what);
  return holds ? 0 : 1;
}

int main(void) {
  /* A static array in C takes only constant initializers, so this also makes the compiler check
     that each code is a constant expression. */
  static const HRESULT kFailures[] = {
      E_NOTIMPL,       E_NOINTERFACE,         E_POINTER,
      E_OUTOFMEMORY,   CLASS_E_NOAGGREGATION, CLASS_E_CLASSNOTAVAILABLE,
      SELFREG_E_CLASS, MGR_E_INDEX,           MGR_E_NAME,
      MGR_E_OPEN,      MGR_E_FORMAT,          MGR_E_VERSION,
      MGR_E_PLACEMENT, MGR_E_OBSTACLE};
  void* out = NULL;
  ITivelManager* manager;
  /* Both start at values the calls must replace: size goes from -1 to 0, and index from 0 to -1
     even though FindGeometrySet fails. */
  int32_t size = -1, index = 0;
  Vector3 position = {0.0f, 0.0f, 0.0f};
  int failures = 0;
  size_t i;

  for (i = 0; i < sizeof kFailures / sizeof kFailures[0]; ++i) {
    failures += Expect(kFailures[i] < 0, "a failure code is negative");
  }
  /* Without a manager there is nothing to call, so the program ends here with exit code 1. */
  if (TivelManagerCreate(&out) != S_OK) return Expect(0, "TivelManagerCreate failed");
  manager = (ITivelManager*)out;
  /* The && makes the call finish before size is read. */
  failures += Expect(manager->lpVtbl->GetSceneSize(manager, &size, 0) == S_OK && size == 0,
                     "a new manager has a scene of size 0");
  failures +=
      Expect(manager->lpVtbl->FindGeometrySet(manager, "main", &index) == MGR_E_NAME && index == -1,
             "a new manager has no geometry set");
  failures += Expect(manager->lpVtbl->LocateListener(manager, 0, &position, &index,
                                                     TIVEL_LOCATE_COMMIT) == MGR_E_INDEX,
                     "a new manager has no set 0 to locate the listener in");
  failures += Expect(manager->lpVtbl->LoadScene(manager, "/nonexistent/scene.tvl",
                                                SCENE_SOURCE_FILE) == MGR_E_OPEN,
                     "a missing scene file cannot be opened");
  /* Release returns the count of references left; at 0 the manager is gone and the pointer must
     not be used again. */
  failures += Expect(manager->lpVtbl->Release(manager) == 0, "the last reference is released");
  /* Has to follow Release, because a live manager would keep the module loaded. */
  failures += Expect(DllCanUnloadNow() == S_OK, "no manager is left alive");
  return failures == 0 ? 0 : 1;
}
