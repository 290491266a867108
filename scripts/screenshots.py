#!/usr/bin/env python3
"""Takes the README's screenshots of the shell under a virtual display.

    python3 scripts/screenshots.py [--bin build/main/orvdesk] [--out docs/screenshots]

Starts Xvfb with openbox and an XEmbed tray (trayer), serves the demo application (demo/) on
three loopback ports, runs orvdesk against it with a throw-away home folder, and grabs the
window in normal, small and min mode and the tray icon's menu (ImageMagick's `import`).

The modes are switched by the page itself, as a web application would: the served copy of the
demo page gets a small script that polls /shot.txt and hands each new command to
external.OrvForm. The menu is opened by a right click on the tray icon (xdotool).

Needs a built orvdesk (scripts/run.sh or scripts/test.sh build one) and the Debian packages
xvfb openbox trayer xdotool x11-utils imagemagick, and a Chinese font for the tray menu
(fonts-wqy-microhei).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER = os.path.join(REPO, "tests", "server", "orv_test_server.py")
TOOLS = {"Xvfb": "xvfb", "openbox": "openbox", "trayer": "trayer", "xdotool": "xdotool",
         "xwininfo": "x11-utils", "import": "imagemagick"}

# Appended to the served demo page: runs each new "N command" line of /shot.txt once.
DRIVER = """<script>
(function poll(last) {
  fetch('/shot.txt?' + Date.now(), {cache: 'no-store'})
    .then(function (r) { return r.ok ? r.text() : ''; })
    .then(function (t) {
      t = t.trim();
      if (t && t !== last) { last = t; external.OrvForm(t.split(' ')[1]); }
    })
    .catch(function () {})
    .then(function () { setTimeout(function () { poll(last); }, 150); });
})('');
</script>
"""


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise SystemExit("screenshots: timed out waiting for " + what)


class Session:
    def __init__(self, program, out):
        self.program = program
        self.out = out
        self.dir = tempfile.mkdtemp(prefix="orvshots-")
        self.procs = []
        self.step = 0

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def run(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout

    def start(self):
        xvfb = self.spawn(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                           "-nolisten", "tcp"], stdout=subprocess.PIPE)
        display = ":" + xvfb.stdout.readline().decode().strip()
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        self.env = dict(os.environ, DISPLAY=display, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_RUNTIME_DIR=self.dir, NO_AT_BRIDGE="1",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                        no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")
        self.spawn(["openbox", "--sm-disable"], env=self.env)
        self.spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                    "--width", "64", "--heighttype", "pixel", "--height", "32",
                    "--SetDockType", "false", "--SetPartialStrut", "false"], env=self.env)

        root = os.path.join(self.dir, "root")
        shutil.copytree(os.path.join(REPO, "demo"), root)
        index = os.path.join(root, "apps", "desk", "index.html")
        with open(index) as f:
            html = f.read()
        with open(index, "w") as f:
            f.write(html.replace("</body>", DRIVER + "</body>"))
        self.command_file = os.path.join(root, "shot.txt")
        ports_file = os.path.join(self.dir, "ports")
        self.spawn([sys.executable, SERVER, "--root", root, "--ports", "0,0,0",
                    "--ports-file", ports_file])
        wait_for(lambda: os.path.exists(ports_file), 10, "the demo server")
        with open(ports_file) as f:
            ports = f.read().strip().split(",")
        servers = ",".join("http://127.0.0.1:" + p for p in ports)
        self.spawn([self.program, "--servers", servers], env=self.env)

    def window(self):
        for wid in self.run("xdotool", "search", "--onlyvisible", "--name", "^OrvDesk$").split():
            return wid
        return None

    def visible(self, *query):
        """The mapped windows that `xdotool search` finds for the query."""
        found = self.run("xdotool", "search", "--onlyvisible", *query).split()
        return [w for w in found if self.geometry(w)]

    def geometry(self, wid):
        info = {}
        for line in self.run("xwininfo", "-id", wid).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        if info.get("Map State") != "IsViewable":
            return None
        return tuple(int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                            "Width", "Height"))

    def wait_size(self, width, height):
        def sized():
            wid = self.window()
            g = self.geometry(wid) if wid else None
            return g if g and g[2:] == (width, height) else None
        geometry = wait_for(sized, 30, "a %dx%d window" % (width, height))
        time.sleep(0.5)  # let the page repaint at the new size
        return geometry

    def command(self, name):
        self.step += 1
        with open(self.command_file, "w") as f:
            f.write("%d %s\n" % (self.step, name))

    def grab(self, name, left, top, width, height):
        crop = ["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, left, top),
                "+repage"]

        def painted():
            # The page has painted once the area is no longer one colour.
            ppm = subprocess.run(crop + ["ppm:-"], env=self.env, capture_output=True).stdout
            pixels = ppm.split(b"\n", 3)[-1]
            return len(set(pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97))) > 4
        wait_for(painted, 30, "the page of " + name + " to paint")
        time.sleep(0.5)
        path = os.path.join(self.out, name + ".png")
        subprocess.run(crop + ["-strip", path], env=self.env, check=True)
        print("screenshots: wrote", os.path.relpath(path, REPO))

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.environ.get(
        "ORVDESK_BIN", os.path.join(REPO, "build", "main", "orvdesk")))
    parser.add_argument("--out", default=os.path.join(REPO, "docs", "screenshots"))
    args = parser.parse_args()
    missing = sorted({pkg for tool, pkg in TOOLS.items() if shutil.which(tool) is None})
    # The tray menu's items are Chinese.
    if not subprocess.run(["fc-list", ":lang=zh"], capture_output=True, text=True).stdout:
        missing.append("fonts-wqy-microhei")
    if missing:
        raise SystemExit("screenshots: install " + " ".join(missing))
    if not os.access(args.bin, os.X_OK):
        raise SystemExit("screenshots: no program at %s (build it first)" % args.bin)
    os.makedirs(args.out, exist_ok=True)

    s = Session(os.path.abspath(args.bin), args.out)
    try:
        s.start()
        # The demo's configuration: normal 720x520, min 220x120, small 360x600.
        s.grab("normal", *s.wait_size(720, 520))
        s.command("small")
        s.grab("small", *s.wait_size(360, 600))
        s.command("min")
        s.grab("min", *s.wait_size(220, 120))
        s.command("normal")
        s.wait_size(720, 520)
        main = s.window()
        s.command("notify")
        wait_for(lambda: s.geometry(main) is None, 10, "the window to hide")
        icon = wait_for(lambda: next((w for w in s.visible("--name", "^OrvDesk$")
                                      if w != main), None), 10, "the tray icon")
        time.sleep(1.0)
        left, top, width, height = s.geometry(icon)
        s.run("xdotool", "mousemove", str(left + width // 2), str(top + height // 2), "click", "3")
        menu = wait_for(lambda: next((w for w in s.visible("--class", "OrvDesk")
                                      if w not in (main, icon)), None), 10, "the tray menu")
        time.sleep(0.5)
        # The menu and the icon, with a margin of the desktop around them.
        boxes = [s.geometry(menu), (left, top, width, height)]
        x0 = max(min(b[0] for b in boxes) - 12, 0)
        y0 = max(min(b[1] for b in boxes) - 12, 0)
        x1 = min(max(b[0] + b[2] for b in boxes) + 12, 1280)
        y1 = min(max(b[1] + b[3] for b in boxes) + 12, 800)
        s.grab("tray-menu", x0, y0, x1 - x0, y1 - y0)
    finally:
        s.close()


if __name__ == "__main__":
    main()
