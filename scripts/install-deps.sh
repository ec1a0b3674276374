#!/usr/bin/env bash
# Installs the Debian 12 packages Overpane needs to build, test and run. Does nothing when all
# are present. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev
  libxcb1-dev libxcb-composite0-dev libxcb-damage0-dev libxcb-shm0-dev libxcb-randr0-dev
  libxcb-xfixes0-dev libxcb-shape0-dev libxcb-render0-dev libxcb-res0-dev libxcb-keysyms1-dev
  libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-bin dbus-daemon xvfb openbox xdotool x11-utils x11-apps x11-xserver-utils imagemagick xcompmgr trayer xterm
  xserver-xorg-core xserver-xorg-video-dummy
  clang libclang-rt-14-dev
  python3 dpkg-dev desktop-file-utils appstream man-db lintian
  # The Wayland test session (scripts/with-wayland.sh, scripts/check-wayland-session.sh): sway on
  # its headless backend, grim, PipeWire with WirePlumber, the desktop portal with its wlroots
  # backend, the bus tools (gdbus above, dbus-run-session in dbus-daemon); Qt's Wayland platform
  # and wayland-info for the check's window and globals, python3-dbus and python3-gi for its
  # portal client, gcc for the portal shim; libpipewire-0.3-dev for the Wayland backend, whose
  # stream tests run pw-cli from pipewire-bin; libwayland-dev (wayland-client and
  # wayland-scanner) for its window list over the compositor's wlr foreign-toplevel protocol;
  # qt6-wayland-dev, qt6-base-private-dev and wayland-protocols for the shell integration that
  # puts floats in the compositor's overlay layer.
  sway grim pipewire pipewire-bin wireplumber xdg-desktop-portal xdg-desktop-portal-wlr dbus-bin
  qt6-wayland wayland-utils python3-dbus python3-gi gcc libpipewire-0.3-dev libwayland-dev
  qt6-wayland-dev qt6-base-private-dev wayland-protocols
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
