#!/usr/bin/env bash
# The Wayland backend's window list on a headless sway, end to end: two Qt windows of known
# titles and app ids are listed by `overpane --list-sources` (from sway's wlr foreign-toplevel
# list), with the backend object saying how windows are listed and whether they are shared
# (through the portal's dialog, only where the portal offers windows); closing one removes it.
# tests/support/ovtoplevels follows the same list live as the running application does: the
# windows appear, a closed one goes, a window opened again gets a new id.
#   bash scripts/check-wayland-windows.sh [BUILD]     (default build/wl)
# Needs root (scripts/with-wayland.sh runs the session as an unprivileged user).
set -u
source "$(dirname "$0")/wayland-check-lib.sh"
wayland_check_begin wayland-windows "${1:-}"
wayland_check_run wayland-windows <<INNER
# Polls --list-sources until the python test on its JSON holds (5 s at most).
listed() {
    for i in \$(seq 50); do
        "$build/overpane" --list-sources > "\$O/\$1.json" 2>> "\$O/list.err" &&
            python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if (\$2) else 1)" "\$O/\$1.json" &&
            return 0
        sleep 0.1
    done
    return 1
}
# The live list's last line, tested by python (5 s at most).
live() {
    for i in \$(seq 50); do
        tail -n1 "\$O/live.jsonl" | python3 -c "import json,sys; d=json.loads(sys.stdin.read() or '{}'); sys.exit(0 if d and (\$1) else 1)" && return 0
        sleep 0.1
    done
    return 1
}
"$build/tests/ovtoplevels" > "\$O/live.jsonl" &
follower=\$!
live 'd["offered"] and d["windows"] == []'
check \$? "the live list: the compositor offers foreign-toplevel, no window yet"
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title "Left Window" --app-id org.example.Left --color ff0000 &
left=\$!
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title "Right Window" --app-id ovright --color 0000ff &
right=\$!
titles='sorted(w["title"] for w in d["windows"])'
listed both "\$titles == ['Left Window', 'Right Window']"
check \$? "--list-sources lists both windows with their titles"
python3 - "\$O/both.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
w = {x["title"]: x for x in d["windows"]}
b = d["backend"]
problems = []
if b["name"] != "wayland": problems.append("backend %r" % b["name"])
if w["Left Window"]["bundleIdentifier"] != "org.example.Left": problems.append("left app id")
if w["Left Window"]["application"] != "Left": problems.append("left application name")
if w["Right Window"]["bundleIdentifier"] != "ovright": problems.append("right app id")
if len({x["id"] for x in d["windows"]}) != 2 or 0 in {x["id"] for x in d["windows"]}: problems.append("ids")
frame = d["displays"][0]["frame"]
if any(x["bounds"] != frame for x in d["windows"]): problems.append("bounds are not the output's")
if not isinstance(b["windowList"], str) or "foreign-toplevel" not in b["windowList"]: problems.append("windowList %r" % b["windowList"])
if b["windows"] != b["windowsThroughSystemDialog"]: problems.append("windows shared other than through the dialog")
print("backend: windowList %r, windows %s, windowsThroughSystemDialog %s" % (b["windowList"], b["windows"], b["windowsThroughSystemDialog"]))
print("problems:", problems or "none")
sys.exit(1 if problems else 0)
PY
check \$? "each window: its app id, application name, own id and the output's frame; the backend says how windows are listed"
types=\$(gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.ScreenCast AvailableSourceTypes 2>/dev/null |
    grep -o 'uint32 [0-9]*' | cut -d' ' -f2)
shared=\$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['backend']['windows'])" "\$O/both.json")
want=False; [ -n "\$types" ] && [ \$((types & 2)) != 0 ] && want=True
check \$([ "\$shared" = "\$want" ]; echo \$?) "windows are shared (\$shared) exactly when the portal offers window sources (AvailableSourceTypes \$types)"
live 'sorted(w["title"] for w in d["windows"]) == ["Left Window", "Right Window"] and len({w["id"] for w in d["windows"]}) == 2'
check \$? "the live list shows both as they open, each with its own id"
idof() { tail -n1 "\$O/live.jsonl" | python3 -c "import json,sys; print(max([w['id'] for w in json.loads(sys.stdin.read())['windows'] if sys.argv[1] in ('', w['title'])] or [0]))" "\$1"; }
right_id=\$(idof "Right Window"); highest=\$(idof "")
kill \$left; wait \$left 2>/dev/null
listed one "\$titles == ['Right Window']"
check \$? "a closed window leaves the list"
live "[(w['id'], w['title']) for w in d['windows']] == [(\$right_id, 'Right Window')]"
check \$? "the live list drops the closed window and keeps the other's id (\$right_id)"
QT_QPA_PLATFORM=wayland "$build/tests/ovqtwindow" --title "Left Window" --app-id org.example.Left --color 00ff00 &
left=\$!
live "sorted(w['title'] for w in d['windows']) == ['Left Window', 'Right Window'] and all(w['id'] > \$highest for w in d['windows'] if w['title'] == 'Left Window')"
check \$? "a window opened again gets a new id (above \$highest), never a closed one's"
kill \$left \$right; wait \$left \$right 2>/dev/null
listed none "\$titles == []"
check \$? "with both closed the list is empty"
live 'd["windows"] == []'
check \$? "the live list is empty too"
kill \$follower; wait \$follower 2>/dev/null
INNER
