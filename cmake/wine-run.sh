#!/bin/sh
# Runs a Windows program under wine with a private prefix, so tests never touch ~/.wine and the
# parallel jobs of one ctest run share one prefix that is created only once.
#   wine-run.sh [--prefix=DIR] PROGRAM [ARGS...]
# DIR defaults to ./wineprefix; WINE overrides the wine binary (default /usr/lib/wine/wine64).
set -e

prefix=$(pwd)/wineprefix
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
            "$wine" wineboot -i >/dev/null 2>&1 </dev/null
            touch "$WINEPREFIX/.initialised"
        fi
    ) 9>"$WINEPREFIX/.lock"
fi

exec "$wine" "$@"
