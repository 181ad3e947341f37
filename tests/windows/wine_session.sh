#!/bin/sh
# The Wine session that the Windows tests share.
#   wine_session.sh start WINE   a fresh prefix in $WINEPREFIX, one wineserver
#                                kept alive, Wine's services started with
#                                their output detached from every test
#   wine_session.sh stop WINE    ends the wineserver and whatever it runs
# Every step is bounded in time; a wineserver left behind exits by itself.
set -eu
action=$1
wine=$2
wineserver=$(dirname "$wine")/wineserver
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"

stop_server() {
  timeout 30 "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  timeout 30 "$wineserver" -w </dev/null >/dev/null 2>&1 || true
}

case $action in
  start)
    stop_server
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    if ! timeout 180 "$wine" wineboot --init </dev/null >"$WINEPREFIX.boot.log" 2>&1; then
      cat "$WINEPREFIX.boot.log"
      exit 1
    fi
    # Let the server that built the prefix finish and save it, then keep a
    # new one: the first COM client under the old server can wait seconds
    # for its services.
    timeout 60 "$wineserver" -w </dev/null >/dev/null 2>&1 || stop_server
    "$wineserver" -p300 </dev/null >/dev/null 2>&1
    # Services started now hold /dev/null, not the pipes of a test's output.
    timeout 60 "$wine" wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "usage: $0 start|stop WINE" >&2
    exit 2
    ;;
esac
