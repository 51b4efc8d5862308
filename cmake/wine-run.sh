#!/bin/sh
# Runs a Windows program under wine with a private prefix, so tests never touch ~/.wine and the
# parallel jobs of one ctest run share one prefix that is created only once.
#   wine-run.sh [--prefix=DIR] PROGRAM [ARGS...]
# DIR defaults to one prefix per user under $TMPDIR (never inside the source tree); WINE overrides
# the wine binary (default /usr/lib/wine/wine64).
set -e

prefix=${TMPDIR:-/tmp}/torvek-wineprefix-$(id -u)
case $1 in
    --prefix=*) prefix=${1#--prefix=}; shift ;;
esac
wine=${WINE:-/usr/lib/wine/wine64}

WINEPREFIX=$prefix
WINEDEBUG=-all
# A console-only prefix: no Mono or Gecko install prompts, no desktop menu entries.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

if [ ! -f "$WINEPREFIX/.initialised" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.initialised" ]; then
            "$wine" wineboot -i >/dev/null 2>&1 </dev/null 9>&-
            touch "$WINEPREFIX/.initialised"
        fi
    ) 9>"$WINEPREFIX/.lock"
fi

# Wine starts its system processes (services.exe, winedevice.exe, ...) from the first program
# that runs on a new wineserver, and they inherit that program's standard streams and live as
# long as the server. Under ctest they would hold the test's output pipe, so ctest would wait
# for the server to exit after every test and each test would start wine afresh. So the server
# is started here, kept a few seconds between programs, and its system processes are started
# by a program whose streams are /dev/null. Starting a server that already runs is a no-op.
wineserver=${WINESERVER:-/usr/lib/wine/wineserver64}
(
    flock 9
    if "$wineserver" -p5 </dev/null >/dev/null 2>&1 9>&-; then
        "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX/.server-lock"

exec "$wine" "$@"
