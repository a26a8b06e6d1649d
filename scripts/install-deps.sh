#!/usr/bin/env bash
# Installs the Debian packages that are missing: "run" for building and running
# the programs, "windows" for cross-building them for Windows as well, "quick"
# for the tests that need no display, fuzzer or Wine (scripts/test.sh quick),
# "test" for the whole test suite (the Windows part under Wine included),
# "package" for the Debian package (scripts/package.sh).
set -euo pipefail
run_packages=(cmake g++ make libjpeg62-turbo-dev pkg-config libgtk-3-dev libdeflate-dev)
# The toolkit's TIFF, PNG and GIF codecs.
run_packages+=(libtiff-dev libspng-dev libgif-dev)
# GoogleTest, Python and the peer decoders and tools the tests compare with.
quick_packages=(libgtest-dev python3 python3-pil imagemagick)
# The writers of the TIFF, PNG and GIF fixture files, and second decoders of them.
quick_packages+=(libtiff-tools netpbm graphicsmagick gifsicle)
# meshio, the second reader of the mesh files that other programs wrote (tests/translator/peers).
quick_packages+=(python3-meshio)
# The tests of the desktop's files: GIO and the MIME database tools, desktop-file-validate.
quick_packages+=(python3-gi shared-mime-info desktop-file-utils)
test_packages=("${quick_packages[@]}" libbenchmark-dev clang libclang-rt-14-dev)
# The desktop tests: a virtual X server, input and screenshots, a session bus with accessibility.
test_packages+=(valgrind openbox xvfb xauth xdotool dbus dbus-bin at-spi2-core python3-pyatspi fonts-dejavu-core adwaita-icon-theme)
# The Windows build: mingw-w64, libjpeg-turbo's source package and what builds it
# (dpkg-source unpacks it, nasm assembles its SIMD code), zip for the package.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 dpkg-dev nasm zip)
# The Windows installer: NSIS.
windows_packages+=(nsis)
# Its tests run under Wine.
test_packages+=("${windows_packages[@]}" wine64 wine)
# The Debian package: dpkg-shlibdeps finds its Depends, lintian checks it.
package_packages=(dpkg-dev lintian)
# The tests of the Windows resources: pefile reads the programs' resources back.
test_packages+=(python3-pefile)

# libjpeg-turbo for Windows is built from Debian's source package, which needs
# deb-src entries beside the deb ones.
add_source_entries() {
  local list=/etc/apt/sources.list.d/halvex-deb-src.sources
  [ -e "$list" ] && return 1
  if grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources || grep -qs '^deb-src ' /etc/apt/sources.list; then
    return 1
  fi
  if [ -e /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list"
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "${list%.sources}.list"
  fi
}

packages=("${run_packages[@]}")
case "${1:-run}" in
  test) packages+=("${test_packages[@]}") ;;
  quick) packages+=("${quick_packages[@]}") ;;
  windows) packages+=("${windows_packages[@]}") ;;
  package) packages+=("${package_packages[@]}") ;;
esac
updated=no
if [ "${1:-run}" = test -o "${1:-run}" = windows ] && add_source_entries; then
  apt-get update -q
  updated=yes
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ "$updated" = yes ] || apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
