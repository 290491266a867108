#!/usr/bin/env python3
"""Self-test for orv_test_server.py: runs the real server in a subprocess.

Run with: python3 tests/server/test_orv_test_server.py
"""

import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orv_test_server.py")
STARTUP_TIMEOUT = 5.0


def expected_bytes(n, seed=0):
    # Computed independently of the server's block-based generator.
    return bytes((i * 31 + seed) & 0xFF for i in range(n))


def start_server(args, ports_file):
    proc = subprocess.Popen([sys.executable, SERVER, "--ports-file", ports_file] + args,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + STARTUP_TIMEOUT
    while time.monotonic() < deadline:
        if os.path.exists(ports_file):
            with open(ports_file) as f:
                return proc, [int(p) for p in f.read().split(",")]
        if proc.poll() is not None:
            raise AssertionError("server exited early: %s" % proc.stderr.read().decode())
        time.sleep(0.02)
    proc.kill()
    raise AssertionError("server did not write its ports file in time")


def stop_server(proc):
    """SIGTERM the server; return (exit code, everything it wrote to stderr)."""
    proc.send_signal(signal.SIGTERM)
    try:
        _, err = proc.communicate(timeout=5)
        return proc.returncode, err.decode("utf-8", "replace")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()


class TestServerEndpoints(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.tmp.name, "root")
        os.makedirs(os.path.join(cls.root, "sub"))
        cls.index = b"<!doctype html><title>t</title><p>hello</p>\n"
        with open(os.path.join(cls.root, "index.html"), "wb") as f:
            f.write(cls.index)
        with open(os.path.join(cls.root, "sub", "data.json"), "wb") as f:
            f.write(b'{"ok": true}')
        # A file just outside the root that must never be reachable.
        with open(os.path.join(cls.tmp.name, "secret.txt"), "wb") as f:
            f.write(b"secret")
        cls.report_file = os.path.join(cls.tmp.name, "report.jsonl")
        cls.proc, cls.ports = start_server(
            ["--ports", "0,0,0", "--root", cls.root, "--report-file", cls.report_file],
            os.path.join(cls.tmp.name, "ports"))
        cls.port = cls.ports[0]

    @classmethod
    def tearDownClass(cls):
        rc, err = stop_server(cls.proc)
        cls.tmp.cleanup()
        # Aborted and reset transfers must not leave tracebacks behind.
        assert (rc, err) == (0, ""), "server exit %r, stderr:\n%s" % (rc, err)

    def request(self, path, method="GET", body=None, headers=None, port=None):
        conn = http.client.HTTPConnection("127.0.0.1", port or self.port, timeout=5)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, resp.headers, resp.read()
        finally:
            conn.close()

    def test_bytes_content_length_and_keep_alive(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        self.addCleanup(conn.close)
        conn.request("GET", "/_t/bytes?n=300000&seed=7")
        resp = conn.getresponse()
        body = resp.read()
        self.assertEqual(resp.status, 200)
        self.assertEqual(resp.headers["Content-Length"], "300000")
        self.assertEqual(resp.headers["Cache-Control"], "no-store")
        self.assertEqual(body, expected_bytes(300000, 7))
        # The next request must reuse the same connection.
        sock = conn.sock
        conn.request("GET", "/_t/bytes?n=5&seed=-1")
        resp = conn.getresponse()
        self.assertEqual(resp.read(), expected_bytes(5, -1))
        self.assertIs(conn.sock, sock)

    def test_chunked_body_decodes(self):
        status, headers, body = self.request("/_t/chunked?n=10000&chunk=777&seed=3")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Transfer-Encoding"], "chunked")
        self.assertIsNone(headers["Content-Length"])
        self.assertEqual(body, expected_bytes(10000, 3))

    def test_slow_body_is_complete_and_paced(self):
        start = time.monotonic()
        status, headers, body = self.request("/_t/slow?n=3000&chunk=1000&delay_ms=60")
        self.assertGreaterEqual(time.monotonic() - start, 0.11)
        self.assertEqual(headers["Content-Length"], "3000")
        self.assertEqual(body, expected_bytes(3000))

    def test_status_redirect_and_missing_files(self):
        status, _, body = self.request("/_t/status?code=404")
        self.assertEqual((status, body), (404, b"404 Not Found\n"))
        # http.client does not follow redirects.
        status, headers, _ = self.request("/_t/redirect?to=/sub/data.json&code=302")
        self.assertEqual(status, 302)
        self.assertEqual(headers["Location"], "/sub/data.json")
        self.assertEqual(self.request("/nope.html")[0], 404)
        self.assertEqual(self.request("/../secret.txt")[0], 404)
        self.assertEqual(self.request("/%2e%2e/secret.txt")[0], 404)

    def test_three_ports_serve_the_same_root(self):
        self.assertEqual(len(set(self.ports)), 3)
        for port in self.ports:
            status, headers, body = self.request("/", port=port)
            self.assertEqual((status, body), (200, self.index))
            self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
            self.assertEqual(headers["Content-Length"], str(len(self.index)))
            self.assertEqual(headers["Cache-Control"], "no-store")
            status, headers, _ = self.request("/sub/data.json", port=port)
            self.assertEqual((status, headers["Content-Type"]), (200, "application/json"))

    def test_report_lines(self):
        first = {"call": "GetVersion", "result": "1.2\n3", "ok": True}
        status, _, _ = self.request("/_t/report", "POST", json.dumps(first, indent=2),
                                    {"Content-Type": "application/json"})
        self.assertEqual(status, 204)
        second = {"beacon": [1, 2]}
        query = urllib.parse.urlencode({"data": json.dumps(second)})
        self.assertEqual(self.request("/_t/report?" + query, port=self.ports[2])[0], 204)
        with open(self.report_file) as f:
            lines = f.read().splitlines()
        self.assertEqual([json.loads(line) for line in lines], [first, second])

    def test_echo_and_cookies(self):
        status, _, body = self.request("/_t/echo?x=1", "POST", b"hi", {"X-Probe": "yes"})
        echo = json.loads(body)
        self.assertEqual((echo["method"], echo["path"], echo["body"]), ("POST", "/_t/echo", "hi"))
        self.assertEqual(echo["headers"]["x-probe"], "yes")
        self.assertNotIn("cookie", echo["headers"])
        _, headers, _ = self.request("/_t/setcookie?name=a&value=b")
        self.assertEqual(headers["Set-Cookie"], "a=b; Path=/")
        self.assertEqual(self.request("/_t/cookies", headers={"Cookie": "a=b"})[2], b"a=b")

    def test_broken_transfers(self):
        # Reset: the client gets the first bytes, then ECONNRESET rather than EOF.
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
            s.sendall(b"GET /_t/reset?n=100000&after=1000 HTTP/1.1\r\nHost: x\r\n\r\n")
            received = b""
            with self.assertRaises(ConnectionResetError):
                while True:
                    data = s.recv(65536)
                    if not data:
                        break
                    received += data
        self.assertTrue(received.endswith(expected_bytes(1000)))
        self.assertIn(b"Content-Length: 100000\r\n", received)
        # Wrong length: fewer bytes than claimed, then a plain close.
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        self.addCleanup(conn.close)
        conn.request("GET", "/_t/wronglen?n=10&claim=1000")
        resp = conn.getresponse()
        with self.assertRaises(http.client.IncompleteRead) as ctx:
            resp.read()
        self.assertEqual(ctx.exception.partial, expected_bytes(10))

    def test_big_is_streamed(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        conn.request("GET", "/_t/big?n=2147483648&seed=9")
        resp = conn.getresponse()
        self.assertEqual(resp.headers["Content-Length"], "2147483648")
        self.assertEqual(resp.read(1 << 20), expected_bytes(1 << 20, 9))
        conn.close()  # abandon mid-body; the server must carry on
        self.assertEqual(self.request("/_t/status?code=200")[0], 200)


class TestServerLifecycle(unittest.TestCase):
    def test_refuses_non_loopback_bind(self):
        with tempfile.TemporaryDirectory() as tmp:
            ports_file = os.path.join(tmp, "ports")
            result = subprocess.run([sys.executable, SERVER, "--bind", "0.0.0.0",
                                     "--ports-file", ports_file],
                                    capture_output=True, timeout=10)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(b"non-loopback", result.stderr)
            self.assertFalse(os.path.exists(ports_file))

    def test_sigterm_exits_cleanly(self):
        with tempfile.TemporaryDirectory() as tmp:
            proc, ports = start_server(["--port", "0"], os.path.join(tmp, "ports"))
            self.assertEqual(len(ports), 1)
            self.assertEqual(stop_server(proc), (0, ""))


if __name__ == "__main__":
    unittest.main()
