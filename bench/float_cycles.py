#!/usr/bin/env python3
"""Opens and closes a float over and over in a running Overpane and prints its resident memory
and descriptors every so often; fails when memory keeps growing.

Run under an X server (scripts/with-x.sh): bench/float_cycles.py BUILD_DIR [--cycles N]
A window float of an xlogo is opened through the instance's socket and every float is closed
again, as `overpane --open` and `--close-all` do."""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import overpane_control as control  # noqa: E402


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--cycles", type=int, default=800)
    parser.add_argument("--warmup", type=int, default=50)
    parser.add_argument("--max-growth-kib", type=int, default=2048,
                        help="most resident growth allowed after the warm-up")
    args = parser.parse_args()

    config = tempfile.mkdtemp()
    runtime = tempfile.mkdtemp()
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime)
    logo = subprocess.Popen(["xlogo", "-geometry", "200x200+600+100"])
    app = subprocess.Popen([os.path.join(args.build, "overpane")], env=env)
    try:
        if not control.wait_for(lambda: control.ask(runtime, {"command": "list-floats"})):
            sys.exit("the instance did not answer")
        wid = control.wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--sync", "--class", "xlogo"], capture_output=True,
            text=True).stdout.split())
        source = "window:%s" % wid[0]
        baseline = None
        for cycle in range(1, args.cycles + 1):
            reply = control.ask(runtime, {"command": "open", "source": source})
            if not reply or not reply.get("ok"):
                sys.exit("open failed at cycle %d: %r" % (cycle, reply))
            control.ask(runtime, {"command": "close-all"})
            # Let deferred deletions run before sampling.
            control.ask(runtime, {"command": "list-floats"})
            if cycle == args.warmup:
                baseline = rss_kib(app.pid)
            if cycle % 50 == 0 or cycle == args.cycles:
                print("cycle %4d  rss %7d KiB  fds %3d" % (
                    cycle, rss_kib(app.pid), descriptors(app.pid)), flush=True)
        growth = rss_kib(app.pid) - baseline
        per_cycle = growth * 1024.0 / (args.cycles - args.warmup)
        print("growth after warm-up: %d KiB (%.0f bytes per float)" % (growth, per_cycle))
        if growth > args.max_growth_kib:
            print("FAIL: resident memory grows with every float")
            sys.exit(1)
        print("PASS")
    finally:
        app.terminate()
        app.wait(timeout=30)
        logo.terminate()


if __name__ == "__main__":
    main()
