# What the Wayland end-to-end checks (scripts/check-wayland-*.sh) share; sourced, not run.
# Outside the session: `wayland_check_begin NAME [BUILD]` sets root, build (default build/wl) and
# out (out/NAME), and skips the check without root; `wayland_check_run NAME` runs the script it
# reads on standard input in a private headless session (scripts/with-wayland.sh), after
# `wayland_check_inner`, and ends with `wayland_check_summary`. Inside the session: `check
# STATUS TEXT` counts a result, `pixel X Y` is the output's colour there (grim, RRGGBB).

wayland_check_begin() {
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    build="$(cd "${2:-$root/build/wl}" && pwd)"
    out="$root/out/$1"
    mkdir -p "$out"
    if [ "$(id -u)" != 0 ]; then
        echo "check-$1: skipped: the Wayland session needs root to create its user"
        exit 0
    fi
}

wayland_check_run() {
    local inner="$build/check-$1-inner.sh"
    {
        echo '#!/usr/bin/env bash'
        echo 'set -u'
        echo "source '$root/scripts/wayland-check-lib.sh'"
        echo "wayland_check_inner '$root'"
        cat
        echo 'wayland_check_summary'
    } > "$inner"
    chmod 755 "$inner"
    bash "$root/scripts/with-wayland.sh" --output "$out" -- "$inner"
    local status=$?
    rm -f "$inner"
    return $status
}

wayland_check_inner() {
    export LSAN_OPTIONS="suppressions=$1/tests/lsan.supp:print_suppressions=0"
    O="$OVPANE_WAYLAND_OUTPUT"
    pass=0
    fail=0
}

check() {
    if [ "$1" = 0 ]; then
        echo "PASS $2"
        pass=$((pass + 1))
    else
        echo "FAIL $2"
        fail=$((fail + 1))
    fi
}

pixel() {
    grim -g "$1,$2 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tx1 | tr -d ' \n'
}

wayland_check_summary() {
    echo "$pass passed, $fail failed"
    [ "$fail" = 0 ]
}
