#!/usr/bin/env python3
"""Listeners that misbehave below HTTP, for the transport's fault tests.

    python3 fault_servers.py MODE --port-file F [--host H] [--stop-on-stdin-eof]

MODE:
    silent    accepts every connection, reads what comes and never writes a byte (a TLS
              client waits for the server's handshake, a plain one for the answer)
    backlog   listens with a backlog of zero and fills it with connections it never accepts,
              so a further connect gets no answer to its SYN: the connect time-out
    reset     accepts, reads the request, and closes with a TCP reset

Writes the port to F once it is ready (for "backlog": once the backlog is full).
"""

import argparse
import os
import signal
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_service import watch_stdin, write_port_file  # noqa: E402


def silent(connection):
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass
    connection.close()


def reset(connection):
    connection.settimeout(2)
    try:
        connection.recv(65536)
    except OSError:
        pass
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def fill_backlog(listener, host, port):
    """Connects until a connection no longer completes: from then on SYNs are dropped."""
    fillers = []
    for _ in range(64):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.settimeout(0.3)
        try:
            filler.connect((host, port))
        except OSError:
            filler.close()
            return fillers
        fillers.append(filler)
    raise RuntimeError("the listen backlog did not fill up")


def main():
    parser = argparse.ArgumentParser(description="misbehaving listeners for fault tests")
    parser.add_argument("mode", choices=["silent", "backlog", "reset"])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--stop-on-stdin-eof", action="store_true")
    args = parser.parse_args()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if args.stop_on_stdin_eof:
        watch_stdin(stop.set)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((args.host, 0))
    port = listener.getsockname()[1]
    if args.mode == "backlog":
        listener.listen(0)
        fillers = fill_backlog(listener, args.host, port)  # noqa: F841 (kept open)
        write_port_file(args.port_file, port)
        while not stop.wait(0.2):
            pass
        return
    listener.listen(16)
    listener.settimeout(0.2)
    write_port_file(args.port_file, port)
    serve = silent if args.mode == "silent" else reset
    while not stop.is_set():
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        connection.settimeout(None)
        threading.Thread(target=serve, args=(connection,), daemon=True).start()
    listener.close()


if __name__ == "__main__":
    main()
