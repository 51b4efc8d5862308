#!/usr/bin/env bash
# Installs what is needed, then configures, builds and runs every test suite: the native debug
# build, the release build as users get it (libcurl linked in), the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# The two slow time-out cases (15 and 30 seconds) run unless TORVEK_SLOW=0.
export TORVEK_SLOW=${TORVEK_SLOW:-1}
status=0
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in dev release asan windows; do
  echo "=== $preset ===" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$log" || status=1
  # "100% tests passed, 0 tests failed out of 146"
  read -r total bad < <(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2 \1/p' "$log") ||
    { total=0; bad=1; status=1; }
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
echo "=== fuzz ===" >&2
bash fuzz/run.sh || status=1
echo "total: $passed passed, $failed failed"
exit $status
