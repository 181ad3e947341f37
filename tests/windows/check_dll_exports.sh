#!/bin/sh
# TivelMan.dll exports the six functions by name at ordinals 2 to 7 and the
# three identifiers as data, nothing else, and imports system DLLs only (no
# C++ runtime, libgcc or winpthread DLL).
# Usage: check_dll_exports.sh OBJDUMP DLL
set -eu
dump=$("$1" -p "$2")

base=$(printf '%s\n' "$dump" | awk '$1 == "Ordinal" && $2 == "Base" {print $3; exit}')
# "[Ordinal/Name Pointer] Table" lines: "[   n] name", n counted from the base.
exports=$(printf '%s\n' "$dump" | awk -v base="$base" '
  /^\[Ordinal\/Name Pointer\] Table/ {table = 1; next}
  table && /^[ \t]*\[/ {gsub(/[\[\]]/, " "); print $2, $1 + base; next}
  table {exit}' | sort)
functions=$(printf '%s\n' "$exports" | grep -v -E '^(CLSID|IID)_' || true)
data=$(printf '%s\n' "$exports" | awk '/^(CLSID|IID)_/ {print $1}')

expected_functions="DllCanUnloadNow 3
DllGetClassObject 2
DllRegisterServer 4
DllUnregisterServer 5
TivelManagerCreate 6
TivelManagerCreate2 7"
expected_data="CLSID_TivelManager
IID_ITivelManager
IID_ITivelManager2"

status=0
if [ "$functions" != "$expected_functions" ]; then
  printf 'exported functions and ordinals:\n%s\nexpected:\n%s\n' "$functions" "$expected_functions"
  status=1
fi
if [ "$data" != "$expected_data" ]; then
  printf 'exported data:\n%s\nexpected:\n%s\n' "$data" "$expected_data"
  status=1
fi
imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}')
for dll in $imports; do
  case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | advapi32.dll | ole32.dll | msvcrt.dll | user32.dll) ;;
    *) echo "imports a DLL that is not part of Windows: $dll"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "exports and imports ok"
exit $status
