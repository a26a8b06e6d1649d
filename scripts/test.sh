#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite:
# the main build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a fixed number of runs of every fuzz target, and
# the Windows build's tests under Wine. The builds are the presets of
# CMakePresets.json (release, asan, fuzz, windows).
#
# scripts/test.sh quick: the main build and every test of it that needs no
# display (the desktop tests), no fuzzing and no Wine; the developer's loop.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
case "$mode" in
  all) scripts/install-deps.sh test ;;
  quick) scripts/install-deps.sh quick ;;
  *) echo "usage: scripts/test.sh [quick]" >&2; exit 2 ;;
esac
jobs=$(nproc)

cmake --preset release
cmake --build --preset release -j"$jobs"
if [ "$mode" = quick ]; then
  ctest --preset quick -j"$jobs"
  exit
fi
ctest --preset release -j"$jobs"

# Desktop tests need a display and run in the main build only.
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs"
ctest --preset fuzz -j"$jobs"

# The Windows build (build-win/, cross-built with mingw-w64) under Wine: the test
# programs, movie.exe driven on an Xvfb display, ostrel.exe against this build's ostrel.
HOST_OSTREL=$PWD/build/translator/ostrel scripts/build-windows.sh
ctest --preset windows -j"$jobs"
