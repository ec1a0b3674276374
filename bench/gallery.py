#!/usr/bin/env python3
"""What the open source gallery costs: CPU of Overpane and of the X server while the gallery shows
live-ish previews of N windows, against the same instance with its main window only.

    bash scripts/with-x.sh --size 1440x900 -- python3 bench/gallery.py BUILD_DIR TEST_WINDOW [N]
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from overpane_control import click, wait_for, widget, window  # noqa: E402

SECONDS = 20


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def xvfb_pid():
    out = subprocess.run(["pgrep", "-n", "Xvfb"], capture_output=True, text=True).stdout.strip()
    return int(out) if out else None


def measure(pids):
    start = {name: cpu_seconds(pid) for name, pid in pids.items()}
    time.sleep(SECONDS)
    return {name: 100 * (cpu_seconds(pid) - start[name]) / SECONDS for name, pid in pids.items()}


def main():
    build, test_window = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    windows = []
    for i in range(count):
        x, y = 40 + (i % 4) * 340, 60 + (i // 4) * 260
        windows.append(subprocess.Popen(
            [test_window, "--title", "Window %d" % (i + 1), "--geometry",
             "320x240+%d+%d" % (x, y), "--cycle", "2278d0,f0a030,30a050", "--every", "500"],
            stdout=subprocess.DEVNULL))
    runtime = tempfile.mkdtemp()
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=tempfile.mkdtemp(), XDG_RUNTIME_DIR=runtime)
    app = subprocess.Popen([os.path.join(build, "overpane")], env=env)
    try:
        main_window = wait_for(lambda: window(runtime, "library-window"))
        time.sleep(2)
        pids = {"overpane": app.pid, "Xvfb": xvfb_pid()}
        idle = measure(pids)
        click(widget(window(runtime, "library-window"), "home-card-0")["rect"])

        def previews():
            g = window(runtime, "source-gallery")
            cards = [w for w in (g or {}).get("widgets", []) if w["name"].startswith("card-w")]
            return g if cards and all(c.get("hasPreview") for c in cards) else None

        began = time.monotonic()
        gallery = wait_for(previews)
        ready = time.monotonic() - began
        shown = len([w for w in gallery["widgets"] if w["name"].startswith("card-w")])
        open_ = measure(pids)
        rss = 0
        with open("/proc/%d/status" % app.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) / 1024
        print("windows: %d, cards with previews: %d, all previews after %.2f s" %
              (count, shown, ready))
        for name in pids:
            print("%-8s main window only: %5.1f %% of a core   gallery open: %5.1f %%" %
                  (name, idle[name], open_[name]))
        print("overpane RSS with the gallery open: %.0f MiB" % rss)
    finally:
        app.terminate()
        app.wait(20)
        for w in windows:
            w.terminate()


if __name__ == "__main__":
    main()
