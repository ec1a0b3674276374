#!/usr/bin/env bash
# Runs a command on a private X server with a window manager:
#   scripts/with-x.sh [--desktops N] [--size WxH] -- COMMAND...
# Starts Xvfb on a free display, starts openbox, waits until it manages the screen, sets the
# number of desktops, exports DISPLAY, runs the command and returns its exit status. The server
# and the window manager are always stopped, also when the command fails or is interrupted.
set -u

desktops=""
size="1280x800"
while [ $# -gt 0 ]; do
    case "$1" in
        --desktops) desktops="${2:?--desktops needs a number}"; shift 2 ;;
        --size) size="${2:?--size needs WxH}"; shift 2 ;;
        --) shift; break ;;
        *) echo "with-x.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: with-x.sh [--desktops N] [--size WxH] -- COMMAND..." >&2
    exit 2
fi
case "$size" in
    [0-9]*x[0-9]*) ;;
    *) echo "with-x.sh: --size must be WxH" >&2; exit 2 ;;
esac

work="$(mktemp -d "${TMPDIR:-/tmp}/with-x.XXXXXX")"
xvfb_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to 20 seconds for a condition (a command) to hold.
wait_for() {
    for _ in $(seq 1 200); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

# Xvfb picks a free display number itself and writes it to the -displayfd descriptor.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension COMPOSITE \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! wait_for grep -q '^[0-9]' "$work/display"; then
    echo "with-x.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
if ! wait_for wm_ready; then
    echo "with-x.sh: the window manager did not start" >&2
    cat "$work/openbox.log" >&2
    exit 1
fi

if [ -n "$desktops" ]; then
    desktops_set() {
        xprop -root _NET_NUMBER_OF_DESKTOPS 2>/dev/null | grep -q "= $desktops\$"
    }
    # The manager may still be applying its own configuration: ask again until it holds.
    done_setting=""
    for _ in $(seq 1 40); do
        xdotool set_num_desktops "$desktops" 2>/dev/null
        for _ in $(seq 1 5); do
            if desktops_set; then done_setting=1; break 2; fi
            sleep 0.1
        done
    done
    if [ -z "$done_setting" ]; then
        echo "with-x.sh: could not set $desktops desktops" >&2
        exit 1
    fi
fi

"$@"
exit $?
