"""Helpers run with the system python (its GObject bindings) inside a Wayland test session.

  wayland_tools.py keys COMBO...   presses each combination ("alt+1", "ctrl+s", "Escape")
                                   through the desktop portal's RemoteDesktop keyboard, as a
                                   user's keyboard would reach the window that has the focus
  wayland_tools.py notes LOG TITLE APP_ID
                                   a native Wayland GTK window with a text area; every change
                                   of its text is written to LOG as a JSON line
"""

import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib  # noqa: E402

PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
MODIFIERS = {"alt": "Alt_L", "ctrl": "Control_L", "shift": "Shift_L", "super": "Super_L"}


def portal_request(bus, interface, method, make_args):
    """Calls a portal method and returns its Response (code, results)."""
    portal_request.count = getattr(portal_request, "count", 0) + 1
    token = "orvtest%d" % portal_request.count
    sender = bus.get_unique_name()[1:].replace(".", "_")
    path = "%s/request/%s/%s" % (PORTAL[1], sender, token)
    loop = GLib.MainLoop()
    answer = {}

    def on_response(_c, _s, _p, _i, _n, params):
        answer["r"] = params.unpack()
        loop.quit()
    sub = bus.signal_subscribe(None, "org.freedesktop.portal.Request", "Response", path, None,
                               Gio.DBusSignalFlags.NONE, on_response)
    bus.call_sync(PORTAL[0], PORTAL[1], interface, method, make_args(token), None,
                  Gio.DBusCallFlags.NONE, 10000, None)
    GLib.timeout_add(10000, loop.quit)
    loop.run()
    bus.signal_unsubscribe(sub)
    if "r" not in answer:
        raise SystemExit("no answer to %s.%s" % (interface, method))
    return answer["r"]


def keys(combos):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    rd = "org.freedesktop.portal.RemoteDesktop"
    tok = lambda t: {"handle_token": GLib.Variant("s", t)}  # noqa: E731
    code, res = portal_request(bus, rd, "CreateSession", lambda t: GLib.Variant(
        "(a{sv})", (dict(tok(t), session_handle_token=GLib.Variant("s", "s" + t)),)))
    session = res["session_handle"]
    portal_request(bus, rd, "SelectDevices", lambda t: GLib.Variant(
        "(oa{sv})", (session, dict(tok(t), types=GLib.Variant("u", 1)))))
    code, res = portal_request(bus, rd, "Start", lambda t: GLib.Variant(
        "(osa{sv})", (session, "", tok(t))))
    if code != 0:
        raise SystemExit("the remote keyboard was refused")

    def send(keysym, down):
        bus.call_sync(PORTAL[0], PORTAL[1], rd, "NotifyKeyboardKeysym",
                      GLib.Variant("(oa{sv}iu)", (session, {}, keysym, 1 if down else 0)),
                      None, Gio.DBusCallFlags.NONE, 5000, None)
    for combo in combos:
        names = [MODIFIERS.get(p.lower(), p) for p in combo.split("+")]
        syms = [Gdk.keyval_from_name(n) for n in names]
        if 0 in syms or Gdk.KEY_VoidSymbol in syms:
            raise SystemExit("unknown key in " + combo)
        for s in syms:
            send(s, True)
        for s in reversed(syms):
            send(s, False)
        GLib.usleep(150000)


def notes(log, title, app_id):
    GLib.set_prgname(app_id)
    from gi.repository import Gtk
    window = Gtk.Window(title=title)
    window.set_default_size(500, 300)
    view = Gtk.TextView()
    window.add(view)
    out = open(log, "a")

    def changed(buffer):
        out.write(json.dumps(buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(),
                                             False)) + "\n")
        out.flush()
    view.get_buffer().connect("changed", changed)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    out.write(json.dumps({"shown": True}) + "\n")
    out.flush()
    Gtk.main()


if __name__ == "__main__":
    if sys.argv[1] == "keys":
        keys(sys.argv[2:])
    elif sys.argv[1] == "notes":
        notes(*sys.argv[2:5])
