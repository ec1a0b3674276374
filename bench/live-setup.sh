# Shared by capture.sh and desktop.sh (sourced, not run): builds overpane and ovtestwindow
# (Release, no sanitizers) into $build, makes sure ffplay, xdotool and python3 are there, and
# gives the instance private XDG folders. Sets root and build.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OVPANE_BENCH_BUILD_DIR:-$root/build/bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVPANE_BENCH=ON \
    -DOVPANE_SANITIZE=OFF -DOVPANE_TESTS=ON >/dev/null
ninja -C "$build" -j2 overpane ovtestwindow

# ffplay plays the video and shows the mirror; Debian ships it in ffmpeg.
if ! command -v ffplay >/dev/null; then
    apt-get install -y ffmpeg || { apt-get update && apt-get install -y ffmpeg; }
fi
for tool in ffplay xdotool python3 "$@"; do
    if ! command -v "$tool" >/dev/null; then
        echo "$(basename "$0"): $tool is missing" >&2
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
