"""Window managers for the integration tests: how to start each one on a test display with its
own home folder, and what the desktop then looks like (its work area, a top panel with a tray).
"""

import os
import shutil
import signal
import subprocess
import tempfile

from harness import wait_for

# A 27-pixel panel along the top edge that reserves its strip (a dock with a partial strut) and
# holds an XEmbed tray, as desktop panels do.
PANEL_HEIGHT = 27

# The first line marks the file as i3's current format: i3 converts a file without it from the
# old one, and the conversion adds a bar with a tray.
I3_CONFIG = """# i3 config file (v4)
# No borders: the test's windows and nothing else.
default_border none
default_floating_border none
focus_follows_mouse no
"""

# Without the panel: i3's own bar, without a tray.
I3_BAR_WITHOUT_TRAY = """
bar {
  tray_output none
}
"""


def _start(command, env, home):
    """Starts the command in a process group of its own (with everything it starts, such as a
    private session bus), in the given home folder."""
    env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=home, GSETTINGS_BACKEND="memory", QT_QPA_PLATFORM="xcb",
               NO_AT_BRIDGE="1")
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def _stop_group(process, timeout=5):
    """Ends a process started by _start together with the processes it started."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# name: (program, arguments). Each is started with a home folder of its own.
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    # xfwm4 reads its settings through xfconf, on a session bus of its own.
    "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"],
    "kwin_x11": ["kwin_x11", "--replace"],
    "icewm": ["icewm"],
    "metacity": ["metacity", "--no-composite"],
    "i3": ["i3"],
    "fluxbox": ["fluxbox"],
}


def available(name):
    program = [w for w in WINDOW_MANAGERS[name] if w not in ("dbus-run-session", "--")][0]
    return shutil.which(program) is not None


class WindowManager:
    """Starts the named window manager (and, with `panel`, a top panel with a tray) for a
    Display; close() ends them and removes the home folder."""

    def __init__(self, name, panel=True):
        self.name = name
        self.panel = panel
        self.home = tempfile.mkdtemp(prefix="orvwm-")
        self.process = None
        self.panel_process = None

    def __call__(self, env):
        command = list(WINDOW_MANAGERS[self.name])
        if self.name == "i3":
            config = os.path.join(self.home, "i3.config")
            with open(config, "w") as f:
                f.write(I3_CONFIG + ("" if self.panel else I3_BAR_WITHOUT_TRAY))
            command += ["-c", config]
        self.env = env
        # KWin now and then never names itself on the root window (seen in one module run of
        # four on this machine); a second start comes up.
        for attempt in (1, 2):
            self.process = _start(command, env, self.home)
            try:
                self._set_up(env)
                return self
            except BaseException as e:
                self.terminate()
                again = attempt == 1 and isinstance(e, AssertionError) and \
                    str(e) == "timed out waiting for " + self.name
                if not again:
                    # The caller gets no object to close: end what was started here.
                    self.wait(5)
                    raise
                self.process.wait(5)
                self.panel_process = None
        return self

    def _set_up(self, env):
        # The window manager is up once it names itself on the root window and manages a
        # window mapped then. (Right after naming itself, openbox may never manage a window
        # mapped at that moment: the panel stayed unmapped in about one start in five under
        # load; a window mapped later is managed.)
        wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
            text=True).stdout, 30, what=self.name)
        wait_for(lambda: self._manages_a_new_window(env), 30, interval=0,
                 what=self.name + " managing windows")
        if self.panel:
            self.panel_process = _start(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                 "96", "--heighttype", "pixel", "--height", str(PANEL_HEIGHT), "--SetDockType",
                 "true", "--SetPartialStrut", "true", "--expand", "false"], env, self.home)
            wait_for(lambda: self.tray_window() is not None, 20, what="the panel")
            if self.name != "i3":   # i3 keeps no work area: docks take their strip otherwise
                wait_for(lambda: self.work_area()[1] == PANEL_HEIGHT, 20,
                         what="the panel's strip in the work area")

    def _manages_a_new_window(self, env, timeout=2):
        """Whether a window mapped now is managed (given WM_STATE) within `timeout` seconds."""
        probe = subprocess.Popen(["xmessage", "-name", "orvwmprobe", "probe"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def managed():
                ids = subprocess.run(["xdotool", "search", "--classname", "orvwmprobe"],
                                     env=env, capture_output=True, text=True).stdout.split()
                return any("Normal" in subprocess.run(
                    ["xprop", "-id", wid, "WM_STATE"], env=env, capture_output=True,
                    text=True).stdout for wid in ids)
            try:
                return wait_for(managed, timeout)
            except AssertionError:
                return False
        finally:
            probe.kill()
            probe.wait()

    def tray_window(self):
        ids = subprocess.run(["xdotool", "search", "--class", "trayer"], env=self.env,
                             capture_output=True, text=True).stdout.split()
        for wid in ids:
            info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True,
                                  text=True).stdout
            if '"panel"' in info and "IsViewable" in info:
                return wid
        return None

    def work_area(self):
        """(left, top, width, height) of the work area; the whole screen when none is set."""
        out = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], env=self.env,
                             capture_output=True, text=True).stdout
        if "=" in out:
            return tuple(int(v) for v in out.split("=", 1)[1].split(",")[:4])
        root = subprocess.run(["xwininfo", "-root"], env=self.env, capture_output=True,
                              text=True).stdout
        size = {}
        for line in root.splitlines():
            key, _, value = line.strip().partition(":")
            size[key] = value.strip()
        return (0, 0, int(size["Width"]), int(size["Height"]))

    # Display.close stops the process returned by the window-manager callable.
    def poll(self):
        return self.process.poll()

    def terminate(self):
        if self.panel_process is not None:
            _stop_group(self.panel_process)
        _stop_group(self.process)

    def wait(self, timeout=None):
        shutil.rmtree(self.home, ignore_errors=True)
        return self.process.wait(timeout)

    def kill(self):
        _stop_group(self.process)
