"""End-to-end tests: the built torvek program against the fake service, byte for byte.

Run by ctest (label e2e), one test per class; by hand:
    TORVEK_BIN=build/dev/src/torvek python3 -m unittest -v test_torvek      (in tests/e2e)
See torvek_e2e.py for the other settings.
"""

import contextlib
import os
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from torvek_e2e import (INTERRUPT_LIMIT, LINE_END, SLOW, TOKEN, WINDOWS_BUILD, WINE_CHUNKED,
                        WINE_INTERIM, FakeService, FaultServer, TorvekTestCase, certificates,
                        execution, header, lines, poll, post, skip_under_emulator, statuses)

SNAPSHOT = ("snapshot", "--data", "crm-db", "--agent", "branch-01", "--tag", "release=7.4")
SNAPSHOT_BODY = '{"data":"crm-db","agent":"branch-01","tags":{"release":"7.4"}}'
RESTORE = ("restore", "--agent", "branch-01", "--target-datasource", "crm-staging",
           "--tag", "release=7.4")
RESTORE_BODY = '{"agent":"branch-01","targetDatasource":"crm-staging","tags":{"release":"7.4"}}'
FAST = ("--poll-interval", "0s")
NO_TOKEN = "TORVEK_TOKEN is required (set the env var or pass --token)"
CONFIRM = "Type the datasource name to confirm this overwrite. Re-run with --confirm-override "


def accepted(ident):
    return [execution(ident, "QUEUED", 202)]


def refusal(status, body, content_type="application/json", encoding="utf-8", headers=()):
    return {"status": status, "headers": [["Content-Type", content_type], *headers],
            "body": body, "bodyEncoding": encoding}


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


@contextlib.contextmanager
def closed_port():
    """A local port that is held but not listened on, for as long as the block runs: the system
    refuses connections to it, and no other program can take the number meanwhile."""
    with socket.socket() as held:
        held.bind(("127.0.0.1", 0))
        yield held.getsockname()[1]


class WaitTest(TorvekTestCase):
    """The main road of both commands: the POST, the progress link, the polls, the outcome."""

    def script_snapshot(self, polls, ident=42, prefix=""):
        self.service.set_script({"POST %s/api/v1/snapshots" % prefix: accepted(ident),
                                 "GET %s/api/v1/executions/%d" % (prefix, ident): polls})

    def test_both_commands_with_and_without_waiting(self):
        restore = RESTORE + ("--version-id", "1042", "--confirm-override", "crm-staging")
        restore_body = ('{"agent":"branch-01","targetDatasource":"crm-staging",'
                        '"tags":{"release":"7.4"},"versionId":1042,'
                        '"confirmDatasource":"crm-staging"}')
        commands = [("snapshot", SNAPSHOT, "/api/v1/snapshots", SNAPSHOT_BODY),
                    ("restore", restore, "/api/v1/restores", restore_body)]
        for name, args, path, body in commands:
            for wait in (False, True):
                with self.subTest(command=name, wait=wait):
                    self.service.reset()
                    self.service.set_script({"POST " + path: accepted(77),
                                             "GET /api/v1/executions/77": statuses(77, "SUCCESS")})
                    result = self.torvek(*args, "--url", self.url,
                                         *(() if wait else ("--no-wait",)))
                    if wait:
                        self.assertOutcome(result, 0, out=["77"], err=[
                            self.link(77), "waiting for %s execution 77" % name])
                        self.assertExchanges([post(path, body), poll(77)])
                    else:
                        self.assertOutcome(result, 0, out=["77"], err=[self.link(77)])
                        self.assertExchanges([post(path, body)])

    def test_outcomes_of_the_wait(self):
        timed_out = "timed out waiting for execution 42 (last status: %s)"
        zero = ("--timeout", "0s")
        # name, options, answers to the polls, exit code, closing lines on stderr, polls made
        cases = [
            ("several polls", FAST, statuses(42, "QUEUED", "RUNNING", "RUNNING", "SUCCESS"),
             0, [], 4),
            ("FAILED", FAST, statuses(42, "RUNNING", "FAILED"),
             1, ["execution 42 FAILED", self.link(42)], 2),
            ("SKIPPED", FAST, statuses(42, "SKIPPED"),
             1, ["execution 42 SKIPPED", self.link(42)], 1),
            ("look-alikes of terminal statuses", FAST,
             statuses(42, "success", " SUCCESS", "SUCCESS ", "Failed", "SKIPPED\n", "SUCCESS"),
             0, [], 6),
            ("time-out with the last status", zero, statuses(42, "RUNNING"),
             1, [timed_out % "RUNNING", self.link(42)], 1),
            ("time-out, status absent", zero, [execution(42)],
             1, [timed_out % "unknown", self.link(42)], 1),
            ("time-out, status null", zero, statuses(42, None),
             1, [timed_out % "unknown", self.link(42)], 1),
            ("time-out, status empty", zero, statuses(42, ""),
             1, [timed_out % "unknown", self.link(42)], 1),
            ("time-out, status of spaces", zero, statuses(42, "  "),
             1, [timed_out % "  ", self.link(42)], 1),
            ("time-out, numeric status", zero, [{"body": '{"id":42,"status":7}'}],
             1, [timed_out % "7", self.link(42)], 1),
            ("time-out, status a lone surrogate", zero,
             [{"body": '{"id":42,"status":"\\ud83d"}'}],
             1, [timed_out % "\ufffd", self.link(42)], 1),
            ("negative time-out", ("--timeout", "PT-5S"), statuses(42, "QUEUED"),
             1, [timed_out % "QUEUED", self.link(42)], 1),
            ("SUCCESS at the deadline", zero, statuses(42, "SUCCESS"), 0, [], 1),
            ("answers with another id", FAST, statuses(99, "RUNNING", "SUCCESS"), 0, [], 2),
            ("negative poll interval, pause needed", ("--poll-interval", "PT-1S"),
             statuses(42, "RUNNING", "SUCCESS"), 1, ["timeout value is negative"], 1),
            ("negative poll interval, no pause needed", ("--poll-interval", "PT-1S"),
             statuses(42, "SUCCESS"), 0, [], 1),
            ("refused poll", FAST,
             [execution(42, "RUNNING"), refusal(404, '{"error":"not-found"}')],
             1, ['HTTP 404\n{"error":"not-found"}'], 2),
            ("refused poll, empty body", FAST, [refusal(500, "")], 1, ["HTTP 500"], 1),
            ("unreadable poll", FAST, [{"body": "{"}],
             1, ["unable to parse execution response"], 1),
            ("poll without id", FAST, [{"body": "null"}],
             1, ["response is missing execution id"], 1),
        ]
        for name, options, answers, code, closing, polls in cases:
            with self.subTest(name):
                self.service.reset()
                self.script_snapshot(answers)
                result = self.torvek(*SNAPSHOT, "--url", self.url, *options)
                self.assertOutcome(result, code, out=["42"] if code == 0 else [], err=[
                    self.link(42), "waiting for snapshot execution 42", *closing])
                self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)]
                                     + [poll(42)] * polls)

    def test_built_in_scenario_polls_through_queued_and_running(self):
        result = self.torvek(*SNAPSHOT, "--url", self.url, *FAST)
        self.assertOutcome(result, 0, out=["1001"],
                           err=[self.link(1001), "waiting for snapshot execution 1001"])
        self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)] + [poll(1001)] * 4)

    def test_negative_execution_id(self):
        self.script_snapshot(statuses(-7, "SUCCESS"), ident=-7)
        result = self.torvek(*SNAPSHOT, "--url", self.url)
        self.assertOutcome(result, 0, out=["-7"],
                           err=[self.link(-7), "waiting for snapshot execution -7"])
        self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY), poll(-7)])

    def test_base_address_with_a_path_prefix(self):
        self.script_snapshot(statuses(42, "RUNNING", "SUCCESS"), prefix="/tenant/acme")
        result = self.torvek(*SNAPSHOT, "--url", self.url + "/tenant/acme///", *FAST)
        self.assertOutcome(result, 0, out=["42"], err=[
            self.link(42, base=self.url + "/tenant/acme"), "waiting for snapshot execution 42"])
        self.assertExchanges([post("/tenant/acme/api/v1/snapshots", SNAPSHOT_BODY)]
                             + [poll(42, prefix="/tenant/acme")] * 2)

    def test_path_of_the_address_is_sent_as_formed(self):
        for prefix in ("/a/../b", "//a/./b/../c", "/x/.."):
            with self.subTest(prefix=prefix):
                self.service.reset()
                self.script_snapshot(statuses(42, "SUCCESS"), prefix=prefix)
                result = self.torvek(*SNAPSHOT, "--url", self.url + prefix)
                self.assertOutcome(result, 0, out=["42"], err=[
                    self.link(42, base=self.url + prefix), "waiting for snapshot execution 42"])
                self.assertExchanges([post(prefix + "/api/v1/snapshots", SNAPSHOT_BODY),
                                      poll(42, prefix=prefix)])

    @skip_under_emulator(WINE_INTERIM)
    def test_interim_answers_before_the_final_one(self):
        hints = {"status": 103, "headers": [["Link", "</app.css>; rel=preload"]]}
        waiting = [self.link(42), "waiting for snapshot execution 42"]
        # interim answers, final answers to the POST and the polls, exit code, stderr, polls
        cases = [
            ([{"status": 100}], accepted(42), statuses(42, "RUNNING", "SUCCESS"), 0, waiting, 2),
            ([hints], accepted(42), statuses(42, "RUNNING", "SUCCESS"), 0, waiting, 2),
            ([{"status": 100}, hints, hints], accepted(42), statuses(42, "FAILED"),
             1, waiting + ["execution 42 FAILED", self.link(42)], 1),
            ([hints], [refusal(503, "busy", "text/plain")], [], 1, ["HTTP 503\nbusy"], 0),
        ]
        for interim, answers, polls, code, err, count in cases:
            with self.subTest(interim=[answer["status"] for answer in interim],
                              final=answers[0]["status"]):
                self.service.reset()
                self.service.set_script({
                    "POST /api/v1/snapshots": [dict(a, interim=interim) for a in answers],
                    "GET /api/v1/executions/42": [dict(a, interim=interim) for a in polls]
                    or accepted(42)})
                result = self.torvek(*SNAPSHOT, "--url", self.url, *FAST)
                self.assertOutcome(result, code, out=["42"] if code == 0 else [], err=err)
                self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)]
                                     + [poll(42)] * count)

    def test_refused_or_unreadable_post(self):
        # answer to the POST, what stderr shows; never a progress line, never a poll
        cases = [
            (refusal(500, '{"error":"boom"}'), 'HTTP 500\n{"error":"boom"}'),
            (refusal(503, ""), "HTTP 503"),
            (refusal(400, " \r\n\t "), "HTTP 400"),
            (refusal(404, "no such agent", "text/plain"), "HTTP 404\nno such agent"),
            (refusal(422, "d\u00e9faut", "text/plain; charset=ISO-8859-1", "latin-1"),
             "HTTP 422\nd\u00e9faut"),
            (refusal(500, "a\x00b"), "HTTP 500\na\x00b"),
            # UTF-16 without a charset is read as UTF-8: its NULs are text, and a byte order
            # mark is two malformed bytes.
            (refusal(500, "hi", encoding="utf-16-le"), "HTTP 500\nh\x00i\x00"),
            (refusal(500, "\ufeffhi", "text/plain", encoding="utf-16-le"),
             "HTTP 500\n\ufffd\ufffdh\x00i\x00"),
            (refusal(302, "moved", "text/plain",
                     headers=[["Location", "/api/v1/snapshots/elsewhere"]]), "HTTP 302\nmoved"),
            ({"status": 202, "body": "{"}, "unable to parse execution response"),
            ({"status": 204, "body": ""}, "response is missing execution id"),
            ({"status": 200, "body": '[{"id":42}]'}, "response is missing execution id"),
        ]
        for answer, message in cases:
            with self.subTest(message):
                self.service.reset()
                self.service.set_script({"POST /api/v1/snapshots": [answer],
                                         "POST /api/v1/snapshots/elsewhere": accepted(5),
                                         "GET /api/v1/snapshots/elsewhere": accepted(5)})
                result = self.torvek(*SNAPSHOT, "--url", self.url, *FAST)
                self.assertOutcome(result, 1, err=[message])
                self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)])

    def test_refusal_that_echoes_the_token(self):
        echo = refusal(401, "token %s is not valid" % TOKEN, "text/plain")
        for on, script, before in [
                ("POST", {"POST /api/v1/snapshots": [echo]}, []),
                ("poll", {"POST /api/v1/snapshots": accepted(42),
                          "GET /api/v1/executions/42": [echo]},
                 [self.link(42), "waiting for snapshot execution 42"])]:
            with self.subTest(on=on):
                self.service.reset()
                self.service.set_script(script)
                result = self.torvek(*SNAPSHOT, "--url", self.url)  # checks the token is hidden
                self.assertEqual((result.code, result.out), (1, b""), repr(result))
                self.assertTrue(result.err.startswith(lines(*before) + b"HTTP 401\n"),
                                repr(result))

    def test_accepted_answers_are_read_leniently(self):
        for body, ident in [('{"id":"42","status":"QUEUED"}', "42"),
                            ('{"status":"QUEUED","id":42.9} and then some', "42"),
                            ('{"id":42,"note":"\\ud83d","status":"\\udc00"}', "42")]:
            with self.subTest(body):
                self.service.reset()
                self.service.set_script({"POST /api/v1/snapshots": [{"status": 201,
                                                                     "body": body}]})
                result = self.torvek(*SNAPSHOT, "--url", self.url, "--no-wait")
                self.assertOutcome(result, 0, out=[ident], err=[self.link(int(ident))])


class RequestTest(TorvekTestCase):
    """Command-line values as they reach the service."""

    def check_bodies(self, command, path, cases):
        for args, body in cases:
            with self.subTest(args=args):
                self.service.reset()
                self.service.set_script({"POST " + path: accepted(5)})
                result = self.torvek(command, *args, "--url", self.url, "--no-wait")
                self.assertOutcome(result, 0, out=["5"], err=[self.link(5)])
                self.assertExchanges([post(path, body)])

    def test_snapshot_bodies(self):
        self.check_bodies("snapshot", "/api/v1/snapshots", [
            (("--data", "crm-db", "--agent", "branch-01"),
             '{"data":"crm-db","agent":"branch-01"}'),
            (("--data=", "--agent=", "--flow=", "--descript="),
             '{"data":"","agent":"","flow":"","descript":""}'),
            (("--descript", 'say "hi"\n\tnow', "--data", "d", "--agent", "a", "--flow",
              "fwd/main", "--tag", "zeta=1", "--tag", " alpha =x=y, z ", "--tag", "zeta=2"),
             '{"data":"d","agent":"a","flow":"fwd/main","tags":{"zeta":"2","alpha":"x=y, z "},'
             '"descript":"say \\"hi\\"\\n\\tnow"}'),
            (("--data", "crm-db", "--agent", "filiale-\u00e9",
              "--descript", "version \u00e9 \u65e5\u672c\u8a9e"),
             '{"data":"crm-db","agent":"filiale-\u00e9","descript":"version \u00e9 '
             '\u65e5\u672c\u8a9e"}'),
        ])

    def test_restore_bodies(self):
        target = ("--agent", "a", "--target-datasource", "t")
        self.check_bodies("restore", "/api/v1/restores", [
            (target + ("--version-id", "-3"),
             '{"agent":"a","targetDatasource":"t","versionId":-3}'),
            (target + ("--tag", "env=qa", "--version-id", "0"),
             '{"agent":"a","targetDatasource":"t","tags":{"env":"qa"},"versionId":0}'),
            (target + ("--tag", "env=qa", "--confirm-override", " \t "),
             '{"agent":"a","targetDatasource":"t","tags":{"env":"qa"}}'),
            (target + ("--tag", "env=qa", "--confirm-override", " t\u00e9 "),
             '{"agent":"a","targetDatasource":"t","tags":{"env":"qa"},'
             '"confirmDatasource":" t\u00e9 "}'),
        ])


    @unittest.skipUnless(has_ipv6_loopback(), "this machine has no IPv6 loopback address")
    def test_ipv6_literal_keeps_its_brackets(self):
        with FakeService(host="::1") as service:
            service.set_script({"POST /api/v1/snapshots": accepted(42),
                                "GET /api/v1/executions/42": statuses(42, "SUCCESS")})
            result = self.torvek(*SNAPSHOT, "--url", service.base_url)
            self.assertOutcome(result, 0, out=["42"], err=[
                self.link(42, base=service.base_url), "waiting for snapshot execution 42"])
            received = service.requests()
        self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY), poll(42)],
                             received=received)
        self.assertEqual([header(request, "Host") for request in received],
                         ["[::1]:%d" % service.port] * 2)


class ConfirmationTest(TorvekTestCase):
    """The overwrite confirmation of "restore"."""

    def test_confirmation_demanded_then_given(self):
        first = self.torvek(*RESTORE, "--url", self.url, *FAST)
        self.assertOutcome(first, 1, err=[CONFIRM + "crm-staging"])
        self.assertExchanges([post("/api/v1/restores", RESTORE_BODY)])
        before = len(self.service.requests())

        second = self.torvek(*RESTORE, "--confirm-override", "crm-staging", "--url", self.url,
                             *FAST)
        self.assertOutcome(second, 0, out=["2002"],
                           err=[self.link(2002), "waiting for restore execution 2002"])
        confirmed = RESTORE_BODY[:-1] + ',"confirmDatasource":"crm-staging"}'
        self.assertExchanges([post("/api/v1/restores", confirmed)] + [poll(2002)] * 2,
                             received=self.service.requests()[before:])

    def test_refusals_that_carry_the_marker_or_not(self):
        marker = '{"error":"restore-confirm-required"}'
        # target, extra options, refusal, message
        cases = [
            ("crm-staging", (), refusal(400, "upstream: restore-confirm-required (twice)",
                                        "text/plain"), CONFIRM + "crm-staging"),
            (" crm staging \u00e9 ", (), refusal(409, marker), CONFIRM + " crm staging \u00e9 "),
            ("crm-staging", ("--confirm-override", "crm-staging"), refusal(409, marker),
             CONFIRM + "crm-staging"),
            ("crm-staging", (), refusal(409, "RESTORE-CONFIRM-REQUIRED", "text/plain"),
             "HTTP 409\nRESTORE-CONFIRM-REQUIRED"),
        ]
        for target, options, answer, message in cases:
            with self.subTest(target=target, options=options, body=answer["body"]):
                self.service.reset()
                self.service.set_script({"POST /api/v1/restores": [answer]})
                result = self.torvek("restore", "--agent", "a", "--target-datasource", target,
                                     "--tag", "env=qa", *options, "--url", self.url)
                self.assertOutcome(result, 1, err=[message])
                self.assertEqual(len(self.service.requests()), 1)


class ConfigurationTest(TorvekTestCase):
    """Where the address and the token come from, argument files, usage errors, the version."""

    usage_texts = {}

    def usage(self, *command):
        if command not in self.usage_texts:
            result = self.torvek(*command, "--help")
            self.assertEqual((result.code, result.err), (0, b""), repr(result))
            self.assertTrue(result.out.startswith(b"Usage: torvek"), repr(result))
            self.usage_texts[command] = result.out
        return self.usage_texts[command]

    def test_missing_token_sends_nothing(self):
        for env, options in [({}, ()), ({"TORVEK_TOKEN": " \t "}, ()),
                             ({}, ("--token", "   "))]:
            with self.subTest(env=env, options=options):
                result = self.torvek(*SNAPSHOT, "--url", self.url, *options, token=None, env=env)
                self.assertOutcome(result, 1, err=[NO_TOKEN])
                self.assertExchanges([])

    def test_address_and_token_from_the_environment(self):
        result = self.torvek(*SNAPSHOT, "--no-wait", token="  %s  " % TOKEN,
                             env={"TORVEK_URL": " %s// " % self.url})
        self.assertOutcome(result, 0, out=["1001"], err=[self.link(1001)])
        self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)])

    def test_options_win_over_the_environment(self):
        other = "env-tok-9Lm2Kd"
        with closed_port() as port:
            result = self.torvek(*SNAPSHOT, "--no-wait", "--url", self.url, "--token", TOKEN,
                                 token=other, env={"TORVEK_URL": "http://127.0.0.1:%d" % port},
                                 secrets=(other,))
        self.assertOutcome(result, 0, out=["1001"], err=[self.link(1001)])
        self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)])

    def test_argument_file(self):
        # "utf-8-sig" begins the file with a byte order mark, as editors on Windows often do.
        for encoding in ("utf-8", "utf-8-sig"):
            with self.subTest(encoding=encoding), tempfile.TemporaryDirectory() as directory:
                self.service.reset()
                with open(os.path.join(directory, "args.txt"), "w", encoding=encoding) as f:
                    f.write("# one snapshot, no waiting\n"
                            'snapshot --data crm-db --agent "branch 01"\n'
                            "    --tag 'note=two words'  --no-wait  # said once\n"
                            "--url %s --token %s\n" % (self.url, TOKEN))
                result = self.torvek("@args.txt", token=None, cwd=directory)
                self.assertOutcome(result, 0, out=["1001"], err=[self.link(1001)])
                self.assertExchanges([post("/api/v1/snapshots",
                                           '{"data":"crm-db","agent":"branch 01",'
                                           '"tags":{"note":"two words"}}')])

    def test_usage_errors(self):
        url = ("--url", self.url)
        snapshot = ("snapshot", "--data", "d", "--agent", "a") + url
        restore = ("restore", "--agent", "a", "--target-datasource", "t") + url
        cases = [
            ((), "Missing required subcommand", ()),
            (url + SNAPSHOT, "Unknown option: '--url'", ()),
            (("snapshot", "--agent", "a") + url, "Missing required option: '--data=<data>'",
             ("snapshot",)),
            (snapshot + ("--data", "e"), "option '--data' (<data>) should be specified only once",
             ("snapshot",)),
            (snapshot + ("--no-wait", "--wait"),
             "option '--wait' (<wait>) should be specified only once", ("snapshot",)),
            (snapshot + ("--bogus",), "Unknown option: '--bogus'", ("snapshot",)),
            (snapshot + ("--timeout", "5x"), "Invalid value for option '--timeout': invalid "
             "duration '5x' (use 30s, 2m, 1h, 500ms, or PT30M)", ("snapshot",)),
            (snapshot + ("--no-wait", "--poll-interval", ""),
             "Invalid value for option '--poll-interval': duration is required", ("snapshot",)),
            (snapshot + ("--tag", "novalue"), "tag must be name=value: novalue", ("snapshot",)),
            (restore, "--tag is required when --version-id is omitted", ("restore",)),
            (restore + ("--tag", "=qa"), "tag must be name=value: =qa", ("restore",)),
        ]
        for args, message, command in cases:
            for token in (TOKEN, None):
                with self.subTest(args=args, token=token):
                    result = self.torvek(*args, token=token)
                    self.assertEqual((result.code, result.out, result.err),
                                     (2, b"", lines(message) + self.usage(*command)), repr(result))
        self.assertExchanges([])

    def test_outside_text_holding_nul_is_written_whole(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "args.txt"), "wb") as f:
                f.write(b"snapshot --data d --agent a --tag 'x\x00y'")
            result = self.torvek("@args.txt", "--url", self.url, cwd=directory)
        self.assertEqual((result.code, result.out, result.err),
                         (2, b"", lines("tag must be name=value: x\x00y") + self.usage("snapshot")),
                         repr(result))
        self.assertExchanges([])

    def check_stray_bytes(self, in_file):
        """A restore whose target and a snapshot whose tag hold the byte 0xFF (Python passes
        "\\udcff" as that byte), given as arguments or in an argument file: the request carries
        U+FFFD in its place, and so does every console line."""
        restore = ("restore", "--agent", "a", "--target-datasource", "crm\udcff", "--tag",
                   "env=qa")
        snapshot = ("snapshot", "--data", "d", "--agent", "a", "--tag", "x\udcff")
        with tempfile.TemporaryDirectory() as directory:
            def run(args):
                if in_file:
                    with open(os.path.join(directory, "args.txt"), "wb") as f:
                        f.write(b" ".join(os.fsencode(arg) for arg in args))
                    args = ("@args.txt",)
                return self.torvek(*args, "--url", self.url, cwd=directory)

            result = run(restore)
            self.assertOutcome(result, 1, err=[CONFIRM + "crm\ufffd"])
            self.assertExchanges([post("/api/v1/restores", '{"agent":"a","targetDatasource":'
                                       '"crm\ufffd","tags":{"env":"qa"}}')])
            result = run(snapshot)
            self.assertEqual(
                (result.code, result.out, result.err),
                (2, b"", lines("tag must be name=value: x\ufffd") + self.usage("snapshot")),
                repr(result))

    @skip_under_emulator("arguments reach torvek.exe as UTF-16, which holds no stray byte")
    def test_stray_bytes_in_arguments_reach_the_console_as_u_fffd(self):
        self.check_stray_bytes(in_file=False)

    def test_stray_bytes_in_an_argument_file_reach_the_console_as_u_fffd(self):
        self.check_stray_bytes(in_file=True)

    @skip_under_emulator("a file name reaches torvek.exe as UTF-16, which holds no stray byte")
    def test_argument_file_whose_name_holds_a_stray_byte(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "args\udcff.txt"), "w", encoding="utf-8") as f:
                f.write("snapshot --data crm-db --agent branch-01 --no-wait")
            result = self.torvek("@args\udcff.txt", "--url", self.url, cwd=directory)
        self.assertOutcome(result, 0, out=["1001"], err=[self.link(1001)])
        self.assertExchanges([post("/api/v1/snapshots",
                                   '{"data":"crm-db","agent":"branch-01"}')])

    def test_help_and_version_run_no_command(self):
        version = lines("torvek 2.7.8")
        cases = [(("--version",), version), (("-V",), version),
                 (("--version", "snapshot", "--data", "d", "--agent", "a", "--url", self.url),
                  version),
                 (("snapshot", "--help", "--tag", "bad", "--url", self.url),
                  self.usage("snapshot")),
                 (("restore", "-h", "--url", self.url), self.usage("restore"))]
        for args, out in cases:
            with self.subTest(args=args):
                result = self.torvek(*args)
                self.assertEqual((result.code, result.out, result.err), (0, out, b""),
                                 repr(result))
        self.assertExchanges([])

    def test_bad_address_or_token_fails_before_any_connection(self):
        bad_token = TOKEN + "\x01x"
        cases = [(("--url", "ftp://127.0.0.1:%d" % self.service.port), TOKEN),
                 (("--url", "http://"), TOKEN),
                 (("--url", self.url), bad_token)]
        for options, token in cases:
            with self.subTest(options=options, token=repr(token)):
                result = self.torvek(*SNAPSHOT, *options, token=token, secrets=(bad_token,))
                self.assertEqual((result.code, result.out), (1, b""), repr(result))
                self.assertRegex(result.err, b"^[^\r\n]+" + LINE_END.encode() + b"$")
                self.assertFalse(result.err.startswith(b"request failed: "), repr(result))
        self.assertExchanges([])


    def test_address_outside_the_uri_grammar_makes_no_connection(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(16)
            port = listener.getsockname()[1]
            local = "127.0.0.1:%d" % port
            cases = [("u:p@@" + local, "invalid user information"),
                     ("u@x@" + local, "invalid user information"),
                     ("[u]@" + local, "invalid user information"),
                     ("[1:2]:%d" % port, "invalid IPv6 address"),
                     ("[::1::2]:%d" % port, "invalid IPv6 address"),
                     ("[::ffff:1.2.3.256]:%d" % port, "invalid IPv6 address")]
            for authority, reason in cases:
                url = "http://" + authority
                with self.subTest(url):
                    result = self.torvek(*SNAPSHOT, "--url", url)
                    self.assertOutcome(result, 1, err=[
                        "invalid URL: %s: %s/api/v1/snapshots" % (reason, url)])
            listener.setblocking(False)
            with self.assertRaises(BlockingIOError, msg="a connection was made"):
                listener.accept()


class HttpsTest(TorvekTestCase):
    """HTTPS with the test authority, and the certificates that must be refused."""

    tls = True
    FAULTY = ("untrusted", "expired", "wronghost", "impostor")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        certs = certificates()
        cls.faulty = {}
        for name in cls.FAULTY:
            cls.faulty[name] = FakeService(tls=certs[name], ca=certs["ca"])
            cls.addClassCleanup(cls.faulty[name].stop)

    @staticmethod
    def trust():
        """The two ways to trust the test authority: its file, or a hashed directory alone
        (SSL_CERT_FILE unset, so issuers are looked up in the directory)."""
        return {"SSL_CERT_FILE": {"SSL_CERT_FILE": certificates()["ca"]},
                "SSL_CERT_DIR": {"SSL_CERT_DIR": certificates()["ca_dir"]}}

    @skip_under_emulator("the Windows transport trusts the Windows certificate store only, and "
                         "the test authority cannot be handed to it as SSL_CERT_FILE")
    def test_snapshot_over_https(self):
        for way, env in self.trust().items():
            with self.subTest(way):
                self.service.reset()
                result = self.torvek(*SNAPSHOT, "--url", self.url, *FAST, env=env)
                self.assertOutcome(result, 0, out=["1001"],
                                   err=[self.link(1001), "waiting for snapshot execution 1001"])
                self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)] + [poll(1001)] * 4)

    def test_certificates_that_are_refused(self):
        cases = [(name.replace("wronghost", "wrong host"), way, self.faulty[name].base_url, env)
                 for way, env in self.trust().items() for name in self.FAULTY]
        cases.append(("test authority not trusted", "nothing set", self.url, {}))
        for name, way, url, env in cases:
            with self.subTest(name, trusted=way):
                self.assertRequestFailed(self.torvek(*SNAPSHOT, "--url", url, env=env))
        self.assertExchanges([])


class FaultTest(TorvekTestCase):
    """Connections that fail below HTTP, on the POST and on a poll."""

    def test_connection_refused(self):
        with closed_port() as port:
            url = "http://127.0.0.1:%d" % port
            self.assertRequestFailed(self.torvek(*SNAPSHOT, "--url", url))

    def test_connection_reset_by_the_listener(self):
        with FaultServer("reset") as server:
            url = "http://127.0.0.1:%d" % server.port
            self.assertRequestFailed(self.torvek(*SNAPSHOT, "--url", url))

    BODY = '{"id":42,"status":"QUEUED","padding":"%s"}' % ("x" * 200)
    # The chunked answers are cut before their last chunk: inside the body, or after all of it.
    CUTS = [{"drop": "before-headers"}, {"drop": "reset"}, {"drop": "reset-mid-body"},
            {"drop": "mid-body"}, {"drop": "mid-body", "chunked": True},
            {"drop": "last-chunk", "chunked": True}]

    def test_answers_cut_short_on_the_post(self):
        for cut in self.CUTS:
            with self.subTest(**cut):
                if cut.get("chunked"):
                    self.skip_under_emulator(WINE_CHUNKED)
                self.service.reset()
                self.service.set_script({"POST /api/v1/snapshots": [
                    dict(cut, status=202, body=self.BODY)]})
                self.assertRequestFailed(self.torvek(*SNAPSHOT, "--url", self.url, *FAST))
                self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)])

    def test_answers_cut_short_on_a_poll(self):
        for cut in self.CUTS:
            with self.subTest(**cut):
                if cut.get("chunked"):
                    self.skip_under_emulator(WINE_CHUNKED)
                self.service.reset()
                self.service.set_script({"POST /api/v1/snapshots": accepted(42),
                                         "GET /api/v1/executions/42": [
                                             execution(42, "RUNNING"),
                                             dict(cut, body=self.BODY)]})
                result = self.torvek(*SNAPSHOT, "--url", self.url, *FAST)
                self.assertRequestFailed(
                    result, before=[self.link(42), "waiting for snapshot execution 42"])
                self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)] + [poll(42)] * 2)


@unittest.skipUnless(SLOW, "waits 30 s for the response time-out; TORVEK_SLOW=1 runs it")
class ResponseTimeoutTest(TorvekTestCase):
    def test_server_that_never_answers(self):
        with FaultServer("silent") as server:
            result = self.torvek(*SNAPSHOT, "--url", "http://127.0.0.1:%d" % server.port)
        self.assertOutcome(result, 1, err=["request failed: request timed out"])


@unittest.skipUnless(SLOW, "waits 15 s for the connect time-out; TORVEK_SLOW=1 runs it")
class ConnectTimeoutTest(TorvekTestCase):
    def test_listener_with_a_full_backlog(self):
        with FaultServer("backlog") as server:
            result = self.torvek(*SNAPSHOT, "--url", "http://127.0.0.1:%d" % server.port)
        self.assertOutcome(result, 1, err=["request failed: HTTP connect timed out"])


class InterruptTest(TorvekTestCase):
    """Ctrl-C (SIGINT) while the program waits, for an answer or between polls. Under wine the
    signal goes to the wine process, which hands it to the program as a Ctrl-C event."""

    def test_ctrl_c(self):
        waiting = [self.link(42), "waiting for snapshot execution 42"]
        hang = [{"hang": True}]
        # name, script, options, requests before the signal, lines before "interrupted"
        cases = [
            ("during the pause", {"POST /api/v1/snapshots": accepted(42),
                                  "GET /api/v1/executions/42": statuses(42, "RUNNING")},
             ("--poll-interval", "1h"), 2, waiting),
            ("during a poll", {"POST /api/v1/snapshots": accepted(42),
                               "GET /api/v1/executions/42": hang}, FAST, 2, waiting),
            ("during the POST", {"POST /api/v1/snapshots": hang}, FAST, 1, []),
        ]
        for name, script, options, count, before in cases:
            with self.subTest(name):
                self.service.reset()
                self.service.set_script(script)
                process = self.start(*SNAPSHOT, "--url", self.url, *options)
                try:
                    self.wait_for_requests(count)
                    time.sleep(0.3)  # let the program settle into its wait
                    process.send_signal(signal.SIGINT)
                    out, err = process.communicate(timeout=INTERRUPT_LIMIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.communicate()
                    self.fail("still running %d s after SIGINT" % INTERRUPT_LIMIT)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.communicate()
                self.assertEqual((process.returncode, out, err),
                                 (1, b"", lines(*before, "interrupted")))
                self.assertNotIn(TOKEN.encode(), out + err)
                self.assertEqual(len(self.service.requests()), count)


class StreamTest(TorvekTestCase):
    """Standard output or error closed, or read by a pipe whose reader has gone (SIGPIPE on
    POSIX, a failed write on Windows)."""

    def run_with(self, outcome, stream, how):
        """Runs a waiting snapshot whose fourth poll gives `outcome`, with one stream broken."""
        self.service.set_script({"POST /api/v1/snapshots": accepted(42),
                                 "GET /api/v1/executions/42": statuses(
                                     42, "QUEUED", "RUNNING", "RUNNING", outcome)})
        fd = 1 if stream == "stdout" else 2
        options = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
        reader = writer = None
        if how == "reader gone":
            reader, writer = os.pipe()
            os.close(reader)
            options[stream] = writer
        else:
            options[stream] = subprocess.DEVNULL
            options["preexec_fn"] = lambda: os.close(fd)
        try:
            process = self.start(*SNAPSHOT, "--url", self.url, *FAST, **options)
            out, err = process.communicate(timeout=60)
        finally:
            if writer is not None:
                os.close(writer)
        self.assertNotIn(TOKEN.encode(), (out or b"") + (err or b""))
        self.assertExchanges([post("/api/v1/snapshots", SNAPSHOT_BODY)] + [poll(42)] * 4)
        return process.returncode, out, err

    def test_broken_streams_leave_the_exit_code(self):
        waiting = lines(self.link(42), "waiting for snapshot execution 42")
        failed = lines("execution 42 FAILED", self.link(42))
        for how in ("reader gone", "closed"):
            for stream, outcome, code, other in [("stdout", "SUCCESS", 0, waiting),
                                                 ("stdout", "FAILED", 1, waiting + failed),
                                                 ("stderr", "SUCCESS", 0, lines("42")),
                                                 ("stderr", "FAILED", 1, b"")]:
                with self.subTest(how=how, stream=stream, outcome=outcome):
                    self.service.reset()
                    returncode, out, err = self.run_with(outcome, stream, how)
                    self.assertEqual(returncode, code)
                    self.assertEqual(err if stream == "stdout" else out, other)


if __name__ == "__main__":
    unittest.main()
