#!/bin/sh
# Runs a test program next to the fake service and its fault listeners on 127.0.0.1, for test
# programs that cannot start them themselves (a Windows program under wine cannot start a Linux
# process with pipes). Each run gets its own listeners, so tests do not share recorded requests.
#   with-fake-services.sh FAKE_SERVICE_DIR STATE_DIR COMMAND [ARGS...]
# The program finds the ports in the environment:
#   TORVEK_FAKE_HTTP_PORT    fake_service.py over HTTP
#   TORVEK_FAKE_HTTPS_PORT   fake_service.py over HTTPS, certificate "server" of make_certs.sh
#   TORVEK_FAKE_HTTPS_UNTRUSTED_PORT, TORVEK_FAKE_HTTPS_WRONGHOST_PORT,
#   TORVEK_FAKE_HTTPS_EXPIRED_PORT
#                            the same with that certificate of make_certs.sh
#   TORVEK_FAULT_SILENT_PORT, TORVEK_FAULT_BACKLOG_PORT, TORVEK_FAULT_RESET_PORT
#                            fault_servers.py in that mode
#   TORVEK_FAULT_CLOSED_PORT a port that is held but not listened on: connecting is refused
# SSL_CERT_FILE names the test authority of make_certs.sh (libcurl trusts it; WinHTTP trusts
# only the Windows store), and no proxy is used. STATE_DIR keeps the certificates between runs,
# and they are made anew before they expire.
set -eu

services=$1
state=$2
shift 2

mkdir -p "$state"
# make_certs.sh makes certificates valid for 30 days.
fresh() {
    [ -n "$(find "$state/certs/server.pem" -mtime -20 2>/dev/null)" ]
}
if ! fresh; then
    (
        flock 9
        if ! fresh; then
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
for cert in server untrusted wronghost expired; do
    start "https-$cert" "$services/fake_service.py" --port 0 \
        --tls-cert "$state/certs/$cert.pem" --tls-key "$state/certs/$cert.key"
done
start silent "$services/fault_servers.py" silent
start backlog "$services/fault_servers.py" backlog
start reset "$services/fault_servers.py" reset
# A bound socket that never listens: the system refuses connections to it, and no other program
# can take the port while the test runs.
start closed -c '
import os, socket, sys
held = socket.socket()
held.bind(("127.0.0.1", 0))
path = sys.argv[sys.argv.index("--port-file") + 1]
with open(path + ".tmp", "w") as f:
    f.write("%d\n" % held.getsockname()[1])
os.replace(path + ".tmp", path)
while os.read(0, 4096):
    pass
'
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
TORVEK_FAKE_HTTPS_PORT=$(port https-server)
TORVEK_FAKE_HTTPS_UNTRUSTED_PORT=$(port https-untrusted)
TORVEK_FAKE_HTTPS_WRONGHOST_PORT=$(port https-wronghost)
TORVEK_FAKE_HTTPS_EXPIRED_PORT=$(port https-expired)
TORVEK_FAULT_SILENT_PORT=$(port silent)
TORVEK_FAULT_BACKLOG_PORT=$(port backlog)
TORVEK_FAULT_RESET_PORT=$(port reset)
TORVEK_FAULT_CLOSED_PORT=$(port closed)
export TORVEK_FAKE_HTTP_PORT TORVEK_FAKE_HTTPS_PORT TORVEK_FAKE_HTTPS_UNTRUSTED_PORT \
    TORVEK_FAKE_HTTPS_WRONGHOST_PORT TORVEK_FAKE_HTTPS_EXPIRED_PORT TORVEK_FAULT_SILENT_PORT \
    TORVEK_FAULT_BACKLOG_PORT TORVEK_FAULT_RESET_PORT TORVEK_FAULT_CLOSED_PORT
SSL_CERT_FILE=$state/certs/ca.pem
NO_PROXY='*'
export SSL_CERT_FILE NO_PROXY
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY SSL_CERT_DIR

status=0
"$@" 3>&- || status=$?
exit $status
