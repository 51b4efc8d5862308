#!/usr/bin/env python3
"""Whole-process comparisons of torvek against curl doing the same exchanges on the same local
fake service, and against /bin/true for the start-up floor. Prints one table.

    python3 bench/bench.py --torvek build/release/src/torvek [--curl curl]
                           [--windows-exe build/windows/src/torvek.exe] [--quick]

Each row is measured side by side in one run: the two commands take turns (in alternating
order), and the figures are medians over the repetitions. Times are wall-clock times of the whole
process, from fork to reaping; peak memory is the maximum resident set as GNU time (/usr/bin/time, Debian
package "time") reports it, and is left out without it. Nothing else is needed beyond Python's
standard library and curl.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HAVE_TIME = False
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fake_service"))
from fake_client import FakeService, make_certs  # noqa: E402
TOKEN = "bench-token"
EXECUTION = 7
SNAPSHOT = ["--data", "orders", "--agent", "agent-1"]


class Service(FakeService):
    """The fake service on a free local port, scripted for one benchmark row at a time."""

    def script(self, polls):
        """Afresh: the snapshot is accepted as EXECUTION, which is RUNNING polls-1 times, then
        SUCCESS."""
        def answer(status, code=200):
            return {"status": code, "body": json.dumps({"id": EXECUTION, "status": status})}
        self.reset()
        self.set_script({
            "POST /api/v1/snapshots": [answer("QUEUED", 202)],
            "GET /api/v1/executions/%d" % EXECUTION:
                [answer("RUNNING")] * (polls - 1) + [answer("SUCCESS")],
        })

GNU_TIME = "/usr/bin/time"
SYSTEM_CERTS = "/etc/ssl/certs"
# Both programs run without these, so that each takes its own default trust store; the HTTPS row
# points them at a copy of the system store instead (see system_store).
TRUST_VARIABLES = ("SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE")
BASE_ENV = {k: v for k, v in os.environ.items() if k not in TRUST_VARIABLES}


def system_store(directory, ca):
    """A copy of the system's hashed certificate directory with the test authority added, as
    update-ca-certificates would have added it; the directory's path."""
    store = os.path.join(directory, "store")
    shutil.copytree(SYSTEM_CERTS, store, symlinks=True)
    shutil.copy(ca, os.path.join(store, "torvek-test-ca.pem"))
    digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", ca], check=True,
                            capture_output=True, text=True).stdout.strip()
    os.symlink("torvek-test-ca.pem", os.path.join(store, digest + ".0"))
    return store


def run(command, expect_output=None, memory=False, env=None, expect_code=0):
    """Runs one process to its end: (seconds, peak resident KiB or None).

    The peak is read by GNU time, which starts the command from its own small process: a child
    forked from this Python process would report Python's resident set as its own peak, since
    Linux keeps the peak across exec.
    """
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile("r") as peak:
        if memory:
            command = [GNU_TIME, "-f", "%M", "-o", peak.name, *command]
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.DEVNULL, env=env or BASE_ENV)
        _, status, _ = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != expect_code:
            raise RuntimeError("exit code %d: %s" % (process.returncode, " ".join(command[:8])))
        if expect_output is not None:
            out.seek(0)
            got = out.read().decode("utf-8", "replace").strip()
            if got != expect_output:
                raise RuntimeError("unexpected output %r from %s" % (got, command[0]))
        kib = int(peak.read().split()[-1]) if memory else None
    return seconds, kib


def side_by_side(repeat, first, second, before=None):
    """Runs two measurements in turn `repeat` times; the lists of their results."""
    results = ([], [])
    for i in range(repeat):
        order = (0, 1) if i % 2 == 0 else (1, 0)
        for which in order:
            if before:
                before(which)
            results[which].append((first, second)[which]())
    return results


def median(values):
    return statistics.median(values)


def milliseconds(seconds):
    return "%.1f ms" % (seconds * 1000) if seconds < 10 else "%.2f s" % seconds


def curl_headers(curl):
    # curl's own User-Agent is left out: torvek sends none.
    return [curl, "-s", "-S", "-H", "Authorization: Bearer " + TOKEN,
            "-H", "Accept: application/json", "-H", "User-Agent:"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--torvek", required=True)
    parser.add_argument("--curl", default="curl")
    parser.add_argument("--windows-exe", default="build/windows/src/torvek.exe")
    parser.add_argument("--quick", action="store_true", help="fewer repetitions")
    args = parser.parse_args()
    torvek = os.path.abspath(args.torvek)
    scale = 3 if args.quick else 1
    global HAVE_TIME
    HAVE_TIME = os.access(GNU_TIME, os.X_OK)

    scratch = tempfile.TemporaryDirectory(prefix="torvek-bench-")
    certs = make_certs(os.path.join(scratch.name, "certs"))
    store = system_store(scratch.name, certs["ca"])
    service = Service()
    secure = Service(tls=certs["server"])
    rows = []
    notes = []

    def row(name, ours, theirs, ratio_goal=None, unit=milliseconds, ratio_of=None):
        a, b = median(ours), median(theirs)
        ratio = (ratio_of or (lambda x, y: x / y))(a, b)
        verdict = ""
        if ratio_goal is not None:
            verdict = ("<= %.2fx " % ratio_goal) + ("ok" if ratio <= ratio_goal else "MISSED")
        rows.append((name, unit(a), unit(b), "%.2fx" % ratio, verdict))

    try:
        base = service.base_url
        executions = base + "/api/v1/executions/%d" % EXECUTION

        # 1. One snapshot request without waiting, against one curl POST of the same request.
        service.script(1)
        body = None
        run([torvek, "snapshot", "--url", base, "--token", TOKEN, *SNAPSHOT, "--no-wait"])
        sent = service.requests()[0]
        body = sent["body"]
        curl_post = curl_headers(args.curl) + [
            "-H", "Content-Type: application/json", "--data-binary", body, "-o", os.devnull,
            base + "/api/v1/snapshots"]
        service.script(1)
        run(curl_post)
        theirs = service.requests()[0]
        same = (sent["method"], sent["path"], sent["body"], sorted(sent["headers"])) == (
            theirs["method"], theirs["path"], theirs["body"], sorted(theirs["headers"]))
        notes.append("snapshot: torvek and curl sent the same request (method, path, headers, "
                     "body): %s" % ("yes" if same else "NO"))
        if not same:
            notes.append("  torvek: %s" % json.dumps(sent["headers"]))
            notes.append("  curl:   %s" % json.dumps(theirs["headers"]))
        torvek_post = [torvek, "snapshot", "--url", base, "--token", TOKEN, *SNAPSHOT,
                       "--no-wait"]
        n = 31 // scale
        ours, theirs_ = side_by_side(
            n, lambda: run(torvek_post, str(EXECUTION)), lambda: run(curl_post),
            before=lambda which: service.script(1))
        row("snapshot --no-wait / curl POST (n=%d)" % n,
            [t for t, _ in ours], [t for t, _ in theirs_], 0.8)

        # 2. The same over HTTPS with the system's trust store: a copy of it that also holds the
        # test authority. torvek is pointed at it with SSL_CERT_DIR; curl, which does not read
        # that variable, with --capath, next to the system bundle it reads by default.
        tls_env = dict(BASE_ENV, SSL_CERT_DIR=store)
        torvek_tls = [torvek, "snapshot", "--url", secure.base_url, "--token", TOKEN, *SNAPSHOT,
                      "--no-wait"]
        curl_tls = curl_headers(args.curl) + [
            "-H", "Content-Type: application/json", "--data-binary", body, "--capath", store,
            "-o", os.devnull, secure.base_url + "/api/v1/snapshots"]
        ours, theirs_ = side_by_side(
            n, lambda: run(torvek_tls, str(EXECUTION), env=tls_env), lambda: run(curl_tls),
            before=lambda which: secure.script(1))
        row("the same over HTTPS, system store / curl (n=%d)" % n,
            [t for t, _ in ours], [t for t, _ in theirs_], 0.5)

        # 3. The POST and 500 polls without pauses, against one curl process that makes the same
        # POST and then fetches the execution 500 times, reusing its connection.
        def wait_command():
            return [torvek, "snapshot", "--url", base, "--token", TOKEN, *SNAPSHOT,
                    "--poll-interval", "0s"]

        def curl_polls(polls):
            return curl_post + ["--next"] + curl_headers(args.curl) + [executions] * polls

        connections = {}

        def measured(which, polls, command, expect=None):
            service.script(polls)
            result = run(command, expect, memory=HAVE_TIME)
            requests = service.requests()
            if len(requests) != polls + 1:
                raise RuntimeError("%s made %d requests, not %d" % (which, len(requests),
                                                                    polls + 1))
            connections.setdefault(which, set()).add(len({r["connection"] for r in requests}))
            return result

        n = 11 // scale
        polls = 500
        ours, theirs_ = side_by_side(
            n, lambda: measured("torvek", polls, wait_command(), str(EXECUTION)),
            lambda: measured("curl", polls, curl_polls(polls)))
        row("POST + 500 polls / curl, one process (n=%d)" % n,
            [t for t, _ in ours], [t for t, _ in theirs_], 1.1)
        notes.append("500 polls: TCP connections per run: torvek %s, curl %s" % (
            sorted(connections["torvek"]), sorted(connections["curl"])))
        per_poll = (median([t for t, _ in ours]), median([t for t, _ in theirs_]))
        notes.append("500 polls: %.0f us (torvek) and %.0f us (curl) per exchange" % (
            per_poll[0] / (polls + 1) * 1e6, per_poll[1] / (polls + 1) * 1e6))
        rss_500 = [kb for _, kb in ours]
        curl_rss = [kb for _, kb in theirs_]

        # 4. Start-up: help, version and a usage error against the floor of starting any process.
        n = 51 // scale
        for words, code in ((["--help"], 0), (["--version"], 0), (["snapshot"], 2)):
            ours, floor = side_by_side(n, lambda: run([torvek, *words], expect_code=code),
                                       lambda: run(["/bin/true"]))
            row("torvek %s%s / /bin/true (n=%d)" % (" ".join(words),
                                                    " (usage error)" if code else "", n),
                [t for t, _ in ours], [t for t, _ in floor], 4.0)

        # 5. Peak memory of a wait: below curl's, and flat in the number of polls.
        def kib(value):
            return "%d KiB" % value

        if HAVE_TIME:
            row("peak RSS, 500-poll wait / curl", rss_500, curl_rss, 1.0, unit=kib)
            n = max(3, 5 // scale)
            many = 5000
            rss_many = [measured("torvek", many, wait_command(), str(EXECUTION))[1]
                        for _ in range(n)]
            row("peak RSS, torvek 5000 / 500 polls (n=%d)" % n, rss_many, rss_500, 1.05,
                unit=kib)
        else:
            notes.append("peak RSS: not measured, %s (Debian package time) is missing" % GNU_TIME)
    finally:
        service.stop()
        secure.stop()
        scratch.cleanup()

    # 6. Sizes.
    def size(path):
        return "%d KiB" % (os.path.getsize(path) // 1024) if os.path.exists(path) else "not built"

    width = max(len(r[0]) for r in rows) + 2
    print("%-*s %12s %12s %8s  %s" % (width, "benchmark", "torvek", "reference", "ratio", "goal"))
    for name, a, b, ratio, verdict in rows:
        print("%-*s %12s %12s %8s  %s" % (width, name, a, b, ratio, verdict))
    print("%-*s %12s" % (width, "size, torvek.exe (Windows)", size(args.windows_exe)))
    print("%-*s %12s" % (width, "size, torvek (this build)", size(torvek)))
    print()
    for note in notes:
        print(note)


if __name__ == "__main__":
    main()
