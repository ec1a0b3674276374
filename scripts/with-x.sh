#!/usr/bin/env bash
# Runs a command on a private X server with a window manager:
#   scripts/with-x.sh [--desktops N] [--size WxH | --monitors WxH,WxH...] -- COMMAND...
# Starts Xvfb on a free display, starts openbox, waits until it manages the screen, sets the
# number of desktops, exports DISPLAY, runs the command and returns its exit status. The server
# and the window manager are always stopped, also when the command fails or is interrupted.
# With --monitors it starts Xorg with the dummy video driver instead (Xvfb has a single monitor)
# and places one RandR monitor of each size side by side, left to right; the first is primary.
# Xorg then needs to run as root, as in CI.
set -u

desktops=""
size="1280x800"
monitors=""
while [ $# -gt 0 ]; do
    case "$1" in
        --desktops) desktops="${2:?--desktops needs a number}"; shift 2 ;;
        --size) size="${2:?--size needs WxH}"; shift 2 ;;
        --monitors) monitors="${2:?--monitors needs WxH,WxH}"; shift 2 ;;
        --) shift; break ;;
        *) echo "with-x.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: with-x.sh [--desktops N] [--size WxH | --monitors WxH,WxH...] -- COMMAND..." >&2
    exit 2
fi
case "$size" in
    [0-9]*x[0-9]*) ;;
    *) echo "with-x.sh: --size must be WxH" >&2; exit 2 ;;
esac
IFS=, read -r -a monitor_sizes <<<"$monitors"
for m in "${monitor_sizes[@]}"; do
    if ! [[ "$m" =~ ^[0-9]+x[0-9]+$ ]]; then
        echo "with-x.sh: --monitors must be WxH,WxH..." >&2
        exit 2
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/with-x.XXXXXX")"
server_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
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

# The dummy driver's framebuffer must hold every monitor side by side: room for four
# monitors 1280 wide (VideoRam is in kilobytes, 4 bytes a pixel).
write_xorg_config() {
    cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 5120 2304
    EndSubSection
EndSection
CONF
}

# Gives an output a mode of that size: the driver's own when it has one, else a computed one.
add_mode() {
    local output="$1" wh="$2"
    if xrandr --addmode "$output" "$wh" 2>/dev/null; then
        echo "$wh"
        return 0
    fi
    local name="ov$wh"
    if ! xrandr --query | grep -q "^ *$name "; then
        # shellcheck disable=SC2046
        xrandr --newmode "$name" $(gtf "${wh%x*}" "${wh#*x}" 60 | sed -n 's/^ *Modeline *"[^"]*" *//p') \
            || return 1
    fi
    xrandr --addmode "$output" "$name" || return 1
    echo "$name"
}

# Both servers pick a free display number themselves (checking the lock files of other
# servers) and write it to the -displayfd descriptor.
if [ ${#monitor_sizes[@]} -gt 0 ]; then
    write_xorg_config
    Xorg -displayfd 3 -noreset -nolisten tcp -config "$work/xorg.conf" \
        -logfile "$work/xorg.log" 3>"$work/display" >"$work/xserver.log" 2>&1 &
else
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension COMPOSITE \
        3>"$work/display" >"$work/xserver.log" 2>&1 &
fi
server_pid=$!
if ! wait_for grep -q '^[0-9]' "$work/display"; then
    echo "with-x.sh: the X server did not start" >&2
    cat "$work/xserver.log" >&2
    [ -f "$work/xorg.log" ] && grep -E '\((EE|WW)\)' "$work/xorg.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
# The command runs on this X server, also when started from a Wayland session (Qt and Overpane
# would otherwise pick the session's Wayland display).
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

if [ ${#monitor_sizes[@]} -gt 0 ]; then
    layout=()
    previous=""
    index=0
    for m in "${monitor_sizes[@]}"; do
        output="DUMMY$index"
        if ! mode="$(add_mode "$output" "$m")"; then
            echo "with-x.sh: no mode $m for $output" >&2
            exit 1
        fi
        layout+=(--output "$output" --mode "$mode")
        if [ -n "$previous" ]; then
            layout+=(--right-of "$previous")
        else
            layout+=(--pos 0x0 --primary)
        fi
        previous="$output"
        index=$((index + 1))
    done
    if ! xrandr "${layout[@]}"; then
        echo "with-x.sh: could not arrange the monitors ${monitors}" >&2
        exit 1
    fi
    monitors_set() {
        [ "$(xrandr --listmonitors | sed -n 's/^Monitors: //p')" = "${#monitor_sizes[@]}" ]
    }
    if ! wait_for monitors_set; then
        echo "with-x.sh: the server did not report ${#monitor_sizes[@]} monitors" >&2
        xrandr --listmonitors >&2
        exit 1
    fi
fi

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
