#!/usr/bin/env bash
# Tries the README's first command on a fresh Debian 12, as a new user meets the
# project: makes a minbase root with debootstrap (from the apt sources of this
# machine), clones this checkout's committed state into it and runs
# scripts/run-example.sh there as root, in a chroot; with --test it then runs the
# README's second command, scripts/test.sh, in the same root. Last, the Debian
# package built here is installed, tried and removed in a second fresh root
# (scripts/check-debian-package.sh). Prints each step's time and result; the
# exit status is 1 when any of them failed.
#
#   scripts/check-fresh-machine.sh [--test] [--keep] [ROOT]
#
# ROOT (default: a new folder under /var/tmp) must not exist yet; --keep leaves it
# (and ROOT.package, the package's root) in place afterwards, for a look at what
# was installed; else they are removed. Each step's output is kept in ROOT.logs/.
# Needs root, debootstrap (installed when missing) and the network of apt.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

run_tests=no
keep=no
root=
for argument in "$@"; do
  case "$argument" in
    --test) run_tests=yes ;;
    --keep) keep=yes ;;
    -*) echo "usage: scripts/check-fresh-machine.sh [--test] [--keep] [ROOT]" >&2; exit 2 ;;
    *) root=$argument ;;
  esac
done
if [ "$(id -u)" != 0 ]; then
  echo "check-fresh-machine: needs root (debootstrap, mount and chroot)" >&2
  exit 2
fi
if [ -z "$root" ]; then
  root=$(mktemp -d /var/tmp/halvex-fresh.XXXXXX)
  rmdir "$root"
fi
if [ -e "$root" ]; then
  echo "check-fresh-machine: $root exists already; give a new folder" >&2
  exit 2
fi

if ! command -v debootstrap > /dev/null; then
  echo "Installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap > /dev/null ||
    { apt-get update -q > /dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap > /dev/null; }
fi

# The Debian mirror this machine's apt uses for bookworm.
mirror=
if [ -e /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ { print uri; exit }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -e /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)
fi
mirror=${mirror:-http://deb.debian.org/debian}

mounted=()
roots=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2> /dev/null || true
  done
  if [ "$keep" = no ]; then
    for i in "${roots[@]}"; do rm -rf --one-file-system "$i"; done
  fi
}
trap cleanup EXIT

# Runs one step, timing it, its output in a log of its own beside the root; a
# failed step shows the end of its log and is counted, not fatal.
failed=0
logs=$root.logs
mkdir -p "$logs"
step() {
  local name=$1 start=$SECONDS status=0
  shift
  local log=$logs/$(echo "$name" | tr -c 'A-Za-z0-9.\n-' '_').log
  echo "==> $name (log: $log)"
  "$@" > "$log" 2>&1 || status=$?
  local seconds=$((SECONDS - start))
  if [ $status = 0 ]; then
    printf '==> %s: passed in %d min %02d s\n' "$name" $((seconds / 60)) $((seconds % 60))
  else
    tail -40 "$log"
    printf '==> %s: FAILED (status %d) after %d min %02d s\n' "$name" $status $((seconds / 60)) $((seconds % 60))
    failed=1
  fi
  return $status
}

# A fresh minbase root at $1 with this machine's apt sources, its /proc, /sys,
# /dev and /tmp mounted.
make_root() {
  local at=$1 fs
  roots+=("$at")
  debootstrap --variant=minbase bookworm "$at" "$mirror"
  # The root gets this machine's apt sources, as a machine set up here would.
  rm -f "$at"/etc/apt/sources.list
  cp -a /etc/apt/sources.list.d/*.sources "$at"/etc/apt/sources.list.d/ 2> /dev/null || true
  rm -f "$at"/etc/apt/sources.list.d/halvex-deb-src.sources
  [ -e /etc/apt/sources.list ] && cp /etc/apt/sources.list "$at"/etc/apt/
  cp /etc/resolv.conf "$at"/etc/resolv.conf 2> /dev/null || true
  mount -t proc proc "$at/proc" && mounted+=("$at/proc")
  mount -t sysfs sysfs "$at/sys" && mounted+=("$at/sys")
  mount --rbind /dev "$at/dev" && mount --make-rslave "$at/dev" && mounted+=("$at/dev")
  mount -t tmpfs -o mode=1777 tmpfs "$at/tmp" && mounted+=("$at/tmp")
  for fs in /proc /sys /dev /tmp; do mountpoint -q "$at$fs" || return 1; done
  echo "Made $at (Debian $(cat "$at"/etc/debian_version), $mirror)"
}

# The root for the README's commands, with the committed state of this
# checkout cloned into it, as a clone from the project's host would give it.
make_project_root() {
  make_root "$root" && git clone -q --no-hardlinks "$repo" "$root/root/halvex" &&
    echo "Cloned $(git -C "$repo" rev-parse --short HEAD) into $root/root/halvex"
}

# A command in the fresh root, as root with a login's plain environment.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/halvex && $1"
}

step "fresh Debian 12 root" make_project_root || exit 1
grep '^Made \|^Cloned ' "$logs/fresh_Debian_12_root.log"
step "scripts/run-example.sh" in_root scripts/run-example.sh || true
grep '^Wrote ' "$logs/scripts_run-example.sh.log" || true
if [ "$run_tests" = yes ]; then
  step "scripts/test.sh" in_root scripts/test.sh || true
  grep 'tests passed\|tests failed' "$logs/scripts_test.sh.log" || true
fi
# The Debian package, built here, installed into a root of its own that nothing
# else has touched, tried and removed again.
step "Debian package" scripts/package.sh deb || true
step "fresh root for the package" make_root "$root.package" &&
  step "Debian package in its root" scripts/check-debian-package.sh "$root.package" || true
grep '^ok: \|^FAILED: \|^lintian' "$logs/Debian_package.log" "$logs/Debian_package_in_its_root.log" || true
exit $failed
