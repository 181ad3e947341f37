/* A minimal client: creates a manager and prints its built-in defaults. */
#include <stdio.h>
#include <tivelman/tivelman.h>

/* Shows the C calling convention, in which each method is reached through lpVtbl and takes the
   manager as its first argument, by reading a few values from a manager without a scene and
   releasing it. */
int main(void) {
  void* out = NULL;
  ITivelManager* manager;
  ListenerFactors factors;
  MaterialPreset material;
  int32_t size = 0;

  if (TivelManagerCreate(&out) != S_OK) {
    fprintf(stderr, "cannot create a manager\n");
    return 1;
  }
  manager = (ITivelManager*)out;
  manager->lpVtbl->GetListenerFactors(manager, &factors);
  /* Index -1 asks for the default material, not a preset from a scene. */
  manager->lpVtbl->GetMaterialPreset(manager, -1, &material);
  manager->lpVtbl->GetSceneSize(manager, &size, 0);
  printf("listener factors: %g %g %g\n", factors.factor1, factors.factor2, factors.factor3);
  printf("default material: level %d, ratio %g, second ratio %g, kind %d\n", (int)material.level,
         material.ratio, material.secondRatio, (int)material.kind);
  printf("scene size without a scene: %d bytes\n", (int)size);
  manager->lpVtbl->Release(manager);
  return 0;
}
