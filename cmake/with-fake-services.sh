#!/bin/sh
# Runs a test program next to the fake service and its fault listeners on 127.0.0.1, for test
# programs that cannot start them themselves (a Windows program under wine cannot start a Linux
# process with pipes). Each run gets its own listeners, so tests do not share recorded requests.
#   with-fake-services.sh FAKE_SERVICE_DIR STATE_DIR COMMAND [ARGS...]
# The program finds the ports in the environment:
#   TORVEK_FAKE_HTTP_PORT    fake_service.py over HTTP
#   TORVEK_FAKE_HTTPS_PORT   fake_service.py over HTTPS, certificate "server" of make_certs.sh
#   TORVEK_FAULT_SILENT_PORT, TORVEK_FAULT_BACKLOG_PORT, TORVEK_FAULT_RESET_PORT
#                            fault_servers.py in that mode
# STATE_DIR keeps the certificates between runs.
set -eu

services=$1
state=$2
shift 2

mkdir -p "$state"
if [ ! -f "$state/certs/server.pem" ]; then
    (
        flock 9
        if [ ! -f "$state/certs/server.pem" ]; then
            sh "$services/make_certs.sh" "$state/certs.tmp" >/dev/null
            rm -rf "$state/certs"
            mv "$state/certs.tmp" "$state/certs"
        fi
    ) 9>"$state/certs.lock"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-fake.XXXXXX")
trap 'exec 3>&-; wait; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
# Every listener reads this FIFO as its standard input and stops at its end, which comes when
# this script ends, however it ends.
mkfifo "$work/stdin"

start() {
    name=$1
    shift
    python3 "$@" --port-file "$work/$name.port" --stop-on-stdin-eof \
        <"$work/stdin" >"$work/$name.log" 2>&1 &
}
start http "$services/fake_service.py" --port 0
start https "$services/fake_service.py" --port 0 \
    --tls-cert "$state/certs/server.pem" --tls-key "$state/certs/server.key"
start silent "$services/fault_servers.py" silent
start backlog "$services/fault_servers.py" backlog
start reset "$services/fault_servers.py" reset
exec 3>"$work/stdin"

port() {
    tries=0
    while [ ! -s "$work/$1.port" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "with-fake-services: $1 listener did not start:" >&2
            cat "$work/$1.log" >&2
            exit 1
        fi
        sleep 0.05
    done
    cat "$work/$1.port"
}
TORVEK_FAKE_HTTP_PORT=$(port http)
TORVEK_FAKE_HTTPS_PORT=$(port https)
TORVEK_FAULT_SILENT_PORT=$(port silent)
TORVEK_FAULT_BACKLOG_PORT=$(port backlog)
TORVEK_FAULT_RESET_PORT=$(port reset)
export TORVEK_FAKE_HTTP_PORT TORVEK_FAKE_HTTPS_PORT TORVEK_FAULT_SILENT_PORT \
    TORVEK_FAULT_BACKLOG_PORT TORVEK_FAULT_RESET_PORT

status=0
"$@" 3>&- || status=$?
exit $status
