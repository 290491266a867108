#!/usr/bin/env python3
"""HTTP test server for OrvDesk integration tests.

Serves a directory of static pages plus a set of scripted endpoints under
/_t/ that let tests provoke download edge cases (chunked bodies, slow
senders, connection resets, wrong lengths, very large bodies), inspect what
the browser sent, and collect results reported by pages under test.

Python 3 standard library only. Listens on loopback addresses only.
Run with --help for the command line.
"""

import argparse
import functools
import http.server
import ipaddress
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import traceback
import urllib.parse

MAX_PORTS = 3
MAX_REQUEST_BODY = 16 * 1024 * 1024
DEFAULT_BIG_SIZE = 2 * 1024 * 1024 * 1024
IDLE_CONNECTION_TIMEOUT = 120

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
    ".txt": "text/plain; charset=utf-8",
    ".wasm": "application/wasm",
}
DEFAULT_CONTENT_TYPE = "application/octet-stream"

REDIRECT_CODES = (301, 302, 303, 307, 308)

# RFC 6265 cookie-name (a token) and cookie-value characters.
_COOKIE_NAME_RE = re.compile(r"^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$")
_COOKIE_VALUE_RE = re.compile(r"^[\x21\x23-\x2b\x2d-\x3a\x3c-\x5b\x5d-\x7e]*$")

# Errors that just mean the client went away (e.g. an aborted download).
_CLIENT_GONE = (BrokenPipeError, ConnectionResetError, ConnectionAbortedError, TimeoutError)


# --------------------------------------------------------------------------
# Deterministic payload: byte i = (i * 31 + seed) & 0xFF.
#
# 31 is odd, so the sequence repeats every 256 bytes. One cached block of
# 1 MiB + 256 bytes per seed therefore provides any slice of up to 1 MiB
# starting at any offset, which lets multi-gigabyte bodies be streamed
# without building them in memory.
# --------------------------------------------------------------------------
_PERIOD = 256
_PIECE = 1024 * 1024


@functools.lru_cache(maxsize=16)
def _pattern_block(seed):
    period = bytes((i * 31 + seed) & 0xFF for i in range(_PERIOD))
    return period * (_PIECE // _PERIOD + 1)


def pattern_bytes(n, seed=0):
    """Return the first n payload bytes as one bytes object (for small n)."""
    return b"".join(bytes(p) for p in iter_pattern(0, n, seed))


def iter_pattern(offset, length, seed=0):
    """Yield memoryviews covering payload bytes [offset, offset + length)."""
    block = memoryview(_pattern_block(seed & 0xFF))
    end = offset + length
    while offset < end:
        take = min(_PIECE, end - offset)
        start = offset % _PERIOD
        yield block[start:start + take]
        offset += take


class BadRequest(Exception):
    """A request parameter is missing or invalid; answered with 400."""


class ReportLog:
    """Appends page-reported results to a file, one JSON value per line."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    @staticmethod
    def to_line(raw):
        # Re-serialise valid JSON compactly so a pretty-printed body still
        # takes exactly one line. Anything else is wrapped so that every line
        # of the file stays parseable JSON. ensure_ascii keeps U+2028 and
        # friends escaped, so no reader splits a record in two.
        text = raw.decode("utf-8", "replace")
        try:
            value = json.loads(text)
        except ValueError:
            value = {"unparsed_report": text}
        return json.dumps(value, separators=(",", ":"))

    def append(self, raw):
        line = self.to_line(raw)
        with self._lock:
            if self._file is None:
                return False
            self._file.write(line + "\n")
            self._file.flush()
        return True

    def close(self):
        if self._file is not None:
            with self._lock:
                self._file.close()
                self._file = None


class ServerConfig:
    def __init__(self, root, report_log, verbose):
        self.root = root
        self.report_log = report_log
        self.verbose = verbose


class TestRequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OrvTestServer/1.0"
    # Idle keep-alive connections are dropped after this many seconds so
    # abandoned browser connections do not pin handler threads forever.
    timeout = IDLE_CONNECTION_TIMEOUT

    # ---- plumbing ---------------------------------------------------------

    def version_string(self):
        return self.server_version

    @property
    def config(self):
        return self.server.config

    def log_message(self, fmt, *args):
        if self.config.verbose:
            sys.stderr.write("[%s] %s %s\n" % (
                self.log_date_time_string(), self.address_string(), fmt % args))

    def end_headers(self):
        # Every response is uncacheable: a cached copy of an edited test page
        # would make a test run against stale content.
        self.send_header("Cache-Control", "no-store")
        if getattr(self, "_is_test_endpoint", False):
            # Pages may report to a server on a different port (origin).
            self.send_header("Access-Control-Allow-Origin", "*")
        self._response_started = True
        super().end_headers()

    def do_GET(self):
        self._dispatch()

    do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_GET

    def _dispatch(self):
        self._response_started = False
        self._is_head = self.command == "HEAD"
        # A request in absolute form ("GET http://host/path"): the server serves as the HTTP
        # proxy of any host name, so pages can come from real names while it listens on
        # 127.0.0.1.
        if self.path.startswith("http://"):
            self.path = "/" + self.path[len("http://"):].partition("/")[2]
        path, _, query = self.path.partition("?")
        path = path.partition("#")[0] or "/"
        self._path_only = path
        self._query_string = query
        self._query = {k: v[0] for k, v in
                       urllib.parse.parse_qs(query, keep_blank_values=True).items()}
        self._is_test_endpoint = path.startswith("/_t/")
        try:
            body = self._read_request_body()
            if body is None:
                return
            self._body = body
            if self._is_test_endpoint:
                self._route_test_endpoint(path)
            else:
                self._serve_static(path)
        except BadRequest as e:
            if self._response_started:
                self.close_connection = True
            else:
                self._send_text(400, "bad request: %s\n" % e)
        except _CLIENT_GONE as e:
            self.close_connection = True
            self.log_message("client connection lost: %r", e)
        except Exception:
            # A bug in this server: always visible, and the client gets a 500
            # if nothing has been sent yet.
            self.close_connection = True
            traceback.print_exc(file=sys.stderr)
            if not self._response_started:
                try:
                    self._send_text(500, "internal test server error\n")
                except OSError:
                    pass

    def _read_request_body(self):
        """Read the whole request body. Returns None if an error was sent."""
        transfer_encoding = self.headers.get("Transfer-Encoding")
        if transfer_encoding is not None:
            if transfer_encoding.strip().lower() != "chunked":
                self.close_connection = True
                self._send_text(501, "unsupported transfer encoding\n")
                return None
            return self._read_chunked_body()
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            n = int(length)
            if n < 0:
                raise ValueError
        except ValueError:
            self.close_connection = True
            self._send_text(400, "bad Content-Length\n")
            return None
        if n > MAX_REQUEST_BODY:
            self.close_connection = True
            self._send_text(413, "request body too large\n")
            return None
        return self.rfile.read(n)

    def _read_chunked_body(self):
        body = bytearray()
        while True:
            line = self.rfile.readline(1024)
            try:
                size = int(line.split(b";", 1)[0].strip(), 16)
            except ValueError:
                self.close_connection = True
                self._send_text(400, "bad chunk size\n")
                return None
            if size == 0:
                # Skip optional trailers up to the blank line.
                while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                    pass
                return bytes(body)
            if len(body) + size > MAX_REQUEST_BODY:
                self.close_connection = True
                self._send_text(413, "request body too large\n")
                return None
            body += self.rfile.read(size)
            self.rfile.readline(3)

    # ---- response helpers -------------------------------------------------

    def _begin(self, code, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def _write(self, data):
        if not self._is_head:
            self.wfile.write(data)

    def _send_body(self, code, body, content_type, headers=()):
        self._begin(code, [("Content-Type", content_type),
                           ("Content-Length", str(len(body)))] + list(headers))
        self._write(body)

    def _send_text(self, code, text, headers=()):
        self._send_body(code, text.encode("utf-8"), "text/plain; charset=utf-8", headers)

    def _send_no_content(self, code=204, headers=()):
        self._begin(code, headers)

    def _stream_pattern(self, length, seed, offset=0):
        if self._is_head:
            return
        for piece in iter_pattern(offset, length, seed):
            self.wfile.write(piece)

    def _int_param(self, name, default=None, minimum=0, maximum=None):
        raw = self._query.get(name, "")
        if raw == "":
            if default is None:
                raise BadRequest("missing parameter %r" % name)
            return default
        try:
            value = int(raw)
        except ValueError:
            raise BadRequest("parameter %r is not an integer" % name) from None
        if (minimum is not None and value < minimum) or \
                (maximum is not None and value > maximum):
            raise BadRequest("parameter %r out of range" % name)
        return value

    def _seed(self):
        return self._int_param("seed", 0, minimum=None)

    def _abort_connection(self):
        """Reset the connection (RST) instead of closing it gracefully."""
        self.close_connection = True
        # SO_LINGER with a zero timeout makes close() discard unsent data and
        # send RST. rfile holds a reference to the socket, so the descriptor
        # is only released once both it and the socket are closed. wfile
        # writes straight to the socket without holding a reference, and is
        # left open because the base class flushes it after the handler.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        self.rfile.close()
        self.connection.close()

    # ---- static files -----------------------------------------------------

    def _serve_static(self, path):
        if self.command not in ("GET", "HEAD"):
            self._send_text(405, "method not allowed\n", [("Allow", "GET, HEAD")])
            return
        root = self.config.root
        rel = urllib.parse.unquote(path)
        if root is None or "\x00" in rel:
            self._send_text(404, "not found\n")
            return
        target = self._resolve_under_root(root, rel)
        if target is not None and os.path.isdir(target):
            if not path.endswith("/"):
                # Relative links inside an index page need the trailing slash.
                location = path + "/" + ("?" + self._query_string if self._query_string else "")
                self._send_text(301, "moved\n", [("Location", location)])
                return
            target = self._resolve_under_root(root, os.path.join(rel, "index.html"))
        if target is None or not os.path.isfile(target):
            self._send_text(404, "not found\n")
            return
        try:
            f = open(target, "rb")
        except OSError:
            self._send_text(404, "not found\n")
            return
        with f:
            size = os.fstat(f.fileno()).st_size
            content_type = CONTENT_TYPES.get(os.path.splitext(target)[1].lower(),
                                             DEFAULT_CONTENT_TYPE)
            self._begin(200, [("Content-Type", content_type),
                              ("Content-Length", str(size))])
            if not self._is_head:
                shutil.copyfileobj(f, self.wfile, 256 * 1024)

    @staticmethod
    def _resolve_under_root(root, rel):
        """Map a URL path to a real path inside root, or None if it escapes."""
        full = os.path.realpath(os.path.join(root, rel.lstrip("/")))
        if os.path.commonpath([root, full]) != root:
            return None
        return full

    # ---- /_t/ endpoints ---------------------------------------------------

    def _route_test_endpoint(self, path):
        if self.command == "OPTIONS":
            # Cross-origin preflight (e.g. a JSON POST to /_t/report from a
            # page served on another port).
            requested = self.headers.get("Access-Control-Request-Headers")
            headers = [("Access-Control-Allow-Methods", "GET, HEAD, POST, OPTIONS")]
            if requested:
                headers.append(("Access-Control-Allow-Headers", requested))
            self._send_no_content(204, headers)
            return
        name = path[len("/_t/"):]
        handler = self._ENDPOINTS.get(name)
        if handler is None:
            self._send_text(404, "unknown test endpoint\n")
            return
        allowed = self._ENDPOINT_METHODS.get(name, ("GET", "HEAD"))
        if allowed is not None and self.command not in allowed:
            self._send_text(405, "method not allowed\n", [("Allow", ", ".join(allowed))])
            return
        handler(self)

    def _t_bytes(self):
        n = self._int_param("n")
        self._begin(200, [("Content-Type", "application/octet-stream"),
                          ("Content-Length", str(n))])
        self._stream_pattern(n, self._seed())

    def _t_big(self):
        # Same payload as /_t/bytes; a separate name with a multi-gigabyte
        # default keeps large-download tests readable.
        n = self._int_param("n", DEFAULT_BIG_SIZE)
        self._begin(200, [("Content-Type", "application/octet-stream"),
                          ("Content-Length", str(n))])
        self._stream_pattern(n, self._seed())

    def _t_chunked(self):
        n = self._int_param("n")
        chunk = self._int_param("chunk", 1024, minimum=1)
        seed = self._seed()
        self._begin(200, [("Content-Type", "application/octet-stream"),
                          ("Transfer-Encoding", "chunked")])
        if self._is_head:
            return
        offset = 0
        while offset < n:
            size = min(chunk, n - offset)
            if size <= 64 * 1024:
                # One write per chunk so small chunks travel as one segment.
                data = b"".join(bytes(p) for p in iter_pattern(offset, size, seed))
                self.wfile.write(b"%x\r\n%s\r\n" % (size, data))
            else:
                self.wfile.write(b"%x\r\n" % size)
                self._stream_pattern(size, seed, offset)
                self.wfile.write(b"\r\n")
            offset += size
        self.wfile.write(b"0\r\n\r\n")

    def _t_slow(self):
        n = self._int_param("n")
        chunk = self._int_param("chunk", 1024, minimum=1)
        delay = self._int_param("delay_ms", 100) / 1000.0
        seed = self._seed()
        self._begin(200, [("Content-Type", "application/octet-stream"),
                          ("Content-Length", str(n))])
        if self._is_head:
            return
        offset = 0
        while offset < n:
            size = min(chunk, n - offset)
            self._stream_pattern(size, seed, offset)
            offset += size
            if offset < n:
                time.sleep(delay)

    def _t_status(self):
        code = self._int_param("code", 200, minimum=200, maximum=599)
        if code in (204, 304):
            self._send_no_content(code)
            return
        phrase = self.responses.get(code, ("",))[0]
        self._send_text(code, ("%d %s" % (code, phrase)).strip() + "\n")

    def _t_redirect(self):
        code = self._int_param("code", 302)
        if code not in REDIRECT_CODES:
            raise BadRequest("code must be one of %s" % (REDIRECT_CODES,))
        to = self._query.get("to", "/")
        if "\r" in to or "\n" in to:
            raise BadRequest("invalid redirect target")
        self._send_text(code, "redirecting to %s\n" % to, [("Location", to)])

    def _t_reset(self):
        n = self._int_param("n")
        after = min(self._int_param("after", 0), n)
        delay = self._int_param("delay_ms", 0) / 1000.0
        self._begin(200, [("Content-Type", "application/octet-stream"),
                          ("Content-Length", str(n))])
        self._stream_pattern(after, self._seed())
        if delay:
            time.sleep(delay)
        self._abort_connection()

    def _t_wronglen(self):
        n = self._int_param("n")
        claim = self._int_param("claim")
        self._begin(200, [("Content-Type", "application/octet-stream"),
                          ("Content-Length", str(claim))])
        self._stream_pattern(n, self._seed())
        # The connection cannot be reused after a lying Content-Length.
        self.close_connection = True

    def _t_echo(self):
        headers = {}
        for name, value in self.headers.items():
            key = name.lower()
            headers[key] = headers[key] + ", " + value if key in headers else value
        info = {
            "method": self.command,
            "path": self._path_only,
            "target": self.path,
            "query": urllib.parse.parse_qs(self._query_string, keep_blank_values=True),
            "http_version": self.request_version,
            "headers": headers,
            "raw_headers": [[name, value] for name, value in self.headers.items()],
            "body": self._body.decode("utf-8", "replace"),
        }
        body = json.dumps(info, indent=1, sort_keys=True).encode("utf-8")
        self._send_body(200, body, "application/json")

    def _t_report(self):
        if self.command == "POST":
            raw = self._body
        else:
            if "data" not in self._query:
                raise BadRequest("missing parameter 'data'")
            raw = self._query["data"].encode("utf-8")
        if not self.config.report_log.append(raw):
            sys.stderr.write("orv_test_server: report received but no --report-file "
                             "was given: %r\n" % raw[:200])
            self._send_text(500, "no report file configured\n")
            return
        self._send_no_content(204)

    def _t_setcookie(self):
        name = self._query.get("name", "")
        value = self._query.get("value", "")
        if not _COOKIE_NAME_RE.match(name) or not _COOKIE_VALUE_RE.match(value):
            raise BadRequest("invalid cookie name or value")
        self._send_text(200, "set %s\n" % name,
                        [("Set-Cookie", "%s=%s; Path=/" % (name, value))])

    def _t_cookies(self):
        self._send_text(200, "; ".join(self.headers.get_all("Cookie") or []))

    def _t_file(self):
        # A file of the page tree with extra response headers, each given as
        # h=Name:Value (repeatable): a sandboxing policy, an attachment.
        query = urllib.parse.parse_qs(self._query_string, keep_blank_values=True)
        rel = query.get("path", [""])[0]
        target = self._resolve_under_root(self.config.root or "/nonexistent", rel)
        if target is None or not os.path.isfile(target):
            self._send_text(404, "not found\n")
            return
        headers = []
        for h in query.get("h", []):
            name, sep, value = h.partition(":")
            if not sep or not re.match(r"^[A-Za-z0-9-]+$", name) or "\n" in value or "\r" in value:
                raise BadRequest("bad header %r" % h)
            headers.append((name, value.strip()))
        with open(target, "rb") as f:
            body = f.read()
        content_type = CONTENT_TYPES.get(os.path.splitext(target)[1].lower(),
                                         DEFAULT_CONTENT_TYPE)
        self._send_body(200, body, content_type, headers)

    _ENDPOINTS = {
        "file": _t_file,
        "bytes": _t_bytes,
        "big": _t_big,
        "chunked": _t_chunked,
        "slow": _t_slow,
        "status": _t_status,
        "redirect": _t_redirect,
        "reset": _t_reset,
        "wronglen": _t_wronglen,
        "echo": _t_echo,
        "report": _t_report,
        "setcookie": _t_setcookie,
        "cookies": _t_cookies,
    }
    # Methods accepted per endpoint (None = any); GET and HEAD by default.
    _ENDPOINT_METHODS = {
        "echo": None,
        "report": ("GET", "POST"),
    }


class TestHTTPServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, address, family, config, tls=None):
        self.address_family = family
        self.config = config
        self.tls = tls
        super().__init__(address, TestRequestHandler)

    def finish_request(self, request, client_address):
        # With TLS the handshake runs here, on the connection's own thread, so a client
        # that stalls or gives up in it holds up nobody else.
        if self.tls is not None:
            request = self.tls.wrap_socket(request, server_side=True,
                                           do_handshake_on_connect=False)
            request.do_handshake()
        super().finish_request(request, client_address)

    def server_bind(self):
        # HTTPServer.server_bind resolves the host name with getfqdn(), which
        # can stall on a reverse DNS lookup; the literal address is enough.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], _CLIENT_GONE + (OSError,)):
            if self.config.verbose:
                sys.stderr.write("connection error from %s: %r\n" %
                                 (client_address, sys.exc_info()[1]))
            return
        super().handle_error(request, client_address)


# --------------------------------------------------------------------------
# Command line
# --------------------------------------------------------------------------

def loopback_address(value):
    """Accept only loopback addresses; return (address, socket family)."""
    if value == "localhost":
        value = "127.0.0.1"
    try:
        ip = ipaddress.ip_address(value)
    except ValueError:
        raise argparse.ArgumentTypeError("not an IP address: %r" % value) from None
    if not ip.is_loopback:
        raise argparse.ArgumentTypeError(
            "refusing to listen on non-loopback address %s" % value)
    return str(ip), socket.AF_INET6 if ip.version == 6 else socket.AF_INET


def port_number(value):
    try:
        port = int(value)
    except ValueError:
        raise argparse.ArgumentTypeError("not a port number: %r" % value) from None
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError("port out of range: %d" % port)
    return port


def port_list(value):
    return [port_number(p.strip()) for p in value.split(",") if p.strip()]


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description="Loopback-only HTTP server for OrvDesk integration tests.")
    parser.add_argument("--port", type=port_number, action="append", default=[],
                        help="port to listen on (0 = any free port); may be repeated")
    parser.add_argument("--ports", type=port_list, default=[],
                        help="comma-separated ports, e.g. 0,0,0 (after any --port)")
    parser.add_argument("--root", help="directory served as static files")
    parser.add_argument("--ports-file",
                        help="write the bound ports here, comma-separated, once listening")
    parser.add_argument("--report-file",
                        help="append results posted to /_t/report here, one per line")
    parser.add_argument("--bind", type=loopback_address, default="127.0.0.1",
                        help="loopback address to listen on (default 127.0.0.1)")
    parser.add_argument("--verbose", action="store_true",
                        help="log every request to stderr")
    parser.add_argument("--tls-cert",
                        help="speak https on every port with this certificate (PEM, its chain "
                             "after it); needs --tls-key")
    parser.add_argument("--tls-key", help="the private key of --tls-cert (PEM)")
    args = parser.parse_args(argv)
    if (args.tls_cert is None) != (args.tls_key is None):
        parser.error("--tls-cert and --tls-key go together")
    args.all_ports = args.port + args.ports or [0]
    if len(args.all_ports) > MAX_PORTS:
        parser.error("at most %d ports are supported" % MAX_PORTS)
    if args.root is not None and not os.path.isdir(args.root):
        parser.error("--root is not a directory: %s" % args.root)
    return args


def write_ports_file(path, ports):
    # Written to a temporary name and renamed so a test polling for the file
    # never sees it half-written.
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w", encoding="ascii") as f:
        f.write(",".join(str(p) for p in ports) + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main(argv=None):
    args = parse_args(argv)
    host, family = args.bind

    # SIGTERM/SIGINT are blocked before anything is bound or any thread is
    # started (threads inherit the mask), then collected with sigwait() in
    # the main thread. A signal sent the moment the ports file appears thus
    # stays pending instead of being lost, and no Python-level handler runs
    # at an arbitrary point (setting an Event from a handler can deadlock).
    # The dispositions are reset to default because a signal that is ignored
    # (e.g. SIGINT for a background job of a non-interactive shell) is
    # discarded even while blocked.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    for signum in stop_signals:
        signal.signal(signum, signal.SIG_DFL)

    root = os.path.realpath(args.root) if args.root is not None else None
    config = ServerConfig(root, ReportLog(args.report_file), args.verbose)

    tls = None
    if args.tls_cert is not None:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)

    servers = []
    try:
        for port in args.all_ports:
            servers.append(TestHTTPServer((host, port), family, config, tls))
    except OSError as e:
        sys.stderr.write("orv_test_server: cannot listen on %s port %s: %s\n"
                         % (host, port, e))
        for server in servers:
            server.server_close()
        return 1

    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                         name="serve-%d" % server.server_port, daemon=True).start()

    ports = [server.server_port for server in servers]
    if args.ports_file:
        write_ports_file(args.ports_file, ports)
    if args.verbose:
        sys.stderr.write("orv_test_server: serving %s on %s port(s) %s\n"
                         % (root, host, ",".join(map(str, ports))))

    signal.sigwait(stop_signals)

    # In-flight transfers run on daemon threads and are simply abandoned.
    for server in servers:
        server.shutdown()
        server.server_close()
    config.report_log.close()
    if args.verbose:
        sys.stderr.write("orv_test_server: stopped\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
