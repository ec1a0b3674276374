#!/usr/bin/env python3
"""Live-capture benchmark: our floats against ffplay x11grab mirrors.

Runs on an X server prepared by scripts/with-x.sh (this process is its direct child, which is how
the Xvfb process is found). Our side is the running Overpane instance (`OVPANE_CAPTURE_STATS=1
overpane --background`, a fresh one for each section) asked by `overpane --open window:ID` to open
floats. Sections and phases, in sequence on the same display:

  single   ffplay plays a 1280x720 30 fps test video
    baseline  the video alone; CPU of ffplay and Xvfb
    ours      plus a float of it at 420x236 beside it, drawn by the X server into the float
              (the default path); CPU of all three and the frame stats
    ours (client path)
              the same float with OVPANE_PRESENT=client: each frame read into the client
              through shared memory and painted by Qt
    mirror    plus ffplay showing x11grab of the video's area scaled to 420x236
  x4       four 640x360 30 fps videos with different content, tiled
    baseline  the videos alone
    ours x4   plus one float of each at 420x236, stacked right of the videos (both paths)
    mirror x4 plus one x11grab mirror of each at 420x236, stacked the same way
  idle     a still 1280x720 window; Xvfb alone, then Xvfb plus ours with a float of it
  rss base a float of a 32x32 still window at its default size, for the RSS per stream

Prints the figures, then PASS/FAIL lines. Exit status 1 when a check fails or a section is
INVALID, 2 when the benchmark could not run.
"""

import argparse
import json
import os
import re
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
ASKED_FPS = 30.0
VIEW_W, VIEW_H = 420, 236
VIDEO_W, VIDEO_H = 1280, 720
# The single float and mirror sit right of the video so neither capture sees them.
VIEW_X, VIEW_Y = 1440, 80
# Four videos that two cores play at 30 fps beside their floats or mirrors, each changing every
# frame in its own way; tiled with room for the window manager's title bar and handle.
MULTI_W, MULTI_H = 640, 360
MULTI_SOURCES = [
    f"testsrc=size={MULTI_W}x{MULTI_H}:rate=30",
    f"testsrc2=size={MULTI_W}x{MULTI_H}:rate=30",
    f"smptebars=size={MULTI_W}x{MULTI_H}:rate=30,hue=H=2*PI*t/5",
    f"cellauto=size={MULTI_W}x{MULTI_H}:rate=30:rule=110:random_fill_ratio=0.5",
]
MULTI_VIDEO_AT = [(0, 0), (660, 0), (0, 400), (660, 400)]
# Floats and mirrors of the four, one under the other right of the videos; a mirror's title bar
# needs about 20 px more than a float.
MULTI_VIEW_AT = [(VIEW_X, 10 + i * 266) for i in range(4)]
STATS_LINE = re.compile(
    r"overpane: stats: float=(\d+) frames=(\d+) painted=(\d+) median_delay_ms=([\d.]+)"
)
FFPLAY_DROPS = re.compile(r"fd=\s*(\d+)")
# Paints per delivered frame a float may stray from 1 by: a paint per frame, no more, no less.
PAINT_TOLERANCE = 0.05
# Extra CPU of a float over that of an ffplay x11grab mirror of the same picture, for the path
# that reads frames into the client.
RATIO_TARGET = 0.25
# The same for the default path, where the X server draws each frame into the float: one float,
# and four floats against four mirrors.
SERVER_RATIO_TARGET = 0.08
SERVER_RATIO_TARGET_X4 = 0.15
# The client's own CPU per float on the server path, in cores.
SERVER_CLIENT_PER_FLOAT = 0.01
# The paths a float's picture can take (OVPANE_PRESENT), the default first.
SERVER_PATH, CLIENT_PATH = "server", "client"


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


def machine_busy_seconds():
    """CPU seconds all cores of the machine spent busy so far (not idle, not waiting for I/O)."""
    with open("/proc/stat") as f:
        ticks = [int(v) for v in f.readline().split()[1:]]
    # user nice system idle iowait irq softirq steal ...; guest time is already in user.
    return (sum(ticks[:8]) - ticks[3] - ticks[4]) / CLOCK_TICKS


def rss_kib(pid):
    """Resident memory of a process in KiB (VmRSS)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise BenchError(f"no VmRSS for process {pid}")


def child_pids(parent, name):
    """Pids of the processes called `name` (as /proc shows it, 15 characters at most) whose
    parent is `parent`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        ppid = int(text.rsplit(")", 1)[1].split()[1])
        if ppid == parent and text[text.index("(") + 1 : text.rindex(")")] == name[:15]:
            pids.append(int(entry))
    return pids


def find_xvfb():
    """The pid of the Xvfb that scripts/with-x.sh started beside this process."""
    found = child_pids(os.getppid(), "Xvfb")
    if not found:
        raise BenchError("no Xvfb beside this process: run it through scripts/with-x.sh")
    return found[0]


def wait_until(what, condition, timeout=20.0):
    """Polls `condition` until it returns something true; that value, or BenchError on timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise BenchError(f"timed out waiting for {what}")


def overlaps(a, b):
    """Whether two rectangles [x, y, w, h] share a pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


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
    done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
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


def window_pid(window):
    """The _NET_WM_PID of an X window, or None."""
    done = subprocess.run(["xdotool", "getwindowpid", str(window)], capture_output=True, text=True)
    return int(done.stdout) if done.returncode == 0 and done.stdout.strip().isdigit() else None


def ffplay_drops(child):
    """Frames ffplay dropped so far, from its last status line (0 before the first)."""
    for _, text in reversed(child.snapshot()):
        match = FFPLAY_DROPS.search(text)
        if match:
            return int(match.group(1))
    return 0


def stats_of(child):
    """The stats lines of an overpane instance: (arrival, float, frames, painted, delay ms)."""
    found = []
    for when, text in child.snapshot():
        match = STATS_LINE.search(text)
        if match:
            found.append((when, int(match.group(1)), int(match.group(2)), int(match.group(3)),
                          float(match.group(4))))
    return found


class Measure:
    """CPU seconds of named groups of processes over one phase, and its wall-clock length."""

    def __init__(self, pids):
        # name -> list of pids; a group's CPU is the sum over its processes.
        self.pids = {name: p if isinstance(p, list) else [p] for name, p in pids.items()}
        self.t0 = time.monotonic()
        self.start = {name: self._cpu(name) for name in self.pids}
        self.busy0 = machine_busy_seconds()
        self.t1 = None
        self.used = {}
        self.other = 0.0

    def _cpu(self, name):
        return sum(cpu_seconds(pid) for pid in self.pids[name])

    def finish(self):
        """Closes the phase; `used` then holds CPU seconds per second (1.0 = one core)."""
        self.t1 = time.monotonic()
        seconds = self.t1 - self.t0
        self.used = {name: (self._cpu(name) - self.start[name]) / seconds for name in self.pids}
        # Everything else the machine ran meanwhile (window manager, other users' work): on two
        # cores, much of it makes the videos drop frames.
        self.other = (machine_busy_seconds() - self.busy0) / seconds - self.total()
        return self

    def seconds(self):
        """The phase's wall-clock length."""
        return self.t1 - self.t0

    def total(self):
        """Sum of the processes' CPU, in cores."""
        return sum(self.used.values())


class MedianMeasure:
    """One phase measured in several rounds taken in turn with the others: per group of processes
    the median of its CPU, so that a round disturbed by other work on the machine does not count;
    the length is that of all rounds together."""

    def __init__(self, measures):
        self.parts = measures
        self.pids = measures[0].pids
        self.used = {name: statistics.median(m.used[name] for m in measures)
                     for name in measures[0].used}
        self.other = statistics.median(m.other for m in measures)
        self.t0, self.t1 = measures[-1].t0, measures[-1].t1

    def seconds(self):
        """The rounds' wall-clock length together."""
        return sum(m.seconds() for m in self.parts)

    def total(self):
        """Sum of the groups' median CPU, in cores."""
        return sum(self.used.values())


class FrameStats:
    """What one float's stats lines reported over a phase."""

    def __init__(self, instance, number, t0, t1):
        lines = [s for s in stats_of(instance) if s[1] == number]
        inside = [i for i, s in enumerate(lines) if t0 < s[0] <= t1]
        if len(inside) < 2 or inside[0] == 0:
            raise BenchError(f"too few stats lines of float {number} in the phase")
        # A line covers the time since the line before it.
        self.covered = lines[inside[-1]][0] - lines[inside[0] - 1][0]
        self.frames = sum(lines[i][2] for i in inside)
        self.painted = sum(lines[i][3] for i in inside)
        self.fps = self.frames / self.covered
        self.painted_fps = self.painted / self.covered
        medians = [lines[i][4] for i in inside if lines[i][2] > 0]
        # The median of the per-second median delays (damage to the main thread).
        self.delay = statistics.median(medians) if medians else float("nan")

    def paints_per_frame_ok(self):
        """Whether the float painted about once per delivered frame."""
        return abs(self.painted - self.frames) <= PAINT_TOLERANCE * max(self.frames, 1)


def pct(cores):
    """CPU in cores as a percentage of one core, six wide."""
    return f"{cores * 100:6.1f}"


def cpu_table(title, base, ours, mirror, target, checks, invalid, source="video", others=()):
    """Prints the CPU of the phases (each a (Measure, video drops) pair with groups video, Xvfb
    and, but for the baseline, client) and the ratio of ours to the mirror beyond the baseline;
    appends the ratio check against `target` to `checks` and to `invalid` why the phases do not
    compare when the videos dropped frames. `others` are more phases of ours measured in the
    same run, each (label, phase, target), reported and checked the same way. `source` heads the
    video group's column. Returns the ratio of `ours`."""
    rows = [("ours", ours, target)] + list(others)
    print()
    print(f"{title}: CPU, % of one core (utime+stime / wall time)")
    width = max(10, *(len(label) for label, _, _ in rows))
    print(f"{'phase':{width}} {source:>6} {'Xvfb':>6} {'client':>6} {'total':>6} "
          f"{'extra':>6}  dropped  {'other':>6}")
    phases = [("baseline", base)] + [(label, phase) for label, phase, _ in rows]
    phases.append(("mirror", mirror))
    for name, (m, drops) in phases:
        extra = m.total() - base[0].total()
        print(f"{name:{width}} {pct(m.used['video'])} {pct(m.used['Xvfb'])} "
              f"{pct(m.used.get('client', 0.0))} {pct(m.total())} "
              f"{pct(extra) if m is not base[0] else '     -'}  {drops:7}  "
              f"{pct(m.other)}")
    print("(dropped: frames the videos dropped; other: CPU of all other processes)")
    b, mi = base[0], mirror[0]
    extra_mirror = mi.total() - b.total()
    # The same without the video players' own swing between phases.
    side = lambda m: m.used["client"] + m.used["Xvfb"] - b.used["Xvfb"]
    ratios = []
    for label, (o, _), limit in rows:
        extra_ours = o.total() - b.total()
        ratio = extra_ours / extra_mirror if extra_mirror > 0 else float("inf")
        side_ratio = side(o) / side(mi) if side(mi) > 0 else float("inf")
        print(f"ratio extra({label})/extra(mirror): {ratio:.3f}"
              f"   (client + Xvfb only: {side_ratio:.3f})")
        checks.append((f"{title}: {label}: ratio {ratio:.3f} <= {limit:g}", ratio <= limit))
        ratios.append(ratio)
    # A video that drops frames offers fewer than 30 changes a second and its own CPU
    # swings between phases: then no figure compares like with like.
    videos = len(b.pids["video"])
    measured = [base, mirror] + [phase for _, phase, _ in rows]
    drops = sum(d for _, d in measured)
    allowed = 0.01 * ASKED_FPS * videos * sum(m.seconds() for m, _ in measured)
    if drops > allowed:
        invalid.append(f"{title}: the videos dropped {drops} frames in the measured "
                       f"phases (more than 1 %): they did not play at 30 fps, so the "
                       f"figures do not compare like with like")
    return ratios[0]


def frames_report(label, stats, video_drops, checks, source="the video showed {:.0f}",
                  painted_by_server=False):
    """Prints what a float of a 30 fps video delivered and painted (FrameStats) and appends the
    checks: at least 29.5 fps delivered, and one paint per frame, or, when the X server draws
    the frames (`painted_by_server`), no paint of the client per frame. `source` says, given
    the frames the video showed, what the float was offered."""
    shown = ASKED_FPS * stats.covered - video_drops
    print(f"{label}: {stats.frames} frames delivered in {stats.covered:.1f} s against "
          f"{ASKED_FPS * stats.covered:.0f} asked = {stats.fps:.2f} fps of "
          f"{ASKED_FPS:g}; {stats.painted} painted = {stats.painted_fps:.2f} fps "
          f"({source.format(shown)}); median delay {stats.delay:.2f} ms")
    checks.append((f"{label}: delivered {stats.fps:.2f} fps >= 29.5", stats.fps >= 29.5))
    if painted_by_server:
        checks.append((f"{label}: Qt painted {stats.painted} times for {stats.frames} frames "
                       f"drawn by the X server (at most {PAINT_TOLERANCE:.0%})",
                       stats.painted <= PAINT_TOLERANCE * max(stats.frames, 1)))
    else:
        checks.append((f"{label}: painted {stats.painted} for {stats.frames} frames "
                       f"(within {PAINT_TOLERANCE:.0%})", stats.paints_per_frame_ok()))


def print_checks(checks, invalid):
    """Prints the (text, ok) checks as PASS/FAIL lines and the INVALID reasons; True when every
    check passed and nothing is invalid."""
    print()
    for text, ok in checks:
        print(f"{'PASS' if ok else 'FAIL'}: {text}")
    for text in invalid:
        print(f"INVALID: {text}")
    return not invalid and all(ok for _, ok in checks)


class Bench:
    """The phases and what they measured."""

    # The paths of ours measured beside each other: (suffix of the results' keys, the
    # OVPANE_PRESENT value, or None for what the instance picks itself).
    PATHS = (("", SERVER_PATH), ("_client", CLIENT_PATH))
    # Rounds of every phase when --rounds does not say.
    DEFAULT_ROUNDS = 3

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
        self._rounds = {}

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

    def phase(self, name, pids, watched, seconds=None):
        """Settles, then measures the CPU of `pids` over the phase (--seconds unless given)."""
        seconds = seconds or self.args.seconds
        self.hold(self.args.settle, watched)
        log(f"{name}: measuring {seconds:g} s")
        measure = Measure(pids)
        self.hold(seconds, watched)
        return measure.finish()

    # --- rounds ---

    @property
    def rounds(self):
        """How many times each phase of a section is measured, in turn with the others."""
        return self.args.rounds or self.DEFAULT_ROUNDS

    def record(self, key, measure, drops):
        """Keeps one round's (Measure, video drops) of a phase; `combine` makes the result."""
        self._rounds.setdefault(key, []).append((measure, drops))

    def record_frames(self, key, stats):
        """Keeps the frame stats (one FrameStats or a list, one per float) of the round whose
        slowest float delivered the fewest frames a second."""
        worst = lambda value: min(f.fps for f in (value if isinstance(value, list) else [value]))
        if key not in self.results or worst(stats) < worst(self.results[key]):
            self.results[key] = stats

    def combine(self):
        """Turns the rounds kept so far into results: the median of each phase's CPU and the sum
        of the drops."""
        for key, rounds in self._rounds.items():
            self.results[key] = (MedianMeasure([m for m, _ in rounds]), sum(d for _, d in rounds))
        self._rounds.clear()

    # --- our instance and its floats ---

    def instance_socket(self):
        """Where the running instance for this display and user takes requests."""
        folder = os.environ.get("XDG_RUNTIME_DIR") or ""
        if not os.path.isdir(folder):
            folder = tempfile.gettempdir()
        display = re.sub(r"[^A-Za-z0-9.]", "_", os.environ.get("DISPLAY", "none"))
        return os.path.join(folder, f"overpane-{os.getuid()}-{display}.socket")

    def instance_listens(self):
        """Whether an instance accepts requests on its socket."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(self.instance_socket())
                return True
            except OSError:
                return False

    def start_instance(self, name, presentation=None):
        """Starts `overpane --background` with stats on its stderr, its floats' pictures taking
        the path `presentation` (OVPANE_PRESENT; None: the default); the child once it listens.
        Each section gets a fresh instance, so its RSS holds only that section's floats."""
        if self.instance_listens():
            raise BenchError("another Overpane instance already runs on this display")
        env = dict(self.env, OVPANE_CAPTURE_STATS="1")
        env.pop("OVPANE_PRESENT", None)
        if presentation:
            env["OVPANE_PRESENT"] = presentation
        instance = self.start(name, [self.overpane, "--background"], env)
        instance.presentation = presentation
        wait_until(f"{name} to take requests",
                   lambda: not instance.alive() or self.instance_listens())
        if not instance.alive():
            raise BenchError(f"{name} exited at start: {instance.snapshot()[-3:]}")
        return instance

    def stop_instance(self, instance):
        """Closes the instance's floats, then ends it."""
        run([self.overpane, "--close-all"])
        self.stop(instance)
        wait_until("the instance to stop listening", lambda: not self.instance_listens(), 10)

    def list_floats(self):
        """The running instance's floats as `--list-floats` prints them."""
        return json.loads(run([self.overpane, "--list-floats"]))

    def float_entry(self, index):
        """The listed float at `index`, or None."""
        return next((f for f in self.list_floats() if f.get("index") == index), None)

    def open_float(self, instance, source, name, at=None, size=(VIEW_W, VIEW_H)):
        """Opens a float of `source` (as `overpane --open` takes it: window:ID, desktop:SPACE...)
        through `overpane --open`, moves it to `at` and resizes it
        to `size` (None: where and as big as it opens) and waits for its first frame. Returns
        the float's number in the stats lines, its X window and its frame [x, y, w, h]."""
        before = {s[1] for s in stats_of(instance)}
        index = int(run([self.overpane, "--open", source]).strip())
        entry = wait_until(f"{name} listed", lambda: self.float_entry(index))
        window = int(entry["window"])
        # `--open` starts an instance of its own when ours does not answer: that one has no stats.
        if window_pid(window) != instance.pid:
            raise BenchError(f"{name} did not open in the measured instance")
        wanted = getattr(instance, "presentation", None)
        if wanted and entry.get("presentation") != wanted:
            raise BenchError(f"{name} took the {entry.get('presentation')} path, not {wanted}")
        want = list(entry["frame"])
        if at:
            run(["xdotool", "windowmove", "--sync", str(window), str(at[0]), str(at[1])])
            want[0:2] = at
        if size:
            run(["xdotool", "windowsize", "--sync", str(window), str(size[0]), str(size[1])])
            want[2:4] = size
        frame = wait_until(
            f"{name} at {want}",
            lambda: (f := self.float_entry(index)) and f["frame"] == want and f["frame"],
            timeout=10,
        )
        # Only the new float brings a new number; its first frame proves the capture runs (a
        # still source sends no more after it).
        (number,) = wait_until(
            f"a first frame of {name}",
            lambda: next(((s[1],) for s in stats_of(instance) if s[1] not in before and s[2] > 0),
                         None),
        )
        log(f"{name}: float {number}, window {window:#x} at {frame}")
        return number, window, frame

    # --- video players and mirrors ---

    def start_video(self, title, source, x, y, size):
        """Starts an ffplay of a lavfi source at x, y; the child, window id and client bounds."""
        video = self.start(
            title,
            ["ffplay", "-f", "lavfi", "-i", source, "-window_title", title, "-an",
             "-loglevel", "error", "-stats", "-left", str(x), "-top", str(y)],
        )
        window_id, bounds = wait_until(
            f"the {title} window", lambda: find_window_by_title(self.overpane, title)
        )
        if bounds[2:] != list(size):
            raise BenchError(f"the {title} window is {bounds[2]}x{bounds[3]}, not {size}")
        log(f"{title}: window {window_id:#x}, client area {bounds}")
        return video, window_id, bounds

    def start_mirror(self, name, bounds, at):
        """Starts an ffplay x11grab of the client area `bounds` scaled to 420x236 at `at`."""
        mirror = self.start(
            name,
            ["ffplay", "-f", "x11grab", "-framerate", "30",
             "-video_size", f"{bounds[2]}x{bounds[3]}",
             "-i", f"{os.environ['DISPLAY']}+{bounds[0]},{bounds[1]}",
             "-vf", f"scale={VIEW_W}:{VIEW_H}", "-window_title", name,
             "-an", "-loglevel", "error", "-stats", "-left", str(at[0]), "-top", str(at[1])],
        )
        wait_until(f"the {name} window", lambda: visible_windows_of(mirror.pid))
        return mirror

    # --- sections ---

    def run(self):
        """All sections in order."""
        self.run_single()
        self.run_multi()
        self.run_idle()
        self.run_rss_base()

    def run_single(self, source=None, mirror_area=None):
        """One 1280x720 video: alone, with a float of `source` (by default the video's window),
        with a mirror of `mirror_area` [x, y, w, h] (by default the video's client area)."""
        video, window_id, bounds = self.start_video(
            "ovbench-video", f"testsrc=size={VIDEO_W}x{VIDEO_H}:rate=30", 0, 0,
            (VIDEO_W, VIDEO_H))
        mirror_drops = 0
        for round_ in range(self.rounds):
            drops0 = ffplay_drops(video)
            base = self.phase("baseline", {"video": video.pid, "Xvfb": self.xvfb}, [video])
            self.record("baseline", base, ffplay_drops(video) - drops0)

            for suffix, presentation in self.PATHS:
                name = "ours" + (f" ({presentation} path)" if suffix else "")
                key = "ours" + suffix
                ours = self.start_instance(name, presentation)
                number, _, frame = self.open_float(ours, source or f"window:{window_id}", name,
                                                   (VIEW_X, VIEW_Y))
                if overlaps(frame, bounds):
                    raise BenchError(f"the float {frame} covers the video {bounds}")
                drops0 = ffplay_drops(video)
                m = self.phase(name, {"video": video.pid, "Xvfb": self.xvfb, "client": ours.pid},
                               [video, ours])
                self.record(key, m, ffplay_drops(video) - drops0)
                self.record_frames(key + "_frames", FrameStats(ours, number, m.t0, m.t1))
                self.results[key + "_rss"] = rss_kib(ours.pid)
                self.shown(key, frame)
                self.stop_instance(ours)

            mirror = self.start_mirror("ovbench-mirror", mirror_area or bounds, (VIEW_X, VIEW_Y))
            drops0 = ffplay_drops(video)
            mirror_drops0 = ffplay_drops(mirror)
            m = self.phase("mirror", {"video": video.pid, "Xvfb": self.xvfb, "client": mirror.pid},
                           [video, mirror])
            self.record("mirror", m, ffplay_drops(video) - drops0)
            mirror_drops += ffplay_drops(mirror) - mirror_drops0
            self.results["mirror_rss"] = rss_kib(mirror.pid)
            self.shown("mirror", None)
            self.stop(mirror)
        self.results["mirror_drops"] = mirror_drops
        self.combine()
        self.stop(video)

    def run_multi(self):
        """Four 640x360 videos: alone, with a float of each, with a mirror of each."""
        videos, ids, areas = [], [], []
        for i, (source, (x, y)) in enumerate(zip(MULTI_SOURCES, MULTI_VIDEO_AT)):
            video, window_id, bounds = self.start_video(
                f"ovbench-video{i + 1}", source, x, y, (MULTI_W, MULTI_H))
            videos.append(video)
            ids.append(window_id)
            areas.append(bounds)
        for i, a in enumerate(areas):
            for b in areas[i + 1 :]:
                if overlaps(a, b):
                    raise BenchError(f"the videos overlap: {a} and {b}")
        pids = lambda client: {"video": [v.pid for v in videos], "Xvfb": self.xvfb,
                               **({"client": client} if client else {})}
        drops = lambda: sum(ffplay_drops(v) for v in videos)

        mirror_drops = 0
        for round_ in range(self.rounds):
            drops0 = drops()
            base = self.phase("baseline x4", pids(None), videos)
            self.record("x4_baseline", base, drops() - drops0)

            for suffix, presentation in self.PATHS:
                name = "ours x4" + (f" ({presentation} path)" if suffix else "")
                key = "x4_ours" + suffix
                ours = self.start_instance(name, presentation)
                numbers = []
                for i, (window_id, at) in enumerate(zip(ids, MULTI_VIEW_AT)):
                    number, _, frame = self.open_float(ours, f"window:{window_id}",
                                                       f"{name} #{i + 1}", at)
                    if any(overlaps(frame, a) for a in areas):
                        raise BenchError(f"the float {frame} covers a video")
                    numbers.append(number)
                drops0 = drops()
                m = self.phase(name, pids(ours.pid), videos + [ours])
                self.record(key, m, drops() - drops0)
                self.record_frames(key + "_frames",
                                   [FrameStats(ours, n, m.t0, m.t1) for n in numbers])
                self.results[key + "_rss"] = rss_kib(ours.pid)
                self.stop_instance(ours)

            mirrors = [self.start_mirror(f"ovbench-mirror{i + 1}", bounds, at)
                       for i, (bounds, at) in enumerate(zip(areas, MULTI_VIEW_AT))]
            for mirror in mirrors:
                for window in visible_windows_of(mirror.pid):
                    out = run(["xdotool", "getwindowgeometry", str(window)])
                    match = re.search(r"Position: (\d+),(\d+).*?Geometry: (\d+)x(\d+)", out,
                                      re.S)
                    if match and any(overlaps([int(v) for v in match.groups()], a)
                                     for a in areas):
                        raise BenchError(f"{mirror.name} covers a video")
            drops0 = drops()
            mirror_drops0 = sum(ffplay_drops(v) for v in mirrors)
            m = self.phase("mirror x4", pids([v.pid for v in mirrors]), videos + mirrors)
            self.record("x4_mirror", m, drops() - drops0)
            mirror_drops += sum(ffplay_drops(v) for v in mirrors) - mirror_drops0
            for mirror in mirrors:
                self.stop(mirror)
        self.results["x4_mirror_drops"] = mirror_drops
        self.combine()
        for child in videos:
            self.stop(child)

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

    def shown(self, phase, frame):
        """Called at the end of a phase of run_single while its float (at `frame`, None for
        the mirror) still shows; for subclasses to look at the screen."""

    def run_idle(self, source=None):
        """Xvfb alone over a still window, then with ours showing a float of `source` (by
        default the window) at 420x236."""
        still, still_id = self.test_window("still", f"{VIDEO_W}x{VIDEO_H}+0+0", "336699")
        seconds = self.args.idle_seconds
        base = self.phase("idle without ours", {"Xvfb": self.xvfb}, [still], seconds)
        ours = self.start_instance("ours idle")
        number, _, _ = self.open_float(ours, source or f"window:{still_id}", "ours idle",
                                       (VIEW_X, VIEW_Y))
        m = self.phase("idle with ours", {"Xvfb": self.xvfb, "client": ours.pid}, [still, ours],
                       seconds)
        self.results["idle_base"] = base
        self.results["idle"] = m
        self.results["idle_frames"] = FrameStats(ours, number, m.t0, m.t1)
        self.results["idle_rss"] = rss_kib(ours.pid)
        self.stop_instance(ours)
        self.stop(still)

    def run_rss_base(self):
        """RSS of a fresh instance with one float of a 32x32 still window at its default size:
        Qt, the X connections and a float with next to no picture."""
        small, small_id = self.test_window("small", "32x32+1500+700", "996633")
        ours = self.start_instance("ours small")
        _, _, frame = self.open_float(ours, f"window:{small_id}", "ours small", size=None)
        self.hold(self.args.settle, [small, ours])
        self.results["rss_base"] = rss_kib(ours.pid)
        self.results["rss_base_frame"] = frame
        self.stop_instance(ours)
        self.stop(small)

    # --- report ---

    @staticmethod
    def client_share(title, measure, floats, checks):
        """Prints the client's own CPU per float of a phase on the server path and appends the
        check against SERVER_CLIENT_PER_FLOAT."""
        share = measure.used["client"] / floats
        print(f"{title}: the client's CPU per float {share * 100:.2f} % of a core")
        checks.append((f"{title}: client CPU per float {share * 100:.2f} % < "
                       f"{SERVER_CLIENT_PER_FLOAT * 100:g} % of a core",
                       share < SERVER_CLIENT_PER_FLOAT))

    def report(self):
        """Prints the figures and the checks; True when every check passes."""
        r = self.results
        checks = []
        invalid = []
        client = ("_client", "client path")
        table = lambda title, base, ours, mirror, target, others: cpu_table(
            title, base, ours, mirror, target, checks, invalid, others=others)

        table("single", r["baseline"], r["ours"], r["mirror"], SERVER_RATIO_TARGET,
              [(client[1], r["ours" + client[0]], RATIO_TARGET)])
        for key, label, by_server in (("ours", "ours", True), ("ours" + client[0],
                                                                f"ours ({client[1]})", False)):
            frames_report(label, r[key + "_frames"], r[key][1], checks,
                          painted_by_server=by_server)
        self.client_share("single", r["ours"][0], 1, checks)
        print(f"mirror: {r['mirror_drops']} frames dropped by its ffplay")

        table("x4", r["x4_baseline"], r["x4_ours"], r["x4_mirror"], SERVER_RATIO_TARGET_X4,
              [(client[1], r["x4_ours" + client[0]], RATIO_TARGET)])
        for key, label, by_server in (("x4_ours", "ours x4", True),
                                      ("x4_ours" + client[0], f"ours x4 ({client[1]})", False)):
            for i, stats in enumerate(r[key + "_frames"]):
                # The drops of all four videos: an upper bound of what this one's video lost.
                frames_report(f"{label} #{i + 1}", stats, r[key][1], checks,
                              painted_by_server=by_server)
            x4 = r[key + "_frames"]
            print(f"{label}: {min(f.fps for f in x4):.2f} – {max(f.fps for f in x4):.2f} fps "
                  f"delivered, {min(f.painted_fps for f in x4):.2f} – "
                  f"{max(f.painted_fps for f in x4):.2f} painted; median delay of the four "
                  f"{statistics.median(f.delay for f in x4):.2f} ms")
        self.client_share("x4", r["x4_ours"][0], 4, checks)
        print(f"mirrors x4: {r['x4_mirror_drops']} frames dropped by their ffplays")

        base = r["rss_base"]
        per_stream = r["ours_rss"] - base
        per_stream_x4 = (r["x4_ours_rss"] - base) / 4
        w, h = r["rss_base_frame"][2:4]
        print()
        print(f"RSS: ours {r['ours_rss'] / 1024:.1f} MiB with the video float, "
              f"{base / 1024:.1f} MiB with one float of a 32x32 still window ({w}x{h}) "
              f"-> {per_stream / 1024:.1f} MiB per stream")
        print(f"RSS: ours x4 {r['x4_ours_rss'] / 1024:.1f} MiB -> "
              f"{per_stream_x4 / 1024:.1f} MiB per stream; "
              f"ours on the still window {r['idle_rss'] / 1024:.1f} MiB; "
              f"mirror ffplay {r['mirror_rss'] / 1024:.1f} MiB")

        idle, idle_base = r["idle"], r["idle_base"]
        idle_extra = idle.total() - idle_base.total()
        idle_fps = r["idle_frames"].fps
        print(f"idle: Xvfb {pct(idle_base.used['Xvfb'])} % alone; with ours Xvfb "
              f"{pct(idle.used['Xvfb'])} % + ours {pct(idle.used['client'])} % "
              f"-> extra {idle_extra * 100:.2f} % ({idle_fps:.2f} fps delivered)")
        checks.append((f"idle CPU of ours {idle_extra * 100:.2f} % < 1 % of a core",
                       idle_extra < 0.01))

        return print_checks(checks, invalid)


def main(bench_class=None, description=__doc__, label="capture bench", add_arguments=None):
    """Parses the arguments, runs `bench_class` (Bench by default) and reports; the exit status.
    `add_arguments` may add options of its own to the parser."""
    parser = argparse.ArgumentParser(description=description.split("\n")[0])
    parser.add_argument("--overpane", required=True, help="the overpane binary")
    parser.add_argument("--testwindow", required=True, help="the ovtestwindow binary")
    parser.add_argument("--seconds", type=float, default=20, help="length of a measured phase")
    parser.add_argument("--idle-seconds", type=float, default=10, help="length of an idle phase")
    parser.add_argument("--settle", type=float, default=4, help="settling time before a phase")
    parser.add_argument("--rounds", type=int, default=None,
                        help="measure each phase of a section this many times, in turn (the "
                             "median counts); 3 for the capture bench, 1 for the desktop bench")
    if add_arguments:
        add_arguments(parser)
    args = parser.parse_args()

    bench = None
    try:
        bench = (bench_class or Bench)(args)
        log(f"load average {os.getloadavg()[0]:.2f} at the start")
        bench.run()
        bench.close()
        log(f"load average {os.getloadavg()[0]:.2f} at the end")
        return 0 if bench.report() else 1
    except (BenchError, OSError, ValueError, subprocess.SubprocessError) as error:
        print(f"{label}: {error}", file=sys.stderr)
        return 2
    finally:
        if bench:
            bench.close()


if __name__ == "__main__":
    sys.exit(main())
