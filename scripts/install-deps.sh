#!/usr/bin/env bash
# Installs the Debian 12 packages Kestrine and Vellory build and test with.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libgl-dev libxkbcommon-dev
  libsqlite3-dev sqlite3 libssl-dev libplist-dev
  libimobiledevice-dev libusbmuxd-dev usbmuxd
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libpoppler-qt6-dev
  libopenjp2-7-dev
  qt6-image-formats-plugins
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
