#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite:
# the main build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a fixed number of runs of every fuzz target, and
# the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Desktop tests need a display and run in the main build only.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON -DSANITIZE=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE desktop

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DSANITIZE=ON
cmake --build build-fuzz -j"$jobs" --target fuzz_targets
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz

# The Windows build (build-win/, cross-built with mingw-w64) under Wine: the test
# programs, movie.exe driven on an Xvfb display, ostrel.exe against this build's ostrel.
HOST_OSTREL=$PWD/build/translator/ostrel scripts/build-windows.sh
ctest --test-dir build-win --output-on-failure -j"$jobs"
