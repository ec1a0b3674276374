"""Drives a running Overpane from outside, as its end-to-end tests do: requests on the instance's
socket, its visible windows and named widgets, and clicks through xdotool."""
import json
import os
import socket
import subprocess
import time


def wait_for(check, seconds=20.0):
    """Polls `check` until it returns something true; that value, or None after `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    return None


def ask(runtime, request):
    """Sends one request to the instance using that runtime folder; None when none answers."""
    display = "".join(c if c.isalnum() or c == "." else "_" for c in os.environ["DISPLAY"])
    path = os.path.join(runtime, "overpane-%d-%s.socket" % (os.getuid(), display))
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(path)
            s.sendall(json.dumps(request).encode() + b"\n")
            reply = b""
            while b"\n" not in reply:
                chunk = s.recv(65536)
                if not chunk:
                    return None
                reply += chunk
        return json.loads(reply.split(b"\n", 1)[0])
    except OSError:
        return None


def window(runtime, name):
    """The visible top-level window with that object name, or None."""
    for w in (ask(runtime, {"command": "inspect"}) or {}).get("windows", []):
        if w.get("name") == name:
            return w
    return None


def widget(win, name):
    """The named widget of an inspected window, or None."""
    for w in (win or {}).get("widgets", []):
        if w.get("name") == name:
            return w
    return None


def click(rect):
    """A left click in the middle of a global rectangle [x, y, width, height]."""
    x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
