#!/usr/bin/env python3
"""Takes the screenshots in docs/screenshots/: the main window, the source gallery and a float, in
the light and the dark appearance, on a private X server driven like a user with xdotool.

    bash scripts/with-x.sh --size 1440x900 -- python3 scripts/screenshots.py BUILD_DIR
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "docs", "screenshots")


def wait_for(check, seconds=20.0):
    """Polls `check` until it returns something true, or gives up with None."""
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
    answer = ask(runtime, {"command": "inspect"}) or {}
    for w in answer.get("windows", []):
        if w.get("name") == name:
            return w
    return None


def widget(win, name):
    for w in (win or {}).get("widgets", []):
        if w.get("name") == name:
            return w
    return None


def click(rect):
    x, y = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def shoot(win_id, name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-window", str(win_id), path], check=True)
    print("wrote", os.path.relpath(path, ROOT))


def run(build, appearance, target_title):
    config = tempfile.mkdtemp()
    runtime = tempfile.mkdtemp()
    os.chmod(runtime, 0o700)
    os.makedirs(os.path.join(config, "overpane"))
    with open(os.path.join(config, "overpane", "defaults.json"), "w") as f:
        json.dump({"format": "overpane-defaults", "version": 1,
                   "values": {"appearance": {"string": appearance}}}, f)
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime)
    app = subprocess.Popen([os.path.join(build, "overpane")], env=env)
    try:
        main = wait_for(lambda: window(runtime, "library-window"))
        if not main:
            sys.exit("the main window did not show")
        time.sleep(1)
        main = window(runtime, "library-window")  # placed by now
        shoot(main["window"], "main-%s.png" % appearance)

        click(widget(main, "home-card-0")["rect"])
        gallery = wait_for(lambda: window(runtime, "source-gallery"))
        if not gallery:
            sys.exit("the gallery did not open")

        def previews_done():
            g = window(runtime, "source-gallery")
            cards = [w for w in (g or {}).get("widgets", []) if w["name"].startswith("card-w")]
            return g if cards and all(c.get("hasPreview") for c in cards) else None

        gallery = wait_for(previews_done, 30) or window(runtime, "source-gallery")
        shoot(gallery["window"], "gallery-%s.png" % appearance)

        card = next(w for w in gallery["widgets"]
                    if w["name"].startswith("card-w") and w.get("toolTip", "").endswith(target_title))
        click(card["rect"])
        time.sleep(0.5)
        click(widget(window(runtime, "source-gallery"), "confirm-source")["rect"])
        floats = wait_for(lambda: [w for w in (ask(runtime, {"command": "list-floats"}) or {})
                                   .get("floats", [])])
        if not floats:
            sys.exit("no float opened")
        subprocess.run(["xdotool", "mousemove", str(floats[0]["frame"][0] + 200),
                        str(floats[0]["frame"][1] + 100)], check=True)
        time.sleep(1.5)
        shoot(floats[0]["window"], "float-%s.png" % appearance)
    finally:
        app.terminate()
        app.wait(20)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    os.makedirs(OUT, exist_ok=True)
    test_window = os.path.join(build, "tests", "ovtestwindow")
    helpers = [
        subprocess.Popen([test_window, "--title", "Colour chart", "--geometry",
                          "480x320+80+120", "--quad", "2278d0,f0a030,30a050,d04060"],
                         stdout=subprocess.DEVNULL),
        subprocess.Popen(["xclock", "-update", "1", "-geometry", "220x220+640+140"]),
        subprocess.Popen(["xlogo", "-geometry", "200x200+900+160"]),
    ]
    time.sleep(2)
    try:
        for appearance in ("light", "dark"):
            run(build, appearance, "Colour chart")
    finally:
        for h in helpers:
            h.terminate()


if __name__ == "__main__":
    main()
