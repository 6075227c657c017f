#!/usr/bin/python3
"""A stand-in desktop notification service on the session bus: answers like a real one and
writes each notification it receives to a file as one JSON line.

usage: fake_notifications.py <log> [capability,...] [--close] [--first-capabilities=silent|error]
With --close it closes every notification again as soon as it has answered, the way a busy
desktop does, by emitting NotificationClosed. With --first-capabilities it leaves the first
question for its capabilities unanswered (silent) or answers it with an error, the way a
service that is still starting can."""
import json
import sys

from gi.repository import Gio, GLib

XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>
"""

args = [a for a in sys.argv[1:] if not a.startswith("--")]
out_path = args[0]
capabilities = args[1].split(",") if len(args) > 1 else ["body"]
close_each = "--close" in sys.argv
first_capabilities = next((a.split("=", 1)[1] for a in sys.argv[1:]
                           if a.startswith("--first-capabilities=")), None)
loop = GLib.MainLoop()
last_id = 0
# Questions left without an answer are kept, so that nothing answers them when they go.
unanswered = []


def call(connection, sender, path, interface, method, params, invocation):
    global last_id, first_capabilities
    if method == "GetCapabilities" and first_capabilities:
        if first_capabilities == "silent":
            unanswered.append(invocation)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "still starting")
        first_capabilities = None
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "tovira", "1", "1.2")))
    elif method == "Notify":
        app, _, _, summary, body, _, hints, _ = params.unpack()
        with open(out_path, "a") as out:
            out.write(json.dumps({"app": app, "summary": summary, "body": body,
                                  "hints": {k: str(v) for k, v in hints.items()}}) + "\n")
        last_id += 1
        invocation.return_value(GLib.Variant("(u)", (last_id,)))
        if close_each:
            # Reason 3: closed by a call, as when the user or the desktop dismisses it.
            connection.emit_signal(None, "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications", "NotificationClosed",
                                   GLib.Variant("(uu)", (last_id, 3)))
    else:
        invocation.return_value(None)


def acquired(connection, name):
    print("ready", flush=True)


def bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], call)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, bus, acquired, lambda *a: loop.quit())
loop.run()
