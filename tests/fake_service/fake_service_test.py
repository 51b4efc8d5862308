"""Checks of the fake service itself: python3 -m unittest discover -s tests/fake_service -p '*_test.py'"""

import http.client
import json
import os
import socket
import ssl
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_client import FakeService, header, make_certs  # noqa: E402


def exchange(connection, method, path, body=None):
    connection.request(method, path, body=body)
    response = connection.getresponse()
    return response.status, response.read()


class BuiltInScenario(unittest.TestCase):
    def test_snapshot_then_polls_until_success(self):
        with FakeService() as service:
            c = http.client.HTTPConnection("127.0.0.1", service.port)
            self.assertEqual(exchange(c, "POST", "/api/v1/snapshots", b"{}"),
                             (202, b'{"id":1001,"status":"QUEUED"}'))
            statuses = [json.loads(exchange(c, "GET", "/api/v1/executions/1001")[1])["status"]
                        for _ in range(5)]
            self.assertEqual(statuses, ["QUEUED", "RUNNING", "RUNNING", "SUCCESS", "SUCCESS"])
            self.assertEqual({r["connection"] for r in service.requests()}, {1})

    def test_restore_needs_the_confirmation(self):
        with FakeService() as service:
            c = http.client.HTTPConnection("127.0.0.1", service.port)
            status, body = exchange(c, "POST", "/api/v1/restores", b'{"tags":{"a":"b"}}')
            self.assertEqual((status, json.loads(body)["error"]),
                             (409, "restore-confirm-required"))
            self.assertEqual(exchange(c, "POST", "/api/v1/restores", b'{"confirmDatasource":"x"}'),
                             (202, b'{"id":2002,"status":"QUEUED"}'))
            polls = [exchange(c, "GET", "/api/v1/executions/2002")[1] for _ in range(3)]
            self.assertEqual(polls, [b'{"id":2002,"status":"RUNNING"}',
                                     b'{"id":2002,"status":"SUCCESS"}',
                                     b'{"id":2002,"status":"SUCCESS"}'])


class Script(unittest.TestCase):
    def test_queue_repeats_its_last_answer_and_reset_forgets_it(self):
        with FakeService() as service:
            service.set_script({"GET /api/v1/executions/*": [
                {"status": 200, "body": "a"},
                {"status": 503, "headers": [["Retry-After", "1"]], "body": "b"}]})
            c = http.client.HTTPConnection("127.0.0.1", service.port)
            got = [exchange(c, "GET", "/api/v1/executions/%d" % i) for i in range(3)]
            self.assertEqual(got, [(200, b"a"), (503, b"b"), (503, b"b")])
            service.reset()
            self.assertEqual(service.requests(), [])
            self.assertEqual(exchange(c, "GET", "/api/v1/executions/1001")[0], 200)

    def test_records_headers_in_order_with_their_names_as_sent(self):
        with FakeService() as service:
            c = http.client.HTTPConnection("127.0.0.1", service.port)
            c.putrequest("POST", "/api/v1/snapshots", skip_host=True, skip_accept_encoding=True)
            for name, value in [("Host", "h"), ("authorization", "Bearer x"),
                                ("Content-Type", "application/json"), ("Content-Length", "2")]:
                c.putheader(name, value)
            c.endheaders(b"{}")
            c.getresponse().read()
            (request,) = service.requests()
            self.assertEqual([n for n, _ in request["headers"]],
                             ["Host", "authorization", "Content-Type", "Content-Length"])
            self.assertEqual(header(request, "Authorization"), "Bearer x")
            self.assertEqual(request["body"], "{}")

    def test_records_the_request_target_as_sent(self):
        with FakeService() as service:
            c = http.client.HTTPConnection("127.0.0.1", service.port)
            for path in ("//a/./b/../c", "/a/../b?x=/../"):
                exchange(c, "GET", path)
            self.assertEqual([r["path"] for r in service.requests()],
                             ["//a/./b/../c", "/a/../b?x=/../"])

    def test_interim_answers_and_chunked_bodies_on_the_wire(self):
        head = b"HTTP/1.1 202 Accepted\r\nContent-Type: text/plain\r\n"
        cases = [
            ({"interim": [{"status": 100}, {"status": 103, "headers": [["Link", "</s>"]]}]},
             b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n"
             + head + b"Content-Length: 4\r\n\r\nabcd"),
            ({"chunked": True}, head + b"Transfer-Encoding: chunked\r\n\r\n"
             b"2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n"),
            ({"chunked": True, "drop": "mid-body"},
             head + b"Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n"),
            ({"drop": "last-chunk"},
             head + b"Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n"),
        ]
        for extra, wire in cases:
            with self.subTest(extra), FakeService() as service:
                service.set_script({"GET /x": [dict(status=202, body="abcd", headers=[
                    ["Content-Type", "text/plain"]], **extra)]})
                with socket.create_connection(("127.0.0.1", service.port)) as raw:
                    raw.sendall(b"GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
                    received = b""
                    while chunk := raw.recv(4096):
                        received += chunk
                self.assertEqual(received, wire)

    def test_listens_on_ipv6(self):
        with FakeService(host="::1") as service:
            self.assertEqual(service.base_url, "http://[::1]:%d" % service.port)
            c = http.client.HTTPConnection("::1", service.port)
            self.assertEqual(exchange(c, "POST", "/api/v1/snapshots", b"{}")[0], 202)
            self.assertEqual(header(service.requests()[0], "Host"), "[::1]:%d" % service.port)

    def test_drops_before_headers(self):
        with FakeService(script={"GET /x": [{"drop": "before-headers"}]}) as service:
            c = http.client.HTTPConnection("127.0.0.1", service.port)
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
                exchange(c, "GET", "/x")


class Tls(unittest.TestCase):
    def test_serves_https_with_the_test_authority(self):
        with tempfile.TemporaryDirectory() as directory:
            certs = make_certs(directory)
            with FakeService(tls=certs["server"]) as service:
                context = ssl.create_default_context(cafile=certs["ca"])
                c = http.client.HTTPSConnection("localhost", service.port, context=context)
                self.assertEqual(exchange(c, "POST", "/api/v1/snapshots", b"{}")[0], 202)
                self.assertTrue(service.requests()[0]["tls"])


if __name__ == "__main__":
    unittest.main()
