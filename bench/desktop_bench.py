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

Prints the figures, then PASS/FAIL lines. Exit status 1 when a check fails or a section is
INVALID, 2 when the benchmark could not run.
"""

import json
import os
import subprocess
import sys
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

    def run(self):
        self.front, self.back = desktop_spaces(self.overpane)
        self.run_single(f"desktop:{self.front}", [0, 0, DISPLAY_W, DISPLAY_H])
        self.run_idle(f"desktop:{self.front}")
        self.run_memory()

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

    def report(self):
        """Prints the figures and the checks; True when every check passes."""
        r = self.results
        checks = []
        invalid = []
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

        idle, idle_base = r["idle"], r["idle_base"]
        idle_extra = idle.total() - idle_base.total()
        print()
        print(f"idle: Xvfb {cb.pct(idle_base.used['Xvfb'])} % alone; with ours Xvfb "
              f"{cb.pct(idle.used['Xvfb'])} % + ours {cb.pct(idle.used['client'])} % "
              f"-> extra {idle_extra * 100:.2f} % ({r['idle_frames'].fps:.2f} fps delivered)")
        checks.append((f"idle CPU of ours {idle_extra * 100:.2f} % <= {IDLE_TARGET:.0%} of a "
                       f"core", idle_extra <= IDLE_TARGET))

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

        return cb.print_checks(checks, invalid)


def main():
    """Parses the arguments, runs the sections and reports; the exit status."""
    return cb.main(
        DesktopBench, __doc__, "desktop bench",
        lambda parser: parser.add_argument(
            "--screenshots", help="a folder to save screenshots of the floats in"))


if __name__ == "__main__":
    sys.exit(main())
