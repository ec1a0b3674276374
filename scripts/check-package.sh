#!/usr/bin/env bash
# Checks Overpane's desktop integration and its Debian package:
#  - the desktop entry (desktop-file-validate), the AppStream metainfo (appstreamcli, offline; its
#    screenshots are pictures under docs/), the manual page (no troff warnings, every option of
#    --help described) and one version everywhere;
#  - the package that scripts/package.sh builds: its files, and dependencies that dpkg-shlibdeps
#    found;
#  - installing it with apt in a throw-away root (an overlay over this machine's root, in private
#    mount, process, IPC and network namespaces), starting the installed program on a private X
#    server and opening a float of a test window with --open, then purging the package and
#    finding nothing of it left. This part needs root and overlay mounts; without them it is
#    skipped with a message, and the README gives the same steps by hand.
#
#   scripts/check-package.sh [--deb FILE] [--root DIR]
#
# --deb checks that package instead of building one. --root DIR lays the throw-away root over DIR
# (a fresh Debian 12 made by debootstrap, say) instead of this machine's root; apt then fetches the
# package's dependencies and the X tools of the check from the Debian archive DIR is set up for.
# Pictures and logs of the run go to out/package-check/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app_id="local.ovpane.Overpane"
deb=""
lower="/"
while [ $# -gt 0 ]; do
    case "$1" in
        --deb) deb="$(realpath "${2:?--deb needs a file}")"; shift 2 ;;
        --root) lower="$(realpath "${2:?--root needs a folder}")"; shift 2 ;;
        *) echo "check-package.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
failures=0
fail() {
    echo "check-package: FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "check-package: ok: $*"; }

# The desktop entry and the metainfo as they stand in the sources. The validator does not know
# "local" as a top-level domain; that one remark is not a fault of ours.
desktop="$root/resources/$app_id.desktop"
metainfo="$root/resources/$app_id.metainfo.xml"
manpage="$root/docs/overpane.1"
if desktop-file-validate "$desktop"; then pass "desktop entry"; else fail "desktop-file-validate $desktop"; fi
if appstreamcli validate --no-net --strict --explain --override=cid-maybe-not-rdns=pedantic "$metainfo"; then
    pass "metainfo"
else
    fail "appstreamcli validate $metainfo"
fi
troff_warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null)"
if [ -z "$troff_warnings" ]; then pass "manual page formats without warnings"; else fail "manual page: $troff_warnings"; fi

# Every screenshot the metainfo names is a picture of this repository at the size it states; the
# release, the manual page and the changelog carry the project's version.
if python3 - "$root" "$metainfo" <<'PY'; then pass "metainfo screenshots are pictures in docs/"; else fail "metainfo screenshots"; fi
import struct, sys, xml.etree.ElementTree as ET
root, path = sys.argv[1], sys.argv[2]
tree = ET.parse(path).getroot()
home = tree.findtext("url[@type='homepage']").rstrip("/") + "/"
images = tree.findall("screenshots/screenshot/image")
ok = bool(images)
for image in images:
    url = image.text.strip()
    if not url.startswith(home):
        print(f"{url} is not under {home}"); ok = False; continue
    local = f"{root}/{url[len(home):]}"
    try:
        with open(local, "rb") as f:
            head = f.read(24)
    except OSError as e:
        print(e); ok = False; continue
    size = struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else None
    stated = (int(image.get("width", 0)), int(image.get("height", 0)))
    if size != stated:
        print(f"{local} is {size}, the metainfo says {stated}"); ok = False
sys.exit(0 if ok else 1)
PY
version="$(sed -n 's/^project(Overpane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
release="$(python3 -c 'import sys, xml.etree.ElementTree as ET; print(ET.parse(sys.argv[1]).getroot().find("releases/release").get("version"))' "$metainfo")"
man_version="$(sed -n 's/^\.TH .*"Overpane \([^"]*\)".*/\1/p' "$manpage")"
changelog_version="$(sed -n '1s/^overpane (\([^)]*\)).*/\1/p' "$root/packaging/changelog")"
if [ -n "$version" ] && [ "$release" = "$version" ] && [ "$man_version" = "$version" ] &&
    [ "$changelog_version" = "$version" ]; then
    pass "version $version in the metainfo's newest release, the manual page and the changelog"
else
    fail "versions differ: CMakeLists.txt '$version', metainfo '$release', manual page '$man_version', changelog '$changelog_version'"
fi

# The package.
if [ -z "$deb" ]; then
    deb="$(bash "$root/scripts/package.sh" | tail -n1)"
fi
echo "check-package: package $deb"
dpkg-deb --field "$deb"
work="$(mktemp -d "${TMPDIR:-/tmp}/ov-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/tree"
missing_files=""
for f in usr/bin/overpane "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg" "usr/share/icons/hicolor/48x48/apps/$app_id.png" \
    "usr/share/icons/hicolor/256x256/apps/$app_id.png" usr/share/man/man1/overpane.1.gz \
    usr/share/doc/overpane/copyright usr/share/doc/overpane/changelog.gz; do
    [ -f "$work/tree/$f" ] || missing_files+=" /$f"
done
if [ -z "$missing_files" ]; then pass "package holds program, entry, metainfo, icons, manual, documents"; else fail "package lacks$missing_files"; fi
depends="$(dpkg-deb --field "$deb" Depends)"
if [[ "$depends" == *libqt6widgets6* && "$depends" == *libxcb1* ]]; then
    pass "dependencies from the linked libraries: $depends"
else
    fail "Depends does not name the linked libraries: '$depends'"
fi
deb_version="$(dpkg-deb --field "$deb" Version)"
program_version="$("$work/tree/usr/bin/overpane" --version)"
if [ "$deb_version" = "$version" ] && [ "$program_version" = "overpane $version" ]; then
    pass "package and program are version $version"
else
    fail "package version '$deb_version', program says '$program_version', project '$version'"
fi
undocumented=""
for option in $("$work/tree/usr/bin/overpane" --help | grep -oE '(^| )--?[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$manpage" || undocumented+=" $option"
done
if [ -z "$undocumented" ]; then pass "the manual page describes every option of --help"; else fail "the manual page lacks$undocumented"; fi
# The maintainer's address is on the project's placeholder domain (see the README) until it has one.
if command -v lintian >/dev/null; then
    if lintian --fail-on error --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog "$deb"; then
        pass "lintian finds no errors"
    else
        fail "lintian"
    fi
fi

# Install, start, purge in a throw-away root.
out="$root/out/package-check"
mkdir -p "$out"
scratch_check() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "check-package: SKIP install test: needs root for the throw-away root (see README, \"The package\")"
        return 0
    fi
    if ! grep -qw overlay /proc/filesystems && ! modprobe overlay 2>/dev/null; then
        echo "check-package: SKIP install test: this kernel has no overlay file system (see README, \"The package\")"
        return 0
    fi
    local net=(--net)
    [ "$lower" != "/" ] && net=()
    if ! unshare --mount --pid --ipc "${net[@]}" --fork true 2>/dev/null; then
        echo "check-package: SKIP install test: no private namespaces here (see README, \"The package\")"
        return 0
    fi
    if [ "$(dpkg-query --admindir="$lower/var/lib/dpkg" -W -f='${db:Status-Abbrev}' overpane 2>/dev/null)" = "ii " ]; then
        fail "overpane is installed in $lower already: remove it, the check shows what the package adds"
        return 0
    fi
    local window="${OVPANE_TEST_WINDOW:-$root/build/test/tests/ovtestwindow}"
    mkdir -p "$work/in"
    cp "$deb" "$root/scripts/with-x.sh" "$root/scripts/package-inside.sh" "$work/in/"
    # The test window is built against this machine's libraries: another root draws xlogo.
    if [ "$lower" = / ] && [ -x "$window" ]; then cp "$window" "$work/in/ovtestwindow"; fi
    local mountpoint="$work/root"
    mkdir -p "$mountpoint"
    # Every mount made here lives in the private mount namespace and goes with it.
    unshare --mount --pid --ipc "${net[@]}" --fork bash -s "$mountpoint" "$lower" "$work/in" "$out" \
        "$(basename "$deb")" <<'EOS'
set -euo pipefail
t="$1" lower="$2" in="$3" out="$4" deb="$5"
mount --make-rprivate /
mount -t tmpfs ov-scratch "$t"
mkdir "$t/upper" "$t/work" "$t/root"
if ! mount -t overlay overlay -o "lowerdir=$lower,upperdir=$t/upper,workdir=$t/work" "$t/root"; then
    echo "check-package: SKIP install test: no overlay over $lower here (see README, \"The package\")"
    exit 0
fi
r="$t/root"
mount -t proc proc "$r/proc"
mount --rbind /dev "$r/dev"
mount --rbind /sys "$r/sys"
mount -t tmpfs tmpfs "$r/tmp"
mount -t tmpfs tmpfs "$r/run"
mkdir -p "$r/tmp/ovcheck/out"
cp -a "$in"/. "$r/tmp/ovcheck/"
mount --bind "$out" "$r/tmp/ovcheck/out"
[ "$lower" != "/" ] && cp /etc/resolv.conf "$r/etc/resolv.conf"
fresh=0
[ "$lower" != "/" ] && fresh=1
chroot "$r" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 bash /tmp/ovcheck/package-inside.sh "/tmp/ovcheck/$deb" "$fresh" </dev/null
EOS
}
if ! scratch_check; then
    fail "install, start and removal in a throw-away root (log above; pictures in $out)"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package: all checks passed"
