"""Starts a ScreenCast session through the desktop portal (org.freedesktop.portal.ScreenCast) with
no person to answer, as a Wayland backend would, and hands the PipeWire remote to a frame reader.

    python3 portal_screencast.py [--types N] [--persist N] [--restore TOKEN]
                                 [--reader PROGRAM [ARG...]]

CreateSession, SelectSources (types N: 1 monitor, 2 window; persist_mode N), Start and
OpenPipeWireRemote, each printed as one line. With --reader (the last option), PROGRAM runs with the remote's
descriptor and the first stream's node (`--fd FD --node ID` appended) while the session is open,
and its exit status is ours. Needs python3-dbus and python3-gi (Debian's /usr/bin/python3)."""
import argparse
import os
import subprocess
import sys

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SCREENCAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SOURCE_TYPES = {1: "monitor", 2: "window", 4: "virtual"}


def plain(value):
    """D-Bus values as plain Python ones, for printing."""
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64,
                          dbus.Byte)):
        return int(value)
    return value


def type_names(mask):
    return "|".join(name for bit, name in SOURCE_TYPES.items() if mask & bit) or "none"


class Portal:
    def __init__(self):
        DBusGMainLoop(set_as_default=True)
        self.bus = dbus.SessionBus()
        self.portal = self.bus.get_object(PORTAL, PORTAL_PATH)
        self.screencast = dbus.Interface(self.portal, SCREENCAST)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        self.counter = 0

    def prop(self, name):
        return self.portal.Get(SCREENCAST, name, dbus_interface="org.freedesktop.DBus.Properties")

    def request(self, method, *args, options, seconds=10):
        """Calls a method that answers through a Request object; (response, results)."""
        self.counter += 1
        token = f"ovpane{os.getpid()}_{self.counter}"
        options = dict(options, handle_token=token)
        path = f"/org/freedesktop/portal/desktop/request/{self.sender}/{token}"
        loop = GLib.MainLoop()
        answer = {}

        def on_response(response, results):
            answer["response"] = int(response)
            answer["results"] = results
            loop.quit()

        # Subscribe before the call: the answer may come before the call returns.
        match = self.bus.add_signal_receiver(on_response, "Response", REQUEST, PORTAL, path)
        handle = getattr(self.screencast, method)(*args, dbus.Dictionary(options, signature="sv"))
        if str(handle) != path:
            raise RuntimeError(f"{method}: request path {handle}, expected {path}")
        GLib.timeout_add_seconds(seconds, loop.quit)
        loop.run()
        match.remove()
        if "response" not in answer:
            raise RuntimeError(f"{method}: no answer within {seconds} s")
        return answer["response"], answer["results"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--types", type=int, default=1)
    parser.add_argument("--persist", type=int, default=0)
    parser.add_argument("--restore", default="")
    argv = sys.argv[1:]
    reader = []
    if "--reader" in argv:
        at = argv.index("--reader")
        argv, reader = argv[:at], argv[at + 1:]
        if not reader:
            parser.error("--reader needs a program")
    args = parser.parse_args(argv)

    p = Portal()
    print(f"portal: ScreenCast version {int(p.prop('version'))}, AvailableSourceTypes "
          f"{int(p.prop('AvailableSourceTypes'))} ({type_names(int(p.prop('AvailableSourceTypes')))}),"
          f" AvailableCursorModes {int(p.prop('AvailableCursorModes'))}", flush=True)

    response, results = p.request("CreateSession", options={
        "session_handle_token": dbus.String(f"ovpanesession{os.getpid()}")})
    print(f"portal: CreateSession response {response} {plain(results)}", flush=True)
    if response != 0:
        return 1
    session = dbus.ObjectPath(results["session_handle"])

    options = {"types": dbus.UInt32(args.types), "multiple": dbus.Boolean(False)}
    if args.persist:
        options["persist_mode"] = dbus.UInt32(args.persist)
    if args.restore:
        options["restore_token"] = dbus.String(args.restore)
    try:
        response, results = p.request("SelectSources", session, options=options)
    except dbus.DBusException as error:
        print(f"portal: SelectSources types {args.types} ({type_names(args.types)}) refused: "
              f"{error.get_dbus_name()}: {error.get_dbus_message()}", flush=True)
        return 3
    print(f"portal: SelectSources types {args.types} ({type_names(args.types)}) persist_mode "
          f"{args.persist} response {response} {plain(results)}", flush=True)
    if response != 0:
        return 3

    response, results = p.request("Start", session, "", options={})
    results = plain(results)
    print(f"portal: Start response {response} {results}", flush=True)
    if response != 0 or not results.get("streams"):
        return 1
    node = results["streams"][0][0]
    token = results.get("restore_token")
    print(f"portal: stream node {node} {results['streams'][0][1]}", flush=True)
    print(f"portal: restore_token {token if token else '(none)'}", flush=True)

    remote = p.screencast.OpenPipeWireRemote(session, dbus.Dictionary({}, signature="sv"))
    fd = remote.take()
    print(f"portal: OpenPipeWireRemote gave descriptor {fd}", flush=True)

    status = 0
    if reader:
        status = subprocess.run(reader + ["--fd", str(fd), "--node", str(node)], pass_fds=[fd]).returncode
        print(f"portal: reader exited {status}", flush=True)
    os.close(fd)
    p.bus.get_object(PORTAL, session).Close(dbus_interface="org.freedesktop.portal.Session")
    print("portal: session closed", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
