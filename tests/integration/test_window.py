"""The window modes and window commands in the real window under a window manager: each
mode's geometry after each command, the bounds round trip, pin across a move drag, the
rounded shape, the hot keys pressed through the X server, and the tray icon."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ShellTestCase, geometry, page, shell_window, start_trayer,  # noqa: E402
                     wait_for)

# Screen 1280x1024 (the harness's Xvfb), no panel: the work area is the whole screen.
# Normal 800x500 centred at 240,262; min 200x100 at 1280-260=1020,10; small 300x600 at the
# right edge, centred vertically at 212.
CONFIG = "800;500;200;100;-260;10;clWhite;0;0;300;600"

# Runs the page's steps once the shell has applied the configuration.
CONFIGURED = """
var orv = '%s';
function whenConfigured(fn) {
  var b = external.OrvSet('bounds', '');
  if (b === '240,262,800,500') { fn(); return; }
  setTimeout(function () { whenConfigured(fn); }, 50);
}
function bounds() { return external.OrvSet('bounds', ''); }
// Reports every change of the window's bounds.
function watchBounds() {
  (function watch(last) {
    var b = bounds();
    if (b !== last) report({bounds: b});
    setTimeout(function () { watch(b); }, 50);
  })(bounds());
}
"""


def configured_page(steps, config=CONFIG):
    return page((CONFIGURED % config) + "whenConfigured(function () {" + steps + "});")


def x(*args, env):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, check=True).stdout


def another_program_in_front(test, s):
    """Starts a small X program, makes it the active window and returns its window id."""
    other = subprocess.Popen(["xmessage", "-geometry", "+5+900", "another program"],
                             env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(other.wait)
    test.addCleanup(other.kill)
    other_wid = wait_for(lambda: subprocess.run(
        ["xdotool", "search", "--class", "Xmessage"], env=s.env, capture_output=True,
        text=True).stdout.split(), 10, what="the other program")[0]
    x("xdotool", "windowactivate", "--sync", other_wid, env=s.env)
    return other_wid


def net_wm_state(s, wid):
    return x("xprop", "-id", wid, "_NET_WM_STATE", env=s.env)


class ModesTest(ShellTestCase):

    def test_each_mode_keeps_its_own_geometry(self):
        s = self.shell(configured_page("""
            var r = {};
            r.initial = bounds();
            external.OrvForm('small'); r.small = bounds();
            external.OrvForm('MAX'); r.max = bounds();
            external.OrvForm('normal'); r.normalFromMax = bounds();
            r.setBounds = external.OrvSet('bounds', '10,20,300,400'); r.afterSet = bounds();
            external.OrvForm('min'); r.min = bounds();
            external.OrvForm('small'); r.smallAgain = bounds();
            external.OrvSet('bounds', '900,30,300,600');
            external.OrvForm('small'); r.smallTwice = bounds();
            external.OrvForm('max'); external.OrvForm('normal'); r.normalKept = bounds();
            external.OrvForm('small'); r.smallMoved = bounds();
            r.unknown = typeof external.OrvForm('maximise');
            r.hook = [typeof external.OrvForm('hook'), typeof external.OrvForm('UNHOOK'), bounds()];
            r.version = external.OrvForm('version');
            r.badItem = caught(function () { return external.OrvSet('bounds', '1,2,x,4'); });
            r.fewItems = caught(function () { return external.OrvSet('bounds', '1,2,3'); });
            r.unchanged = bounds();
            // Kept usable and on the screen, as a window manager keeps windows.
            external.OrvSet('bounds', '10,30,1,1'); r.tiny = bounds();
            external.OrvSet('bounds', '0,30,32767,400'); r.wide = bounds();
            external.OrvSet('bounds', '1275,30,300,400'); r.edge = bounds();
            external.OrvSet('bounds', '900,30,300,600');
            r.unknownSetting = typeof external.OrvSet('colour', '1');
            report(r);
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["initial"], "240,262,800,500")
        self.assertEqual(r["small"], "980,212,300,600")
        self.assertEqual(r["max"], "0,0,1280,1024")
        self.assertEqual(r["normalFromMax"], "240,262,800,500")
        self.assertIs(r["setBounds"], True)
        self.assertEqual(r["afterSet"], "10,20,300,400")
        self.assertEqual(r["min"], "1020,10,200,100")
        self.assertEqual(r["smallAgain"], "980,212,300,600")
        self.assertEqual(r["smallTwice"], "900,30,300,600")   # small twice: nothing happens
        self.assertEqual(r["normalKept"], "10,20,300,400")
        self.assertEqual(r["smallMoved"], "900,30,300,600")   # the bounds became small's
        self.assertEqual(r["unknown"], "undefined")
        # Accepted and without effect.
        self.assertEqual(r["hook"], ["undefined", "undefined", "900,30,300,600"])
        self.assertEqual(r["version"], 2013.82)
        self.assertEqual(r["badItem"]["message"], "'x' is not a valid integer value")
        self.assertEqual(r["fewItems"]["message"],
                         'bounds needs four integers "left,top,width,height"; 3 given')
        self.assertEqual(r["unchanged"], "900,30,300,600")
        self.assertEqual(r["tiny"], "10,30,100,50")
        self.assertEqual(r["wide"], "0,30,1280,400")
        self.assertEqual(r["edge"], "1230,30,300,400")
        self.assertEqual(r["unknownSetting"], "undefined")
        # The X server agrees with what the page read.
        self.assertEqual(geometry(s, shell_window(s))[0], "900,30,300,600")

    def test_min_off_the_screen_goes_to_the_top_right(self):
        s = self.shell(configured_page("""
            var r = {};
            external.OrvForm('min');
            external.OrvSet('bounds', '1081,5,200,100');   // one pixel beyond the right edge
            external.OrvForm('normal');
            external.OrvForm('min'); r.right = bounds();
            external.OrvSet('bounds', '300,-1,200,100');   // one pixel above the screen
            external.OrvForm('normal');
            external.OrvForm('min'); r.above = bounds();
            report(r);
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["right"], "1080,0,200,100")
        self.assertEqual(r["above"], "1080,0,200,100")

    def test_stored_geometry_is_applied_and_written_at_close(self):
        s = self.shell(configured_page("""
            external.OrvForm('small');
            external.OrvSet('bounds', '700,40,333,444');
            external.OrvForm('normal');
            report({ok: true});
            external.OrvForm('quit');
        """), start=True)
        s.wait_reports(1)
        s.proc.wait(30)
        self.assertEqual(s.proc.returncode, 0)
        # The next run starts small mode where it was left, with the stored size.
        s.log.close()
        s.write("apps/desk/index.html", configured_page("""
            external.OrvForm('small'); report({small: bounds()});
        """))
        s.start()
        r = s.wait_reports(2)[1]
        self.assertEqual(r["small"], "700,40,333,444")

    def test_commands_before_the_configuration_do_nothing(self):
        s = self.shell(page("""
            var r = {};
            r.before = external.OrvSet('bounds', '');
            ['max', 'normal', 'small', 'min', 'pin', 'unpin'].forEach(function (c) {
              external.OrvForm(c);
            });
            r.after = external.OrvSet('bounds', '');
            report(r);
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["before"], r["after"])
        self.assertNotIn("_NET_WM_STATE_ABOVE", net_wm_state(s, shell_window(s)))


class PinMoveTest(ShellTestCase):

    def test_pin_survives_a_move_drag(self):
        s = self.shell(configured_page("""
            external.OrvForm('pin');
            document.body.style.height = '400px';
            document.body.onmousedown = function () {
              var before = bounds();
              report({pressed: true});
              external.OrvForm('move');
              report({before: before, after: bounds()});
            };
            report({ready: true});
        """))
        s.wait_reports(1)
        wid = shell_window(s)
        self.assertIn("_NET_WM_STATE_ABOVE", net_wm_state(s, wid))
        x("xdotool", "mousemove", "400", "400", env=s.env)
        x("xdotool", "mousedown", "1", env=s.env)
        # The drag starts where the pointer is once the shell is in front: no motion before.
        s.wait_reports(1, where=lambda r: "pressed" in r)
        wait_for(lambda: int(x("xprop", "-root", "_NET_ACTIVE_WINDOW", env=s.env).split()[-1],
                             16) == int(wid), 10, what="the shell in front")
        x("xdotool", "sleep", "0.5", "mousemove", "450", "430", env=s.env)
        x("xdotool", "sleep", "0.3", "mousemove", "500", "460", env=s.env)
        x("xdotool", "sleep", "0.3", "mouseup", "1", env=s.env)
        r = s.wait_reports(1, where=lambda r: "after" in r)[0]
        self.assertEqual(r["before"], "240,262,800,500")
        self.assertEqual(r["after"], "340,322,800,500")
        self.assertEqual(geometry(s, wid)[0], "340,322,800,500")
        self.assertIn("_NET_WM_STATE_ABOVE", net_wm_state(s, wid))

    def test_unpin_and_rounded_corners(self):
        s = self.shell(configured_page("""
            external.OrvForm('pin');
            external.OrvForm('unpin');
            report({ok: true});
        """, config="800;500;200;100;-260;10;$FF0000;4;40;300;600"))
        s.wait_reports(1)
        wid = shell_window(s)
        self.assertNotIn("_NET_WM_STATE_ABOVE", net_wm_state(s, wid))
        shape = x("xwininfo", "-shape", "-id", wid, env=s.env)
        self.assertIn("Window shape extents", shape)
        self.assertNotIn("No window shape defined", shape)

class HotKeyTest(ShellTestCase):

    def test_toggle_and_insert_hot_keys(self):
        s = self.shell(configured_page("""
            var inserts = 0;
            window.OrvInsert = function () { inserts++; report({insert: inserts, at: bounds()}); };
            report({ready: true});
            watchBounds();
        """))
        s.wait_reports(1)
        wid = shell_window(s)

        def last_bounds():
            return [r["bounds"] for r in s.reports() if "bounds" in r][-1:] or [None]

        # Another program in front.
        other_wid = another_program_in_front(self, s)
        # Not in front, not pinned: the first press only brings the shell to the front.
        x("xdotool", "key", "alt+q", env=s.env)
        wait_for(lambda: x("xprop", "-root", "_NET_ACTIVE_WINDOW", env=s.env).strip()
                 .endswith(hex(int(wid))), 10, what="the shell in front")
        self.assertEqual(geometry(s, wid)[0], "240,262,800,500")
        # In front: the insert hot key calls the page's OrvInsert.
        x("xdotool", "key", "alt+1", env=s.env)
        r = s.wait_reports(1, where=lambda r: "insert" in r)[0]
        self.assertEqual(r["at"], "240,262,800,500")
        # In front: the toggle hot key goes to min mode.
        x("xdotool", "key", "alt+q", env=s.env)
        wait_for(lambda: last_bounds()[0] == "1020,10,200,100", 10, what="min mode")
        # In min mode the insert hot key does nothing; the toggle brings normal mode back.
        x("xdotool", "key", "alt+1", env=s.env)
        x("xdotool", "key", "alt+q", env=s.env)
        wait_for(lambda: last_bounds()[0] == "240,262,800,500", 10, what="normal mode")
        self.assertEqual(len([r for r in s.reports() if "insert" in r]), 1)

    def test_a_hot_key_held_by_another_program_gives_false(self):
        holder = self.shell(configured_page("report({holder: true});"))
        holder.wait_reports(1)
        # Stored before the configuration registers the hot keys: Ctrl+W and Ctrl+X.
        s = self.shell(page("external.OrvReg('hotKey', '2,87,2,88');" + (CONFIGURED % CONFIG) + """
          whenConfigured(function () {
            var r = {};
            r.free = external.OrvSet('hotKey', '4,87,4,88');     // Shift+W, Shift+X
            r.taken = external.OrvSet('hotKey', '1,81,1,49');    // Alt+Q is the other's
            r.stored = external.OrvReg('hotKey', '');
            // Neither a refused key nor one no keyboard has leaves the keys dead.
            r.noSuchKey = external.OrvSet('hotKey', '1,99999,1,49');
            r.again = external.OrvSet('hotKey', '');
            r.free2 = external.OrvSet('hotKey', '4,89,4,90');   // Shift+Y, Shift+Z
            external.OrvForm('pin');   // pinned: the insert key reaches the page
            report(r);
          });
          function OrvInsert() { report({insert: true}); }
        """))
        r = s.wait_reports(1)[0]
        self.assertIs(r["free"], True)
        self.assertIs(r["taken"], False)
        self.assertEqual(r["stored"], "1,81,1,49")
        self.assertIs(r["noSuchKey"], False)
        self.assertIs(r["again"], True)
        self.assertIs(r["free2"], True)
        # The new insert key works.
        x("xdotool", "key", "shift+z", env=s.env)
        wait_for(lambda: any("insert" in m for m in s.reports()), 10, what="the insert key")


class HousekeepingTest(ShellTestCase):

    def test_autostart_file(self):
        s = self.shell(configured_page("""
            var r = {};
            r.isrunBefore = external.OrvForm('isrun');
            r.unrunNothing = external.OrvForm('unrun');
            r.run = external.OrvForm('run');
            r.isrun = external.OrvForm('isrun');
            report(r);
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual([r["isrunBefore"], r["unrunNothing"], r["run"], r["isrun"]],
                         [False, True, True, True])
        path = os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "OrvDesk.desktop")
        with open(path) as f:
            text = f.read()
        # The program file, then the options it was started with (the harness's --servers).
        self.assertIn('Exec="%s" "--servers" "%s"\n'
                      % (os.path.realpath(s.proc.args[0]), ",".join(s.servers)), text)
        self.assertIn("[Desktop Entry]", text)

    def test_mark_and_del(self):
        victim = self.shell(start=False)
        old_copy = os.path.join(victim.dir, "old copy,of orvdesk")
        with open(old_copy, "w") as f:
            f.write("x")
        s = self.shell(configured_page("""
            var r = {};
            external.OrvForm('mark');
            r.marked = external.OrvReg('path', '');
            external.OrvReg('path', %s);
            external.OrvReg('old', '');
            r.del = typeof external.OrvForm('del');
            r.after = external.OrvReg('path', '');
            external.OrvReg('path', '/nowhere,maybe');
            r.bad = caught(function () { return external.OrvForm('del'); });
            report(r);
        """ % repr(old_copy.split(",")[0] + ",-1")))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["marked"], os.path.realpath(s.proc.args[0]) + ",0")
        self.assertEqual(r["del"], "undefined")
        self.assertEqual(r["after"], "")
        self.assertEqual(r["bad"]["message"], "'maybe' is not a valid boolean value")
        self.assertTrue(os.path.exists(old_copy))  # cut at the comma: another name


class WebCacheTest(ShellTestCase):

    def test_clear_keeps_cookies_and_default_removes_them(self):
        s = self.shell(configured_page("""
            var r = {};
            function sent() {   // the cookies the server receives
              var x = new XMLHttpRequest();
              x.open('GET', '/_t/echo?' + Math.random(), false);
              x.send();
              return JSON.parse(x.responseText).headers.cookie || '';
            }
            document.cookie = 'login=yes; max-age=3600; path=/';
            r.before = sent();
            r.clear = typeof external.OrvForm('clear');
            r.afterClear = sent();
            r.default = typeof external.OrvForm('default');
            r.afterDefault = sent();
            report(r);
        """))
        r = s.wait_reports(1)[0]
        self.assertIn("login=yes", r["before"])
        self.assertEqual(r["clear"], "undefined")
        self.assertIn("login=yes", r["afterClear"])
        self.assertEqual(r["default"], "boolean")
        self.assertNotIn("login=yes", r["afterDefault"])


class TrayTest(ShellTestCase):
    """The tray icon in an XEmbed system tray (trayer)."""

    def click_icon(self, s, tray_wid, button):
        left, top = [int(v) for v in geometry(s, tray_wid)[0].split(",")[:2]]
        x("xdotool", "mousemove", str(left + 12), str(top + 12), "click", str(button), env=s.env)

    def test_left_click_shows_the_shell_and_leaves_min_mode(self):
        s = self.shell(configured_page("""
            external.OrvForm('min');
            external.OrvForm('notify');
            external.OrvForm('notify');   // one icon
            report({hidden: true});
        """))
        tray_wid = start_trayer(self, s)
        s.wait_reports(1)
        wid = shell_window(s)
        wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
        self.click_icon(s, tray_wid, 1)
        wait_for(lambda: geometry(s, wid)[1] == "IsViewable", 10, what="the shell shown")
        wait_for(lambda: geometry(s, wid)[0] == "240,262,800,500", 10, what="normal mode")

    def test_hidden_toggle_and_right_click_menu_quits(self):
        s = self.shell(configured_page("""
            external.OrvForm('min');
            external.OrvForm('notify');
            report({hidden: true});
            watchBounds();
        """))
        tray_wid = start_trayer(self, s)
        s.wait_reports(1)
        wid = shell_window(s)
        wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
        # While hidden, the toggle hot key leaves min mode but does not show the window.
        x("xdotool", "key", "alt+q", env=s.env)
        s.wait_reports(1, where=lambda r: r.get("bounds") == "240,262,800,500")
        self.assertEqual(geometry(s, wid)[1], "IsUnMapped")
        self.click_icon(s, tray_wid, 3)
        # The menu at the pointer: "打开主面板", then "退出".
        menu = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "OrvDesk"], env=s.env,
            capture_output=True, text=True).stdout.split(), 10, what="the menu")
        self.assertTrue(menu)
        x("xdotool", "key", "Down", "Down", "Return", env=s.env)
        s.proc.wait(20)
        self.assertEqual(s.proc.returncode, 0)


class FocusAndBorderTest(ShellTestCase):

    def active_window(self, s):
        return x("xprop", "-root", "_NET_ACTIVE_WINDOW", env=s.env).split()[-1]

    def test_focus_gives_the_shell_the_keyboard_and_a_click_does_not(self):
        s = self.shell(configured_page("""
            document.body.style.height = '400px';
            document.body.onmousedown = function () { report({clicked: true}); };
            window.onfocus = function () { report({focus: true}); };
            report({ready: true});
            window.takeFocus = function () { external.OrvForm('focus'); };
            (function poll() {   // the test asks for focus by writing /go
              var x = new XMLHttpRequest();
              x.open('GET', '/go?' + Math.random(), false);
              x.send();
              if (x.status === 200) { external.OrvForm('focus'); report({focused: true}); return; }
              setTimeout(poll, 50);
            })();
        """))
        s.wait_reports(1)
        wid = shell_window(s)
        other_wid = another_program_in_front(self, s)
        # A click into the configured shell reaches the page but leaves the other in front.
        x("xdotool", "mousemove", "500", "400", "click", "1", env=s.env)
        s.wait_reports(1, where=lambda r: "clicked" in r)
        self.assertEqual(int(self.active_window(s), 16), int(other_wid))
        s.write("go", "")
        s.wait_reports(1, where=lambda r: "focused" in r)
        wait_for(lambda: int(self.active_window(s), 16) == int(wid), 10, what="the shell active")

    def test_resize_gives_a_sizing_border(self):
        s = self.shell(configured_page("""
            external.OrvForm('unresize');   // without resize before: a sizing border
            external.OrvForm('resize');
            report({ready: true});
            watchBounds();
        """))
        s.wait_reports(1)
        # Drag the bottom right corner (window 240,262 800x500) by 40, 30.
        x("xdotool", "mousemove", "1038", "760", env=s.env)
        x("xdotool", "mousedown", "1", env=s.env)
        x("xdotool", "sleep", "0.3", "mousemove", "1060", "775", env=s.env)
        x("xdotool", "sleep", "0.3", "mousemove", "1078", "790", env=s.env)
        x("xdotool", "sleep", "0.3", "mouseup", "1", env=s.env)
        wait_for(lambda: any(r.get("bounds") == "240,262,840,530" for r in s.reports()), 10,
                 what="the resized window")


# The name of the cursor the X server shows now (XFixes), in a process of its own.
CURSOR_NAME = r"""
import ctypes
x = ctypes.CDLL("libX11.so.6")
xfixes = ctypes.CDLL("libXfixes.so.3")
class Image(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("serial", ctypes.c_ulong), ("pixels", ctypes.c_void_p), ("atom", ctypes.c_ulong),
                ("name", ctypes.c_char_p)]
x.XOpenDisplay.restype = ctypes.c_void_p
xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(Image)
xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
image = xfixes.XFixesGetCursorImage(x.XOpenDisplay(None)).contents
print((image.name or b"").decode(), image.serial)
"""


class SizingCursorTest(ShellTestCase):

    def cursor_at(self, s, left, top):
        """The cursor's name and serial once the pointer rests there."""
        x("xdotool", "mousemove", str(left), str(top), "sleep", "0.3", env=s.env)
        return subprocess.run([sys.executable, "-c", CURSOR_NAME], env=s.env, check=True,
                              capture_output=True, text=True).stdout.strip()

    def test_the_sizing_border_shows_resize_cursors_where_it_reacts(self):
        s = self.shell(configured_page("""
            external.OrvForm('resize');
            report({ready: true});
            (function poll() {   // the test asks for unresize by writing /off
              var x = new XMLHttpRequest();
              x.open('GET', '/off?' + Math.random(), false);
              x.send();
              if (x.status === 200) { external.OrvForm('unresize'); report({off: true}); return; }
              setTimeout(poll, 50);
            })();
        """))
        s.wait_reports(1)
        # Window 240,262 800x500: its edges at 240..1039 and 262..761.
        places = {"e": (1037, 500), "w": (242, 500), "n": (600, 264), "s": (600, 759),
                  "se": (1037, 759), "nw": (242, 264), "middle": (600, 500)}
        seen = {where: self.cursor_at(s, left, top) for where, (left, top) in places.items()}
        edges = [seen[w] for w in ("e", "w", "n", "s", "se", "nw")]
        self.assertEqual(len(set(edges)), 6, seen)           # one cursor per edge and corner
        self.assertNotIn(seen["middle"], edges, seen)         # the page's own in the middle
        # Without the sizing border the edge shows the page's own cursor.
        s.write("off", "")
        s.wait_reports(1, where=lambda r: "off" in r)
        self.assertEqual(self.cursor_at(s, 1037, 500), self.cursor_at(s, 600, 500))


class PageCommandsTest(ShellTestCase):

    def test_refresh_reloads_and_does_not_configure_again(self):
        s = self.shell(page((CONFIGURED % CONFIG) + """
            var loads = Number(external.OrvReg('loads', '') || 0) + 1;
            external.OrvReg('loads', String(loads));
            if (loads === 1) {
              whenConfigured(function () {
                external.OrvForm('small');
                external.OrvForm('refresh');
              });
            } else {
              setTimeout(function () { report({loads: loads, bounds: bounds()}); }, 500);
            }
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["loads"], 2)
        self.assertEqual(r["bounds"], "980,212,300,600")   # still small mode


    def test_ctrlc_copies_the_page_selection_to_the_clipboard(self):
        s = self.shell(configured_page("""
            var p = document.createElement('p');
            p.textContent = 'copied text 中文';
            document.body.appendChild(p);
            var range = document.createRange();
            range.selectNodeContents(p);
            window.getSelection().removeAllRanges();
            window.getSelection().addRange(range);
            report({copy: external.OrvForm('CtrlC') === undefined ? 'undefined' : 'value'});
        """))
        self.assertEqual(s.wait_reports(1)[0], {"copy": "undefined"})

        def clipboard():
            out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=s.env,
                                 capture_output=True, text=True, timeout=10)
            return out.stdout if out.returncode == 0 and out.stdout else None
        self.assertEqual(wait_for(clipboard, 10, what="the clipboard"), "copied text 中文")


class StatusNotifierTest(ShellTestCase):
    """The tray icon as a StatusNotifierItem on a session bus, clicked as a host clicks it, and
    shown by a real host (xfce4-panel)."""

    def test_a_panel_with_a_host_shows_the_item_alone(self):
        address = self.session_bus()
        s = self.shell(configured_page("""
            external.OrvForm('notify');
            report({hidden: true});
        """), start=False)
        s.env["DBUS_SESSION_BUS_ADDRESS"] = address
        panel = subprocess.Popen(["xfce4-panel"], env=s.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(panel.wait)
        self.addCleanup(panel.terminate)
        watcher = ["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                   "--object-path", "/StatusNotifierWatcher", "--method",
                   "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher"]
        wait_for(lambda: "true" in subprocess.run(
            watcher + ["IsStatusNotifierHostRegistered"], env=s.env, capture_output=True,
            text=True).stdout, 30, what="the panel's host")
        s.start()
        s.wait_reports(1)
        name = "org.kde.StatusNotifierItem-%d-1" % s.proc.pid
        wait_for(lambda: name in x(*(watcher + ["RegisteredStatusNotifierItems"]), env=s.env),
                 10, what="the item registered")
        # The window is hidden and the XEmbed icon is not shown beside the item.
        wait_for(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "OrvDesk"], env=s.env,
            capture_output=True, text=True).stdout.split(), 10, what="no XEmbed icon")
        # With a host the window was hidden (not minimised); the host's Activate shows it.
        wid = shell_window(s)
        self.assertNotIn("Iconic", x("xprop", "-id", wid, "WM_STATE", env=s.env))
        x("gdbus", "call", "--session", "--dest", name, "--object-path", "/StatusNotifierItem",
          "--method", "org.kde.StatusNotifierItem.Activate", "0", "0", env=s.env)
        wait_for(lambda: geometry(s, wid) == ("240,262,800,500", "IsViewable"), 10,
                 what="the shell shown at its geometry")

    def test_activate_shows_the_shell_and_context_menu_pops_the_menu(self):
        address = self.session_bus()
        s = self.shell(configured_page("""
            external.OrvForm('min');
            external.OrvForm('notify');
            report({hidden: true});
        """), start=False)
        s.env["DBUS_SESSION_BUS_ADDRESS"] = address
        s.start()
        s.wait_reports(1)
        wid = shell_window(s)
        wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
        item = ["gdbus", "call", "--session", "--dest",
                "org.kde.StatusNotifierItem-%d-1" % s.proc.pid,
                "--object-path", "/StatusNotifierItem", "--method"]
        title = x("gdbus", "call", "--session", "--dest",
                  "org.kde.StatusNotifierItem-%d-1" % s.proc.pid, "--object-path",
                  "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get",
                  "org.kde.StatusNotifierItem", "Title", env=s.env)
        self.assertIn("OrvDesk", title)
        x(*item, "org.kde.StatusNotifierItem.Activate", "0", "0", env=s.env)
        wait_for(lambda: geometry(s, wid)[1] == "IsViewable", 10, what="the shell shown")
        wait_for(lambda: geometry(s, wid)[0] == "240,262,800,500", 10, what="normal mode")
        x("xdotool", "mousemove", "600", "600", env=s.env)
        x(*item, "org.kde.StatusNotifierItem.ContextMenu", "600", "600", env=s.env)
        visible = lambda: subprocess.run(  # noqa: E731
            ["xdotool", "search", "--onlyvisible", "--class", "OrvDesk"], env=s.env,
            capture_output=True, text=True).stdout.split()
        wait_for(lambda: len(visible()) >= 2, 10, what="the menu beside the window")


class InsertSettingsTest(ShellTestCase):

    def test_target_mode_field_and_hot_key_settings(self):
        s = self.shell(configured_page("""
            var r = {};
            r.targetUnset = external.OrvSet('target', '');
            r.short = caught(function () { return external.OrvSet('target', '0,Calc'); });
            r.word = caught(function () { return external.OrvSet('target', 'x'); });
            r.targetAfterShort = external.OrvSet('TARGET', '');
            r.target = external.OrvSet('target', '1,libreoffice-calc,EXCEL,extra');
            r.targetRead = external.OrvSet('target', '');
            r.mode = external.OrvSet('Mode', 'POINT');
            r.modeRead = external.OrvSet('mode', '');
            r.field = external.OrvSet('field', 'a,b');
            r.fieldRead = external.OrvSet('field', '');
            r.hotKey = external.OrvSet('hotKey', '');
            r.hotKeyRead = external.OrvReg('hotKey', '');
            report(r);
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["targetUnset"], "")
        # Fewer than three items name no target: false, nothing stored.
        self.assertEqual(r["short"], {"value": False})
        self.assertEqual(r["word"], {"value": False})
        self.assertEqual(r["targetAfterShort"], "")      # nothing stored
        self.assertIs(r["target"], True)
        self.assertEqual(r["targetRead"], "1,libreoffice-calc,EXCEL,extra")
        self.assertIs(r["mode"], True)
        self.assertEqual(r["modeRead"], "POINT")
        self.assertIs(r["field"], True)
        self.assertEqual(r["fieldRead"], "a,b")
        self.assertIs(r["hotKey"], True)                 # registered again from the table
        self.assertEqual(r["hotKeyRead"], "")


if __name__ == "__main__":
    unittest.main()
