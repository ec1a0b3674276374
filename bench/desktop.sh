#!/usr/bin/env bash
# Builds overpane and ovtestwindow (Release, no sanitizers) and runs the desktop-float benchmark
# on a private 1920x1080 X server with three desktops and a window manager: a float of the front
# desktop playing a video against an ffplay x11grab mirror of the whole display, a float of a
# still desktop, the memory of windows kept by their last look on another desktop, and a float
# of the front desktop while a window is dragged across it, against the same mirror. Extra
# arguments go to bench/desktop_bench.py (--seconds, --idle-seconds, --settle, --screenshots
# DIR, --sections desktop,idle,memory,drag). Exits non-zero when the build or a check fails.
set -euo pipefail
# import (ImageMagick) reads the floats' pixels from the screen, xwininfo where a window is.
source "$(dirname "$0")/live-setup.sh" import xwininfo

bash "$root/scripts/with-x.sh" --desktops 3 --size 1920x1080 -- \
    python3 "$root/bench/desktop_bench.py" --overpane "$build/overpane" \
    --testwindow "$build/tests/ovtestwindow" "$@"
