#!/bin/sh
# The shared library exports exactly the six functions and three identifiers.
set -eu
expected="CLSID_TivelManager
DllCanUnloadNow
DllGetClassObject
DllRegisterServer
DllUnregisterServer
IID_ITivelManager
IID_ITivelManager2
TivelManagerCreate
TivelManagerCreate2"
# AddressSanitizer adds an __odr_asan.NAME marker beside each exported global.
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDRB]$/ && $3 !~ /^__odr_asan\./ {print $3}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected exports:"; echo "$actual" | diff - /dev/fd/3 3<<E || true
$expected
E
  exit 1
fi
echo "exports ok"
