#!/usr/bin/env python3
"""Desktop-float benchmark: a float of a whole desktop against an ffplay x11grab mirror of the
display, its idle cost, and the memory each window shown by its last look takes.

Runs on an X server prepared by scripts/with-x.sh with three desktops (this process is its
direct child, which is how the Xvfb process is found); reuses capture_bench's phases, instance
handling and measures. Sections, in sequence on the same display:

  desktop  ffplay plays a 1280x720 30 fps test video on the front desktop
    baseline  the video alone; CPU of ffplay and Xvfb
    ours      plus a float of the front desktop (desktop:FRONT) at 420x236 right of the video
    mirror    instead, ffplay showing x11grab of the whole display scaled to 420x236
  idle     a still 1280x720 window on the front desktop; Xvfb alone, then with ours showing a
           float of that desktop
  memory   floats of the front desktop and of the second one; RSS of ours and of Xvfb with no
           window on the second desktop, then with N still 640x480 windows that were shown in
           front (so their last look is kept) and then sent to the second desktop
  drag     a 480x360 window on the front desktop moved by one long-lived xdotool a step
           about every 1/30 s, round a loop left of the floats
    baseline  the mover alone; CPU of the mover, the window and Xvfb
    ours      plus a float of the front desktop at 420x236; also where the float shows the window
    mirror    instead, the same ffplay x11grab mirror of the whole display as in `desktop`

`--sections` picks some of them (default: all, in the order above).

Prints the figures, then PASS/FAIL lines. Exit status 1 when a check fails or a section is
INVALID, 2 when the benchmark could not run.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import capture_bench as cb

# The float of the front desktop takes the desktop's aspect at the default float width.
VIEW_W, VIEW_H = cb.VIEW_W, cb.VIEW_H
DISPLAY_W, DISPLAY_H = 1920, 1080
# Extra CPU of a desktop float over that of a mirror of the whole display.
RATIO_TARGET = 0.3
# A float of a desktop where nothing changes should cost next to nothing.
IDLE_TARGET = 0.02
# In the float of the front desktop the video covers 1280x720 of 1920x1080 (44 %); a float
# showing it has at least this share of non-black pixels (the root is black without wallpaper).
LIT_TARGET = 0.30
# Still windows for the memory section, tiled on a 3x2 grid that fits 1920x1080 with title bars.
MEMORY_W, MEMORY_H = 640, 480
MEMORY_COLOURS = ["cc3333", "33cc33", "3333cc", "cccc33", "cc33cc", "33cccc"]
MEMORY_AT = [(640 * (i % 3), 40 + 520 * (i // 3)) for i in range(len(MEMORY_COLOURS))]
# The memory section's floats, on screen; covering a window does not change its Composite pixmap.
FRONT_FLOAT_AT = (1040, 820)
BACK_FLOAT_AT = (1480, 820)
# A window's last look is its Composite pixmap on the server (32 bits a pixel): each retained
# window should cost the server about that, and the client no more than a full-size copy (it
# keeps only the image scaled to the float).
PIXMAP_KIB = MEMORY_W * MEMORY_H * 4 / 1024
SERVER_BOUNDS = (0.9 * PIXMAP_KIB, 2.0 * PIXMAP_KIB)
CLIENT_BOUND = PIXMAP_KIB
# Pixels of a window's colour, within this distance per channel, in the float of its desktop.
COLOUR_TOLERANCE = 40
# The dragged window, its colour and its loop: the frame's top left goes round this rectangle,
# which keeps the window left of the floats and mirrors at VIEW_X.
DRAG_W, DRAG_H = 480, 360
DRAG_COLOUR = "33cc66"
DRAG_LOOP = (0, 0, 880, 620)
DRAG_STEP = 8
# With its move and a round trip that sends it, a step takes about 15 ms: about 60 steps a
# second, as a pointer drag moves a window, so that every frame interval of the float's 30 fps
# holds a new position (at 34 steps a second, one interval in fifteen held none, and the float
# rightly had nothing new to show for it).
DRAG_SLEEP = 0.012
# Extra CPU of a desktop float following a dragged window over that of the mirror.
DRAG_RATIO_TARGET = 0.35
# The window shows as about 105x79 px in the float; a sample finds at least this many pixels of
# its colour, and the samples find it at least this far apart (float pixels).
DRAG_SEEN_PIXELS = 2000
DRAG_MOVED_PIXELS = 20
DRAG_SAMPLES = 4
SECTIONS = ["desktop", "idle", "memory", "drag"]


def desktop_spaces(overpane):
    """The `space` of the front desktop and of the first other one `--list-sources` lists."""
    desktops = json.loads(cb.run([overpane, "--list-sources"])).get("desktops", [])
    front = [int(d["space"]) for d in desktops if d.get("front")]
    others = [int(d["space"]) for d in desktops if not d.get("front")]
    if len(front) != 1 or not others:
        raise cb.BenchError(f"need a front desktop and another one, not {desktops}")
    return front[0], others[0]


def screen_pixels(frame):
    """The RGB bytes the screen shows in `frame` [x, y, w, h]."""
    x, y, w, h = frame
    done = subprocess.run(
        ["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "rgb:-"],
        capture_output=True, timeout=60)
    if done.returncode != 0 or len(done.stdout) != w * h * 3:
        raise cb.BenchError(f"import of {frame} failed: {done.stderr.decode().strip()}")
    return done.stdout


def lit_share(pixels):
    """The share of pixels that are not black."""
    count = len(pixels) // 3
    lit = sum(1 for i in range(0, len(pixels), 3) if max(pixels[i : i + 3]) > 24)
    return lit / count


def colour_count(pixels, colour):
    """How many pixels are within COLOUR_TOLERANCE of `colour` (RRGGBB) in every channel."""
    want = bytes.fromhex(colour)
    return sum(
        1 for i in range(0, len(pixels), 3)
        if all(abs(pixels[i + c] - want[c]) <= COLOUR_TOLERANCE for c in range(3))
    )


def colour_centre(pixels, width, colour):
    """The mean position (x, y) of the pixels near `colour` in an RGB image `width` wide, and
    their count; None for the position when there are none."""
    want = bytes.fromhex(colour)
    sx = sy = n = 0
    for i in range(0, len(pixels), 3):
        if all(abs(pixels[i + c] - want[c]) <= COLOUR_TOLERANCE for c in range(3)):
            p = i // 3
            sx += p % width
            sy += p // width
            n += 1
    return ((sx / n, sy / n) if n else None), n


def loop_path(rect, step):
    """Top-left positions round the rectangle (x, y, w, h), clockwise from its top left, `step`
    apart; one lap."""
    x0, y0, w, h = rect
    corners = [(x0, y0), (x0 + w, y0), (x0 + w, y0 + h), (x0, y0 + h)]
    path = []
    for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1]):
        n = max(abs(bx - ax), abs(by - ay)) // step
        path.extend((ax + (bx - ax) * i // n, ay + (by - ay) * i // n) for i in range(n))
    return path


def mover_script(window, seconds, path):
    """Writes an xdotool script to `path` that moves `window` round DRAG_LOOP for about
    `seconds`; too many steps for one command line. getwindowgeometry makes a round trip, which
    sends the move at once (xdotool would otherwise keep it buffered)."""
    loop = loop_path(DRAG_LOOP, DRAG_STEP)
    steps = int(seconds / DRAG_SLEEP) + 1
    with open(path, "w") as script:
        for i in range(steps):
            x, y = loop[i % len(loop)]
            script.write(f"windowmove {window} {x} {y}\ngetwindowgeometry {window}\n"
                         f"sleep {DRAG_SLEEP}\n")


def mover_steps(path):
    """How many steps the mover made so far: it prints a geometry, "Window N" first, each step."""
    with open(path, errors="replace") as f:
        return sum(1 for line in f if line.startswith("Window"))


def window_centre(window):
    """The centre of an X window's client area on the root, from xwininfo."""
    out = cb.run(["xwininfo", "-id", str(window)])
    field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))
    return (field("Absolute upper-left X") + field("Width") / 2,
            field("Absolute upper-left Y") + field("Height") / 2)


def save_screenshot(folder, name):
    """Saves the whole screen as FOLDER/NAME.png, when a folder was asked for."""
    if folder:
        cb.run(["import", "-window", "root", os.path.join(folder, f"{name}.png")])


def rss_pair(client_pid, server_pid, samples=5):
    """Median RSS (KiB) of the client and of the server over a few samples a second apart."""
    client, server = [], []
    for _ in range(samples):
        client.append(cb.rss_kib(client_pid))
        server.append(cb.rss_kib(server_pid))
        time.sleep(1)
    return sorted(client)[samples // 2], sorted(server)[samples // 2]


class DesktopBench(cb.Bench):
    """The sections and what they measured."""

    # Desktop floats are composed in the client: one path, measured once.
    PATHS = (("", None),)
    DEFAULT_ROUNDS = 1

    def run(self):
        self.front, self.back = desktop_spaces(self.overpane)
        sections = self.args.sections
        if "desktop" in sections:
            self.run_single(f"desktop:{self.front}", [0, 0, DISPLAY_W, DISPLAY_H])
        if "idle" in sections:
            self.run_idle(f"desktop:{self.front}")
        if "memory" in sections:
            self.run_memory()
        if "drag" in sections:
            self.run_drag()

    def shown(self, phase, frame):
        if frame:
            self.results["ours_lit"] = lit_share(screen_pixels(frame))
        save_screenshot(self.args.screenshots, f"desktop-{phase}")

    def run_memory(self):
        """RSS of ours and Xvfb with a float of the second desktop showing no window, then N
        windows by their last look."""
        ours = self.start_instance("ours memory")
        self.open_float(ours, f"desktop:{self.front}", "front float", FRONT_FLOAT_AT)
        _, _, back_frame = self.open_float(ours, f"desktop:{self.back}", "back float",
                                           BACK_FLOAT_AT)
        self.hold(self.args.settle, [ours])
        self.results["rss_empty"] = rss_pair(ours.pid, self.xvfb)

        # Shown in front while the front float composes them, so their pixmaps are kept...
        windows = []
        for i, (colour, (x, y)) in enumerate(zip(MEMORY_COLOURS, MEMORY_AT)):
            windows.append(self.test_window(f"kept{i + 1}", f"{MEMORY_W}x{MEMORY_H}+{x}+{y}",
                                            colour))
        self.hold(self.args.settle, [ours] + [w for w, _ in windows])
        save_screenshot(self.args.screenshots, "memory-front")
        # ...then sent to the second desktop, which the window manager does by unmapping them.
        for _, window in windows:
            # Space n+1 is the window manager's desktop n.
            cb.run(["xdotool", "set_desktop_for_window", str(window), str(self.back - 1)])
        self.hold(self.args.settle, [ours] + [w for w, _ in windows])
        pixels = screen_pixels(back_frame)
        self.results["kept_pixels"] = [colour_count(pixels, c) for c in MEMORY_COLOURS]
        save_screenshot(self.args.screenshots, "memory-back")
        self.results["rss_kept"] = rss_pair(ours.pid, self.xvfb)
        self.results["kept_windows"] = len(windows)
        self.stop_instance(ours)
        for child, _ in windows:
            self.stop(child)

    def run_drag(self):
        """A window dragged round a loop: the mover alone, with a float of the front desktop,
        with a mirror of the display instead."""
        window, window_id = self.test_window("dragged", f"{DRAG_W}x{DRAG_H}+0+0", DRAG_COLOUR)
        # Long enough for the three phases and the starts between them; it fails the phase that
        # outlasts it rather than stopping quietly.
        seconds = 3 * (self.args.settle + self.args.seconds) + 240
        # Its output goes to a file (a pipe nobody reads would stop it), one geometry a step.
        self.steps_folder = tempfile.TemporaryDirectory(prefix="ovbench-drag-")
        self.steps_file = os.path.join(self.steps_folder.name, "mover-steps")
        script = os.path.join(self.steps_folder.name, "mover.xdo")
        mover_script(window_id, seconds, script)
        mover = self.start("mover", ["sh", "-c", 'exec xdotool "$1" >"$0"', self.steps_file,
                                     script])
        pids = lambda client: {"video": [mover.pid, window.pid], "Xvfb": self.xvfb,
                               **({"client": client} if client else {})}
        base = self.drag_phase("drag baseline", pids(None), [mover, window])
        self.results["drag_baseline"] = (base, 0)

        ours = self.start_instance("ours drag")
        number, _, frame = self.open_float(ours, f"desktop:{self.front}", "ours drag",
                                           (cb.VIEW_X, cb.VIEW_Y))
        m = self.drag_phase("drag ours", pids(ours.pid), [mover, window, ours])
        self.results["drag_ours"] = (m, 0)
        self.results["drag_frames"] = cb.FrameStats(ours, number, m.t0, m.t1)
        self.results["drag_samples"] = self.follow_samples(window_id, frame)
        save_screenshot(self.args.screenshots, "drag-ours")
        self.stop_instance(ours)

        mirror = self.start_mirror("ovbench-drag-mirror", [0, 0, DISPLAY_W, DISPLAY_H],
                                   (cb.VIEW_X, cb.VIEW_Y))
        drops0 = cb.ffplay_drops(mirror)
        m = self.drag_phase("drag mirror", pids(mirror.pid), [mover, window, mirror])
        self.results["drag_mirror"] = (m, 0)
        self.results["drag_mirror_drops"] = cb.ffplay_drops(mirror) - drops0
        self.stop(mirror)
        self.stop(mover)
        self.stop(window)

    def drag_phase(self, name, pids, watched):
        """A phase (as `phase`) that also keeps, in `steps_rate`, how many steps a second the
        mover made while it was measured."""
        self.hold(self.args.settle, watched)
        cb.log(f"{name}: measuring {self.args.seconds:g} s")
        steps = mover_steps(self.steps_file)
        measure = cb.Measure(pids)
        self.hold(self.args.seconds, watched)
        measure.finish()
        measure.steps_rate = (mover_steps(self.steps_file) - steps) / measure.seconds()
        return measure

    def follow_samples(self, window, frame):
        """Reads the float at `frame` a few times, a second apart, while the window moves: per
        sample the centre of the window's colour in the float (float pixels, None when absent),
        its pixel count, and how far (display pixels) it is from where the window was."""
        scale = DISPLAY_W / frame[2]
        samples = []
        for _ in range(DRAG_SAMPLES):
            before = window_centre(window)
            pixels = screen_pixels(frame)
            after = window_centre(window)
            centre, count = colour_centre(pixels, frame[2], DRAG_COLOUR)
            off = None
            if centre:
                # Where the window was while the screen was read: between the two readings.
                true = ((before[0] + after[0]) / 2, (before[1] + after[1]) / 2)
                off = ((centre[0] * scale - true[0]) ** 2 +
                       (centre[1] * scale - true[1]) ** 2) ** 0.5
            samples.append((centre, count, off))
            time.sleep(1)
        return samples

    def report(self):
        """Prints the figures and the checks of the sections that ran; True when every check
        passes."""
        checks = []
        invalid = []
        sections = self.args.sections
        if "desktop" in sections:
            self.report_desktop(checks, invalid)
        if "idle" in sections:
            self.report_idle(checks)
        if "memory" in sections:
            self.report_memory(checks)
        if "drag" in sections:
            self.report_drag(checks, invalid)
        return cb.print_checks(checks, invalid)

    def report_desktop(self, checks, invalid):
        r = self.results
        ratio = cb.cpu_table("desktop float", r["baseline"], r["ours"], r["mirror"],
                             RATIO_TARGET, checks, invalid)
        cb.frames_report("ours", r["ours_frames"], r["ours"][1], checks)
        print(f"mirror: {r['mirror_drops']} frames dropped by its ffplay")
        lit = r["ours_lit"]
        print(f"ours: {lit:.0%} of the float's pixels not black (the video is 44 % of the "
              f"desktop)")
        checks.append((f"the float shows the video: {lit:.0%} lit >= {LIT_TARGET:.0%}",
                       lit >= LIT_TARGET))
        ours = r["ours"][0].total() - r["baseline"][0].total()
        mirror = r["mirror"][0].total() - r["baseline"][0].total()
        print(f"desktop float: ours {ours * 100:.1f} %, mirror {mirror * 100:.1f} % of a core "
              f"beyond the video -> ratio {ratio:.3f}")

    def report_idle(self, checks):
        r = self.results
        idle, idle_base = r["idle"], r["idle_base"]
        idle_extra = idle.total() - idle_base.total()
        print()
        print(f"idle: Xvfb {cb.pct(idle_base.used['Xvfb'])} % alone; with ours Xvfb "
              f"{cb.pct(idle.used['Xvfb'])} % + ours {cb.pct(idle.used['client'])} % "
              f"-> extra {idle_extra * 100:.2f} % ({r['idle_frames'].fps:.2f} fps delivered)")
        checks.append((f"idle CPU of ours {idle_extra * 100:.2f} % <= {IDLE_TARGET:.0%} of a "
                       f"core", idle_extra <= IDLE_TARGET))

    def report_memory(self, checks):
        r = self.results
        n = r["kept_windows"]
        (client0, server0), (client1, server1) = r["rss_empty"], r["rss_kept"]
        client, server = (client1 - client0) / n, (server1 - server0) / n
        print()
        print(f"memory: RSS of ours {client0 / 1024:.1f} -> {client1 / 1024:.1f} MiB, of Xvfb "
              f"{server0 / 1024:.1f} -> {server1 / 1024:.1f} MiB with {n} windows of "
              f"{MEMORY_W}x{MEMORY_H} kept by their last look")
        print(f"memory per retained window: client {client:.0f} KiB, server {server:.0f} KiB "
              f"(a 32-bit pixmap of the window is {PIXMAP_KIB:.0f} KiB; the server figure also "
              f"holds the window's own structures and anything Xvfb allocated meanwhile)")
        print(f"pixels of each window's colour in the float of desktop {self.back}: "
              f"{r['kept_pixels']}")
        checks.append((f"server {server:.0f} KiB per retained window within "
                       f"{SERVER_BOUNDS[0]:.0f} - {SERVER_BOUNDS[1]:.0f}",
                       SERVER_BOUNDS[0] <= server <= SERVER_BOUNDS[1]))
        checks.append((f"client {client:.0f} KiB per retained window <= {CLIENT_BOUND:.0f}",
                       client <= CLIENT_BOUND))
        # Scaled 420/1920, an unobstructed 640x480 window is about 140x105 px in the float.
        shown = min(r["kept_pixels"])
        checks.append((f"every window shows its last look in the float of desktop {self.back}: "
                       f"at least {shown} px of each colour >= 5000", shown >= 5000))

    def report_drag(self, checks, invalid):
        r = self.results
        ratio = cb.cpu_table("drag", r["drag_baseline"], r["drag_ours"], r["drag_mirror"],
                             DRAG_RATIO_TARGET, checks, invalid, source="mover")
        rates = [r[f"drag_{p}"][0].steps_rate for p in ("baseline", "ours", "mirror")]
        print(f"drag: the window moved {rates[0]:.1f}, {rates[1]:.1f} and {rates[2]:.1f} times a "
              f"second in the three phases")
        moved = rates[1] * r["drag_frames"].covered
        cb.frames_report("ours drag", r["drag_frames"], 0, checks,
                         source=f"the window moved {moved:.0f} times")
        if rates[1] < cb.ASKED_FPS:
            invalid.append(f"drag: the window moved only {rates[1]:.1f} times a second while ours "
                           f"was measured, fewer than the float's {cb.ASKED_FPS:g} fps")
        print(f"drag mirror: {r['drag_mirror_drops']} frames dropped by its ffplay")
        ours = r["drag_ours"][0].total() - r["drag_baseline"][0].total()
        mirror = r["drag_mirror"][0].total() - r["drag_baseline"][0].total()
        print(f"drag: ours {ours * 100:.1f} %, mirror {mirror * 100:.1f} % of a core beyond the "
              f"mover -> ratio {ratio:.3f}")
        samples = r["drag_samples"]
        for i, (centre, count, off) in enumerate(samples):
            where = f"at {centre[0]:.0f},{centre[1]:.0f}" if centre else "nowhere"
            behind = f", {off:.0f} display px from the window's place" if off is not None else ""
            print(f"drag sample {i + 1}: {count} px of the window's colour {where}{behind}")
        seen = min(count for _, count, _ in samples)
        checks.append((f"drag: every sample finds the window in the float ({seen} px >= "
                       f"{DRAG_SEEN_PIXELS})", seen >= DRAG_SEEN_PIXELS))
        places = [c for c, _, _ in samples if c]
        spread = max((((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5
                      for a in places for b in places), default=0.0)
        checks.append((f"drag: the float's picture follows the window (found {spread:.0f} float "
                       f"px apart >= {DRAG_MOVED_PIXELS})", spread >= DRAG_MOVED_PIXELS))


def main():
    """Parses the arguments, runs the sections and reports; the exit status."""
    def sections(text):
        chosen = [s for s in text.split(",") if s]
        unknown = [s for s in chosen if s not in SECTIONS]
        if unknown or not chosen:
            raise argparse.ArgumentTypeError(f"sections are among {','.join(SECTIONS)}")
        return chosen

    def add_arguments(parser):
        parser.add_argument("--screenshots", help="a folder to save screenshots of the floats in")
        parser.add_argument(
            "--sections", default=SECTIONS, type=sections,
            help=f"comma-separated sections to run, of {','.join(SECTIONS)} (default: all)")

    return cb.main(DesktopBench, __doc__, "desktop bench", add_arguments)


if __name__ == "__main__":
    sys.exit(main())
