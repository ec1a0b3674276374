#!/usr/bin/env bash
# Run by scripts/check-package.sh inside its throw-away root, as root:
#   package-inside.sh PACKAGE.deb FRESH
# Installs the package with apt, checks what it put in place, starts the installed program on a
# private X server (with-x.sh beside this script) through its desktop entry, opens a float of a
# test window with --open and checks it with --list-floats, then purges the package and checks that nothing of it is left.
# FRESH=1: the root is a bare Debian, so the X tools of the check are installed from its archive
# first, and the dependencies the package pulled in are removed again at the end.
set -euo pipefail
deb="$1"
fresh="$2"
here="$(dirname "$deb")"
out="$here/out"
app_id="local.ovpane.Overpane"
export DEBIAN_FRONTEND=noninteractive
step() { echo "--- $*"; }

if [ "$fresh" = 1 ]; then
    step "apt-get install the X tools of the check"
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends xvfb openbox xdotool x11-utils x11-apps \
        imagemagick python3 procps libglib2.0-bin >/dev/null
fi

# What the package would add: paths it holds that are not here before it is installed.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' | sort >"$here/paths"
while read -r p; do [ -e "$p" ] || echo "$p"; done <"$here/paths" >"$here/added"

step "apt-get install $deb"
apt-get install -y --no-install-recommends "$deb" 2>&1 | grep -E '^(Setting up|Unpacking|The following|  |E:)' || true
dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' overpane
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' overpane)" = "ii " ]
[ "$(command -v overpane)" = /usr/bin/overpane ]
overpane --version
man -w overpane
desktop_file="/usr/share/applications/$app_id.desktop"
icon="$(sed -n 's/^Icon=//p' "$desktop_file")"
exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop_file")"
wm_class="$(sed -n 's/^StartupWMClass=//p' "$desktop_file")"
[ "$(command -v "$exec_program")" = /usr/bin/overpane ] || { echo "Exec=$exec_program is not the program"; exit 1; }
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || { echo "Icon=$icon is not in hicolor"; exit 1; }
echo "desktop entry: Exec=$exec_program Icon=$icon StartupWMClass=$wm_class"

step "start the installed program and open a float"
export WM_CLASS_EXPECTED="$wm_class" DESKTOP_FILE="$desktop_file" OUT="$out"
bash "$here/with-x.sh" --desktops 2 -- bash -s "$here" <<'SESSION'
set -euo pipefail
here="$1"
export XDG_RUNTIME_DIR="$(mktemp -d)" XDG_CONFIG_HOME="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -x "$here/ovtestwindow" ]; then
    "$here/ovtestwindow" --title "Package check" --geometry 320x200+40+60 \
        --quad ff0000,0000ff,00ff00,ffff00 </dev/null >/dev/null 2>&1 &
else
    xlogo -title "Package check" -geometry 320x200+40+60 </dev/null >/dev/null 2>&1 &
fi
window_pid=$!
id=""
for _ in $(seq 1 100); do
    id="$(xdotool search --name '^Package check$' 2>/dev/null | head -n1)" && [ -n "$id" ] && break
    sleep 0.1
done
[ -n "$id" ] || { echo "the test window did not appear"; exit 1; }
echo "test window: $id"
# Started as a menu starts it: through the desktop entry. Its main window must carry the class
# the entry names, or the desktop cannot tell the window belongs to the entry.
echo "\$ gio launch $DESKTOP_FILE"
# Qt's plugin log tells whether the SVG icon engine, which the package must bring, was loaded.
QT_DEBUG_PLUGINS=1 gio launch "$DESKTOP_FILE" </dev/null >"$OUT/overpane.log" 2>&1
main=""
svg_engine='iconengines/libqsvgicon.so" loaded library'
for _ in $(seq 1 100); do
    main="$(xdotool search --onlyvisible --name '^Overpane$' 2>/dev/null | head -n1)" &&
        [ -n "$main" ] && grep -qF "$svg_engine" "$OUT/overpane.log" && break
    sleep 0.1
done
[ -n "$main" ] || { echo "the main window did not appear"; tail -n 20 "$OUT/overpane.log"; exit 1; }
grep -qF "$svg_engine" "$OUT/overpane.log" || { echo "the SVG icon engine was not loaded: icons are missing"; exit 1; }
echo "main window shown, SVG icon engine loaded"
class="$(xprop -id "$main" WM_CLASS)"
echo "main window $main: $class"
[[ "$class" == *", \"$WM_CLASS_EXPECTED\"" ]] || { echo "WM_CLASS does not match StartupWMClass=$WM_CLASS_EXPECTED"; exit 1; }
app_pid="$(xprop -id "$main" _NET_WM_PID | sed -n 's/.* = //p')"
echo "\$ overpane --open window:$id"
index="$(/usr/bin/overpane --open "window:$id")"
echo "$index"
[ "$index" = 0 ]
floats=""
for _ in $(seq 1 100); do
    floats="$(/usr/bin/overpane --list-floats)"
    if python3 -c 'import json, sys
f = json.loads(sys.argv[1])
sys.exit(0 if len(f) == 1 and f[0]["sourceWindow"] == int(sys.argv[2]) and f[0]["framesShown"] > 0 and f[0]["status"] == "" else 1)' \
        "$floats" "$id"; then
        break
    fi
    floats=""
    sleep 0.2
done
echo "\$ overpane --list-floats"
/usr/bin/overpane --list-floats
[ -n "$floats" ] || { echo "no float of window $id showing pictures"; exit 1; }
panel="$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])[0]["window"])' "$floats")"
class="$(xprop -id "$panel" WM_CLASS)"
echo "float window $panel: $class"
[[ "$class" == *", \"$WM_CLASS_EXPECTED\"" ]] || { echo "WM_CLASS does not match StartupWMClass=$WM_CLASS_EXPECTED"; exit 1; }
import -window root "$OUT/installed-float.png"
if [ -x "$here/ovtestwindow" ]; then
    # The float shows the test window's quarters: red at the top left, yellow at the bottom right.
    read -r x y w h < <(python3 -c 'import json, sys; print(*json.loads(sys.argv[1])[0]["frame"])' "$floats")
    pixel() { convert "$OUT/installed-float.png" -crop "1x1+$1+$2" -format '%[hex:p{0,0}]' info:; }
    top_left="$(pixel $((x + w / 4)) $((y + h / 4)))"
    bottom_right="$(pixel $((x + 3 * w / 4)) $((y + 3 * h / 4)))"
    echo "float pixels: top left $top_left, bottom right $bottom_right"
    [ "${top_left:0:6}" = FF0000 ] && [ "${bottom_right:0:6}" = FFFF00 ] ||
        { echo "the float does not show the test window"; exit 1; }
fi
[ "$(xprop -id "$panel" _NET_WM_PID | sed -n 's/.* = //p')" = "$app_pid" ] ||
    { echo "the float is not the launched instance's"; exit 1; }
/usr/bin/overpane --close-all
kill "$app_pid"
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app_pid" 2>/dev/null || { echo "the program did not quit on SIGTERM"; exit 1; }
kill "$window_pid"
SESSION

step "apt-get remove --purge overpane"
apt-get remove --purge -y overpane 2>&1 | grep -E '^(Removing|Purging|The following|  |E:)' || true
if [ "$fresh" = 1 ]; then
    apt-get autoremove --purge -y -qq >/dev/null
fi
status="$(dpkg-query -W -f='${db:Status-Abbrev}' overpane 2>/dev/null || true)"
if [ -n "$status" ] && [ "$status" != "un " ] && [ "$status" != "pn " ]; then
    echo "overpane is still known to dpkg: '$status'"
    exit 1
fi
left="$(while read -r p; do [ -e "$p" ] && echo "$p"; done <"$here/added" || true)"
if [ -n "$left" ]; then
    echo "left behind after the purge:"
    echo "$left"
    exit 1
fi
echo "purged: none of the $(wc -l <"$here/added") paths the package added is left"
