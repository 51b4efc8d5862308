#!/bin/sh
# Runs a Windows program under wine with a private prefix, so tests never touch ~/.wine and the
# parallel jobs of one ctest run share one prefix that is created only once.
#   wine-run.sh [--prefix=DIR] PROGRAM [ARGS...]
#   wine-run.sh [--prefix=DIR] --start    create the prefix and start its server, nothing else
#   wine-run.sh [--prefix=DIR] --stop     end the prefix's server and every wine process on it
# DIR defaults to one prefix per user under $TMPDIR (never inside the source tree); WINE overrides
# the wine binary (default /usr/lib/wine/wine64), WINESERVER the server.
set -e

prefix=${TMPDIR:-/tmp}/torvek-wineprefix-$(id -u)
case $1 in
    --prefix=*) prefix=${1#--prefix=}; shift ;;
esac
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver64}

WINEPREFIX=$prefix
WINEDEBUG=-all
# A console-only prefix: no Mono or Gecko install prompts, no desktop menu entries.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

if [ "$1" = --stop ]; then
    [ -d "$WINEPREFIX" ] && "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    exit 0
fi

# Without wine64-preloader, wine maps its own heap wherever the kernel puts it; about one start
# in ten thousand it lands on the address Windows reserves for the shared user data page
# (0x7ffe0000) and wine exits 1 before the program runs, with nothing printed. The preloader
# reserves that range first. Where it is missing, the same start without address randomisation
# never collides.
norandom=
if [ ! -x "${wine}-preloader" ] && command -v setarch >/dev/null 2>&1; then
    norandom="setarch $(uname -m) -R"
fi

if [ ! -f "$WINEPREFIX/.initialised" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.initialised" ]; then
            $norandom "$wine" wineboot -i >/dev/null 2>&1 </dev/null 9>&-
            "$wineserver" -w </dev/null >/dev/null 2>&1 9>&-
            touch "$WINEPREFIX/.initialised"
        fi
    ) 9>"$WINEPREFIX/.lock"
fi

# Wine starts its system processes (services.exe, winedevice.exe, ...) from the first program
# that runs on a new wineserver, and they inherit that program's standard streams and live as
# long as the server. A test's program must never be that first one, or those processes would
# hold its output pipes open after it ends. So the server is started here with its streams on
# /dev/null, and a program whose streams are /dev/null starts the system processes. It lives
# until --stop (ctest's last step) ends it, or after ten minutes without a wine program, far
# longer than any pause inside a test run, so a run cut short leaves nothing behind for long.
# Starting a server that runs is a no-op.
(
    flock 9
    if "$wineserver" -p600 </dev/null >/dev/null 2>&1 9>&-; then
        $norandom "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX/.server-lock"

[ "$1" = --start ] && exit 0
exec $norandom "$wine" "$@"
