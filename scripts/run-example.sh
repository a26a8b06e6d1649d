#!/usr/bin/env bash
# Builds the programs and converts the bundled example model with ostrel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

work=build/example
mkdir -p "$work"
cp examples/a.wrl "$work/a.wrl"
(cd "$work" && echo | ../translator/ostrel)
echo "Wrote $(realpath "$work/a.dovrek")"
echo "Wrote $(realpath "$work/a.nas")"
