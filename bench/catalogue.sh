#!/usr/bin/env bash
# Builds the catalogue benchmark (Release, no sanitizers) and runs it on a private X server with
# a window manager and 3 desktops. Extra arguments go to the benchmark (Google Benchmark flags,
# e.g. --benchmark_min_time=2). Exits non-zero when the build or a check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVPANE_BENCH_BUILD_DIR:-$root/build/bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVPANE_BENCH=ON \
    -DOVPANE_SANITIZE=OFF -DOVPANE_TESTS=OFF >/dev/null
ninja -C "$build" -j2 ov_bench_catalogue ovwindowfarm

# Keep the wallpaper cache and the like out of the user's session folders.
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

bash "$root/scripts/with-x.sh" --desktops 3 --size 1920x1080 -- \
    "$build/bench/ov_bench_catalogue" "$@"
