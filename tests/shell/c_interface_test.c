/* Drives a manager from C through the table exactly as the binary
   interface lays it out: the C view of the header and the table order. */
#include <stdio.h>
#include <string.h>
#include <tivelman/tivelman.h>

/* Creates one manager, compares named members of its function table with raw slots, then calls it
   through lpVtbl with the object passed by hand and follows its reference count down to zero. A
   failed check is printed and counted but does not stop the run, and the count decides the exit
   status. */
static int failures = 0;
/* The condition is evaluated once, so calls that change state, such as Release, may stand inside
   it. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* The table seen as raw slots, to prove the named members sit at the right
   index. */
typedef void (*AnySlot)(void);

int main(void) {
  void* out = NULL;
  ITivelManager* manager;
  const AnySlot* slots;
  ListenerFactors factors;
  SourcePreset source;
  int32_t index = 0;
  int32_t size = -1;
  void* same = NULL;

  CHECK(TivelManagerCreate(&out) == S_OK);
  manager = (ITivelManager*)out;
  slots = (const AnySlot*)(const void*)manager->lpVtbl;
  CHECK((AnySlot)manager->lpVtbl->QueryInterface == slots[0]);
  CHECK((AnySlot)manager->lpVtbl->GetSceneSize == slots[3]);
  CHECK((AnySlot)manager->lpVtbl->FindSource == slots[7]);
  CHECK((AnySlot)manager->lpVtbl->LocateListener == slots[16]);
  CHECK((AnySlot)manager->lpVtbl->RemoveObstacle == slots[21]);
  /* Slots 0 to 21 make 22 pointers, so nothing follows RemoveObstacle. */
  CHECK(sizeof(ITivelManagerVtbl) == 22 * sizeof(void*));

  CHECK(manager->lpVtbl->AddRef(manager) == 2);
  CHECK(manager->lpVtbl->QueryInterface(manager, &IID_ITivelManager2, &same) == S_OK);
  CHECK(same == manager);
  /* Creation, AddRef and QueryInterface each gave a reference, three in all, so this release
     leaves 2. */
  CHECK(manager->lpVtbl->Release(manager) == 2);
  CHECK(manager->lpVtbl->Release(manager) == 1);

  CHECK(manager->lpVtbl->GetSceneSize(manager, &size, 0) == S_OK);
  CHECK(size == 0);
  CHECK(manager->lpVtbl->GetListenerFactors(manager, &factors) == S_OK);
  CHECK(factors.factor1 == 1.0f && factors.factor2 == 1.0f && factors.factor3 == 1.0f);
  /* Index -1 asks for the built-in record, which is there without any presets loaded. */
  CHECK(manager->lpVtbl->GetSourcePreset(manager, -1, &source) == S_OK);
  CHECK(source.words[12] == 7 && source.words[20] == 0x4E6E6B28u);
  CHECK(manager->lpVtbl->FindEnvironment(manager, "hall", &index) == MGR_E_NAME);
  CHECK(index == -1);
  CHECK(manager->lpVtbl->Release(manager) == 0);

  if (failures == 0) printf("c interface ok\n");
  return failures == 0 ? 0 : 1;
}
