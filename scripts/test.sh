#!/usr/bin/env bash
# Installs what is needed, then configures, builds and runs every test suite: the native debug
# build, the AddressSanitizer + UndefinedBehaviorSanitizer build, and the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# The two slow time-out cases (15 and 30 seconds) run unless TORVEK_SLOW=0.
export TORVEK_SLOW=${TORVEK_SLOW:-1}
status=0
for preset in dev asan windows; do
  [ "$preset" = windows ] && [ ! -f cmake/mingw-w64-x86_64.cmake ] && continue
  echo "=== $preset ===" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done
echo "=== fuzz ===" >&2
bash fuzz/run.sh || status=1
exit $status
