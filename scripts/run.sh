#!/usr/bin/env bash
# Builds Overpane and starts it. Without an X display it starts a virtual one (Xvfb with openbox),
# opens a few sample windows, the application and a float of one window, and keeps a screenshot
# file up to date.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVPANE_BUILD_DIR:-$root/build/release}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target overpane ovtestwindow

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$build/overpane" "$@"
fi

shot="$root/out/overpane-screenshot.png"
mkdir -p "$root/out"
echo "No X display: starting a virtual one. A screenshot is written to $shot every 5 seconds."
echo "Press Ctrl+C to stop."
export OVPANE_BUILD="$build" OVPANE_SHOT="$shot"
exec bash "$root/scripts/with-x.sh" --desktops 3 --size 1440x900 -- bash -c '
  set -u
  w="$OVPANE_BUILD/tests/ovtestwindow"
  [ -x "$w" ] || w="$OVPANE_BUILD/ovtestwindow"
  "$w" --title "Red and blue" --geometry 420x300+60+80 --quad ff0000,0000ff,00ff00,ffff00 >/dev/null &
  "$w" --title "Cycling colours" --geometry 360x240+560+140 --cycle 2278d0,f0a030 --every 1000 >/dev/null &
  "$w" --title "On desktop 2" --geometry 300x200+200+420 --color 30a050 --desktop 1 >/dev/null &
  "$OVPANE_BUILD/overpane" "$@" &
  app=$!
  # A float of the cycling window, so the screenshot shows one.
  for _ in $(seq 1 50); do
    id="$(xdotool search --name "^Cycling colours\$" 2>/dev/null | head -n1)"
    # Once the main window is up the instance takes requests.
    [ -n "$id" ] && xdotool search --name "^Overpane\$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  [ -n "${id:-}" ] && "$OVPANE_BUILD/overpane" --open "window:$id" >/dev/null
  while kill -0 "$app" 2>/dev/null; do
    sleep 5
    import -window root "$OVPANE_SHOT" 2>/dev/null && echo "Screenshot updated: $OVPANE_SHOT"
  done
  wait "$app"
' overpane "$@"
