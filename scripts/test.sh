#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
# KESTRINE_SANITIZE=thread|address builds into its own folder with that sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build
flags=()
case "${KESTRINE_SANITIZE:-}" in
  thread) build=build-tsan; flags+=(-DKESTRINE_TSAN=ON) ;;
  address) build=build-asan; flags+=(-DKESTRINE_ASAN=ON) ;;
  "") ;;
  *) echo "KESTRINE_SANITIZE must be thread or address" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
cmake --build "$build"
# Tests never touch the user's own settings, device or scratch folders.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" TMPDIR="$sandbox/tmp"
mkdir -p "$TMPDIR"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
