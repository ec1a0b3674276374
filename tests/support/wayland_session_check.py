"""The checks of scripts/check-wayland-session.sh, run inside scripts/with-wayland.sh:

    python3 wayland_session_check.py BUILD_DIR OUTPUT_DIR

A window of known colour on the headless output (tests/support/ovqtwindow on Qt's Wayland
platform), read back with grim; the compositor's globals (wayland-info); a ScreenCast of the
monitor through the desktop portal with its frames read from PipeWire (tests/support/ovpwframes)
and their colour checked; persist_mode 2 and its restore token; what window sources (types 2)
give. Prints "ok:", "FAIL:" and "note:" lines and closes with "N passed, N failed"; exits 1 if
anything failed. Leaves a screenshot, the PipeWire graph while casting and the services' logs in
OUTPUT_DIR."""
import json
import os
import re
import select
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RED = "E01020"     # the still window
CYCLE = ["20C040", "2040E0"]  # the changing window, every 50 ms

passed = 0
failed = 0


def ok(text):
    global passed
    passed += 1
    print(f"ok: {text}", flush=True)


def fail(text):
    global failed
    failed += 1
    print(f"FAIL: {text}", flush=True)


def note(text):
    print(f"note: {text}", flush=True)


def check(condition, good, bad):
    (ok if condition else fail)(good if condition else bad)
    return condition


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


class Window:
    """An ovqtwindow on Qt's Wayland platform, until stop()."""

    def __init__(self, build, *args):
        env = dict(os.environ, QT_QPA_PLATFORM="wayland", QT_WAYLAND_DISABLE_WINDOWDECORATION="1")
        self.started = time.monotonic()
        self.process = subprocess.Popen([os.path.join(build, "tests", "ovqtwindow"), *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.shown = None
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        if ready:
            line = self.process.stdout.readline().strip()
            if line.startswith("shown "):
                self.shown = line
                self.seconds = time.monotonic() - self.started

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.stderr.read()


def sway_windows():
    tree = json.loads(run(["swaymsg", "-t", "get_tree", "-r"]).stdout)
    found = []

    def walk(node):
        if node.get("app_id") or node.get("window"):
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)
    walk(tree)
    return found


def read_ppm(data):
    """(width, height, pixels) of a binary PPM (P6, maxval 255)."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not a P6 PPM of maxval 255")
    return int(fields[1]), int(fields[2]), data[at:]


def pixel(width, pixels, x, y):
    at = (y * width + x) * 3
    return "%02X%02X%02X" % tuple(pixels[at:at + 3])


def screen_pixels(label, expected, width, height, output):
    """grim's picture of the output: every sampled point expected, and a PNG kept."""
    grabbed = subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True, timeout=30)
    if grabbed.returncode != 0:
        fail(f"grim failed: {grabbed.stderr.decode().strip()}")
        return
    w, h, pixels = read_ppm(grabbed.stdout)
    points = [(w // 2, h // 2), (0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]
    colours = [pixel(w, pixels, x, y) for x, y in points]
    uniform = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3].hex().upper() == expected)
    print(f"grim: {w}x{h}, centre {colours[0]}, corners {' '.join(colours[1:])}, "
          f"{uniform} of {w * h} pixels {expected}", flush=True)
    check((w, h) == (width, height) and all(c == expected for c in colours) and uniform == w * h,
          f"grim reads {label} {expected} in every pixel of the {w}x{h} output",
          f"grim read {w}x{h} with {colours}, expected {width}x{height} all {expected}")
    subprocess.run(["grim", os.path.join(output, f"screen-{label}.png")], timeout=30)


def portal(args, reader=None):
    """Runs portal_screencast.py; its output lines, each with the seconds since the start."""
    command = ["/usr/bin/python3", os.path.join(HERE, "portal_screencast.py"), *args]
    if reader:
        command += ["--reader", *reader]
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in process.stdout:
        lines.append((time.monotonic() - started, line.rstrip("\n")))
        print("    " + line.rstrip("\n"), flush=True)
    process.wait(60)
    return process.returncode, lines


def first(lines, prefix):
    for seconds, line in lines:
        if line.startswith(prefix):
            return seconds, line[len(prefix):]
    return None, None


def checks(build, output):
    size = os.environ["OVPANE_WAYLAND_SIZE"]
    width, height = (int(v) for v in size.split("x"))
    frames = os.path.join(build, "tests", "ovpwframes")

    # (a) A window of known colour fills the headless output (sway tiles it, without borders).
    window = Window(build, "--title", "ovpane-check-red", "--app-id", "local.ovpane.check", "--color", RED)
    if window.shown is None:
        fail("ovqtwindow showed no window: " + window.stop())
        return
    ok(f"ovqtwindow on Wayland: {window.shown} after {window.seconds:.3f} s")
    nodes = [n for n in sway_windows() if n.get("app_id") == "local.ovpane.check"]
    rect = nodes[0]["rect"] if nodes else {}
    check(len(nodes) == 1 and nodes[0].get("name") == "ovpane-check-red" and nodes[0].get("shell") == "xdg_shell"
          and (rect.get("width"), rect.get("height")) == (width, height),
          f"sway lists it: app_id local.ovpane.check, title ovpane-check-red, shell xdg_shell, "
          f"{rect.get('width')}x{rect.get('height')} at {rect.get('x')},{rect.get('y')}",
          f"sway's tree has {[(n.get('app_id'), n.get('name'), n.get('rect')) for n in sway_windows()]}")

    # (b) The compositor's screenshot tool reads the colour back.
    screen_pixels("red", RED, width, height, output)

    # The globals a Wayland backend would look for.
    info = run(["wayland-info"]) if shutil.which("wayland-info") else None
    if info is None:
        note("wayland-info (package wayland-utils) missing: the compositor's globals are not listed")
    else:
        globals_ = dict(re.findall(r"interface: '([^']+)',\s*version:\s*(\d+)", info.stdout))
        with open(os.path.join(output, "wayland-info.txt"), "w") as f:
            f.write(info.stdout)
        for name in ["zwlr_foreign_toplevel_manager_v1", "zwlr_screencopy_manager_v1", "zxdg_output_manager_v1"]:
            check(name in globals_, f"sway offers {name} version {globals_.get(name)}", f"sway offers no {name}")
        for name in ["ext_foreign_toplevel_list_v1", "ext_image_copy_capture_manager_v1", "zwp_linux_dmabuf_v1"]:
            note(f"{name}: {'version ' + globals_[name] if name in globals_ else 'not offered'}")

    # (c) A ScreenCast of the monitor, asked for with persist_mode 2, and its frames.
    reader = ["sh", "-c", 'pw-dump > "$OVPANE_WAYLAND_OUTPUT/pw-dump.json"; exec "$0" "$@"', frames,
              "--frames", "1", "--expect", RED]
    status, lines = portal(["--types", "1", "--persist", "2"], reader)
    _, version = first(lines, "portal: ScreenCast version ")
    check(version is not None and version.startswith("4,"), f"the portal answers: ScreenCast version {version}",
          "the portal gave no ScreenCast version")
    start_at, start = first(lines, "portal: Start response ")
    _, node = first(lines, "portal: stream node ")
    check(start is not None and start.startswith("0 ") and node is not None,
          f"Start answered 0 without a chooser: stream node {node}", f"Start answered {start}")
    try:
        with open(os.path.join(output, "pw-dump.json")) as f:
            graph = json.load(f)
        node_id = int(node.split()[0]) if node else -1
        props = next((o["info"]["props"] for o in graph if o.get("id") == node_id), {})
        check(props.get("media.class") == "Video/Source",
              f"pw-dump shows node {node_id}: {props.get('node.name')}, {props.get('media.class')}",
              f"pw-dump shows no video source {node_id}: {props}")
    except (OSError, ValueError) as error:
        fail(f"no PipeWire graph read while casting: {error}")
    frame_at, frame = first(lines, "frame 1 ")
    _, fmt = first(lines, "format ")
    check(status == 0 and frame is not None,
          f"a frame came through PipeWire ({fmt}) {frame_at - start_at:.3f} s after Start: frame 1 {frame}"
          if frame is not None and start_at is not None else "",
          f"no frame of colour {RED} came (reader and portal exited {status})")
    _, token = first(lines, "portal: restore_token ")
    check(token and token != "(none)", f"persist_mode 2 gives a restore_token: {token}",
          "persist_mode 2 gave no restore_token")

    # A cast sends frames when the screen changes: a second cast of the unchanged screen.
    status, lines = portal(["--types", "1"], [frames, "--frames", "1", "--timeout", "3", "--expect", RED])
    frame_at, frame = first(lines, "frame 1 ")
    note("a second cast of the unchanged screen: "
         + (f"its first frame came {frame_at:.3f} s after the call" if frame else "no frame within 3 s"))
    window.stop()

    # Frames flow while the screen changes: a window that changes colour every 50 ms.
    window = Window(build, "--title", "ovpane-check-cycle", "--app-id", "local.ovpane.check",
                    "--cycle", ",".join(CYCLE), "--every", "50")
    if token and token != "(none)":
        status, lines = portal(["--types", "1", "--persist", "2", "--restore", token],
                               [frames, "--frames", "1", "--expect", ",".join(CYCLE)])
        _, again = first(lines, "portal: restore_token ")
        check(status == 0, f"a new session given that restore_token casts again (token now {again})",
              f"casting with the restore_token failed ({status})")
    status, lines = portal(["--types", "1"], [frames, "--frames", "20", "--timeout", "10",
                                               "--expect", ",".join(CYCLE)])
    seen = [line for _, line in lines if line.startswith("frame ")]
    colours = {line.rsplit(" ", 1)[-1] for line in seen}
    first_at, _ = first(lines, "frame 1 ")
    last_at, _ = first(lines, f"frame {len(seen)} ")
    rate = (len(seen) - 1) / (last_at - first_at) if len(seen) > 1 and last_at > first_at else 0
    check(status == 0 and len(seen) >= 20 and colours == set(CYCLE),
          f"frames flow: {len(seen)} frames in {last_at - first_at:.3f} s ({rate:.1f} a second), colours "
          f"{' '.join(sorted(colours))}",
          f"{len(seen)} frames of colours {colours} (exit {status})")
    window.stop()

    # Window sources: what this portal offers, and what it does when asked for them anyway.
    _, version = first(lines, "portal: ScreenCast version ")
    types = re.search(r"AvailableSourceTypes (\d+)", version or "")
    note(f"AvailableSourceTypes {types.group(1) if types else '?'}: "
         f"{'window sources offered' if types and int(types.group(1)) & 2 else 'no window sources'}")
    status, lines = portal(["--types", "2"])
    _, selected = first(lines, "portal: SelectSources ")
    _, node = first(lines, "portal: stream node ")
    note(f"SelectSources types 2 (window): {selected}; the stream: {node}")



def main():
    build, output = sys.argv[1], sys.argv[2]
    try:
        checks(build, output)
    except Exception as error:  # a check that broke is a failed check, and the summary still comes
        fail(f"{type(error).__name__}: {error}")
    logs = os.environ["OVPANE_WAYLAND_LOGS"]
    for name in os.listdir(logs):
        shutil.copy(os.path.join(logs, name), os.path.join(output, name))
    print(f"{passed} passed, {failed} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
