#!/usr/bin/env bash
# Builds the packages of both programs from the tree:
#   build/halvex-tools_VERSION_amd64.deb        the Debian package, checked by lintian
#   build-win/halvex-tools-VERSION-setup.exe    the Windows installer (NSIS), beside
#                                               build-win/halvex-tools-windows.zip
# VERSION is the project's version in CMakeLists.txt.
#
#   scripts/package.sh [deb|windows]    one of them only (default: both)
#
# The Debian package is built in build-deb/ with Debian's compiler flags
# (dpkg-buildflags, hardening included) for the prefix /usr, installed into
# build-deb/root and packed by dpkg-deb with the Depends that dpkg-shlibdeps finds
# for the programs' libraries. Its desktop integration is left to the file triggers
# of shared-mime-info, desktop-file-utils and the icon theme's cache, so it has no
# maintainer scripts. lintian must report no error; its warnings are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
case "$which" in
  all | deb | windows) ;;
  *) echo "usage: scripts/package.sh [deb|windows]" >&2; exit 2 ;;
esac

version=$(sed -n 's/^project(halvex VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt's project()" >&2; exit 1; }
jobs=$(nproc)

build_deb() {
  scripts/install-deps.sh package
  local work=$PWD/build-deb root=$PWD/build-deb/root package=halvex-tools
  local deb=build/${package}_${version}_$(dpkg --print-architecture).deb
  # Debian's flags for a package, hardening included, from the first configuration on.
  (
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    eval "$(dpkg-buildflags --export=sh)"
    export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"  # CMake reads no CPPFLAGS
    cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr > /dev/null
  )
  cmake --build "$work" -j"$jobs" --target movie ostrel movie-icons
  rm -rf "$root"
  DESTDIR=$root cmake --install "$work" --strip > /dev/null
  strip --remove-section=.comment --remove-section=.note "$root"/usr/bin/*

  local doc=$root/usr/share/doc/$package
  mkdir -p "$doc"
  gzip -9n "$root"/usr/share/man/man1/*.1
  cp packaging/debian/copyright "$doc/copyright"
  gzip -9n < README.md > "$doc/README.md.gz"
  # A native package's changelog: this version, dated by the last commit.
  local date
  date=$(date -R -u -d "@$(git log -1 --format=%ct 2> /dev/null || date +%s)")
  printf '%s (%s) stable; urgency=medium\n\n  * The HALVEX tools %s: movie and ostrel.\n\n -- %s  %s\n' \
    "$package" "$version" "$version" "$(maintainer)" "$date" | gzip -9n > "$doc/changelog.gz"
  find "$root" -type d -exec chmod 0755 {} + && find "$root" -type f -exec chmod 0644 {} +
  chmod 0755 "$root"/usr/bin/*

  # dpkg-shlibdeps reads the source package's debian/control, here a stand-in.
  local shlibs=$work/shlibdeps
  mkdir -p "$shlibs/debian" "$root/DEBIAN"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$shlibs/debian/control"
  local depends
  depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$root"/usr/bin/* | sed -n 's/^shlibs:Depends=//p')
  cat > "$root/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: $(maintainer)
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: desktop-file-utils
Section: graphics
Priority: optional
Description: movie viewer for multi-page images and VRML to POLY translator
 Two programs:
 .
  * movie plays multi-page DCX images as animations and shows PCX, BMP,
    JPEG, TIFF, PNG and GIF files; it saves pages and splits a movie into
    numbered files.
  * ostrel reads a triangulated surface model from a VRML 2.0 file, merges
    neighbouring triangles into planar faces and writes a POLY input deck
    and a NASTRAN small-field bulk-data file.
EOF
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
  mkdir -p build
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
  echo "Wrote $PWD/$deb"
  lintian --fail-on error --info "$deb"
  echo "lintian: no errors"
}

maintainer() { echo "HALVEX tools developers <tools@halvex.example.org>"; }

build_windows() {
  scripts/build-windows.sh
}

case "$which" in
  deb) build_deb ;;
  windows) build_windows ;;
  all) build_deb && build_windows ;;
esac
