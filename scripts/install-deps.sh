#!/usr/bin/env bash
# Installs the Debian packages that are missing: "run" for building and running
# the programs, "test" for the whole test suite as well.
set -euo pipefail
run_packages=(cmake g++ make libjpeg62-turbo-dev pkg-config libgtk-3-dev)
test_packages=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev python3-pil imagemagick)
# The desktop tests: a virtual X server, input and screenshots, a session bus with accessibility.
test_packages+=(xvfb xauth xdotool dbus dbus-bin at-spi2-core python3-pyatspi fonts-dejavu-core adwaita-icon-theme)

packages=("${run_packages[@]}")
if [ "${1:-run}" = test ]; then
  packages+=("${test_packages[@]}")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
