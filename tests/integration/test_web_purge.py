"""The web application's purge on real data: pages from a real host name below a registrable
domain (served through the test server acting as the web view's HTTP proxy), and a service
worker that would answer the start page after a restart."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ShellTestCase, page, stop  # noqa: E402

CONFIG = "400;300;0;0;0;0;clWhite;0;0"
WHEN_CONFIGURED = """
var orv = '%s';
function whenConfigured(fn) {
  if (external.OrvSet('bounds', '')) { fn(); return; }
  setTimeout(function () { whenConfigured(fn); }, 50);
}
function sent() {   // the cookies the server receives
  var x = new XMLHttpRequest();
  x.open('GET', '/_t/echo?' + Math.random(), false);
  x.send();
  return JSON.parse(x.responseText).headers.cookie || '';
}
""" % CONFIG

# At http://desk.example.test: a cookie of its own host and one of the whole registrable
# domain; then another site (elsewhere.test, loaded by the hidden loader) sets its cookie; then
# `default` purges, and the loader fetches what the other site's server receives.
REAL_HOST = page(WHEN_CONFIGURED + """
var r = {};
function afterOther() {
  r.result = typeof external.OrvForm('default');
  r.after = sent();
  external.OrvLoader('http://elsewhere.test/_t/echo?' + Math.random(), 'afterEcho');
}
function afterEcho(name) { r.other = external.OrvReadFile2(name); report(r); }
whenConfigured(function () {
  r.host = location.host;
  document.cookie = 'login=yes; max-age=3600; path=/';
  document.cookie = 'shared=yes; max-age=3600; path=/; domain=example.test';
  r.before = sent();
  external.OrvLoader('http://elsewhere.test/apps/other/set.html', 'afterOther');
});
""")
OTHER_SITE = page("document.cookie = 'keep=yes; max-age=3600; path=/';")

# The start page registers a worker that answers every later start page itself; the worker's
# page purges with `clear` once configured.
SERVER_PAGE = page(WHEN_CONFIGURED + """
report({from: 'server'});
navigator.serviceWorker.register('/apps/desk/sw.js')
  .then(function () { return navigator.serviceWorker.ready; })
  .then(function () { report({registered: true}); },
        function (e) { report({registered: String(e)}); });
""")
WORKER_PAGE = page(WHEN_CONFIGURED + """
report({from: 'worker'});
whenConfigured(function () { report({cleared: typeof external.OrvForm('clear')}); });
""")
WORKER = """
self.addEventListener('install', function () { self.skipWaiting(); });
self.addEventListener('activate', function (e) { e.waitUntil(self.clients.claim()); });
self.addEventListener('fetch', function (e) {
  if (e.request.mode !== 'navigate') return;
  e.respondWith(new Response(%s, {headers: {'Content-Type': 'text/html'}}));
});
"""


class WebPurgeTest(ShellTestCase):

    def test_a_host_below_a_registrable_domain_loses_its_cookies_and_other_sites_keep_theirs(self):
        s = self.shell(REAL_HOST, files={"apps/other/set.html": OTHER_SITE}, start=False)
        # The test server answers requests for any host name as the web view's HTTP proxy.
        s.env["http_proxy"] = "http://127.0.0.1:%d" % s.ports[0]
        s.servers = ["http://desk.example.test"] * 3
        # Plain http to a host that is not this machine, as the proxy serves it.
        s.configure("[Deployment]\nAllowPlainHttp=true\n")
        s.start("--webapp-domain", "desk.example.test")
        r = s.wait_reports(timeout=60)[0]
        self.assertEqual(r["host"], "desk.example.test")
        self.assertIn("login=yes", r["before"])
        self.assertIn("shared=yes", r["before"])
        self.assertEqual(r["result"], "boolean")
        # The host's cookies and those of its registrable domain (shared by sibling hosts) go.
        self.assertNotIn("login=yes", r["after"])
        self.assertNotIn("shared=yes", r["after"])
        self.assertIn("keep=yes", r["other"])

    def test_a_service_worker_no_longer_answers_after_a_purge_and_a_restart(self):
        s = self.shell(SERVER_PAGE, files={
            "apps/desk/sw.js": WORKER % repr(WORKER_PAGE)}, start=False)
        froms = lambda: [r["from"] for r in s.reports() if "from" in r]  # noqa: E731

        s.start()
        self.assertEqual(s.wait_reports(where=lambda r: "registered" in r)[0]["registered"], True)
        time.sleep(1)  # the registration reaches the disk
        stop(s.proc)
        # Restarted, the worker answers the start page itself; that page purges.
        s.start()
        s.wait_reports(where=lambda r: "cleared" in r)
        self.assertEqual(froms(), ["server", "worker"])
        stop(s.proc)
        # Restarted after the purge: the server answers again.
        s.start()
        s.wait_reports(3, where=lambda r: "from" in r)
        self.assertEqual(froms()[2], "server")


if __name__ == "__main__":
    unittest.main()
