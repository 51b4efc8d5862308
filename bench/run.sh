#!/usr/bin/env bash
# Builds torvek in release mode and compares it, whole process against whole process, with curl
# doing the same exchanges on the same local fake service; prints one table. Not part of the test
# command: it measures, it does not judge the build.
#
#   bench/run.sh [--quick]
#
# BENCH_BUILD_DIR builds into another directory (Release) instead of the release preset's.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${BENCH_BUILD_DIR:-}" ]; then
    build=$BENCH_BUILD_DIR
    cmake --preset release -B "$build" -DTORVEK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target torvek >/dev/null
else
    build=build/release
    cmake --preset release >/dev/null
    cmake --build --preset release --target torvek >/dev/null
fi

exec python3 bench/bench.py --torvek "$build/src/torvek" --windows-exe build/windows/src/torvek.exe "$@"
