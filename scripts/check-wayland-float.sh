#!/usr/bin/env bash
# A display float on a headless sway session, end to end: two Qt windows, red on the left and
# green on the right, share the output; `overpane --open display:ID` (ID from --list-sources)
# opens a float, which lies in sway's overlay layer (a layer surface, not a window of sway's
# tree) at the place Overpane gave it, over the green window. grim reads back, inside the float,
# the red of its picture of the left window; then the left window turns blue and the time until
# the float shows it is measured by polling grim. Then a virtual pointer moves the float, widens
# it from its left edge, opens its options menu (above it) and turns "Always on top" off there,
# after which the float lies under the windows. Last, with Qt's xdg-shell instead, the float is
# an ordinary window and the hint on keeping floats on top shows beside it.
#   bash scripts/check-wayland-float.sh [BUILD]     (default build/wl)
# Needs root (scripts/with-wayland.sh runs the session as an unprivileged user).
set -u
source "$(dirname "$0")/wayland-check-lib.sh"
wayland_check_begin wayland-float "${1:-}"
wayland_check_run wayland-float <<INNER
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title Left --app-id ovleft --color ff0000 &
left=\$!
for i in \$(seq 50); do [ "\$(pixel 640 400)" = ff0000 ] && break; sleep 0.1; done
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title Right --app-id ovright --color 00ff00 &
right=\$!
for i in \$(seq 50); do [ "\$(pixel 1000 400)" = 00ff00 ] && break; sleep 0.1; done
check \$([ "\$(pixel 200 400)" = ff0000 ] && [ "\$(pixel 1000 400)" = 00ff00 ]; echo \$?) "the test windows: ff0000 on the left, 00ff00 on the right"
"$build/overpane" --list-sources > "\$O/sources.json"
id=\$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['displays'][0]['id'])" "\$O/sources.json")
backend=\$(python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['backend']; print(b['name'], b['floatsStayAbove'])" "\$O/sources.json")
check \$([ "\$backend" = "wayland True" ] && [ -n "\$id" ]; echo \$?) "--list-sources: backend wayland, floats stay above, display \$id"
OVPANE_CAPTURE_STATS=1 "$build/overpane" --background > "\$O/overpane.log" 2>&1 &
app=\$!
for i in \$(seq 100); do "$build/overpane" --list-floats >/dev/null 2>&1 && break; sleep 0.1; done
"$build/overpane" --open "display:\$id"
check \$? "overpane --open display:\$id"
for i in \$(seq 50); do "$build/overpane" --list-floats | grep -q '"framesShown": [1-9]' && break; sleep 0.1; done
"$build/overpane" --list-floats > "\$O/floats-open.json"
geometry=\$(python3 -c "import json,sys; f=json.load(open(sys.argv[1]))[0]['frame']; print(*f)" "\$O/floats-open.json")
echo "float: \$geometry (x y width height)"
read -r fx fy fw fh <<<"\$geometry"
# A point of the float's left half, which pictures the red window, over the green one.
px=\$((fx + fw / 4)); py=\$((fy + fh / 2))
check \$([ "\$fx" -ge 640 ] && [ \$((fx + fw)) -le 1280 ]; echo \$?) "the float lies over the right window, where Overpane placed it"
swaymsg -t get_tree > "\$O/tree.json"
check \$(! grep -q '"app_id": "local.ovpane.Overpane"' "\$O/tree.json"; echo \$?) "the float is no window of sway's tree (a layer surface), and no hint on keeping it on top shows"
for i in \$(seq 100); do [ "\$(pixel \$px \$py)" = ff0000 ] && break; sleep 0.1; done
grim "\$O/float-red.png"
check \$([ "\$(pixel \$px \$py)" = ff0000 ]; echo \$?) "the float, above the green window, shows the left window's ff0000 at \$px,\$py"
kill \$left; wait \$left 2>/dev/null
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title Left --app-id ovleft --color 0000ff &
left=\$!
# sway opens it after the green window: once it shows, it goes back to the left.
for i in \$(seq 50); do swaymsg -t get_tree | grep -q '"app_id": "ovleft"' && break; sleep 0.1; done
swaymsg '[app_id="ovleft"] move left' >/dev/null
start=\$(date +%s%N); seen_source=""; seen_float=""
for i in \$(seq 400); do
    now=\$(date +%s%N)
    [ -z "\$seen_source" ] && [ "\$(pixel 200 400)" = 0000ff ] && seen_source=\$now
    [ -n "\$seen_source" ] && [ "\$(pixel \$px \$py)" = 0000ff ] && { seen_float=\$now; break; }
done
grim "\$O/float-blue.png"
if [ -n "\$seen_float" ]; then
    lag=\$(( (seen_float - seen_source) / 1000000 ))
    echo "the float showed 0000ff \${lag} ms after the output did (grim polls, 30 fps float: 33 ms a frame)"
fi
check \$([ -n "\$seen_float" ]; echo \$?) "the float follows the left window's change to 0000ff"
# The pointer, a virtual one (the headless session has none): the float's options menu shows
# above it, "Always on top" there puts the float under the windows, and a drag moves it.
P="$build/tests/ovpointer 1280x800"
\$P move \$((fx + fw / 2)) \$((fy + fh / 2)) sleep 300 press left drag \$((fx + fw / 2 - 200)) \$((fy + fh / 2 + 100)) 20 sleep 100 release left sleep 800
"$build/overpane" --list-floats > "\$O/floats-moved.json"
moved=\$(python3 -c "import json,sys; print(*json.load(open(sys.argv[1]))[0]['frame'][:2])" "\$O/floats-moved.json")
grim "\$O/moved.png"
check \$([ "\$moved" = "\$((fx - 200)) \$((fy + 100))" ] && [ "\$(pixel \$((px - 200)) \$((py + 100)))" = 0000ff ]; echo \$?) "a drag moves the float by the pointer's way, to \$moved"
fx=\$((fx - 200)); fy=\$((fy + 100)); px=\$((px - 200)); py=\$((py + 100))
\$P move \$((fx + 2)) \$((fy + fh / 2)) sleep 300 press left drag \$((fx - 98)) \$((fy + fh / 2)) 20 sleep 100 release left sleep 800
resized=\$("$build/overpane" --list-floats | python3 -c "import json,sys; f=json.load(sys.stdin)[0]['frame']; print(f[0], f[2])")
grim "\$O/resized.png"
check \$([ "\$resized" = "\$((fx - 100)) \$((fw + 100))" ]; echo \$?) "a drag of the left edge widens the float to the left: x and width \$resized"
read -r fx fw <<<"\$resized"
fh=\$("$build/overpane" --list-floats | python3 -c "import json,sys; print(json.load(sys.stdin)[0]['frame'][3])")
\$P move \$((fx + fw / 2)) \$((fy + fh / 2)) sleep 400 move \$((fx + 125)) \$((fy + 19)) sleep 400 click left sleep 1200
grim "\$O/menu.png"
mx=\$((fx + 160)); my=\$((fy + 42))
check \$([ "\$(pixel \$mx \$my)" != ff0000 ] && [ "\$(pixel \$mx \$my)" != 0000ff ]; echo \$?) "the options menu shows above the float (at \$mx,\$my: \$(pixel \$mx \$my))"
\$P move \$mx \$my sleep 300 click left sleep 1000
grim "\$O/unpinned.png"
pinned=\$("$build/overpane" --list-floats | python3 -c "import json,sys; print(json.load(sys.stdin)[0]['pinned'])")
check \$([ "\$pinned" = False ] && [ "\$(pixel \$px \$py)" = 00ff00 ]; echo \$?) "\"Always on top\" off: the float lies under the green window (\$(pixel \$px \$py))"
"$build/overpane" --list-floats > "\$O/floats.json"
kill \$app 2>/dev/null; wait \$app 2>/dev/null
# Without the layer shell (here: Qt's xdg-shell asked for), a float is an ordinary window of
# sway's and the first one tells how to keep floats on top, in a window beside it.
QT_WAYLAND_SHELL_INTEGRATION=xdg-shell "$build/overpane" --list-sources > "\$O/sources-xdg.json"
above=\$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['backend']['floatsStayAbove'])" "\$O/sources-xdg.json")
QT_WAYLAND_SHELL_INTEGRATION=xdg-shell "$build/overpane" --background > "\$O/overpane-xdg.log" 2>&1 &
app=\$!
for i in \$(seq 100); do "$build/overpane" --list-floats >/dev/null 2>&1 && break; sleep 0.1; done
"$build/overpane" --open "display:\$id"
for i in \$(seq 50); do [ "\$(swaymsg -t get_tree | grep -c '"app_id": "local.ovpane.Overpane"')" -ge 2 ] && break; sleep 0.1; done
swaymsg -t get_tree > "\$O/tree-xdg.json"
windows=\$(grep -c '"app_id": "local.ovpane.Overpane"' "\$O/tree-xdg.json")
sleep 1; grim "\$O/hint.png"
check \$([ "\$above" = False ] && [ "\$windows" -ge 2 ]; echo \$?) "with xdg-shell: floats do not stay above, and the float and the hint are windows of sway's (\$windows)"
kill \$left \$right \$app 2>/dev/null; wait 2>/dev/null
INNER
