#!/usr/bin/env python3
"""A scriptable fake of the Torvek Integration API for the transport and end-to-end tests.

    python3 fake_service.py --port 0 --port-file F [--host H] [--tls-cert C --tls-key K]
                            [--script S.json] [--stop-on-stdin-eof] [--verbose]

Once it listens it writes the chosen port to F (without F: prints it on standard output).
HTTP/1.1 with keep-alive; HTTPS when a certificate and key are given. SIGTERM or SIGINT stops
it, and so does the end of standard input with --stop-on-stdin-eof.

Control, on the same server (not part of the real API):
    POST /_fake/script    body {"routes": {"METHOD /path": [answer, ...], ...}}
                          replaces the script; answers are served in order, the last repeats.
                          A route key may hold shell wildcards ("GET /api/v1/executions/*");
                          an exact key wins over a pattern, patterns are tried in their order.
                          A request no route matches gets the built-in scenario.
    GET  /_fake/requests  a JSON array of every API request so far (control requests are left
                          out): {"method", "path" (the request target exactly as sent, dot
                          segments and a leading "//" included), "version",
                          "headers": [[name, value], ...]
                          (in order, names as sent), "body" (UTF-8, bad bytes replaced),
                          "bodyBase64", "connection" (same number = same TCP connection),
                          "tls"}
    POST /_fake/reset     forgets the requests and the script set over HTTP and starts the
                          built-in scenario afresh (a --script file is loaded again).

An answer is a JSON object; every member is optional:
    "status"        int, default 200
    "headers"       [[name, value], ...] or {name: value}; default
                    [["Content-Type", "application/json"]]. Content-Length is always added
                    unless given here.
    "body"          text, default ""
    "bodyEncoding"  how "body" becomes bytes, default "utf-8" (any Python codec name)
    "bodyBase64"    the body's bytes, instead of "body"
    "interim"       [{"status": 1xx, "headers": [[name, value], ...]}, ...]: interim answers
                    sent before this one
    "chunked"       true: the body goes out in chunked transfer coding (its two halves, then the
                    last chunk) instead of with a Content-Length
    "delay"         seconds to wait before answering
    "hang"          true: read the request and never answer (until the client goes away)
    "drop"          "before-headers": close without answering; "mid-body": send the headers
                    and half of the body, then close; "reset": close with a TCP reset;
                    "reset-mid-body": send the headers and half of the body, then reset;
                    "last-chunk": send the whole body chunked but close before its last chunk
    "close"         true: answer with "Connection: close" and close the connection

Built-in scenario (the demo): POST /api/v1/snapshots -> 202 {"id":1001,"status":"QUEUED"};
GET /api/v1/executions/1001 -> QUEUED, RUNNING, RUNNING, then SUCCESS; POST /api/v1/restores
without a "confirmDatasource" member -> 409 {"error":"restore-confirm-required","message":
"confirm the overwrite of the target datasource"}, with it -> 202 {"id":2002,"status":"QUEUED"};
GET /api/v1/executions/2002 -> RUNNING, then SUCCESS. Anything else -> 404.
"""

import argparse
import base64
import fnmatch
import http.server
import json
import os
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time

JSON_HEADERS = [["Content-Type", "application/json"]]


def json_answer(status, value):
    return {"status": status, "headers": JSON_HEADERS,
            "body": json.dumps(value, separators=(",", ":"))}


DEFAULT_POLLS = {
    "1001": ["QUEUED", "RUNNING", "RUNNING", "SUCCESS"],
    "2002": ["RUNNING", "SUCCESS"],
}


class State:
    """Everything the handlers share; every access holds the lock."""

    def __init__(self, startup_script):
        self.lock = threading.Lock()
        self.startup_script = startup_script
        self.stopping = threading.Event()
        self.next_connection = 1
        self.reset()

    def reset(self):
        with self.lock:
            self.requests = []
            self.routes = {}
            self.positions = {}
            self.polls = {}
        if self.startup_script is not None:
            self.set_script(self.startup_script)

    def new_connection(self):
        with self.lock:
            number = self.next_connection
            self.next_connection += 1
            return number

    def set_script(self, script):
        routes = script.get("routes", {}) if isinstance(script, dict) else None
        if not isinstance(routes, dict) or not all(
                isinstance(q, list) and q and all(isinstance(a, dict) for a in q)
                for q in routes.values()):
            raise ValueError('a script is {"routes": {"METHOD /path": [answer, ...]}}')
        with self.lock:
            self.routes = dict(routes)
            self.positions = {}

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def answer_for(self, method, path, body):
        key = method + " " + path.split("?", 1)[0]
        with self.lock:
            route = key if key in self.routes else next(
                (k for k in self.routes if fnmatch.fnmatchcase(key, k)), None)
            if route is not None:
                queue = self.routes[route]
                position = self.positions.get(route, 0)
                self.positions[route] = position + 1
                return queue[min(position, len(queue) - 1)]
            return self.builtin(method, key.split(" ", 1)[1], body)

    def builtin(self, method, path, body):
        if method == "POST" and path == "/api/v1/snapshots":
            return json_answer(202, {"id": 1001, "status": "QUEUED"})
        if method == "POST" and path == "/api/v1/restores":
            try:
                request = json.loads(body.decode("utf-8"))
            except (ValueError, UnicodeDecodeError):
                request = None
            if isinstance(request, dict) and "confirmDatasource" in request:
                return json_answer(202, {"id": 2002, "status": "QUEUED"})
            return json_answer(409, {"error": "restore-confirm-required",
                                     "message": "confirm the overwrite of the target datasource"})
        prefix = "/api/v1/executions/"
        if method == "GET" and path.startswith(prefix) and path[len(prefix):] in DEFAULT_POLLS:
            ident = path[len(prefix):]
            statuses = DEFAULT_POLLS[ident]
            count = self.polls.get(ident, 0)
            self.polls[ident] = count + 1
            return json_answer(200, {"id": int(ident),
                                     "status": statuses[min(count, len(statuses) - 1)]})
        return json_answer(404, {"error": "not-found", "message": "no such resource"})


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An answer's head and body go out in two writes; with Nagle's algorithm the body would wait
    # for the client's delayed acknowledgement (about 40 ms) on every exchange.
    disable_nagle_algorithm = True
    server_version = "fake-torvek"
    sys_version = ""

    def setup(self):
        self.connection_number = self.server.state.new_connection()
        if isinstance(self.request, ssl.SSLSocket):
            # The handshake runs here, on the connection's own thread, so a client that never
            # finishes it cannot hold up accepting others.
            self.request.settimeout(10)
            try:
                self.request.do_handshake()
            except (OSError, ssl.SSLError):
                self.handshake_failed = True
            self.request.settimeout(None)
        super().setup()

    def handle(self):
        if getattr(self, "handshake_failed", False):
            return
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, TimeoutError):
            pass

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("[%d] %s\n" % (self.connection_number, format % args))

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";", 1)[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    do_PUT = do_DELETE = do_PATCH = do_HEAD = do_GET

    def target(self):
        """The request target as sent; http.server folds a leading "//" of self.path into "/"."""
        words = self.requestline.split()
        return words[1] if len(words) == 3 else self.path

    def dispatch(self):
        body = self.read_body()
        target = self.target()
        if target.startswith("/_fake/"):
            self.control(body)
            return
        self.server.state.record({
            "method": self.command,
            "path": target,
            "version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.raw_items()],
            "body": body.decode("utf-8", errors="replace"),
            "bodyBase64": base64.b64encode(body).decode("ascii"),
            "connection": self.connection_number,
            "tls": isinstance(self.request, ssl.SSLSocket),
        })
        self.serve(self.server.state.answer_for(self.command, target, body))

    def control(self, body):
        state = self.server.state
        route = self.command + " " + self.path.split("?", 1)[0]
        if route == "POST /_fake/script":
            try:
                state.set_script(json.loads(body.decode("utf-8")))
            except (ValueError, UnicodeDecodeError) as problem:
                self.serve(json_answer(400, {"error": str(problem)}))
                return
            self.serve(json_answer(200, {"ok": True}))
        elif route == "GET /_fake/requests":
            self.serve({"status": 200, "headers": JSON_HEADERS,
                        "body": json.dumps(state.recorded())})
        elif route == "POST /_fake/reset":
            state.reset()
            self.serve(json_answer(200, {"ok": True}))
        else:
            self.serve(json_answer(404, {"error": "unknown control route " + route}))

    def wait_for_client_to_leave(self, seconds=None):
        """Sleeps up to `seconds` (forever when None); True when the client closed meanwhile."""
        end = None if seconds is None else time.monotonic() + seconds
        while not self.server.state.stopping.is_set():
            left = 0.2 if end is None else min(0.2, end - time.monotonic())
            if left <= 0:
                return False
            readable, _, _ = select.select([self.request], [], [], left)
            if readable and self.client_left():
                return True
        return True

    def client_left(self):
        try:
            if isinstance(self.request, ssl.SSLSocket):
                # A TLS close_notify or a bare EOF reads as b""; no client here pipelines, so
                # reading application data away does no harm.
                self.request.setblocking(False)
                try:
                    return not self.request.recv(4096)
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    return False
                finally:
                    self.request.setblocking(True)
            if not self.request.recv(1, socket.MSG_PEEK):
                return True
            time.sleep(0.2)  # the next request is already here; it waits its turn
            return False
        except (OSError, ValueError):
            return True

    def serve(self, answer):
        if answer.get("hang"):
            self.wait_for_client_to_leave()
            self.close_connection = True
            return
        delay = float(answer.get("delay", 0))
        if delay > 0 and self.wait_for_client_to_leave(delay):
            self.close_connection = True
            return
        drop = answer.get("drop")
        if drop in ("before-headers", "reset"):
            self.abort(reset=(drop == "reset"))
            return

        if "bodyBase64" in answer:
            payload = base64.b64decode(answer["bodyBase64"])
        else:
            payload = str(answer.get("body", "")).encode(answer.get("bodyEncoding", "utf-8"))
        for interim in answer.get("interim", []):
            self.send_response_only(int(interim.get("status", 100)))
            for name, value in interim.get("headers", []):
                self.send_header(name, value)
            self.end_headers()
        headers = answer.get("headers", JSON_HEADERS)
        if isinstance(headers, dict):
            headers = list(headers.items())
        chunked = bool(answer.get("chunked")) or drop == "last-chunk"
        self.send_response_only(int(answer.get("status", 200)))
        for name, value in headers:
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("Content-Length", str(len(payload)))
        if answer.get("close"):
            self.send_header("Connection", "close")
        self.end_headers()
        cut = drop in ("mid-body", "reset-mid-body", "last-chunk")
        if chunked:
            half = len(payload) // 2
            chunks = [piece for piece in (payload[:half], payload[half:]) if piece]
            if drop != "last-chunk":
                chunks = chunks[:1] if cut else chunks + [b""]
            for chunk in chunks:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        elif cut:
            self.wfile.write(payload[: len(payload) // 2])
        elif self.command != "HEAD":
            self.wfile.write(payload)
        self.wfile.flush()
        if cut:
            if drop == "reset-mid-body":
                # A reset discards what the client has not read yet; give it the headers first.
                time.sleep(0.2)
            self.abort(reset=(drop == "reset-mid-body"))
            return
        if answer.get("close"):
            self.close_connection = True

    def abort(self, reset):
        """Ends the connection at once, under TLS without a close_notify."""
        self.close_connection = True
        try:
            if reset:
                # With a zero linger time the last close sends RST instead of FIN; that close
                # comes when the handler lets go of its files, before anything else is sent.
                self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                        struct.pack("ii", 1, 0))
                self.request.close()
            else:
                self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


class Server6(Server):
    address_family = socket.AF_INET6


def watch_stdin(on_eof):
    """Calls on_eof once standard input reaches its end, e.g. when the parent process is gone."""
    def watch():
        while os.read(sys.stdin.fileno(), 4096):
            pass
        on_eof()
    threading.Thread(target=watch, daemon=True).start()


def write_port_file(path, port):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description="fake Torvek Integration API")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--script", help="JSON file in the shape of POST /_fake/script")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--stop-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the test that started it ended)")
    args = parser.parse_args()

    startup = None
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            startup = json.load(f)
    state = State(startup)
    server = (Server6 if ":" in args.host else Server)((args.host, args.port), Handler)
    server.state = state
    server.verbose = args.verbose
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        context.set_alpn_protocols(["http/1.1"])
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)

    def stop(signum, frame):
        state.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.stop_on_stdin_eof:
        watch_stdin(lambda: stop(None, None))

    port = server.server_address[1]
    if args.port_file:
        write_port_file(args.port_file, port)
    else:
        print(port, flush=True)
    server.serve_forever(poll_interval=0.1)
    server.server_close()


if __name__ == "__main__":
    main()
