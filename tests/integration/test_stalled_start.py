"""Start servers that accept the connection and then say nothing (or a few bytes and then
nothing): each such attempt fails after the attempt bound, so the fallback moves on to the next
server, and the network box comes when all of them stall."""

import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ShellTestCase, page  # noqa: E402
from test_startup import failure_box  # noqa: E402

BOUND = 3  # seconds, given with --attempt-timeout
CONFIGURED = page("window.orv = '400;300;0;0;0;0;clWhite;0;0'; report({port: location.port});")


class StallingServer:
    """Accepts every connection on 127.0.0.1 and holds it open; `prefix` is sent first (a few
    bytes of an answer), then nothing more."""

    def __init__(self, prefix=b""):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.url = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.prefix = prefix
        self.held = []
        self.accepted = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            self.held.append(conn)
            if self.prefix:
                conn.sendall(self.prefix)

    def close(self):
        self.sock.close()
        for c in self.held:
            c.close()


class StalledStartTest(ShellTestCase):

    def stalling(self, prefix=b""):
        server = StallingServer(prefix)
        self.addCleanup(server.close)
        return server

    def test_silent_and_stalled_servers_fail_after_the_bound_and_the_next_one_is_tried(self):
        silent = self.stalling()
        partial = self.stalling(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                b"Content-Length: 100000\r\n\r\n<!doctype html><html><bo")
        s = self.shell(CONFIGURED, start=False)
        s.servers = [silent.url, partial.url, s.servers[2]]
        began = time.monotonic()
        s.start("--attempt-timeout", str(BOUND))
        r = s.wait_reports(timeout=60)
        took = time.monotonic() - began
        self.assertEqual(r[0]["port"], str(s.ports[2]))
        self.assertGreaterEqual(silent.accepted, 1)
        self.assertGreaterEqual(partial.accepted, 1)
        # Two bounds, then the third server's page; far below the engine's own waiting.
        self.assertGreater(took, 2 * BOUND - 0.5)
        self.assertLess(took, 2 * BOUND + 20)

    def test_all_servers_stalling_bring_the_network_box(self):
        servers = [self.stalling(), self.stalling(b"HTTP/1.1 200 OK\r\n"), self.stalling()]
        s = self.shell(start=False)
        s.servers = [x.url for x in servers]
        began = time.monotonic()
        s.start("--attempt-timeout", str(BOUND))
        failure_box(s)
        # Six attempts (three, the purge, three more), each ended by the bound.
        self.assertGreater(time.monotonic() - began, 6 * BOUND - 0.5)
        self.assertTrue(all(x.accepted >= 2 for x in servers), [x.accepted for x in servers])


if __name__ == "__main__":
    unittest.main()
