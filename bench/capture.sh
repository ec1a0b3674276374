#!/usr/bin/env bash
# Builds overpane and ovtestwindow (Release, no sanitizers) and runs the live-capture benchmark
# on a private 1920x1080 X server with a window manager: floats of playing video windows (one,
# then four) against ffplay x11grab mirrors of them. Extra arguments go to bench/capture_bench.py
# (--seconds, --idle-seconds, --settle). Exits non-zero when the build or a check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVPANE_BENCH_BUILD_DIR:-$root/build/bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVPANE_BENCH=ON \
    -DOVPANE_SANITIZE=OFF -DOVPANE_TESTS=ON >/dev/null
ninja -C "$build" -j2 overpane ovtestwindow

# ffplay plays the video and shows the mirror; Debian ships it in ffmpeg.
if ! command -v ffplay >/dev/null; then
    apt-get install -y ffmpeg || { apt-get update && apt-get install -y ffmpeg; }
fi
for tool in ffplay xdotool python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "capture.sh: $tool is missing" >&2
        exit 2
    fi
done

# Keep the instance's socket, settings, float history, wallpaper cache and the like out of the
# user's session and folders.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

bash "$root/scripts/with-x.sh" --desktops 1 --size 1920x1080 -- \
    python3 "$root/bench/capture_bench.py" --overpane "$build/overpane" \
    --testwindow "$build/tests/ovtestwindow" "$@"
