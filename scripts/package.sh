#!/usr/bin/env bash
# Builds the Debian package of Overpane: a release build (no sanitizers, no tests) made into
# out/overpane_VERSION_ARCH.deb by CPack, its dependencies found by dpkg-shlibdeps. Prints the
# package's path last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVPANE_PACKAGE_BUILD_DIR:-$root/build/package}"
out="$root/out"

bash "$root/scripts/install-deps.sh"
# Debian's build flags, with every hardening option (fortified functions, full RELRO).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DOVPANE_SANITIZE=OFF -DOVPANE_TESTS=OFF -DOVPANE_BENCH=OFF -DOVPANE_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/overpane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/overpane_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "package.sh: cpack made no single package in $build" >&2
    exit 1
fi
mkdir -p "$out"
rm -f "$out"/overpane_*.deb
cp "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
