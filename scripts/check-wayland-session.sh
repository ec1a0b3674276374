#!/usr/bin/env bash
# Proves the headless Wayland test session of scripts/with-wayland.sh on this machine:
#   scripts/check-wayland-session.sh [--build DIR] [--size WxH]
# Builds the two test programs (tests/support/ovqtwindow, a Qt window of known colour, and
# tests/support/ovpwframes, a reader of PipeWire video frames) in DIR (default build/wayland,
# configured if new), then, inside scripts/with-wayland.sh, runs tests/support/
# wayland_session_check.py: a window of known colour on the headless output, read back with
# grim; the compositor's globals; a ScreenCast of the monitor through the desktop portal with
# no person (CreateSession, SelectSources, Start, OpenPipeWireRemote) whose frames are read
# from PipeWire and checked for that colour; the restore token of persist_mode 2; frames
# flowing while the screen changes; what window sources give. Closes with "N passed, N failed"
# and exits non-zero when a check failed. Screenshots, the PipeWire graph while casting and the
# services' logs are left in out/wayland-check/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/wayland"
size="640x480"
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="${2:?--build needs a folder}"; shift 2 ;;
        --size) size="${2:?--size needs WxH}"; shift 2 ;;
        *) echo "check-wayland-session.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
build="$(mkdir -p "$build" && cd "$build" && pwd)"

for tool_package in grim:grim wayland-info:wayland-utils /usr/bin/python3:python3; do
    command -v "${tool_package%%:*}" >/dev/null 2>&1 \
        || { echo "check-wayland-session.sh: missing ${tool_package#*:} (for ${tool_package%%:*})" >&2; exit 1; }
done
/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null \
    || { echo "check-wayland-session.sh: missing python3-dbus or python3-gi" >&2; exit 1; }
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null \
    || { echo "check-wayland-session.sh: missing qt6-wayland (Qt's Wayland platform)" >&2; exit 1; }

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target ovqtwindow ovpwframes >/dev/null
[ -x "$build/tests/ovpwframes" ] \
    || { echo "check-wayland-session.sh: ovpwframes was not built (libpipewire-0.3-dev missing?)" >&2; exit 1; }

output="$root/out/wayland-check"
rm -rf "$output"
mkdir -p "$output"
micros() { local t="${1/[.,]/}"; echo "$((10#$t))"; }
started="$EPOCHREALTIME"
status=0
bash "$root/scripts/with-wayland.sh" --verbose --size "$size" --output "$output" -- \
    /usr/bin/python3 "$root/tests/support/wayland_session_check.py" "$build" "$output" || status=$?
ms=$((($(micros "$EPOCHREALTIME") - $(micros "$started")) / 1000))
printf 'check-wayland-session.sh: the session and its checks took %d.%03d s; files in %s\n' \
    $((ms / 1000)) $((ms % 1000)) "${output#"$root"/}"
exit $status
