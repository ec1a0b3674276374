"""Whole-process cost of a display float on Wayland against a bare PipeWire consumer of the same
portal screen cast. Runs inside scripts/with-wayland.sh (see bench/wayland.sh):

    python3 wayland_bench.py --overpane BUILD/overpane --window BUILD/tests/ovqtwindow
                             --bare BUILD/bench/ovpwbare [--seconds S] [--settle S]

A full-output ovqtwindow changes colour 30 times a second. Phases, each measured over --seconds
after --settle: the window alone (baseline); plus ovpwbare on a portal cast of the monitor
(receiving only); instead of it, overpane with one float of the display at 420x236. CPU is
utime+stime over wall time from /proc, % of one core, per process group. Exit status 1 when a
phase fails (no frames, a process gone)."""
import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time

from capture_bench import BenchError, child_pids, cpu_seconds, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
PORTAL_SCRIPT = os.path.join(HERE, "..", "tests", "support", "portal_screencast.py")
# The session's services by their process names, as the table groups them.
SERVICES = {"sway": "sway", "pipewire": "pipewire", "wireplumber": "wireplumber",
            "xdg-desktop-portal-wlr": "portal-wlr", "xdg-desktop-portal": "portal"}
STATS = re.compile(r"overpane: stats: float=\d+ frames=(\d+) painted=(\d+)")


def session_services():
    """Group name to pid of this session's services: those sharing our XDG_RUNTIME_DIR (other
    sessions of the same user may run beside this one)."""
    mine = os.environ["XDG_RUNTIME_DIR"].encode()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        name = os.path.basename(argv[0].decode(errors="replace"))
        if name in SERVICES and b"XDG_RUNTIME_DIR=" + mine in environment:
            found[SERVICES[name]] = int(entry)
    missing = set(SERVICES.values()) - set(found)
    if missing:
        raise BenchError(f"session services not found: {', '.join(sorted(missing))}")
    return found


def measure(groups, seconds):
    """CPU of each group (name to pids) over `seconds`, % of one core."""
    start = {g: sum(cpu_seconds(p) for p in pids) for g, pids in groups.items()}
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    return {g: 100 * (sum(cpu_seconds(p) for p in pids) - start[g]) / wall
            for g, pids in groups.items()}


def swaymsg(*args):
    return subprocess.run(["swaymsg", *args], check=True, capture_output=True, text=True).stdout


def has_app(app_id):
    def walk(n):
        return n.get("app_id") == app_id or any(
            walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
    return walk(json.loads(swaymsg("-t", "get_tree")))


def float_frames(overpane):
    """Frames the first float has shown; 0 when there is none yet."""
    run = subprocess.run([overpane, "--list-floats"], capture_output=True, text=True)
    floats = json.loads(run.stdout) if run.returncode == 0 and run.stdout.strip() else []
    return floats[0].get("framesShown", 0) if floats else 0


def phase_bare(args, services, window):
    """ovpwbare on a portal cast of the monitor, started through portal_screencast.py."""
    seconds = args.settle + args.seconds + 1
    driver = subprocess.Popen(
        [sys.executable, PORTAL_SCRIPT, "--types", "1", "--reader", args.bare,
         "--seconds", str(seconds)], stdout=subprocess.PIPE, text=True)
    try:
        wait_until("ovpwbare to start", lambda: child_pids(driver.pid, "ovpwbare"), 15)
        bare = child_pids(driver.pid, "ovpwbare")[0]
        time.sleep(args.settle)
        groups = {"window": [window], **{g: [p] for g, p in services.items()}, "consumer": [bare]}
        cpu = measure(groups, args.seconds)
        out, _ = driver.communicate(timeout=seconds + 15)
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.wait()
    match = re.search(r"cpu ([0-9.]+) buffers (\d+)", out)
    if not match:
        raise BenchError(f"ovpwbare gave no figure:\n{out}")
    return cpu, int(match.group(2)) / seconds, None


def phase_overpane(args, services, window):
    """overpane --background with one float of the display at 420x236."""
    sources = json.loads(subprocess.run([args.overpane, "--list-sources"], check=True,
                                        capture_output=True, text=True).stdout)
    display = sources["displays"][0]["id"]
    log = open(os.path.join(os.environ["TMPDIR"], "overpane-bench.log"), "w+")
    app = subprocess.Popen([args.overpane, "--background"], stderr=log, stdout=log,
                           env=dict(os.environ, OVPANE_CAPTURE_STATS="1"))
    try:
        wait_until("overpane to answer --list-floats",
                   lambda: subprocess.run([args.overpane, "--list-floats"],
                                          capture_output=True).returncode == 0, 15)
        subprocess.run([args.overpane, "--open", f"display:{display}"], check=True)
        # The float is a layer surface of the output (not in sway's tree), opened at 420 wide.
        wait_until("the float's first frames", lambda: float_frames(args.overpane) > 0, 10)
        time.sleep(args.settle)
        log.seek(0, os.SEEK_END)
        begin = log.tell()
        groups = {"window": [window], **{g: [p] for g, p in services.items()}, "consumer": [app.pid]}
        cpu = measure(groups, args.seconds)
        time.sleep(1.2)  # the stats line of the last second of the phase
        log.seek(begin)
        lines = [STATS.search(l) for l in log.read().splitlines()]
        counts = [(int(m.group(1)), int(m.group(2))) for m in lines if m]
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
    if not counts:
        raise BenchError("overpane printed no stats line")
    seconds = len(counts)
    return (cpu, sum(c[0] for c in counts) / seconds, sum(c[1] for c in counts) / seconds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--overpane", required=True)
    parser.add_argument("--window", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--settle", type=float, default=3)
    args = parser.parse_args()

    window = subprocess.Popen(
        [args.window, "--title", "Target", "--app-id", "ovtarget", "--cycle",
         "ff0000,00ff00,0000ff,ffff00,00ffff,ff00ff", "--every", "33"],
        env=dict(os.environ, QT_QPA_PLATFORM="wayland"))
    try:
        wait_until("the test window", lambda: has_app("ovtarget"), 15)
        services = session_services()
        time.sleep(args.settle)
        groups = {"window": [window.pid], **{g: [p] for g, p in services.items()}}
        base = measure(groups, args.seconds)
        bare, bare_fps, _ = phase_bare(args, services, window.pid)
        ours, ours_fps, painted_fps = phase_overpane(args, services, window.pid)
    finally:
        window.terminate()
        window.wait()

    names = ["window", *SERVICES.values(), "consumer"]
    print(f"1920x1080 output, window changing colour every 33 ms; {args.seconds:.0f} s a phase; "
          "CPU % of one core (utime+stime / wall)")
    print(f"{'phase':<10}" + "".join(f"{n:>12}" for n in names) + f"{'total':>10}")
    for title, row in (("baseline", base), ("bare", bare), ("overpane", ours)):
        print(f"{title:<10}" + "".join(f"{row[n]:12.2f}" if n in row else f"{'-':>12}"
                                       for n in names) + f"{sum(row.values()):10.2f}")
    base_total = sum(base.values())
    bare_extra = sum(bare.values()) - base_total
    ours_extra = sum(ours.values()) - base_total
    portal = ("sway", "portal-wlr", "portal", "pipewire")
    print(f"frames received: bare {bare_fps:.2f} fps; overpane {ours_fps:.2f} fps "
          f"(painted {painted_fps:.2f} fps)")
    print("portal side (sway + portal-wlr + portal + pipewire) beyond the baseline: "
          f"bare {sum(bare[g] - base[g] for g in portal):.2f}, "
          f"overpane {sum(ours[g] - base[g] for g in portal):.2f}")
    print(f"beyond the baseline: bare {bare_extra:.2f}, overpane {ours_extra:.2f}; "
          f"ratio overpane / bare = {ours_extra / bare_extra if bare_extra > 0 else float('inf'):.2f}")
    print(f"overpane's own CPU: {ours['consumer']:.2f} % of a core "
          f"(bare consumer {bare['consumer']:.2f}); beyond receiving: "
          f"{ours['consumer'] - bare['consumer']:.2f}")
    if bare_fps < 1 or ours_fps < 1:
        print("FAIL: a consumer received no frames")
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as error:
        print(f"wayland_bench: {error}", file=sys.stderr)
        sys.exit(1)
