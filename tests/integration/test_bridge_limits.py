"""Calls that cannot break the bridge: an argument or a result too large for one frame fails
only that call, a lost connection to a living web process comes back, and the loader answers
only for its latest call."""

import ctypes
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ShellTestCase, page, wait_for  # noqa: E402

OUT_OF_MEMORY = -2147024882  # 0x8007000E

CONFIGURED = "var orv = '800;500;200;100;-260;10;clWhite;0;0';\n"


def bridge_connections(pid, related):
    """Descriptors of the process that are connected ends of the shell's bridge socket. The
    UI's end of a connection lives in the network namespace of the web process that connected
    (a sandboxed one has its own), so the namespaces of `related` processes are read too."""
    connected = set()
    for p in [pid] + list(related):
        try:
            with open("/proc/%d/net/unix" % p) as f:
                lines = f.readlines()[1:]
        except OSError:
            continue
        for line in lines:
            cols = line.split()
            # Num RefCount Protocol Flags Type St Inode Path; St 03 = connected
            if len(cols) >= 8 and cols[7].endswith("/bridge.sock") and cols[5] == "03":
                connected.add(cols[6])
    fds = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:[") and target[8:-1] in connected:
            fds.append(int(fd))
    return fds


def break_connection(pid, fd):
    """Shuts down a socket of another process (through a duplicate taken with pidfd_getfd)."""
    libc = ctypes.CDLL(None, use_errno=True)
    pidfd = os.pidfd_open(pid)
    try:
        dup = libc.syscall(438, pidfd, fd, 0)  # pidfd_getfd
        if dup < 0:
            raise OSError(ctypes.get_errno(), "pidfd_getfd")
        s = socket.socket(fileno=dup)
        s.shutdown(socket.SHUT_RDWR)
        s.close()
    finally:
        os.close(pidfd)


class LimitsTest(ShellTestCase):

    def test_too_large_arguments_and_results_fail_only_their_call(self):
        s = self.shell(start=False)
        big = os.path.join(s.home, "big.txt")
        with open(big, "wb") as f:
            chunk = b"a" * (1 << 20)
            for _ in range(300):
                f.write(chunk)
        s.write("apps/desk/index.html", page("""
            var r = {};
            r.write = caught(function () {
                return external.OrvWriteFile2('w.txt', 'x'.repeat(140000000)); });
            r.afterWrite = external.OrvReg('k', 'one') && external.OrvReg('k', '');
            r.read = caught(function () { return external.OrvReadFile2(%s).length; });
            r.afterRead = external.OrvReg('k', 'two') && external.OrvReg('k', '');
            r.small = external.OrvWriteFile2('s.txt', 'x'.repeat(1000000)) &&
                      external.OrvReadFile2('s.txt').length;
            report(r);
        """ % repr(big)))
        s.start()
        r = s.wait_reports(1, timeout=120)[0]
        self.assertEqual(r["write"].get("number"), OUT_OF_MEMORY, r["write"])
        self.assertEqual(r["afterWrite"], "one")
        self.assertEqual(r["read"].get("number"), OUT_OF_MEMORY, r["read"])
        self.assertEqual(r["afterRead"], "two")
        self.assertEqual(r["small"], 1000000)
        self.assertFalse(os.path.exists(os.path.join(s.data_dir, "w.txt")))

    def test_a_lost_connection_to_a_living_web_process_comes_back(self):
        s = self.shell(page(CONFIGURED + """
            var n = Number(external.OrvReg('loads', '') || 0) + 1;
            external.OrvReg('loads', String(n));
            report({load: n, type: typeof window.external});
        """))
        s.wait_reports(1)
        fds = wait_for(lambda: bridge_connections(s.proc.pid, [p for p, _ in s.descendants()]),
                       10, what="bridge connection")
        try:
            for fd in fds:
                break_connection(s.proc.pid, fd)
        except OSError as e:
            self.skipTest("cannot reach another process's socket here: %s" % e)
        reports = s.wait_reports(2, timeout=20)
        self.assertEqual(reports[1], {"load": 2, "type": "object"})

    def test_only_the_latest_loader_call_answers(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(CONFIGURED + """
            var calls = [];
            function first(name) { calls.push(['first', name, external.OrvReadFile2(name)]); }
            function second(name) {
                calls.push(['second', name, external.OrvReadFile2(name)]);
                // Long enough for the first page to have finished, had it gone on loading.
                setTimeout(function () { report({calls: calls}); }, 5000);
            }
            external.OrvLoader(location.origin + '/hidden1.html', 'first');
            setTimeout(function () {
                external.OrvLoader(location.origin + '/hidden2.html', 'second');
            }, 500);
        """))
        # The first page is still loading (its picture takes seconds) when the second call comes.
        s.write("hidden1.html", "<html><body><p>one</p>"
                "<img src='/_t/slow?n=4000&chunk=1000&delay_ms=1000'></body></html>")
        s.write("hidden2.html", "<html><body><p>two</p></body></html>")
        s.start()
        r = s.wait_reports(1, timeout=30)[0]
        self.assertEqual(len(r["calls"]), 1, r)
        self.assertEqual(r["calls"][0][:2], ["second", "web2.bak"])
        self.assertIn("two", r["calls"][0][2])
        self.assertNotIn("one", r["calls"][0][2])


if __name__ == "__main__":
    unittest.main()
