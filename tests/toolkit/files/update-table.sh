#!/usr/bin/env bash
# Rewrites table.csv from what the toolkit decodes of every fixture file, with
# the second decoders that agree (netpbm, Pillow, ImageMagick, where installed).
# Usage: tests/toolkit/files/update-table.sh [build folder, default build]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target toolkit_tests
TOOLKIT_TABLE_REWRITE=1 "$build/tests/toolkit/toolkit_tests" --gtest_filter=FixtureFiles.MatchTheTable
git -C "$root" diff --stat -- tests/toolkit/files/table.csv
