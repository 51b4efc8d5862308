#!/usr/bin/env bash
# Shows torvek doing its job: installs what is needed, builds the release binary, starts the fake
# Torvek service on a free local port, then runs a snapshot that waits until it succeeds and a
# restore that needs the overwrite confirmation. Exits 0 when every step went as expected.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bold= plain=
if [ -t 1 ]; then bold=$(printf '\033[1m') plain=$(printf '\033[0m'); fi
say() { printf '\n%s# %s%s\n' "$bold" "$*" "$plain"; }

say "installing the build dependencies (Debian packages)"
bash scripts/install-deps.sh

say "building torvek (release preset)"
cmake --preset release >/dev/null
cmake --build --preset release --target torvek
export PATH="$root/build/release/src:$PATH"

work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-demo.XXXXXX")
service_pid=
stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop_service EXIT

say "starting the fake Torvek service"
python3 tests/fake_service/fake_service.py --port 0 --port-file "$work/port" \
    </dev/null >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 200); do
    [ -s "$work/port" ] && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
        cat "$work/service.log" >&2
        exit 1
    fi
    sleep 0.05
done
[ -s "$work/port" ] || { echo "the fake service did not start" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$work/port")"

failures=0
# Runs a command the way a person would type it, then checks its exit code.
run() {
    local expected=$1
    shift
    printf '$ %s\n' "$*"
    local status=0
    "$@" || status=$?
    printf '(exit code %d)\n' "$status"
    if [ "$status" -ne "$expected" ]; then
        printf 'demo: expected exit code %d\n' "$expected" >&2
        failures=$((failures + 1))
    fi
}

say "the service address and a demo token, from the environment"
printf '$ export TORVEK_URL=%s\n' "$url"
export TORVEK_URL=$url
printf '$ export TORVEK_TOKEN=...\n'
export TORVEK_TOKEN=demo-token

say "a snapshot that waits through QUEUED and RUNNING until SUCCESS (the id goes to stdout)"
run 0 torvek snapshot --data crm-db --agent branch-01 --tag release=7.4 --poll-interval 1s

say "a restore onto crm-staging: the service asks for a confirmation first"
run 1 torvek restore --agent branch-01 --target-datasource crm-staging --tag release=7.4 \
    --poll-interval 1s

say "the same restore, confirmed"
run 0 torvek restore --agent branch-01 --target-datasource crm-staging --tag release=7.4 \
    --poll-interval 1s --confirm-override crm-staging

if [ "$failures" -ne 0 ]; then
    say "demo: $failures step(s) did not go as expected"
    exit 1
fi
say "done: every step went as expected"
