"""The deployment's configuration: servers from the system's and the user's configuration files
and the command line, a clear refusal to start without servers or with plain http to another
machine, https progress downloads with certificate checks, and an autostart entry that keeps
the options the program was started with."""

import configparser
import os
import shlex
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ORVDESK, SERVER, ShellTestCase, page, stop, wait_for  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(SERVER)))
from orv_test_server import pattern_bytes  # noqa: E402

READY = page("report({ready: true, host: location.host, external: typeof external.OrvReg});")
BOX = "OrvDesk cannot start"
DEAD = "http://127.0.0.1:1"  # nothing listens there


def conf(**items):
    return "[Deployment]\n" + "".join("%s=%s\n" % item for item in items.items())


class ConfigurationTest(ShellTestCase):

    def shows_app(self, s, host=None):
        r = s.wait_reports(1, timeout=60, where=lambda r: r.get("ready"))[0]
        self.assertEqual(r["external"], "function")
        if host is not None:
            self.assertEqual(r["host"], host)

    def refuses(self, s, *parts):
        """The program shows its box, says why on standard error, and ends with status 1 once
        the box is closed. The log's text."""
        def box():
            ids = subprocess.run(["xdotool", "search", "--name", BOX], env=s.env,
                                 capture_output=True, text=True).stdout.split()
            if not ids:
                s.check_running()
            return ids
        wid = wait_for(box, 30, what="the box that says why the program does not start")[0]
        log = s.log_text()
        for part in parts:
            self.assertIn(part, log)
        self.assertEqual(s.proc.poll(), None)  # waits for the user
        subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "Escape"], env=s.env,
                       capture_output=True, timeout=30)
        self.assertEqual(s.proc.wait(30), 1)
        self.assertEqual(s.reports(), [])
        return log

    def test_servers_from_the_system_folder_alone(self):
        s = self.shell(READY, start=False)
        s.servers_option = False
        s.configure(conf(Servers=";".join(s.servers)))
        s.start()
        self.shows_app(s, "127.0.0.1:%d" % s.ports[0])

    def test_the_users_file_overrides_the_systems_item_by_item(self):
        # The system's servers give way to the user's; the system's permission for plain http
        # stays and lets the user's server (another host, reached through the test server as the
        # web view's proxy) show, with a warning.
        s = self.shell(READY, start=False)
        s.servers_option = False
        s.env["http_proxy"] = "http://127.0.0.1:%d" % s.ports[0]
        s.configure(conf(Servers=DEAD, AllowPlainHttp="true"))
        user_file = s.configure(conf(Servers="http://desk.example.test"), user=True)
        s.start()
        self.shows_app(s, "desk.example.test")
        warning = [line for line in s.log_text().splitlines() if "desk.example.test" in line]
        self.assertTrue(warning and "warning" in warning[0] and "plain http" in warning[0],
                        s.log_text())
        self.assertNotIn(user_file, warning[0])  # allowed by the system's file

    def test_the_command_line_overrides_both_files(self):
        s = self.shell(READY, start=False)
        s.configure(conf(Servers=DEAD, WebAppDomain="example.com"))
        s.configure(conf(Servers="http://127.0.0.1:2"), user=True)
        s.start()  # --servers naming the test server
        self.shows_app(s, "127.0.0.1:%d" % s.ports[0])

    def test_without_servers_the_program_names_the_files_to_edit_and_ends(self):
        s = self.shell(READY, start=False)
        s.servers_option = False
        s.start()
        self.refuses(s, "No servers are configured",
                     os.path.join(s.env["XDG_CONFIG_DIRS"], "OrvDesk", "orvdesk.conf"),
                     os.path.join(s.env["XDG_CONFIG_HOME"], "OrvDesk", "orvdesk.conf"),
                     "--servers")

    def test_plain_http_to_another_machine_is_refused_unless_allowed(self):
        s = self.shell(READY, start=False)
        s.servers_option = False
        path = s.configure(conf(Servers="https://desk.example.invalid;http://example.invalid"))
        s.start()
        self.refuses(s, "http://example.invalid", path + ", group [Deployment], key Servers",
                     "AllowPlainHttp=true")

    def test_a_bad_value_names_its_file_group_and_key(self):
        s = self.shell(READY, start=False)
        s.configure(conf(AllowPlainHttp="maybe"), user=True)
        s.start()
        self.refuses(s, os.path.join(s.env["XDG_CONFIG_HOME"], "OrvDesk", "orvdesk.conf") +
                     ", group [Deployment], key AllowPlainHttp", '"maybe"')

    def test_the_autostart_entry_keeps_the_options_and_names_the_program(self):
        s = self.shell(page("""
            report({ready: true, run: external.OrvForm('run'), isrun: external.OrvForm('isrun')});
        """), start=False)
        s.start("--webapp-domain", "desk.example.com",
                "--sign-in-hosts", "login.example.com, sso.example.com")
        r = s.wait_reports(1, timeout=60)[0]
        self.assertEqual((r["run"], r["isrun"]), (True, True))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "OrvDesk.desktop"))
        desktop = entry["Desktop Entry"]
        program = os.path.realpath(ORVDESK)
        # Desktop entries quote in double quotes with backslashes, as a POSIX shell does.
        self.assertEqual(shlex.split(desktop["Exec"].replace("%%", "%")),
                         [program, "--servers", ",".join(s.servers),
                          "--webapp-domain", "desk.example.com",
                          "--sign-in-hosts", "login.example.com,sso.example.com"])
        self.assertEqual(desktop["TryExec"], program)


def make_certificates(folder):
    """A test authority and, signed by it, certificates for 127.0.0.1 and for another name;
    and a second authority's certificate for 127.0.0.1. {name: (certificate, key)}, "ca": the
    first authority's certificate."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True, capture_output=True)

    def authority(name):
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=OrvDesk test authority " + name, "-keyout", name + ".key", "-out", name + ".pem",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def server(name, ca, alt):
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout",
            name + ".key", "-out", name + ".csr")
        with open(os.path.join(folder, name + ".ext"), "w") as f:
            f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                    % alt)
        run("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-CAcreateserial", "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem")
        return os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")

    os.makedirs(folder)
    authority("ca")
    authority("other-ca")
    return {"ca": os.path.join(folder, "ca.pem"),
            "trusted": server("trusted", "ca", "IP:127.0.0.1"),
            "untrusted": server("untrusted", "other-ca", "IP:127.0.0.1"),
            "wrong-name": server("wrong-name", "ca", "DNS:desk.example.invalid")}


class HttpsDownloadTest(ShellTestCase):

    def https_server(self, s, name, cert):
        ports_file = os.path.join(s.dir, name + ".port")
        server = subprocess.Popen(["python3", SERVER, "--ports", "0", "--ports-file", ports_file,
                                   "--tls-cert", cert[0], "--tls-key", cert[1]])
        self.addCleanup(stop, server)
        wait_for(lambda: os.path.exists(ports_file), 10, what="the https test server")
        with open(ports_file) as f:
            return "https://127.0.0.1:%d" % int(f.read().strip())

    def test_https_downloads_check_the_certificate(self):
        s = self.shell(start=False)
        certs = make_certificates(os.path.join(s.dir, "tls"))
        urls = {name: self.https_server(s, name, certs[name])
                for name in ("trusted", "untrusted", "wrong-name")}
        urls["unreachable"] = "https://127.0.0.1:1"
        # The test's authority, as the program takes it from the environment like curl does;
        # the system's authorities know none of these certificates.
        s.env["CURL_CA_BUNDLE"] = certs["ca"]
        s.write("apps/desk/index.html", page("""
            var urls = %s, out = {}, ends = [];
            function onEnd(path) { ends.push(path); }
            Object.keys(urls).forEach(function (name) {
                ends = [];
                external.OrvDownload2(urls[name] + '/_t/bytes?n=5000&seed=3', name + '.bin', -1,
                                      '', '', 'onEnd');
                out[name + '2'] = ends;
                ends = [];
                external.OrvDownload3(urls[name] + '/_t/bytes?n=57', name + '.b64', '', '',
                                      'onEnd');
                out[name + '3'] = ends;
            });
            report(out);
        """ % repr(urls)))
        s.start()
        out = s.wait_reports(1, timeout=90)[0]
        trusted = os.path.join(s.data_dir, "trusted.bin")
        self.assertEqual(out["trusted2"], [trusted])
        with open(trusted, "rb") as f:
            self.assertEqual(f.read(), pattern_bytes(5000, 3))
        self.assertEqual(out["trusted3"], [os.path.join(s.data_dir, "trusted.b64")])
        # A certificate of an authority the transfer does not know, or for another name, fails
        # the download as an unreachable server does.
        for name in ("untrusted", "wrong-name", "unreachable"):
            self.assertEqual((out[name + "2"], out[name + "3"]), ([""], [""]), name)
            self.assertFalse(os.path.exists(os.path.join(s.data_dir, name + ".bin")), name)


if __name__ == "__main__":
    unittest.main()
