#!/bin/sh
# Reads the registration back with Wine's reg, as an installer would.
#   check_registration.sh present WINE DLL   the three trees hold exactly the
#       nine keys with their default values, and no named value (no
#       ThreadingModel) anywhere
#   check_registration.sh absent WINE        none of the three trees is left,
#       while HKCR\CLSID itself still is
# WINEPREFIX and the other Wine settings come from the environment.
set -eu
action=$1
wine=$2
class='{4FF2487F-82EA-4875-8CF8-9F36446164CE}'
roots="CLSID\\$class TivelManagerComponent.Module TivelManagerComponent.Module.1"

# reg ends lines with CR LF.
query() { timeout 60 "$wine" reg query "HKCR\\$1" /s </dev/null 2>/dev/null | tr -d '\r'; }

case $action in
  present)
    # winepath can come back empty while other Wine programs of the suite
    # start and stop beside it: ask again before comparing.
    path=
    for attempt in 1 2 3 4 5; do
      path=$(timeout 60 "$wine" winepath -w "$3" </dev/null 2>/dev/null | tr -d '\r')
      [ -n "$path" ] && break
      sleep 1
    done
    if [ -z "$path" ]; then
      echo "winepath gave no Windows path for $3"
      exit 1
    fi
    # Blank lines between keys are layout only.
    expected="HKEY_CLASSES_ROOT\\CLSID\\$class
    (Default)    REG_SZ    Tivel Manager Component
HKEY_CLASSES_ROOT\\CLSID\\$class\\InprocServer32
    (Default)    REG_SZ    $path
HKEY_CLASSES_ROOT\\CLSID\\$class\\ProgID
    (Default)    REG_SZ    TivelManagerComponent.Module.1
HKEY_CLASSES_ROOT\\CLSID\\$class\\VersionIndependentProgID
    (Default)    REG_SZ    TivelManagerComponent.Module
HKEY_CLASSES_ROOT\\TivelManagerComponent.Module
    (Default)    REG_SZ    Tivel Manager Component
HKEY_CLASSES_ROOT\\TivelManagerComponent.Module\\CLSID
    (Default)    REG_SZ    $class
HKEY_CLASSES_ROOT\\TivelManagerComponent.Module\\CurVer
    (Default)    REG_SZ    TivelManagerComponent.Module.1
HKEY_CLASSES_ROOT\\TivelManagerComponent.Module.1
    (Default)    REG_SZ    Tivel Manager Component
HKEY_CLASSES_ROOT\\TivelManagerComponent.Module.1\\CLSID
    (Default)    REG_SZ    $class"
    actual=$(for root in $roots; do query "$root"; done | grep -v '^$' || true)
    if [ "$actual" != "$expected" ]; then
      printf 'registry holds:\n%s\nexpected:\n%s\n' "$actual" "$expected"
      exit 1
    fi
    echo "nine keys ok"
    ;;
  absent)
    status=0
    for root in $roots; do
      if timeout 60 "$wine" reg query "HKCR\\$root" </dev/null >/dev/null 2>&1; then
        echo "still registered: HKCR\\$root"
        query "$root"
        status=1
      fi
    done
    if ! timeout 60 "$wine" reg query 'HKCR\CLSID' /ve </dev/null >/dev/null 2>&1; then
      echo "HKCR\\CLSID itself is gone"
      status=1
    fi
    [ $status -eq 0 ] && echo "registration gone"
    exit $status
    ;;
  *)
    echo "usage: $0 present WINE DLL | absent WINE" >&2
    exit 2
    ;;
esac
