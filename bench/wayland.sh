#!/usr/bin/env bash
# Builds overpane, ovqtwindow and ovpwbare (Release, no sanitizers) and runs bench/wayland_bench.py
# in a private headless 1920x1080 sway session: a display float against a bare consumer of the
# same portal screen cast. Extra arguments go to the bench (--seconds, --settle). Needs root
# (scripts/with-wayland.sh runs the session as an unprivileged user).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVPANE_BENCH_BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVPANE_BENCH=ON \
    -DOVPANE_SANITIZE=OFF -DOVPANE_TESTS=ON >/dev/null
ninja -C "$build" -j2 overpane ovqtwindow ovpwbare
bash "$root/scripts/with-wayland.sh" --size 1920x1080 -- \
    python3 "$root/bench/wayland_bench.py" --overpane "$build/overpane" \
    --window "$build/tests/ovqtwindow" --bare "$build/bench/ovpwbare" "$@"
