#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each one for a bounded time on a scratch copy of its committed corpus, so the committed
# corpus never grows. Fails when any target reports a crash, a leak, a time-out, an oversized
# allocation or a broken property.
#
#   fuzz/run.sh [seconds-per-target]     default 5 (about half a minute for all six)
#
# FUZZ_BUILD_DIR picks the build directory (default build/fuzz). FUZZ_TARGETS limits the run to
# some targets, e.g. FUZZ_TARGETS="fuzz_url fuzz_tags".
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
# libFuzzer reads 0 as "no limit", which a bounded run must never become.
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz/run.sh [seconds-per-target, at least 1]" >&2
    exit 2
fi
build=${FUZZ_BUILD_DIR:-build/fuzz}
targets=${FUZZ_TARGETS:-fuzz_duration fuzz_tags fuzz_command_line fuzz_execution_response fuzz_charset fuzz_url}

cmake --preset fuzz -B "$build" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j "$(nproc)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvek-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz/findings"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

status=0
for target in $targets; do
    corpus="$scratch/$target"
    cp -r "fuzz/corpus/$target" "$corpus"
    # A fixed seed keeps the test command's short runs repeatable; FUZZ_SEED=0 picks a new one.
    options=(-seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048
             -print_final_stats=0 -artifact_prefix="$PWD/$build/fuzz/findings/$target-")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="$PWD/fuzz/$target.dict")
    log="$scratch/$target.log"
    if "$build/fuzz/$target" "${options[@]}" "$corpus" </dev/null >"$log" 2>&1; then
        runs=$(grep -Eo '^Done [0-9]+ runs' "$log" | tail -1 || true)
        echo "fuzz: $target ok (${runs:-no summary})" >&2
    else
        status=1
        echo "fuzz: $target FAILED; its report:" >&2
        grep -v '^#[0-9]' "$log" | tail -60 >&2
        echo "fuzz: the failing input is under $build/fuzz/findings/ (see fuzz/README.md)" >&2
    fi
done
exit $status
