#!/usr/bin/env bash
# Builds overpane and ovtestwindow (Release, no sanitizers) and runs the live-capture benchmark
# on a private 1920x1080 X server with a window manager: floats of playing video windows (one,
# then four) against ffplay x11grab mirrors of them. Extra arguments go to bench/capture_bench.py
# (--seconds, --idle-seconds, --settle, --rounds). Exits non-zero when the build or a check fails.
set -euo pipefail
# Named tools replace this script's own arguments in the sourced script, which go to the bench.
source "$(dirname "$0")/live-setup.sh" ffplay

bash "$root/scripts/with-x.sh" --desktops 1 --size 1920x1080 -- \
    python3 "$root/bench/capture_bench.py" --overpane "$build/overpane" \
    --testwindow "$build/tests/ovtestwindow" "$@"
