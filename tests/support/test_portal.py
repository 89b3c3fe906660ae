#!/usr/bin/python3
"""A remote-desktop portal of the tests' own, on the session bus of a headless Mutter session.

It serves org.freedesktop.portal.RemoteDesktop (version 1 or 2) as the desktop's portal does,
answers the consent question as the test says (grant, decline, or never: the dialog stays open),
hands out and checks restore tokens, and delivers the keysyms it is sent through Mutter's own
remote-desktop interface, so that the focused Wayland window really receives them. It holds one
such session of Mutter's for as long as it runs, and taps Shift through it once at the start:
Mutter's seat has the keyboard of the device that pressed a key last, and gives it up (no window
is active then) when that device goes. Each thing it
does is appended to the log as one JSON line, for the test to read.

  test_portal.py serve --version N --answer grant|decline|never --tokens FILE --log FILE
      FILE of tokens: a JSON list of the restore tokens that are good for one more session;
      shared by the portals of one test run, as a desktop keeps them.
"""
import argparse
import json
import os
import sys
import uuid

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop"
KEYBOARD = 1

INTERFACES = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u" name="response"/><arg type="a{sv}" name="results"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
  </interface>
</node>""")
REMOTE_DESKTOP, REQUEST, SESSION = INTERFACES.interfaces


def mutter_session(bus):
    """A started remote-desktop session of Mutter's: its object path."""
    path = bus.call_sync(MUTTER, MUTTER_PATH, MUTTER, "CreateSession", None, GLib.VariantType("(o)"),
                         0, -1, None).unpack()[0]
    bus.call_sync(MUTTER, path, MUTTER + ".Session", "Start", None, None, 0, -1, None)
    return path


def mutter_call(bus, path, method, parameters):
    bus.call_sync(MUTTER, path, MUTTER + ".Session", method, parameters, None, 0, -1, None)


class Portal:
    def __init__(self, bus, arguments):
        self.bus = bus
        self.version = arguments.version
        self.answer = arguments.answer
        self.tokens_path = arguments.tokens
        self.log_path = arguments.log
        self.sessions = {}  # session path -> its state
        self.requests = {}  # request path -> registration id
        self.watched = {}   # client -> name watch
        self.mutter = mutter_session(bus)
        for pressed in (True, False):
            mutter_call(bus, self.mutter, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xffe1, pressed)))

    def log(self, event, **details):
        with open(self.log_path, "a") as log:
            log.write(json.dumps(dict(event=event, **details)) + "\n")

    def tokens(self):
        try:
            with open(self.tokens_path) as f:
                return json.load(f)
        except FileNotFoundError:
            return []

    def save_tokens(self, tokens):
        with open(self.tokens_path + ".new", "w") as f:
            json.dump(tokens, f)
        os.replace(self.tokens_path + ".new", self.tokens_path)

    @staticmethod
    def sender_part(sender):
        return sender[1:].replace(".", "_")

    def request(self, sender, token):
        path = "%s/request/%s/%s" % (PORTAL_PATH, self.sender_part(sender), token)
        self.requests[path] = self.bus.register_object(path, REQUEST, self.on_request_call, None, None)
        return path

    def respond(self, sender, path, code, results):
        def emit():
            if path in self.requests:
                self.bus.emit_signal(sender, path, REQUEST.name, "Response",
                                     GLib.Variant("(ua{sv})", (code, results)))
                self.bus.unregister_object(self.requests.pop(path))
            return False
        GLib.idle_add(emit)

    def on_request_call(self, connection, sender, path, interface, method, parameters, invocation):
        # Close: the client withdraws a question still open.
        self.log("withdrawn")
        if path in self.requests:
            self.bus.unregister_object(self.requests.pop(path))
        invocation.return_value(None)

    def on_session_call(self, connection, sender, path, interface, method, parameters, invocation):
        self.close_session(path)
        invocation.return_value(None)

    def close_session(self, path):
        session = self.sessions.pop(path, None)
        if session is None:
            return
        self.bus.unregister_object(session["registration"])
        self.log("closed")

    def client_gone(self, connection, name):
        for path in [p for p, s in self.sessions.items() if s["client"] == name]:
            self.close_session(path)

    def session_of(self, sender, path, invocation):
        session = self.sessions.get(path)
        if session is None or session["client"] != sender:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "not your session")
            return None
        return session

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "CreateSession":
            options, = parameters.unpack()
            session_path = "%s/session/%s/%s" % (PORTAL_PATH, self.sender_part(sender),
                                                 options["session_handle_token"])
            registration = self.bus.register_object(session_path, SESSION, self.on_session_call, None, None)
            self.sessions[session_path] = dict(client=sender, registration=registration, state="created")
            if sender not in self.watched:
                self.watched[sender] = Gio.bus_watch_name_on_connection(
                    self.bus, sender, Gio.BusNameWatcherFlags.NONE, None, self.client_gone)
            request = self.request(sender, options["handle_token"])
            invocation.return_value(GLib.Variant("(o)", (request,)))
            # As the real portal does, the session comes back as a string.
            self.respond(sender, request, 0, {"session_handle": GLib.Variant("s", session_path)})
        elif method == "SelectDevices":
            session_path, options = parameters.unpack()
            session = self.session_of(sender, session_path, invocation)
            if session is None:
                return
            self.log("selectDevices", options=sorted(options.keys()))
            allowed = {"handle_token", "types"} | ({"persist_mode", "restore_token"} if self.version >= 2 else set())
            if not set(options) <= allowed or session["state"] != "created":
                invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument", "bad options")
                return
            token = options.get("restore_token")
            if token is not None:
                try:
                    uuid.UUID(token)
                except ValueError:
                    invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument",
                                                 "Restore token is not a valid UUID string")
                    return
                tokens = self.tokens()
                # Looked up, and spent, here.
                session["restored"] = token in tokens
                if token in tokens:
                    self.save_tokens([t for t in tokens if t != token])
            session["persist"] = options.get("persist_mode", 0)
            session["types"] = options.get("types", 0)
            session["state"] = "selected"
            request = self.request(sender, options["handle_token"])
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond(sender, request, 0, {})
        elif method == "Start":
            session_path, parent, options = parameters.unpack()
            session = self.session_of(sender, session_path, invocation)
            if session is None:
                return
            if session["state"] != "selected":
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "Invalid state")
                return
            session["state"] = "starting"
            request = self.request(sender, options["handle_token"])
            invocation.return_value(GLib.Variant("(o)", (request,)))
            if session.get("restored"):
                self.log("restored")
                self.grant(sender, session, request)
                return
            self.log("asked")
            if self.answer == "grant":
                self.grant(sender, session, request)
            elif self.answer == "decline":
                self.respond(sender, request, 1, {})
        elif method == "NotifyKeyboardKeysym":
            session_path, options, keysym, state = parameters.unpack()
            session = self.session_of(sender, session_path, invocation)
            if session is None:
                return
            if session["state"] != "started" or not session["types"] & KEYBOARD:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "keyboard not granted")
                return
            self.log("keysym", keysym=keysym, state=state)
            mutter_call(self.bus, self.mutter, "NotifyKeyboardKeysym",
                        GLib.Variant("(ub)", (keysym & 0xffffffff, state == 1)))
            invocation.return_value(None)

    def grant(self, sender, session, request):
        session["state"] = "started"
        results = {"devices": GLib.Variant("u", KEYBOARD)}
        if self.version >= 2 and session["persist"]:
            token = str(uuid.uuid4())
            self.save_tokens(self.tokens() + [token])
            results["restore_token"] = GLib.Variant("s", token)
        self.respond(sender, request, 0, results)

    def get_property(self, connection, sender, path, interface, name):
        if name == "version":
            return GLib.Variant("u", self.version)
        return GLib.Variant("u", 7)


def serve(arguments):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(bus, arguments)
    bus.register_object(PORTAL_PATH, REMOTE_DESKTOP, portal.on_call, portal.get_property, None)
    loop = GLib.MainLoop()

    def acquired(connection, name):
        portal.log("ready", pid=os.getpid())

    def lost(connection, name):
        print("test_portal: cannot own " + name, file=sys.stderr)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, PORTAL, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    for path in list(portal.sessions):
        portal.close_session(path)
    mutter_call(bus, portal.mutter, "Stop", None)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    serving = commands.add_parser("serve")
    serving.add_argument("--version", type=int, choices=(1, 2), required=True)
    serving.add_argument("--answer", choices=("grant", "decline", "never"), required=True)
    serving.add_argument("--tokens", required=True)
    serving.add_argument("--log", required=True)
    serve(parser.parse_args())


if __name__ == "__main__":
    main()
