#!/usr/bin/env bash
# Runs a command in a private headless Wayland session with screen casting through the desktop
# portal:
#   scripts/with-wayland.sh [--size WxH] [--output DIR] [--verbose] -- COMMAND...
# Under one private D-Bus session bus (dbus-run-session; its socket in the private runtime
# folder) it starts, in this order, each waited for until it answers:
#   pipewire      (pw-cli info 0 answers on $PIPEWIRE_RUNTIME_DIR/pipewire-0)
#   wireplumber   (its client shows in the PipeWire graph; it links the portal's streams)
#   sway          (WLR_BACKENDS=headless, WLR_RENDERER=pixman: no GPU, no input devices, no
#                  Xwayland, no bar, no borders; one output HEADLESS-1 of --size, default
#                  1280x800; swaymsg -t get_outputs shows it at that size)
#   xdg-desktop-portal-wlr  (owns org.freedesktop.impl.portal.desktop.wlr; chooser_type=none and
#                  output_name=HEADLESS-1, so a ScreenCast of a monitor asks no person)
#   xdg-desktop-portal      (owns org.freedesktop.portal.Desktop and answers its ScreenCast
#                  version; XDG_CURRENT_DESKTOP=sway makes 1.16 pick wlr.portal by its UseIn=
#                  line; a sway-portals.conf says the same to 1.17 and later)
# (about 0.3 s in all here), then runs COMMAND in that session, with WAYLAND_DISPLAY, SWAYSOCK,
# DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR, XDG_CURRENT_DESKTOP=sway and
# XDG_SESSION_TYPE=wayland set, and returns its exit status. Everything is stopped and the
# private folder removed on every way out (also when the command fails, a service does not come
# up, or on Ctrl+C/TERM/HUP); a service that does not come up is named with the end of its log.
# Qt programs need QT_QPA_PLATFORM=wayland (and Debian's qt6-wayland); it is not set here.
#
# Two work-arounds for Debian 12's packages, both in the work folder only:
# - xdg-desktop-portal-wlr 0.7 starts no cast unless the compositor also offers DMA-BUF frames,
#   which it cannot without a GPU (Start answers 2, "unable to receive a valid format from
#   wlr_screencopy"): scripts/xdpw-shm-frames.c, built with cc and preloaded into that portal
#   only, fixes that (see there). OVPANE_WAYLAND_XDPW_SHIM=0/1 overrides the choice made from
#   the installed version (on for 0.7.x).
# - The document portal, of no use here, would mount a FUSE file system in the runtime folder:
#   a service file in the private XDG_DATA_HOME keeps the bus from starting it.
#
# sway refuses to run as root, so as root the whole session and COMMAND run as an unprivileged
# user: $OVPANE_WAYLAND_USER, else "ovwayland", created (a system user without home or login
# shell) when missing, entered with setpriv. Run as another user, the session is that user's
# own. The session user gets a fresh private HOME, XDG_RUNTIME_DIR (mode 0700),
# XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and TMPDIR in the work folder;
# PATH is the system's (/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin); the rest
# of the caller's environment is passed on (GTEST_FILTER, OVPANE_* and the like reach COMMAND),
# less DISPLAY, another session's bus and the like.
# The session user must be able to read what COMMAND runs and the current folder: the script
# checks both and names the closed folder. Under /work, folders made with the usual umask 022
# are open to others; elsewhere `chmod o+rx` the build folder. COMMAND cannot write to folders
# of root: --output DIR makes DIR (if missing), gives it to the session user for the session
# (exported as OVPANE_WAYLAND_OUTPUT) and gives it back to the caller afterwards; ctest in a
# build folder of root's needs `--output BUILD/Testing`, where it writes its logs.
# Also exported: OVPANE_WAYLAND_OUTPUT_NAME (HEADLESS-1), OVPANE_WAYLAND_SIZE (WxH) and
# OVPANE_WAYLAND_LOGS, the folder of the services' logs (gone after the session: copy what you
# need). --verbose prints how long each service took; OVPANE_WAYLAND_PORTAL_LOG_LEVEL (INFO;
# DEBUG or TRACE) is xdg-desktop-portal-wlr's.
# It installs nothing: scripts/install-deps.sh does; a missing tool is named with its package.
set -u

script_dir="$(cd "$(dirname "$0")" && pwd)"
size="1280x800"
output_dir=""
verbose=""
while [ $# -gt 0 ]; do
    case "$1" in
        --size) size="${2:?--size needs WxH}"; shift 2 ;;
        --output) output_dir="${2:?--output needs a folder}"; shift 2 ;;
        --verbose) verbose=1; shift ;;
        --) shift; break ;;
        *) echo "with-wayland.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: with-wayland.sh [--size WxH] [--output DIR] [--verbose] -- COMMAND..." >&2
    exit 2
fi
if ! [[ "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
    echo "with-wayland.sh: --size must be WxH" >&2
    exit 2
fi

# Each tool and the Debian package that has it.
missing=()
for tool_package in sway:sway swaymsg:sway pipewire:pipewire-bin pw-cli:pipewire-bin \
    pw-dump:pipewire-bin wireplumber:wireplumber /usr/libexec/xdg-desktop-portal:xdg-desktop-portal \
    /usr/libexec/xdg-desktop-portal-wlr:xdg-desktop-portal-wlr dbus-run-session:dbus-daemon \
    dbus-update-activation-environment:dbus-bin gdbus:libglib2.0-bin setsid:util-linux; do
    tool="${tool_package%%:*}"
    command -v "$tool" >/dev/null 2>&1 || missing+=("${tool_package#*:} (for $tool)")
done
# PipeWire's configuration and modules come with the package "pipewire", not pipewire-bin.
[ -f /usr/share/pipewire/pipewire.conf ] || missing+=("pipewire (for /usr/share/pipewire/pipewire.conf)")
[ -f /usr/share/xdg-desktop-portal/portals/wlr.portal ] \
    || missing+=("xdg-desktop-portal-wlr (for /usr/share/xdg-desktop-portal/portals/wlr.portal)")
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null 2>&1 || missing+=("util-linux (for setpriv)")
    command -v useradd >/dev/null 2>&1 || missing+=("passwd (for useradd)")
fi
# xdg-desktop-portal-wlr 0.7 casts nothing without a GPU unless scripts/xdpw-shm-frames.c is
# preloaded into it (see there); OVPANE_WAYLAND_XDPW_SHIM=0 or 1 overrides the choice.
xdpw_version="$(dpkg-query -W -f='${Version}' xdg-desktop-portal-wlr 2>/dev/null)"
xdpw_shim="${OVPANE_WAYLAND_XDPW_SHIM:-auto}"
if [ "$xdpw_shim" = auto ]; then
    case "$xdpw_version" in 0.7.*) xdpw_shim=1 ;; *) xdpw_shim=0 ;; esac
fi
if [ "$xdpw_shim" = 1 ]; then
    command -v cc >/dev/null 2>&1 || missing+=("gcc (for cc, to build scripts/xdpw-shm-frames.c)")
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "with-wayland.sh: missing: ${missing[*]}; scripts/install-deps.sh installs them" >&2
    exit 1
fi

# The session user, and how to run a command as that user.
if [ "$(id -u)" -eq 0 ]; then
    user="${OVPANE_WAYLAND_USER:-ovwayland}"
    if ! id -u "$user" >/dev/null 2>&1; then
        if ! useradd --system --user-group --no-create-home --home-dir /nonexistent \
            --shell /usr/sbin/nologin --comment "Overpane Wayland test session" "$user"; then
            echo "with-wayland.sh: could not create the session user $user" >&2
            exit 1
        fi
    fi
    if [ "$(id -u "$user")" -eq 0 ]; then
        echo "with-wayland.sh: the session user must not be root (sway refuses to run as root)" >&2
        exit 1
    fi
    # setpriv changes user and execs: no process stays behind as the session's parent (runuser
    # would, and on TERM waits 2 s before it reaps its child) and no PAM session is opened.
    as_user() { setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"; }
else
    user="$(id -un)"
    as_user() { "$@"; }
fi
user_uid="$(id -u "$user")"
user_gid="$(id -g "$user")"

# Names the first folder on the way to PATH that the session user cannot pass through.
closed_folder() {
    local path="$1" prefix="" part
    IFS=/ read -r -a parts <<<"${path#/}"
    for part in "${parts[@]}"; do
        prefix="$prefix/$part"
        if [ -d "$prefix" ] && ! as_user test -x "$prefix"; then
            echo "$prefix"
            return 0
        fi
    done
    return 1
}
session_path="/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin"
if ! as_user test -x "$PWD"; then
    echo "with-wayland.sh: the session user $user cannot enter the current folder $PWD" \
        "(closed: $(closed_folder "$PWD" || echo "$PWD")); run from a folder others can read," \
        "or chmod o+rx it" >&2
    exit 1
fi
if [[ "$1" == */* ]]; then
    if ! as_user test -x "$1"; then
        if [ ! -e "$1" ]; then
            echo "with-wayland.sh: no such command: $1" >&2
        else
            echo "with-wayland.sh: the session user $user cannot run $1" \
                "(closed: $(closed_folder "$(realpath -m "$1")" || echo "$1")); chmod o+rx it" >&2
        fi
        exit 1
    fi
elif ! as_user env PATH="$session_path" sh -c 'command -v "$1"' sh "$1" >/dev/null; then
    echo "with-wayland.sh: $1 is not on the session's PATH ($session_path); give its full path" >&2
    exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/with-wayland.XXXXXX")"
session_pid=""
output_owner=""
# Whether a process of group $1 still runs (zombies waiting for their parent do not count).
group_runs() {
    local f line fields
    for f in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$f" || continue
        read -r -a fields <<<"${line##*) }"  # state, parent, group...
        [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && return 0
    done
    return 1
}
cleanup() {
    if [ -n "$session_pid" ]; then
        # The session is its own process group (setsid), led by dbus-run-session: stop what is
        # left of it, and after 3 seconds kill it.
        kill -TERM -- "-$session_pid" 2>/dev/null
        for _ in $(seq 1 30); do
            group_runs "$session_pid" || break
            sleep 0.1
        done
        kill -KILL -- "-$session_pid" 2>/dev/null
        wait "$session_pid" 2>/dev/null
    fi
    if [ -n "$output_owner" ]; then
        chown -R "$output_owner" "$output_dir"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir -p "$work"/{run,config/sway,config/xdg-desktop-portal-wlr,config/xdg-desktop-portal,home,state,cache,data,tmp,log}
chmod 700 "$work/run"
# Another user must pass through the work folder (mktemp makes it 0700); only its run folder
# needs to stay private.
chmod 711 "$work"

xdpw_preload=""
if [ "$xdpw_shim" = 1 ]; then
    xdpw_preload="$work/xdpw-shm-frames.so"
    if ! cc -shared -fPIC -O2 -o "$xdpw_preload" "$script_dir/xdpw-shm-frames.c" -ldl; then
        echo "with-wayland.sh: could not build $script_dir/xdpw-shm-frames.c" >&2
        exit 1
    fi
fi

cat >"$work/config/sway/config" <<CONF
# A headless output of the asked size; no bar, no wallpaper, no Xwayland, no window borders,
# so that one window fills the whole output.
output HEADLESS-1 mode ${size} position 0 0
default_border none
default_floating_border none
xwayland disable
focus_follows_mouse no
CONF

cat >"$work/config/xdg-desktop-portal-wlr/config" <<'CONF'
[screencast]
# Share this output without asking anyone.
output_name=HEADLESS-1
chooser_type=none
max_fps=30
CONF

# xdg-desktop-portal 1.16 chooses backends by UseIn= in /usr/share/xdg-desktop-portal/portals/
# and XDG_CURRENT_DESKTOP; 1.17 and later read this file instead.
cat >"$work/config/xdg-desktop-portal/sway-portals.conf" <<'CONF'
[preferred]
default=wlr
org.freedesktop.impl.portal.ScreenCast=wlr
org.freedesktop.impl.portal.Screenshot=wlr
CONF

# The document portal is of no use here and would mount a FUSE file system in the runtime
# folder, which a killed session would leave behind: the bus finds this file before the
# system's and fails to start it (xdg-desktop-portal goes on without it).
mkdir -p "$work/data/dbus-1/services"
cat >"$work/data/dbus-1/services/org.freedesktop.portal.Documents.service" <<'CONF'
[D-BUS Service]
Name=org.freedesktop.portal.Documents
Exec=/bin/false
CONF

# The session bus: Debian's session.conf, but listening in the private runtime folder rather
# than in /tmp (where a killed session would leave its socket).
cat >"$work/dbus-session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$work/run</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
CONF

# The session bus with its messages (and those of the services it starts) in the log folder.
cat >"$work/dbus-daemon.sh" <<'WRAPPER'
#!/bin/sh
exec dbus-daemon "$@" 2>>"$OVPANE_WAYLAND_LOGS/dbus-daemon.log"
WRAPPER
chmod 755 "$work/dbus-daemon.sh"

# Runs as the session user, under dbus-run-session: starts the services one after the other,
# waits for each, runs the command and stops the services again.
cat >"$work/session.sh" <<'SESSION'
set -u
log="$OVPANE_WAYLAND_LOGS"
pids=()
names=()
stop_services() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null
    done
    pids=()
}
trap stop_services EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

started="$EPOCHREALTIME"
micros() { local t="${1/[.,]/}"; echo "$((10#$t))"; }
elapsed() { # seconds since $1 (an $EPOCHREALTIME), to the millisecond
    local ms=$((($(micros "$EPOCHREALTIME") - $(micros "$1")) / 1000))
    printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}
say() { [ -n "$OVPANE_WAYLAND_VERBOSE" ] && echo "with-wayland.sh: $*" >&2; return 0; }
# Starts a service in the background with its output in $log/NAME.log.
start() {
    local name="$1"; shift
    "$@" >"$log/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
}
# Waits up to $1 seconds for a condition (a command) to hold, while the last service started
# still runs.
wait_for() {
    local seconds="$1"; shift
    local last="${pids[${#pids[@]} - 1]}"
    local i
    for ((i = 0; i < seconds * 20; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        kill -0 "$last" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
fail() {
    local name="${names[${#names[@]} - 1]}"
    echo "with-wayland.sh: $1" >&2
    if ! kill -0 "${pids[${#pids[@]} - 1]}" 2>/dev/null; then
        echo "with-wayland.sh: $name has exited; the end of its log:" >&2
    else
        echo "with-wayland.sh: the end of $name's log:" >&2
    fi
    tail -n 25 "$log/$name.log" | sed 's/^/    /' >&2
    exit 1
}
bus_has() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

t="$EPOCHREALTIME"
start pipewire pipewire
wait_for 10 pw-cli info 0 || fail "pipewire did not answer (pw-cli info 0)"
say "pipewire up in $(elapsed "$t") s"

t="$EPOCHREALTIME"
start wireplumber wireplumber
wireplumber_ready() { pw-dump 2>/dev/null | grep -q '"application.name": "WirePlumber"'; }
wait_for 10 wireplumber_ready || fail "wireplumber did not join the PipeWire graph"
say "wireplumber up in $(elapsed "$t") s"

t="$EPOCHREALTIME"
start sway sway
outputs_ready() {
    swaymsg -t get_outputs -r 2>/dev/null | grep -q "\"name\": \"$OVPANE_WAYLAND_OUTPUT_NAME\""
}
wait_for 10 outputs_ready || fail "sway did not answer swaymsg -t get_outputs at $SWAYSOCK"
# sway takes the first free wayland-N in its own XDG_RUNTIME_DIR.
for socket in "$XDG_RUNTIME_DIR"/wayland-[0-9]*; do
    case "$socket" in *.lock) continue ;; esac
    [ -S "$socket" ] && export WAYLAND_DISPLAY="${socket##*/}" && break
done
[ -n "${WAYLAND_DISPLAY:-}" ] || fail "sway made no Wayland socket in $XDG_RUNTIME_DIR"
mode="$(swaymsg -t get_outputs -r | tr -d ' \n' \
    | grep -o '"current_mode":{"width":[0-9]*,"height":[0-9]*' | head -n1 | tr -dc '0-9,' )"
[ "${mode/,/x}" = "$OVPANE_WAYLAND_SIZE" ] \
    || fail "the output is ${mode/,/x}, not $OVPANE_WAYLAND_SIZE"
say "sway up in $(elapsed "$t") s ($WAYLAND_DISPLAY, $OVPANE_WAYLAND_OUTPUT_NAME $OVPANE_WAYLAND_SIZE)"

# Services the bus starts by itself (the permission store, the document portal) find the
# compositor too.
dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR PIPEWIRE_RUNTIME_DIR XDG_CONFIG_HOME HOME \
    || { echo "with-wayland.sh: dbus-update-activation-environment failed" >&2; exit 1; }

t="$EPOCHREALTIME"
start xdg-desktop-portal-wlr env ${OVPANE_WAYLAND_XDPW_PRELOAD:+LD_PRELOAD="$OVPANE_WAYLAND_XDPW_PRELOAD"} \
    /usr/libexec/xdg-desktop-portal-wlr \
    -l "${OVPANE_WAYLAND_PORTAL_LOG_LEVEL:-INFO}" -c "$XDG_CONFIG_HOME/xdg-desktop-portal-wlr/config"
wait_for 10 bus_has org.freedesktop.impl.portal.desktop.wlr \
    || fail "xdg-desktop-portal-wlr did not take its bus name"
say "xdg-desktop-portal-wlr up in $(elapsed "$t") s"

t="$EPOCHREALTIME"
start xdg-desktop-portal /usr/libexec/xdg-desktop-portal --verbose
# Asking before it owns its name would have the bus start a second one.
wait_for 10 bus_has org.freedesktop.portal.Desktop \
    || fail "xdg-desktop-portal did not take its bus name"
screencast_version() {
    gdbus call --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.ScreenCast version
}
wait_for 15 screencast_version \
    || fail "org.freedesktop.portal.Desktop does not answer the ScreenCast version"
say "xdg-desktop-portal up in $(elapsed "$t") s (ScreenCast $(screencast_version))"
say "session ready in $(elapsed "$started") s"

names+=(command)
"$@"
status=$?
exit $status
SESSION

if [ -n "$output_dir" ]; then
    mkdir -p "$output_dir" || exit 1
    output_dir="$(cd "$output_dir" && pwd)"
    if ! as_user test -x "$(dirname "$output_dir")"; then
        echo "with-wayland.sh: the session user $user cannot reach $output_dir" \
            "(closed: $(closed_folder "$output_dir" || echo "$output_dir"))" >&2
        exit 1
    fi
    if [ "$(id -u)" -eq 0 ]; then
        output_owner="$(stat -c %u:%g "$output_dir")"
        chown -R "$user_uid:$user_gid" "$output_dir"
    fi
fi
chown -R "$user_uid:$user_gid" "$work"

# The caller's stdin, for the command: a background job would otherwise read /dev/null.
exec 3<&0
setsid env \
    -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SWAYSOCK -u I3SOCK \
    -u DBUS_SESSION_BUS_ADDRESS -u PIPEWIRE_REMOTE -u PULSE_SERVER -u XAUTHORITY \
    -u XDG_SESSION_ID -u XDG_SEAT -u XDG_VTNR -u XDG_DATA_DIRS -u XDG_CONFIG_DIRS \
    -u QT_QPA_PLATFORM -u GDK_BACKEND -u SDL_VIDEODRIVER \
    bash -c 'if [ "$(id -u)" -eq 0 ]; then exec setpriv --reuid="$0" --regid="$0" --init-groups -- "$@";
             else exec "$@"; fi' \
    "$user" env \
    PATH="$session_path" \
    HOME="$work/home" USER="$user" LOGNAME="$user" \
    TMPDIR="$work/tmp" \
    XDG_RUNTIME_DIR="$work/run" \
    PIPEWIRE_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/config" \
    XDG_STATE_HOME="$work/state" \
    XDG_CACHE_HOME="$work/cache" \
    XDG_DATA_HOME="$work/data" \
    XDG_CURRENT_DESKTOP=sway \
    XDG_SESSION_TYPE=wayland \
    XDG_SESSION_DESKTOP=sway \
    SWAYSOCK="$work/run/sway-ipc.sock" \
    WLR_BACKENDS=headless \
    WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 \
    OVPANE_WAYLAND_OUTPUT_NAME=HEADLESS-1 \
    OVPANE_WAYLAND_SIZE="$size" \
    OVPANE_WAYLAND_LOGS="$work/log" \
    OVPANE_WAYLAND_OUTPUT="$output_dir" \
    OVPANE_WAYLAND_VERBOSE="$verbose" \
    OVPANE_WAYLAND_XDPW_PRELOAD="$xdpw_preload" \
    dbus-run-session --config-file="$work/dbus-session.conf" --dbus-daemon="$work/dbus-daemon.sh" -- bash "$work/session.sh" "$@" <&3 &
session_pid=$!
exec 3<&-
wait "$session_pid"
status=$?
# The session ended by itself: cleanup stops whatever it may have left behind.
exit "$status"
