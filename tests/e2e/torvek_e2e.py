"""What the end-to-end tests share: the program under test, how to run it, and the assertions
on its console output and on the requests the fake service received.

Set by ctest (tests/e2e/CMakeLists.txt), or by hand:
    TORVEK_BIN        the torvek executable
    TORVEK_EMULATOR   optional command line put in front of it (the wine wrapper)
    TORVEK_LINE_END   the line end the program writes, as escape text: \\n or \\r\\n
    TORVEK_SLOW       "1" runs the tests that wait for the 15 and 30 second time-outs
"""

import base64
import functools
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "fake_service"))
from fake_client import FakeService, FaultServer, header, make_certs  # noqa: E402,F401

BIN = os.environ.get("TORVEK_BIN", "")
EMULATOR = shlex.split(os.environ.get("TORVEK_EMULATOR", ""))
LINE_END = os.environ.get("TORVEK_LINE_END", "\\n").replace("\\r", "\r").replace("\\n", "\n")
SLOW = os.environ.get("TORVEK_SLOW", "") == "1"

TOKEN = "e2e-tok-5Qz8Rw1v"

# Waits longer than this are a hung program, not a slow one.
RUN_LIMIT = 90
# Safety net for the signal tests: an interrupted run ends far sooner.
INTERRUPT_LIMIT = 5

# What the child keeps of the test's environment: enough to start it (and wine), nothing that
# would steer it (no TORVEK_*, proxies or certificate settings).
KEPT_VARIABLES = ("PATH", "HOME", "USER", "LOGNAME", "TMPDIR", "SYSTEMROOT",
                  "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "WINE", "WINEDEBUG")

# The Windows executable writes CR LF; it runs on WinHTTP instead of libcurl.
WINDOWS_BUILD = LINE_END == "\r\n"


def skip_under_emulator(reason):
    return unittest.skipIf(bool(EMULATOR), "not under the emulator: " + reason)


# Faults of wine's WinHTTP, not of the program (ARCHITECTURE.md, Transport): the cases that meet
# them run on the libcurl build and are skipped under wine.
WINE_INTERIM = ("wine's WinHTTP skips only the status line of a 100 answer, not its blank line, "
                "and takes any other 1xx answer for the final one")
WINE_CHUNKED = "wine's WinHTTP takes a connection closed inside a chunked body for the body's end"


def command(args):
    return [*EMULATOR, BIN, *args]


def child_env(extra=None):
    env = {name: os.environ[name] for name in KEPT_VARIABLES if name in os.environ}
    # UTF-8 arguments must reach the program as UTF-8, also through wine's conversion.
    env["LC_ALL"] = "C.UTF-8"
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


@functools.lru_cache(maxsize=None)
def certificates():
    """The test CA and server certificates, made once per test process."""
    directory = tempfile.mkdtemp(prefix="torvek-e2e-certs-")
    return make_certs(directory)


def lines(*texts):
    """The bytes the program writes for these lines."""
    return b"".join(text.encode("utf-8") + LINE_END.encode("ascii") for text in texts)


def execution(ident, status="<absent>", status_code=200, **extra):
    """An answer that describes an execution; status "<absent>" leaves the member out."""
    value = {"id": ident}
    if status != "<absent>":
        value["status"] = status
    return {"status": status_code, "headers": [["Content-Type", "application/json"]],
            "body": json.dumps(value, ensure_ascii=False, separators=(",", ":")), **extra}


def statuses(ident, *values):
    """The answers of successive polls that report these statuses."""
    return [execution(ident, value) for value in values]


def post(path, body):
    return ("POST", path, body)


def poll(ident, prefix=""):
    return ("GET", "%s/api/v1/executions/%d" % (prefix, ident), None)


class Result:
    def __init__(self, args, code, out, err):
        self.args, self.code, self.out, self.err = args, code, out, err

    def __repr__(self):
        return "torvek %s -> exit %r\n  stdout %r\n  stderr %r" % (
            " ".join(self.args), self.code, self.out, self.err)


# Headers the HTTP layer itself may add; anything else beyond the client's three is a fault.
PROTOCOL_HEADERS = {"host", "content-length", "connection", "transfer-encoding"}


class TorvekTestCase(unittest.TestCase):
    """One fake service per class, reset before every test."""

    maxDiff = None
    tls = False

    @classmethod
    def setUpClass(cls):
        if not BIN:
            raise RuntimeError("TORVEK_BIN must name the torvek executable")
        if cls.tls:
            cls.service = FakeService(tls=certificates()["server"], ca=certificates()["ca"])
        else:
            cls.service = FakeService()
        cls.addClassCleanup(cls.service.stop)

    def setUp(self):
        self.service.reset()
        self.url = self.service.base_url

    def link(self, ident, base=None):
        return "you can watch progress at %s/app/flows/execution/%d" % (base or self.url, ident)

    # Running the program

    def run_env(self, env, token):
        settings = {"TORVEK_TOKEN": token} if token is not None else {}
        settings.update(env or {})
        return child_env(settings)

    def torvek(self, *args, env=None, token=TOKEN, cwd=None, secrets=()):
        """Runs the program to its end with the token in TORVEK_TOKEN (None: no token)."""
        process = subprocess.run(command(args), env=self.run_env(env, token), cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=RUN_LIMIT)
        result = Result(args, process.returncode, process.stdout, process.stderr)
        self.assertTokenHidden(result, token, *secrets)
        return result

    def start(self, *args, env=None, token=TOKEN, **popen):
        options = {"stdin": subprocess.DEVNULL, "stdout": subprocess.PIPE,
                   "stderr": subprocess.PIPE}
        options.update(popen)
        return subprocess.Popen(command(args), env=self.run_env(env, token), **options)

    def skip_under_emulator(self, reason):
        """Skips the rest of the test, or of the subtest it stands in, under the emulator."""
        if EMULATOR:
            self.skipTest("not under the emulator: " + reason)

    # Assertions

    def assertTokenHidden(self, result, *secrets):
        for secret in (TOKEN, *secrets):
            if secret and secret.strip():
                for stream, data in (("stdout", result.out), ("stderr", result.err)):
                    self.assertNotIn(secret.strip().encode("utf-8"), data,
                                     "the token shows on %s: %r" % (stream, result))

    def assertOutcome(self, result, code, out=(), err=()):
        """Exit code and both streams, byte for byte."""
        self.assertEqual((result.code, result.out, result.err), (code, lines(*out), lines(*err)),
                         repr(result))

    def assertRequestFailed(self, result, before=()):
        """Exit 1 with the lines `before`, then one "request failed: <detail>" line."""
        self.assertEqual((result.code, result.out), (1, b""), repr(result))
        self.assertTrue(result.err.startswith(lines(*before)), repr(result))
        last = result.err[len(lines(*before)):]
        pattern = re.escape(b"request failed: ") + rb"[^\r\n]+" + re.escape(
            LINE_END.encode("ascii"))
        self.assertRegex(last, b"^" + pattern + b"$", repr(result))

    def wait_for_requests(self, count, limit=10):
        end = time.monotonic() + limit
        while len(self.service.requests()) < count:
            if time.monotonic() > end:
                self.fail("the service did not get %d requests in %d s" % (count, limit))
            time.sleep(0.02)

    def assertExchanges(self, expected, received=None, token=TOKEN):
        """The requests as the service saw them: method, path, body, headers, one connection."""
        received = self.service.requests() if received is None else received
        self.assertEqual([(r["method"], r["path"]) for r in received],
                         [(method, path) for method, path, _ in expected])
        for request, (method, path, body) in zip(received, expected):
            where = "%s %s" % (method, path)
            headers = {}
            for name, value in request["headers"]:
                self.assertNotIn(name.lower(), headers, "%s: %s sent twice" % (where, name))
                headers[name.lower()] = value
            own = {"authorization": "Bearer " + token, "accept": "application/json"}
            if method == "POST":
                own["content-type"] = "application/json"
            self.assertEqual({name: headers.get(name) for name in
                              ("authorization", "accept", "content-type")},
                             {name: own.get(name) for name in
                              ("authorization", "accept", "content-type")}, where)
            self.assertEqual(set(headers) - set(own) - PROTOCOL_HEADERS, set(),
                             "%s: headers the client should not send" % where)
            sent = base64.b64decode(request["bodyBase64"])
            self.assertEqual(sent, b"" if body is None else body.encode("utf-8"), where)
            self.assertEqual(request["tls"], self.tls, where)
        self.assertLessEqual(len({r["connection"] for r in received}), 1,
                             "the requests of one run used several connections")
