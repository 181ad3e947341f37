# Warning and floating-point flags shared by every target of the project.
add_library(tivel_flags INTERFACE)
target_compile_options(tivel_flags INTERFACE
  -Wall -Wextra -Wpedantic
  # Results must not depend on the compiler fusing multiplies and adds.
  -ffp-contract=off
  $<$<BOOL:${TIVELMAN_WERROR}>:-Werror>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  # No x87 intermediate precision on 32-bit x86.
  target_compile_options(tivel_flags INTERFACE -msse2 -mfpmath=sse)
endif()
