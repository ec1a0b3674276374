#!/usr/bin/env python3
"""Live-capture benchmark: our window capture against an ffplay x11grab mirror.

Runs on an X server prepared by scripts/with-x.sh (this process is its direct child, which is how
the Xvfb process is found). Phases, in sequence on the same display:

  baseline  ffplay plays a 1280x720 30 fps test video; CPU of ffplay and Xvfb
  ours      plus `overpane --open window:ID` shown at 420x236; CPU of all three and the frame stats
  mirror    plus ffplay showing x11grab of the video's area scaled to 420x236; CPU of all three
  idle      a still 1280x720 window; Xvfb alone, then Xvfb plus ours capturing it at 420x236
  rss base  `overpane --open` of a 32x32 still window, unresized, for the RSS per stream

Prints the figures, then PASS/FAIL lines. Exit status 1 when a check fails, 2 when the benchmark
could not run.
"""

import argparse
import json
import os
import re
import select
import statistics
import subprocess
import sys
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
ASKED_FPS = 30.0
VIEW_W, VIEW_H = 420, 236
VIDEO_W, VIDEO_H = 1280, 720
# Viewers sit right of the video so neither capture sees them.
VIEW_X, VIEW_Y = 1440, 80
STATS_LINE = re.compile(r"overpane: stats: frames=(\d+) painted=(\d+) median_delay_ms=([\d.]+)")
FFPLAY_DROPS = re.compile(r"fd=\s*(\d+)")


class BenchError(Exception):
    """A step the benchmark needs could not be done."""


def log(text):
    """Prints a progress line that is not a figure."""
    print(f"-- {text}", flush=True)


def cpu_seconds(pid):
    """User plus system CPU time of a process (all its threads) so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the command name: state is field 3, utime field 14, stime field 15 (1-based).
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def rss_kib(pid):
    """Resident memory of a process in KiB (VmRSS)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise BenchError(f"no VmRSS for process {pid}")


def find_xvfb():
    """The pid of the Xvfb that scripts/with-x.sh started beside this process."""
    parent = os.getppid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1 : text.rindex(")")]
        ppid = int(text.rsplit(")", 1)[1].split()[1])
        if name == "Xvfb" and ppid == parent:
            return int(entry)
    raise BenchError("no Xvfb beside this process: run it through scripts/with-x.sh")


def wait_until(what, condition, timeout=20.0):
    """Polls `condition` until it returns something true; that value, or BenchError on timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise BenchError(f"timed out waiting for {what}")


class Child:
    """A started process whose stderr lines are kept with their arrival time."""

    def __init__(self, name, argv, env=None, stdout=False):
        self.name = name
        self.lines = []  # (monotonic time, text)
        self._lock = threading.Lock()
        self.proc = subprocess.Popen(
            argv,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if stdout else subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            env=env,
        )
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        # ffplay ends its status line with \r, overpane with \n: both end a line here.
        pending = b""
        while True:
            chunk = self.proc.stderr.read1(4096)
            if not chunk:
                break
            pending += chunk
            parts = re.split(rb"[\r\n]", pending)
            pending = parts.pop()
            now = time.monotonic()
            with self._lock:
                self.lines.extend((now, p.decode(errors="replace")) for p in parts if p)

    @property
    def pid(self):
        """The process id."""
        return self.proc.pid

    def alive(self):
        """Whether the process still runs."""
        return self.proc.poll() is None

    def snapshot(self):
        """The lines read so far."""
        with self._lock:
            return list(self.lines)

    def stop(self):
        """Ends the process (SIGTERM, then SIGKILL after 5 s)."""
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(2)


def run(argv):
    """Runs a short command and returns its standard output; BenchError when it fails."""
    done = subprocess.run(argv, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise BenchError(f"{' '.join(argv)} failed: {done.stderr.strip()}")
    return done.stdout


def find_window_by_title(overpane, title):
    """Id and client-area bounds [x, y, w, h] of the listed window with that title, or None."""
    listing = json.loads(run([overpane, "--list-sources"]))
    for window in listing.get("windows", []):
        if window.get("title") == title:
            return window["id"], [int(v) for v in window["bounds"]]
    return None


def visible_windows_of(pid):
    """Ids of the visible windows of a process (by _NET_WM_PID)."""
    done = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True
    )
    return [int(w) for w in done.stdout.split()]


def window_size(window):
    """Width and height of an X window."""
    out = run(["xdotool", "getwindowgeometry", str(window)])
    match = re.search(r"Geometry: (\d+)x(\d+)", out)
    if not match:
        raise BenchError(f"no geometry for window {window}")
    return int(match.group(1)), int(match.group(2))


def first_frame_seen(child):
    """Whether a stats line of `child` reported a frame."""
    return any(
        (m := STATS_LINE.search(text)) and int(m.group(1)) > 0 for _, text in child.snapshot()
    )


def ffplay_drops(child):
    """Frames ffplay dropped so far, from its last status line (0 before the first)."""
    for _, text in reversed(child.snapshot()):
        match = FFPLAY_DROPS.search(text)
        if match:
            return int(match.group(1))
    return 0


class Measure:
    """CPU seconds of named processes over one phase, and its wall-clock length."""

    def __init__(self, pids):
        self.pids = pids
        self.t0 = time.monotonic()
        self.start = {name: cpu_seconds(pid) for name, pid in pids.items()}
        self.t1 = None
        self.used = {}

    def finish(self):
        """Closes the phase; `used` then holds CPU seconds per second (1.0 = one core)."""
        self.t1 = time.monotonic()
        seconds = self.t1 - self.t0
        self.used = {
            name: (cpu_seconds(pid) - self.start[name]) / seconds
            for name, pid in self.pids.items()
        }
        return self

    def total(self):
        """Sum of the processes' CPU, in cores."""
        return sum(self.used.values())


def frame_stats(child, t0, t1):
    """Delivered fps, frames, painted, seconds covered and the median of the per-second median
    delays (ms) from the stats lines that arrived within [t0, t1]."""
    stats = []
    for when, text in child.snapshot():
        match = STATS_LINE.search(text)
        if match:
            stats.append((when, int(match.group(1)), int(match.group(2)), float(match.group(3))))
    inside = [i for i, s in enumerate(stats) if t0 < s[0] <= t1]
    if len(inside) < 2 or inside[0] == 0:
        raise BenchError(f"too few stats lines from {child.name} in the phase")
    # A line covers the time since the line before it.
    covered = stats[inside[-1]][0] - stats[inside[0] - 1][0]
    frames = sum(stats[i][1] for i in inside)
    painted = sum(stats[i][2] for i in inside)
    medians = [stats[i][3] for i in inside if stats[i][1] > 0]
    median = statistics.median(medians) if medians else float("nan")
    return frames / covered, frames, painted, covered, median


class Bench:
    """The phases and what they measured."""

    def __init__(self, args):
        self.args = args
        self.overpane = args.overpane
        self.xvfb = find_xvfb()
        self.env = dict(os.environ)
        # Xvfb has no GPU. SDL would upload even its software renderer's picture through OpenGL,
        # i.e. Mesa's llvmpipe, at about three times the CPU, and then drops video frames on two
        # cores. Put the picture with plain X11 image requests instead, for video and mirror.
        self.env.setdefault("SDL_VIDEODRIVER", "x11")
        self.env.setdefault("SDL_RENDER_DRIVER", "software")
        self.env.setdefault("SDL_FRAMEBUFFER_ACCELERATION", "0")
        self.children = []
        self.results = {}

    def start(self, name, argv, env=None, stdout=False):
        """Starts a child that `close` will stop."""
        child = Child(name, argv, env or self.env, stdout)
        self.children.append(child)
        return child

    def stop(self, child):
        """Stops one child now."""
        child.stop()
        self.children.remove(child)

    def close(self):
        """Stops every child still running."""
        for child in reversed(self.children):
            child.stop()
        self.children.clear()

    def hold(self, seconds, watched):
        """Sleeps, failing early when a watched child exits."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for child in watched:
                if not child.alive():
                    tail = "; ".join(t for _, t in child.snapshot()[-3:])
                    raise BenchError(f"{child.name} exited early: {tail}")
            time.sleep(0.2)

    def open_ours(self, window_id, name, resize=True):
        """Starts `overpane --open window:ID` with stats, placed beside the video, its picture
        resized to 420x236 unless `resize` is false; the child once frames flow."""
        env = dict(self.env, OVPANE_CAPTURE_STATS="1")
        ours = self.start(name, [self.overpane, "--open", f"window:{window_id}"], env)
        viewer = wait_until(f"the {name} viewer", lambda: visible_windows_of(ours.pid))[0]
        run(["xdotool", "windowmove", "--sync", str(viewer), str(VIEW_X), str(VIEW_Y)])
        if resize:
            run(["xdotool", "windowsize", "--sync", str(viewer), str(VIEW_W), str(VIEW_H)])
            size = wait_until(
                "the viewer at 420x236",
                lambda: window_size(viewer) == (VIEW_W, VIEW_H) and (VIEW_W, VIEW_H),
                timeout=10,
            )
            log(f"{name}: viewer {viewer:#x} at {size[0]}x{size[1]}")
        # The first frame proves the capture runs; a still source sends no more after it.
        wait_until(f"a first frame from {name}", lambda: first_frame_seen(ours))
        return ours

    def phase(self, name, pids, watched, seconds=None):
        """Settles, then measures the CPU of `pids` over the phase (--seconds unless given)."""
        seconds = seconds or self.args.seconds
        self.hold(self.args.settle, watched)
        log(f"{name}: measuring {seconds:g} s")
        measure = Measure(pids)
        self.hold(seconds, watched)
        return measure.finish()

    def run(self):
        """All phases in order."""
        video = self.start(
            "video",
            ["ffplay", "-f", "lavfi", "-i", f"testsrc=size={VIDEO_W}x{VIDEO_H}:rate=30",
             "-window_title", "ovbench-video", "-an", "-loglevel", "error", "-stats",
             "-left", "0", "-top", "0"],
        )
        window_id, bounds = wait_until(
            "the video window", lambda: find_window_by_title(self.overpane, "ovbench-video")
        )
        if bounds[2:] != [VIDEO_W, VIDEO_H]:
            raise BenchError(f"the video window is {bounds[2]}x{bounds[3]}, not 1280x720")
        log(f"video window {window_id:#x}, client area at {bounds[0]},{bounds[1]}")

        drops0 = ffplay_drops(video)
        base = self.phase("baseline", {"video": video.pid, "Xvfb": self.xvfb}, [video])
        self.results["baseline"] = (base, ffplay_drops(video) - drops0)

        ours = self.open_ours(window_id, "ours")
        drops0 = ffplay_drops(video)
        m = self.phase("ours", {"video": video.pid, "Xvfb": self.xvfb, "client": ours.pid},
                       [video, ours])
        self.results["ours"] = (m, ffplay_drops(video) - drops0)
        self.results["ours_frames"] = frame_stats(ours, m.t0, m.t1)
        self.results["ours_rss"] = rss_kib(ours.pid)
        self.stop(ours)

        mirror = self.start(
            "mirror",
            ["ffplay", "-f", "x11grab", "-framerate", "30",
             "-video_size", f"{VIDEO_W}x{VIDEO_H}",
             "-i", f"{os.environ['DISPLAY']}+{bounds[0]},{bounds[1]}",
             "-vf", f"scale={VIEW_W}:{VIEW_H}", "-window_title", "ovbench-mirror",
             "-an", "-loglevel", "error", "-stats", "-left", str(VIEW_X), "-top", str(VIEW_Y)],
        )
        wait_until("the mirror window", lambda: visible_windows_of(mirror.pid))
        drops0 = ffplay_drops(video)
        mirror_drops0 = ffplay_drops(mirror)
        m = self.phase("mirror", {"video": video.pid, "Xvfb": self.xvfb, "client": mirror.pid},
                       [video, mirror])
        self.results["mirror"] = (m, ffplay_drops(video) - drops0)
        self.results["mirror_drops"] = ffplay_drops(mirror) - mirror_drops0
        self.results["mirror_rss"] = rss_kib(mirror.pid)
        self.stop(mirror)
        self.stop(video)

        self.run_idle()
        self.run_rss_base()

    def test_window(self, title, geometry, colour):
        """Starts a still ovtestwindow; the child and its window id once it is shown."""
        child = self.start(
            title,
            [self.args.testwindow, "--title", title, "--geometry", geometry, "--color", colour],
            stdout=True,
        )
        ready, _, _ = select.select([child.proc.stdout], [], [], 20)
        line = child.proc.stdout.readline().strip() if ready else ""
        if not line.isdigit():
            raise BenchError(f"ovtestwindow printed no window id ({line!r})")
        return child, int(line)

    def run_idle(self):
        """Xvfb alone over a still window, then with ours capturing it at 420x236."""
        still, still_id = self.test_window("still", f"{VIDEO_W}x{VIDEO_H}+0+0", "336699")
        seconds = self.args.idle_seconds
        base = self.phase("idle without ours", {"Xvfb": self.xvfb}, [still], seconds)
        ours = self.open_ours(still_id, "ours-idle")
        m = self.phase("idle with ours", {"Xvfb": self.xvfb, "client": ours.pid}, [still, ours],
                       seconds)
        self.results["idle_base"] = base
        self.results["idle"] = m
        self.results["idle_frames"] = frame_stats(ours, m.t0, m.t1)
        self.results["idle_rss"] = rss_kib(ours.pid)
        self.stop(ours)
        self.stop(still)

    def run_rss_base(self):
        """RSS of `overpane --open` of a 32x32 still window in its default viewer (the smallest,
        160x90): Qt, the X connections and a viewer with next to no picture."""
        small, small_id = self.test_window("small", "32x32+1500+700", "996633")
        ours = self.open_ours(small_id, "ours-small", resize=False)
        self.hold(self.args.settle, [small, ours])
        self.results["rss_base"] = rss_kib(ours.pid)
        self.stop(ours)
        self.stop(small)

    def report(self):
        """Prints the figures and the checks; True when every check passes."""
        r = self.results
        base, base_drops = r["baseline"]
        ours, ours_drops = r["ours"]
        mirror, mirror_drops = r["mirror"]
        pct = lambda cores: f"{cores * 100:6.1f}"

        print()
        print("CPU, % of one core (utime+stime / wall time)")
        print(f"{'phase':10} {'video':>6} {'Xvfb':>6} {'client':>6} {'total':>6} "
              f"{'extra':>6}  video frames dropped")
        for name, m, drops in (("baseline", base, base_drops), ("ours", ours, ours_drops),
                               ("mirror", mirror, mirror_drops)):
            extra = m.total() - base.total()
            print(f"{name:10} {pct(m.used['video'])} {pct(m.used['Xvfb'])} "
                  f"{pct(m.used.get('client', 0.0))} {pct(m.total())} "
                  f"{pct(extra) if m is not base else '     -'}  {drops}")
        extra_ours = ours.total() - base.total()
        extra_mirror = mirror.total() - base.total()
        ratio = extra_ours / extra_mirror if extra_mirror > 0 else float("inf")
        # The same without the video player's own swing between phases.
        side = lambda m: m.used["client"] + m.used["Xvfb"] - base.used["Xvfb"]
        side_ratio = side(ours) / side(mirror) if side(mirror) > 0 else float("inf")
        print(f"ratio extra(ours)/extra(mirror): {ratio:.3f}"
              f"   (client + Xvfb only: {side_ratio:.3f})")

        fps, frames, painted, covered, delay = r["ours_frames"]
        print(f"ours: {frames} frames delivered in {covered:.1f} s against "
              f"{ASKED_FPS * covered:.0f} asked = {fps:.2f} fps of {ASKED_FPS:g} "
              f"({painted} painted; the video showed {ASKED_FPS * covered - ours_drops:.0f})")
        print(f"ours: median delay damage -> main thread {delay:.2f} ms")
        print(f"mirror: {r['mirror_drops']} frames dropped by its ffplay")
        per_stream = r["ours_rss"] - r["rss_base"]
        print(f"RSS: ours {r['ours_rss'] / 1024:.1f} MiB with the video stream, "
              f"{r['rss_base'] / 1024:.1f} MiB for a 32x32 still window in a 160x90 viewer "
              f"-> {per_stream / 1024:.1f} MiB per stream; "
              f"ours on the still window {r['idle_rss'] / 1024:.1f} MiB; "
              f"mirror ffplay {r['mirror_rss'] / 1024:.1f} MiB")

        idle, idle_base = r["idle"], r["idle_base"]
        idle_extra = idle.total() - idle_base.total()
        idle_fps = r["idle_frames"][0]
        print(f"idle: Xvfb {pct(idle_base.used['Xvfb'])} % alone; with ours Xvfb "
              f"{pct(idle.used['Xvfb'])} % + ours {pct(idle.used['client'])} % "
              f"-> extra {idle_extra * 100:.2f} % ({idle_fps:.2f} fps delivered)")

        checks = [
            (f"ratio {ratio:.3f} <= 0.25", ratio <= 0.25),
            (f"delivered {fps:.2f} fps >= 29.5", fps >= 29.5),
            (f"idle CPU of ours {idle_extra * 100:.2f} % < 1 % of a core", idle_extra < 0.01),
        ]
        print()
        for text, ok in checks:
            print(f"{'PASS' if ok else 'FAIL'}: {text}")
        # A video that drops frames offers fewer than 30 changes a second and its own CPU swings
        # between phases: then no figure above compares like with like.
        drops = base_drops + ours_drops + mirror_drops
        allowed = 0.01 * ASKED_FPS * (base.t1 - base.t0 + ours.t1 - ours.t0 + mirror.t1 - mirror.t0)
        valid = drops <= allowed
        if not valid:
            print(f"INVALID: the video dropped {drops} frames in the measured phases (more than "
                  f"1 %): it did not play at 30 fps, so the figures do not compare like with like")
        return valid and all(ok for _, ok in checks)


def main():
    """Parses the arguments, runs the phases and reports."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--overpane", required=True, help="the overpane binary")
    parser.add_argument("--testwindow", required=True, help="the ovtestwindow binary")
    parser.add_argument("--seconds", type=float, default=20, help="length of a measured phase")
    parser.add_argument("--idle-seconds", type=float, default=10, help="length of an idle phase")
    parser.add_argument("--settle", type=float, default=4, help="settling time before a phase")
    args = parser.parse_args()

    bench = None
    try:
        bench = Bench(args)
        bench.run()
        bench.close()
        return 0 if bench.report() else 1
    except (BenchError, OSError, ValueError, subprocess.SubprocessError) as error:
        print(f"capture bench: {error}", file=sys.stderr)
        return 2
    finally:
        if bench:
            bench.close()


if __name__ == "__main__":
    sys.exit(main())
