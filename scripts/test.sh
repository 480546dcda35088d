#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
# KESTRINE_SANITIZE=thread|address builds into its own folder with that sanitizer.
# KESTRINE_JOBS=N builds and tests with N jobs (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build
flags=()
case "${KESTRINE_SANITIZE:-}" in
  thread)
    build=build-tsan; flags+=(-DKESTRINE_TSAN=ON)
    # Qt is not instrumented; scripts/tsan.supp says what is left out and why.
    # Options already set by the caller come last and win.
    export TSAN_OPTIONS="suppressions='$PWD/scripts/tsan.supp' halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
    ;;
  address)
    build=build-asan; flags+=(-DKESTRINE_ASAN=ON)
    export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 strict_string_checks=1 detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
    ;;
  "") ;;
  *) echo "KESTRINE_SANITIZE must be thread or address" >&2; exit 2 ;;
esac

# KESTRINE_TEST_TIMEOUT=S gives each test S seconds instead of the default.
if [ -n "${KESTRINE_TEST_TIMEOUT:-}" ]; then
  flags+=(-DKESTRINE_TEST_TIMEOUT="$KESTRINE_TEST_TIMEOUT")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}"
jobs=${KESTRINE_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"
# Tests never touch the user's own settings, device or scratch folders.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" TMPDIR="$sandbox/tmp"
export XDG_RUNTIME_DIR="$sandbox/runtime"
mkdir -p "$TMPDIR"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs"
