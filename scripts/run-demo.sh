#!/usr/bin/env bash
# Installs what the build needs, builds Kestrine and its tools, makes the demo
# device if there is none yet, and starts Kestrine on it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target Kestrine kestrine-device kestrine-make-demo-device

device="${KESTRINE_DEVICE:-$PWD/$build/demo-device}"
if [ ! -f "$device/device.json" ]; then
  "$build/tools/kestrine-make-demo-device" "$device"
fi
export KESTRINE_DEVICE="$device"
# Every run starts as a user would: the device not yet plugged in nor trusted.
"$build/tools/kestrine-device" --device "$device" untrust
"$build/tools/kestrine-device" --device "$device" unplug

control="$PWD/$build/tools/kestrine-device --device \"$device\""
cat <<MSG
Kestrine runs on the simulated device in $device:
$("$build/tools/kestrine-device" --device "$device" status | sed 's/^/  /')
Drive it from another terminal:
  $control connect   # plug it in: Kestrine asks you to trust the computer
  $control trust     # tap Trust on the device: the home view opens
  $control unplug    # pull the cable
  $control untrust   # withdraw the trust
  $control status
MSG

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running Kestrine on a virtual display (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/Kestrine/shell/Kestrine" "$@"
fi
exec "$build/Kestrine/shell/Kestrine" "$@"
