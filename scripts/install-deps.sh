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
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber
  clang libclang-rt-14-dev
  python3 dpkg-dev desktop-file-utils appstream man-db lintian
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
