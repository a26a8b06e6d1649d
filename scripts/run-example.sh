#!/usr/bin/env bash
# Builds the programs, converts the bundled example model with ostrel and opens
# the bundled movie in the desktop viewer when a display is there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build -j"$(nproc)"

work=build/example
mkdir -p "$work"
cp examples/a.wrl "$work/a.wrl"
(cd "$work" && echo | ../translator/ostrel)
echo "Wrote $(realpath "$work/a.dovrek")"
echo "Wrote $(realpath "$work/a.nas")"

# The bundled movie in the desktop viewer, when there is a display to show it on.
movie=$(realpath examples/movie.dcx)
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening $movie in movie; close its window or choose Exit to end"
  build/viewer/movie "$movie"
else
  echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset); on a desktop, open the bundled movie with:"
  echo "  $(realpath build/viewer/movie) $movie"
fi
