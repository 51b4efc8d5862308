"""Starts and drives the fake service (fake_service.py) and the fault listeners from Python tests.

    from fake_client import FakeService, FaultServer, make_certs

    certs = make_certs(tmpdir)                     # {"ca": path, "server": (pem, key), ...}
    with FakeService(tls=certs["server"]) as service:
        service.set_script({"GET /api/v1/executions/*": [{"body": '{"id":1,"status":"FAILED"}'}]})
        ... run the program against service.base_url, with SSL_CERT_FILE=certs["ca"] ...
        service.requests()                         # what the service received, in order

Each helper runs as a child process on a free port of 127.0.0.1 and stops with stop(), at the
end of a with block, or when the test process dies (its standard input is a pipe only the test
holds).
"""

import http.client
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CERT_NAMES = ("server", "untrusted", "expired", "wronghost", "impostor")


def make_certs(directory):
    """Runs make_certs.sh into `directory`; returns the CA's file ("ca") and hashed directory
    ("ca_dir"), and a (pem, key) per name."""
    subprocess.run(["sh", os.path.join(HERE, "make_certs.sh"), directory], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    certs = {"ca": os.path.join(directory, "ca.pem"),
             "ca_dir": os.path.join(directory, "hashed")}
    for name in CERT_NAMES:
        certs[name] = (os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key"))
    return certs


class _Helper:
    """A child process that writes its port to a file once it is ready."""

    def __init__(self, script, args, timeout=20):
        self._dir = tempfile.TemporaryDirectory(prefix="torvek-fake-")
        port_file = os.path.join(self._dir.name, "port")
        self._log_path = os.path.join(self._dir.name, "log")
        self._log = open(self._log_path, "wb")
        self._process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, script), *args, "--port-file", port_file,
             "--stop-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=self._log, stderr=subprocess.STDOUT)
        end = time.monotonic() + timeout
        while True:
            try:
                with open(port_file, encoding="ascii") as f:
                    self.port = int(f.read().strip())
                break
            except (OSError, ValueError):
                pass
            if self._process.poll() is not None or time.monotonic() > end:
                self.stop()
                with open(self._log_path, encoding="utf-8", errors="replace") as f:
                    raise RuntimeError("%s did not start: %s" % (script, f.read()))
            time.sleep(0.02)

    def stop(self):
        if self._process is None:
            return
        try:
            self._process.stdin.close()
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._process = None
        self._log.close()
        self._dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class FakeService(_Helper):
    """fake_service.py over HTTP, or HTTPS when `tls` is a (pem, key) pair from make_certs.

    `ca` is the CA file the control requests trust (by default the ca.pem next to the pem);
    `host` is the address it listens on, IPv4 or IPv6.
    """

    def __init__(self, tls=None, script=None, ca=None, host="127.0.0.1"):
        args = ["--port", "0", "--host", host]
        self._script_file = None
        if tls is not None:
            args += ["--tls-cert", tls[0], "--tls-key", tls[1]]
            ca = ca or os.path.join(os.path.dirname(tls[0]), "ca.pem")
        if script is not None:
            handle, self._script_file = tempfile.mkstemp(suffix=".json", prefix="torvek-script-")
            with os.fdopen(handle, "w", encoding="utf-8") as f:
                json.dump(_script(script), f)
            args += ["--script", self._script_file]
        self.tls = tls is not None
        self._ca = ca
        self.host = host
        super().__init__("fake_service.py", args)
        literal = "[%s]" % host if ":" in host else host
        self.base_url = "%s://%s:%d" % ("https" if self.tls else "http", literal, self.port)

    def stop(self):
        super().stop()
        if self._script_file:
            os.unlink(self._script_file)
            self._script_file = None

    def _control(self, method, path, body=None):
        if self.tls:
            context = ssl.create_default_context(cafile=self._ca)
            connection = http.client.HTTPSConnection(self.host, self.port, timeout=10,
                                                     context=context)
        else:
            connection = http.client.HTTPConnection(self.host, self.port, timeout=10)
        try:
            payload = None if body is None else json.dumps(body).encode("utf-8")
            connection.request(method, path, body=payload,
                               headers={"Content-Type": "application/json"} if payload else {})
            response = connection.getresponse()
            text = response.read().decode("utf-8")
            if response.status != 200:
                raise RuntimeError("%s %s: %d %s" % (method, path, response.status, text))
            return json.loads(text)
        finally:
            connection.close()

    def set_script(self, routes):
        """Replaces the script; `routes` is {"METHOD /path": [answer, ...]} or a whole script."""
        self._control("POST", "/_fake/script", _script(routes))

    def requests(self):
        """Every API request so far, oldest first (see fake_service.py for the members)."""
        return self._control("GET", "/_fake/requests")

    def reset(self):
        self._control("POST", "/_fake/reset")


class FaultServer(_Helper):
    """fault_servers.py: mode "silent", "backlog" or "reset"."""

    def __init__(self, mode):
        super().__init__("fault_servers.py", [mode])


def _script(routes):
    return routes if "routes" in routes else {"routes": routes}


def header(request, name):
    """The value of the first header `name` (any letter case) of a recorded request, or None."""
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None
