#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root and tries it as a user
# would, then removes it again:
#   - `apt-get install ./halvex-tools_*.deb` pulls in what the package needs;
#   - ostrel --help, movie --version (the package's version) and a conversion of
#     the bundled example model run;
#   - the desktop knows the viewer: `xdg-mime query default image/x-dcx` names its
#     desktop entry, and the MIME database and the icon cache hold its entries;
#   - `apt-get remove` leaves no file of the package, nor a trace of it in those
#     caches (`apt-get autoremove` then takes away what it pulled in).
# Prints each check; the exit status is 1 when one of them failed.
#
#   scripts/check-debian-package.sh ROOT [DEB]
#
# ROOT is a minbase Debian 12 root (debootstrap --variant=minbase bookworm ROOT)
# whose apt can reach a mirror; /proc, /sys, /dev and /tmp are mounted in it for
# the checks when they are not already. DEB defaults to the one scripts/package.sh
# wrote in build/. Needs root (chroot).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/check-debian-package.sh ROOT [DEB]" >&2
  exit 2
fi
root=$(realpath "$1")
deb=${2:-$(ls build/halvex-tools_*_amd64.deb 2> /dev/null | tail -1)}
if [ ! -x "$root/usr/bin/apt-get" ] || [ ! -f "$deb" ]; then
  echo "check-debian-package: needs a Debian root and a package (ROOT: $root, DEB: ${deb:-none})" >&2
  exit 2
fi

mounted=()
unmount() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2> /dev/null || true; done
}
trap unmount EXIT
mount_once() {
  mountpoint -q "$root$2" && return
  mount "${@:3}" "$1" "$root$2" && mounted+=("$root$2")
}
mount_once proc /proc -t proc
mount_once sysfs /sys -t sysfs
mount_once /dev /dev --rbind && mount --make-rslave "$root/dev"
mount_once tmpfs /tmp -t tmpfs -o mode=1777

# A command in the root, as root with a login's plain environment.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}

failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failed=1
  fi
}

work=/tmp/halvex-package-check
mkdir -p "$root$work"
cp "$deb" "$root$work/"
cp examples/a.wrl "$root$work/a.wrl"
name=$(basename "$deb")
version=$(dpkg-deb -f "$deb" Version)
# The package's files, not its folders (which it may share with others).
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
# Our traces in the desktop's caches, which the other packages' triggers rebuild.
caches="/usr/share/applications/mimeinfo.cache /usr/share/mime /usr/share/icons/hicolor/icon-theme.cache"

echo "Installing $name (version $version) in $root"
in_root "apt-get update -q > /dev/null" || { echo "FAILED: apt-get update in the root"; exit 1; }
# The tool that asks the desktop which program opens a type, installed on its own
# first, so that what the package pulls in is the package's doing.
in_root "apt-get install -y -q --no-install-recommends xdg-utils > /dev/null"
before=$(in_root "dpkg-query -W -f='\${Package}\n'" | sort)
check "apt-get install ./$name" in_root "cd $work && apt-get install -y -q ./$name > apt-install.log 2>&1 || { tail -20 apt-install.log; false; }"
pulled=$(comm -13 <(echo "$before") <(in_root "dpkg-query -W -f='\${Package}\n'" | sort) | grep -vx halvex-tools | wc -l)
echo "   (pulled in $pulled other packages)"

check "ostrel --help" in_root "ostrel --help | head -1 | grep -qx 'Usage: ostrel \[OPTIONS\] \[ANGLE\]'"
check "movie --version prints $version" in_root "[ \"\$(movie --version)\" = 'movie (HALVEX Movie Viewer) $version' ]"
check "ostrel converts the example model" in_root \
  "cd $work && ostrel --no-wait > convert.log && grep -q '^poly reg' a.dovrek && grep -q '^CTRIA3' a.nas || { cat convert.log; false; }"
check "man movie and man ostrel are there" in_root "[ -s /usr/share/man/man1/movie.1.gz ] && [ -s /usr/share/man/man1/ostrel.1.gz ]"
check "xdg-mime query default image/x-dcx names the viewer" in_root \
  "[ \"\$(xdg-mime query default image/x-dcx)\" = halvex-movie.desktop ]"
check "the MIME database knows image/x-dcx" in_root "grep -q '^image/x-dcx' /usr/share/mime/types"
check "the icon cache holds the icon" in_root "grep -qa halvex-movie /usr/share/icons/hicolor/icon-theme.cache"

check "apt-get remove halvex-tools" in_root "apt-get remove -y -q halvex-tools > /dev/null 2>&1"
check "dpkg keeps no trace of the package" in_root \
  "s=\$(dpkg-query -W -f='\${Status}' halvex-tools 2> /dev/null); [ -z \"\$s\" ] || [ \"\${s##* }\" = not-installed ]"
check "no file of the package is left" in_root "for f in $(echo $files); do [ ! -e \"\$f\" ] || { echo \"left: \$f\"; exit 1; }; done"
check "no file named after it is left" in_root \
  "! find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path $work \\) -prune -o \\( -iname '*halvex*' -o -name 'x-dcx*' \\) -print | grep ."
check "the desktop's caches forget it" in_root "! grep -rlas -e halvex -e image/x-dcx $caches"
in_root "apt-get purge -y -q xdg-utils > /dev/null 2>&1; apt-get autoremove -y -q --purge > /dev/null 2>&1; rm -rf $work"
exit $failed
