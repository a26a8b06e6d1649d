#!/usr/bin/env bash
# Cross-builds both programs for 64-bit Windows with mingw-w64 into build-win/
# (the test programs too) and packs build-win/halvex-tools-windows.zip with
# movie.exe, ostrel.exe and the README; the build also makes the setup program
# build-win/halvex-tools-VERSION-setup.exe (packaging/windows). The libraries built for Windows are made
# once and kept in build-win/deps/: libjpeg-turbo, libdeflate, zlib, libspng,
# libtiff and giflib from Debian's source packages, GoogleTest from Debian's
# sources in /usr/src/googletest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
root=$PWD
build=$root/build-win
deps=$build/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

# Builds and installs a CMake project for Windows into the prefix.
install_for_windows() {
  local source=$1 work=$2
  shift 2
  cmake -S "$source" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" > "$work.log"
  cmake --build "$work" -j"$jobs" --target install >> "$work.log"
}

if [ ! -f "$prefix/lib/libjpeg.a" ]; then
  echo "Building libjpeg-turbo for Windows from Debian's source package"
  rm -rf "$deps/libjpeg-turbo"
  mkdir -p "$deps/libjpeg-turbo"
  (cd "$deps/libjpeg-turbo" && apt-get source -q libjpeg-turbo > source.log 2>&1)
  source=$(find "$deps/libjpeg-turbo" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*')
  install_for_windows "$source" "$deps/libjpeg-turbo/build" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF
fi
if [ ! -f "$prefix/lib/libdeflate.a" ]; then
  echo "Building libdeflate for Windows from Debian's source package"
  rm -rf "$deps/libdeflate"
  mkdir -p "$deps/libdeflate" "$prefix/lib/pkgconfig" "$prefix/include"
  (cd "$deps/libdeflate" && apt-get source -q libdeflate > source.log 2>&1)
  source=$(find "$deps/libdeflate" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*')
  # Its Makefile names the static library for Windows libdeflatestatic.lib; the
  # library, its header and its pkg-config file are installed by hand.
  make -C "$source" -j"$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar libdeflatestatic.lib \
    > "$deps/libdeflate/build.log"
  cp "$source/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$source/libdeflate.h" "$prefix/include/"
  version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$source/libdeflate.h")
  sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
    -e "s|@VERSION@|$version|" "$source/libdeflate.pc.in" > "$prefix/lib/pkgconfig/libdeflate.pc"
fi
# Unpacks Debian's source package $1 into build-win/deps/$1 and prints its folder.
debian_source() {
  rm -rf "$deps/$1"
  mkdir -p "$deps/$1"
  (cd "$deps/$1" && apt-get source -q "$1" > source.log 2>&1)
  find "$deps/$1" -mindepth 1 -maxdepth 1 -type d -name "$2*"
}
if [ ! -f "$prefix/lib/libz.a" ]; then
  echo "Building zlib for Windows from Debian's source package"
  source=$(debian_source zlib zlib-)
  # The static library only, from its sources (Debian's package leaves out the Makefile for MinGW).
  (cd "$source" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    x86_64-w64-mingw32-gcc-posix -O2 -c "$c.c" -o "$c.o" || exit 1
  done && x86_64-w64-mingw32-ar rcs libz.a ./*.o) > "$deps/zlib/build.log"
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$source/libz.a" "$prefix/lib/"
  cp "$source/zlib.h" "$source/zconf.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"  # libtiff's pkg-config file asks for zlib's
  printf 'prefix=%s\nName: zlib\nDescription: zlib\nVersion: 1.2.13\nCflags: -I%s/include\nLibs: -L%s/lib -lz\n' \
    "$prefix" "$prefix" "$prefix" > "$prefix/lib/pkgconfig/zlib.pc"
fi
if [ ! -f "$prefix/lib/libspng.a" ]; then
  echo "Building libspng for Windows from Debian's source package"
  source=$(debian_source libspng libspng-)
  # Its one source (its CMake file cannot build the static library alone), and a pkg-config file.
  (cd "$source" && x86_64-w64-mingw32-gcc-posix -O2 -DSPNG_STATIC -I"$prefix/include" -c spng/spng.c -o spng.o &&
    x86_64-w64-mingw32-ar rcs libspng.a spng.o) > "$deps/libspng/build.log"
  cp "$source/libspng.a" "$prefix/lib/"
  cp "$source/spng/spng.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nName: spng\nDescription: libspng\nVersion: 0.7.3\nCflags: -I%s/include -DSPNG_STATIC\nLibs: -L%s/lib -lspng -lz\n' \
    "$prefix" "$prefix" "$prefix" > "$prefix/lib/pkgconfig/spng.pc"
fi
if [ ! -f "$prefix/lib/libtiff.a" ]; then
  echo "Building libtiff for Windows from Debian's source package"
  source=$(debian_source tiff tiff-)
  # The codecs the toolkit reads: CCITT, LZW, PackBits, Deflate (zlib) and JPEG (libjpeg-turbo).
  install_for_windows "$source" "$deps/tiff/build" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
    -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
    -Dlibdeflate=OFF -Dzlib=ON -Djpeg=ON -DCMAKE_FIND_ROOT_PATH="$prefix"
fi
if [ ! -f "$prefix/lib/libgif.a" ]; then
  echo "Building giflib for Windows from Debian's source package"
  source=$(debian_source giflib giflib-)
  # Its Makefile builds for Unix; the library is its decoder's and encoder's sources.
  (cd "$source" && for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    x86_64-w64-mingw32-gcc-posix -O2 -c "$c.c" -o "$c.o" || exit 1
  done && x86_64-w64-mingw32-ar rcs libgif.a ./*.o) > "$deps/giflib/build.log"
  cp "$source/libgif.a" "$prefix/lib/"
  cp "$source/gif_lib.h" "$prefix/include/"
fi
if [ ! -f "$prefix/lib/libgtest.a" ]; then
  echo "Building GoogleTest for Windows from /usr/src/googletest"
  rm -rf "$deps/googletest"
  mkdir -p "$deps/googletest"
  install_for_windows /usr/src/googletest "$deps/googletest/build" -DBUILD_GMOCK=OFF
fi

# The program build itself is the "windows" preset of CMakePresets.json.
cmake --preset windows ${HOST_OSTREL:+-DHOST_OSTREL="$HOST_OSTREL"}
cmake --build --preset windows -j"$jobs"
(cd "$build" && cpack -G ZIP > cpack.log)
echo "Wrote $build/halvex-tools-windows.zip"
echo "Wrote $(ls "$build"/halvex-tools-*-setup.exe)"
