#!/usr/bin/env bash
# A display float on a headless sway session, end to end: a Qt window of one colour fills the
# output, `overpane --open display:ID` (ID from --list-sources) opens a float, which the check
# makes a floating window at the top left (sway tiles new windows); grim reads the float back
# where it shows a part of the display that the float does not cover, then the window changes
# colour and the time until the float shows it is measured by polling grim.
#   bash scripts/check-wayland-float.sh [BUILD]     (default build/wl)
# Needs root (scripts/with-wayland.sh runs the session as an unprivileged user).
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/wl}" && pwd)"
out="$root/out/wayland-float"
mkdir -p "$out"
if [ "$(id -u)" != 0 ]; then
    echo "check-wayland-float: skipped: the Wayland session needs root to create its user"
    exit 0
fi
inner="$build/check-wayland-float-inner.sh"
cat > "$inner" <<INNER
#!/usr/bin/env bash
set -u
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
O="\$OVPANE_WAYLAND_OUTPUT"
pass=0; fail=0
check() { if [ "\$1" = 0 ]; then echo "PASS \$2"; pass=\$((pass+1)); else echo "FAIL \$2"; fail=\$((fail+1)); fi; }
pixel() { grim -g "\$1,\$2 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tx1 | tr -d ' \n'; }
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title Target --app-id ovtarget --color ff0000 &
win=\$!
for i in \$(seq 50); do [ "\$(pixel 640 400)" = ff0000 ] && break; sleep 0.1; done
check \$([ "\$(pixel 640 400)" = ff0000 ]; echo \$?) "the test window fills the output with ff0000"
"$build/overpane" --list-sources > "\$O/sources.json"
id=\$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['displays'][0]['id'])" "\$O/sources.json")
backend=\$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['backend']['name'])" "\$O/sources.json")
check \$([ "\$backend" = wayland ] && [ -n "\$id" ]; echo \$?) "--list-sources: backend wayland, display \$id"
OVPANE_CAPTURE_STATS=1 "$build/overpane" --background > "\$O/overpane.log" 2>&1 &
app=\$!
for i in \$(seq 100); do "$build/overpane" --list-floats >/dev/null 2>&1 && break; sleep 0.1; done
"$build/overpane" --open "display:\$id"
check \$? "overpane --open display:\$id"
for i in \$(seq 50); do swaymsg -t get_tree | grep -q '"app_id": "local.ovpane.Overpane"' && break; sleep 0.1; done
swaymsg -t get_tree > "\$O/tree-tiled.json"
# The float's title ends in " — Overpane"; the first float's hint on keeping floats on top is
# another window of the application, left where sway puts it.
swaymsg '[app_id="local.ovpane.Overpane" title=" — Overpane\$"] floating enable, resize set 320 200, move position 0 0' >/dev/null
sleep 1
swaymsg -t get_tree > "\$O/tree.json"
geometry=\$(python3 - "\$O/tree.json" <<'PY'
import json, sys
def walk(n):
    if n.get("app_id") == "local.ovpane.Overpane" and (n.get("name") or "").endswith(" — Overpane"):
        r = n["rect"]; print(r["x"], r["y"], r["width"], r["height"], n["type"]); return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
walk(json.load(open(sys.argv[1])))
PY
)
echo "float: \$geometry (x y width height type)"
read -r fx fy fw fh ftype <<<"\$geometry"
check \$([ "\$ftype" = floating_con ]; echo \$?) "the float is a floating window of sway"
hint=\$(python3 - "\$O/tree.json" <<'PY'
import json, sys
def walk(n):
    mine = n.get("app_id") == "local.ovpane.Overpane" and not (n.get("name") or "").endswith(" — Overpane")
    return mine or any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
print("yes" if walk(json.load(open(sys.argv[1]))) else "no")
PY
)
grim "\$O/hint.png"
check \$([ "\$hint" = yes ]; echo \$?) "the first float tells how to keep floats on top (a window beside the float)"
# A point of the float that shows the display at three quarters, outside the float itself.
px=\$((fx + fw * 3 / 4)); py=\$((fy + fh * 3 / 4))
for i in \$(seq 100); do [ "\$(pixel \$px \$py)" = ff0000 ] && break; sleep 0.1; done
grim "\$O/float-red.png"
check \$([ "\$(pixel \$px \$py)" = ff0000 ]; echo \$?) "the float shows the window's ff0000 at \$px,\$py"
kill \$win; wait \$win 2>/dev/null
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title Target --app-id ovtarget --color 0000ff &
win=\$!
start=\$(date +%s%N); seen_source=""; seen_float=""
for i in \$(seq 400); do
    now=\$(date +%s%N)
    [ -z "\$seen_source" ] && [ "\$(pixel 960 600)" = 0000ff ] && seen_source=\$now
    [ -n "\$seen_source" ] && [ "\$(pixel \$px \$py)" = 0000ff ] && { seen_float=\$now; break; }
done
grim "\$O/float-blue.png"
if [ -n "\$seen_float" ]; then
    lag=\$(( (seen_float - seen_source) / 1000000 ))
    echo "the float showed 0000ff \${lag} ms after the output did (grim polls, 30 fps float: 33 ms a frame)"
fi
check \$([ -n "\$seen_float" ]; echo \$?) "the float follows the window's change to 0000ff"
"$build/overpane" --list-floats > "\$O/floats.json"
kill \$win \$app 2>/dev/null; wait 2>/dev/null
echo "\$pass passed, \$fail failed"
[ \$fail = 0 ]
INNER
chmod 755 "$inner"
bash "$root/scripts/with-wayland.sh" --output "$out" -- "$inner"
status=$?
rm -f "$inner"
exit $status
