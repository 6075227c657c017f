#!/usr/bin/python3
"""A stand-in status-bar watcher and host on the session bus.

  status_notifier.py watcher <log> [--no-host] [--announce=signals|properties]
                                        own org.kde.StatusNotifierWatcher; append one JSON line
                                        to <log> per item registration; print "ready" once owned.
                                        A host of its own is always there, unless --no-host: then
                                        only the hosts that register count, and changes go out as
                                        the watcher's host signals or as PropertiesChanged (the
                                        value when a host comes, an invalidation when the last
                                        goes). Prints "asked <value>" per read of the property
  status_notifier.py host <log>         register a host with the watcher and stay until ended;
                                        print "ready" once registered
  status_notifier.py item <log> <pid> <icons folder>
                                        check the registered item's name, properties and icon
  status_notifier.py activate <log>     left-click the item (Activate)
  status_notifier.py context <log> <x> <y>  ask the item to open its menu there (ContextMenu)
  status_notifier.py menu <log>         check the exported menu: "Open", separator, "Quit"
  status_notifier.py click <log> <label>  send "clicked" to the menu entry with that label

Host commands wait up to 30 s for a registration and use the last one."""
import json
import os
import subprocess
import sys
import time

from gi.repository import Gio, GLib

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>
"""
ITEM = "org.kde.StatusNotifierItem"
WATCHER = "org.kde.StatusNotifierWatcher"
MENU = "com.canonical.dbusmenu"
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def finish():
    for text in failures:
        print("status_notifier:", text, file=sys.stderr)
    sys.exit(1 if failures else 0)


def run_watcher(log_path, options):
    loop = GLib.MainLoop()
    items = []
    own_host = "--no-host" not in options
    by_properties = "--announce=properties" in options
    hosts = {}

    def announce(connection, registered):
        if by_properties:
            changed = {"IsStatusNotifierHostRegistered": GLib.Variant("b", True)} if registered \
                else {}
            invalidated = [] if registered else ["IsStatusNotifierHostRegistered"]
            connection.emit_signal(None, "/StatusNotifierWatcher",
                                   "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                   GLib.Variant("(sa{sv}as)", (WATCHER, changed, invalidated)))
        else:
            connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                                   "StatusNotifierHostRegistered" if registered
                                   else "StatusNotifierHostUnregistered", None)

    def host_gone(connection, name):
        Gio.bus_unwatch_name(hosts.pop(name))
        if not hosts:
            announce(connection, False)

    def call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # As KDE's watcher does: a path means the caller's own name, else it is a bus name.
            name, item_path = (sender, service) if service.startswith("/") else (
                service, "/StatusNotifierItem")
            owner = connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetNameOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(s)"),
                Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
            items.append(name + item_path)
            with open(log_path, "a") as log:
                log.write(json.dumps({"service": service, "name": name, "path": item_path,
                                      "sender": sender, "owner": owner}) + "\n")
            connection.emit_signal(None, "/StatusNotifierWatcher", interface,
                                   "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (name + item_path,)))
        elif method == "RegisterStatusNotifierHost":
            (name,) = params.unpack()
            if name not in hosts:
                first = not hosts
                hosts[name] = Gio.bus_watch_name_on_connection(
                    connection, name, Gio.BusNameWatcherFlags.NONE, None, host_gone)
                if first:
                    announce(connection, True)
        invocation.return_value(None)

    def get(connection, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            value = own_host or bool(hosts)
            print("asked", str(value).lower(), flush=True)
            return GLib.Variant("b", value)
        return GLib.Variant("i", 0)

    def bus(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        connection.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher",
                     Gio.BusNameOwnerFlags.NONE, bus, lambda *a: print("ready", flush=True),
                     lambda *a: loop.quit())
    loop.run()


def run_host():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    name = f"org.kde.StatusNotifierHost-{os.getpid()}"

    def owned(connection, _):
        connection.call_sync(WATCHER, "/StatusNotifierWatcher", WATCHER,
                             "RegisterStatusNotifierHost", GLib.Variant("(s)", (name,)), None,
                             Gio.DBusCallFlags.NONE, 10000, None)
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, owned,
                                   lambda *a: loop.quit())
    loop.run()


def registration(log_path):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(log_path):
            with open(log_path) as log:
                lines = log.read().splitlines()
            if lines:
                return json.loads(lines[-1])
        time.sleep(0.1)
    print("status_notifier: no item registered", file=sys.stderr)
    sys.exit(1)


def call(bus, reg, interface, method, args, reply, path=None):
    return bus.call_sync(reg["name"], path or reg["path"], interface, method, args,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE,
                         10000, None)


def expected_argb(png):
    rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    argb = bytearray(len(rgba))
    argb[0::4], argb[1::4], argb[2::4], argb[3::4] = rgba[3::4], rgba[0::4], rgba[1::4], rgba[2::4]
    return bytes(argb)


def check_item(bus, reg, pid, icons):
    check(reg["name"] == f"org.kde.StatusNotifierItem-{pid}-1", f"registered as {reg['name']}")
    check(reg["service"] == reg["name"], f"registered by {reg['service']}, not by bus name")
    check(reg["owner"] == reg["sender"], "the name is not owned by the registering connection")
    props = call(bus, reg, "org.freedesktop.DBus.Properties", "GetAll",
                 GLib.Variant("(s)", (ITEM,)), "(a{sv})").get_child_value(0)
    values = {k: props.lookup_value(k, None) for k in
              ("Id", "Category", "Status", "Title", "ItemIsMenu", "Menu", "ToolTip",
               "IconPixmap")}
    for key, want in (("Id", "com.tovira.app"), ("Category", "ApplicationStatus"),
                      ("Status", "Active"), ("Title", "Tovira"), ("ItemIsMenu", False)):
        got = values[key].unpack() if values[key] is not None else None
        check(got == want, f"{key} is {got!r}, not {want!r}")
    menu = values["Menu"]
    check(menu is not None and menu.get_type_string() == "o", f"Menu is {menu}")
    tooltip = values["ToolTip"]
    check(tooltip is not None and tooltip.get_type_string() == "(sa(iiay)ss)"
          and tooltip.get_child_value(2).unpack() == "Tovira", f"ToolTip is {tooltip}")

    pixmaps = values["IconPixmap"]
    want = [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]
    got = pixmaps.n_children() if pixmaps is not None else 0
    check(got == len(want), f"{got} pixmaps")
    for i, (png, size) in enumerate(want[:got]):
        pixmap = pixmaps.get_child_value(i)
        width, height = pixmap.get_child_value(0).unpack(), pixmap.get_child_value(1).unpack()
        data = pixmap.get_child_value(2).get_data_as_bytes().get_data()
        check((width, height) == (size, size), f"pixmap {i} is {width}x{height}")
        check(data == expected_argb(os.path.join(icons, png)),
              f"pixmap {i} is not {png} as ARGB32 in network byte order")


def menu_entries(bus, reg):
    path = call(bus, reg, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (ITEM, "Menu")), "(v)").unpack()[0]
    _, (_, _, children) = call(bus, reg, MENU, "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))",
                               path=path).unpack()
    return path, [(child[0], child[1]) for child in children]


def check_menu(bus, reg):
    _, entries = menu_entries(bus, reg)
    shape = [("separator" if props.get("type") == "separator" else props.get("label"),
              props.get("enabled", True), props.get("visible", True))
             for _, props in entries]
    want = [("Open", True, True), ("separator", True, True), ("Quit", True, True)]
    check(shape == want, f"menu is {shape}")


def click(bus, reg, label):
    path, entries = menu_entries(bus, reg)
    ids = [i for i, props in entries if props.get("label") == label]
    check(len(ids) == 1, f"{len(ids)} entries labelled {label!r}")
    if not ids:
        return
    try:
        call(bus, reg, MENU, "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("s", ""), 0)), None,
             path=path)
    except GLib.Error as error:
        # "Quit" may end the program before its answer leaves.
        if not error.matches(Gio.dbus_error_quark(), Gio.DBusError.NO_REPLY):
            raise


def main():
    command, log = sys.argv[1], sys.argv[2]
    if command == "watcher":
        run_watcher(log, sys.argv[3:])
        return
    if command == "host":
        run_host()
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reg = registration(log)
    if command == "item":
        check_item(bus, reg, sys.argv[3], sys.argv[4])
    elif command == "activate":
        call(bus, reg, ITEM, "Activate", GLib.Variant("(ii)", (0, 0)), None)
    elif command == "context":
        call(bus, reg, ITEM, "ContextMenu",
             GLib.Variant("(ii)", (int(sys.argv[3]), int(sys.argv[4]))), None)
    elif command == "menu":
        check_menu(bus, reg)
    elif command == "click":
        click(bus, reg, sys.argv[3])
    else:
        check(False, f"unknown command {command}")
    finish()


main()
