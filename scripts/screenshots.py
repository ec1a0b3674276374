#!/usr/bin/env python3
"""Takes the screenshots in docs/screenshots/: the main window, the source gallery and a float, in
the light and the dark appearance, and the main window and the gallery in Japanese, Russian and
German, on a private X server driven like a user with xdotool. Japanese needs a CJK font
(Debian's fonts-noto-cjk).

    bash scripts/with-x.sh --size 1440x900 -- python3 scripts/screenshots.py BUILD_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from overpane_control import ask, click, wait_for, widget, window

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "docs", "screenshots")


def shoot(win_id, name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-window", str(win_id), path], check=True)
    print("wrote", os.path.relpath(path, ROOT))


def run(build, appearance, target_title, language=None):
    config = tempfile.mkdtemp()
    runtime = tempfile.mkdtemp()
    os.chmod(runtime, 0o700)
    os.makedirs(os.path.join(config, "overpane"))
    with open(os.path.join(config, "overpane", "defaults.json"), "w") as f:
        json.dump({"format": "overpane-defaults", "version": 1,
                   "values": dict({"appearance": {"string": appearance}},
                                  **({"language": {"string": language}} if language else {}))}, f)
    suffix = language or appearance
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime)
    app = subprocess.Popen([os.path.join(build, "overpane")], env=env)
    try:
        main = wait_for(lambda: window(runtime, "library-window"))
        if not main:
            sys.exit("the main window did not show")
        time.sleep(1)
        main = window(runtime, "library-window")  # placed by now
        shoot(main["window"], "main-%s.png" % suffix)

        click(widget(main, "home-card-0")["rect"])
        gallery = wait_for(lambda: window(runtime, "source-gallery"))
        if not gallery:
            sys.exit("the gallery did not open")

        def previews_done():
            g = window(runtime, "source-gallery")
            cards = [w for w in (g or {}).get("widgets", []) if w["name"].startswith("card-w")]
            return g if cards and all(c.get("hasPreview") for c in cards) else None

        gallery = wait_for(previews_done, 30) or window(runtime, "source-gallery")
        shoot(gallery["window"], "gallery-%s.png" % suffix)
        if language:
            return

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
        for language in ("ja", "ru", "de"):
            run(build, "light", "Colour chart", language)
    finally:
        for h in helpers:
            h.terminate()


if __name__ == "__main__":
    main()
