#!/usr/bin/env bash
# Builds Overpane with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test: unit
# and scenario tests, and the end-to-end tests under a private X server with a window manager,
# then the end-to-end tests that concern several monitors once more on two monitors, then the
# Debian package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVPANE_TEST_BUILD_DIR:-$root/build/test}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVPANE_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Tests keep their settings and autostart entries out of the user's home.
export XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"' EXIT

cd "$build"
status=0
bash "$root/scripts/with-x.sh" --desktops 3 -- ctest --output-on-failure "$@" || status=$?

# Region selection, display floats and monitors switched off and on, again on two monitors side
# by side (Xorg with the dummy driver). The two-monitor tests skip in the pass above.
GTEST_FILTER='MonitorsTest.*:PickingTest.aRegion*:PickingTest.escape*:FloatTest.showsADisplay*' \
    bash "$root/scripts/with-x.sh" --desktops 3 --monitors 1280x1024,1024x768 -- \
    ctest --output-on-failure -R '^e2e$' || status=$?

# The float pixel tests once more on the path that reads each frame into Overpane and paints it
# with Qt, which desktop and application floats always take, and a float whose stream cannot draw
# into its window.
OVPANE_PRESENT=client \
    GTEST_FILTER='FloatTest.shows*:FloatTest.zooming*:FloatTest.opacity*:FloatTest.corners*:FloatTest.blends*:ScaledScreenTest.*' \
    bash "$root/scripts/with-x.sh" --desktops 3 -- ctest --output-on-failure -R '^e2e$' || status=$?

# A display float on a headless sway session through the desktop portal (needs root, else
# skipped with a message).
bash "$root/scripts/check-wayland-float.sh" "$build" || status=1
# The compositor's windows listed on the same session (sway's wlr foreign-toplevel list).
bash "$root/scripts/check-wayland-windows.sh" "$build" || status=1

# The desktop entry, metainfo and manual page; the release package built, then installed,
# started and purged in a throw-away root.
OVPANE_TEST_WINDOW="$build/tests/ovtestwindow" bash "$root/scripts/check-package.sh" || status=1

# Each fuzz target briefly over its seeds; scripts/fuzz.sh alone runs them longer.
bash "$root/scripts/fuzz.sh" --seconds "${OVPANE_FUZZ_SECONDS:-10}" || status=1
exit $status
