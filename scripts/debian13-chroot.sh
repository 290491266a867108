#!/usr/bin/env bash
# Builds OrvDesk and runs its tests on Debian 13 (trixie) inside a chroot made with debootstrap,
# on a Debian 12 (or any debootstrap-capable) machine. Run as root:
#
#   scripts/debian13-chroot.sh [--dir DIR] [--integration all|none|REGEX]
#
#   --dir DIR             the chroot (default /var/tmp/orvdesk-debian13); made on the first run,
#                         reused afterwards (its packages are brought up to date by
#                         install-deps.sh, its build folder /build/main is built incrementally)
#   --integration WHICH   the integration tests to run after the unit tests: all of them, none,
#                         or the CTest names matching REGEX (e.g. 'window_managers|security');
#                         default all
#
# The system comes from the Debian archive this machine's apt uses (the first bookworm-style
# "debian" URI in /etc/apt/sources.list*; ORVDESK_DEBIAN_MIRROR overrides it). /proc, /sys,
# /dev, /dev/pts and /dev/shm are bound into it, and this source tree read-only at /src; the
# build goes to /build/main inside the chroot, so the tree here is left as it is. Everything
# bound is unbound on every way out (normal end, failure, Ctrl+C, SIGTERM). The build and the
# tests run under `nice -n 10` with two jobs. The stages' durations are printed at the end.
set -euo pipefail

SRC="$(cd "$(dirname "$0")/.." && pwd)"
DIR=/var/tmp/orvdesk-debian13
INTEGRATION=all
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) DIR="$2"; shift 2 ;;
    --integration) INTEGRATION="$2"; shift 2 ;;
    *) echo "usage: debian13-chroot.sh [--dir DIR] [--integration all|none|REGEX]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "debian13-chroot: run as root (debootstrap, chroot and mount need it)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || {
  echo "debian13-chroot: debootstrap is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
}
DIR="$(realpath -m "$DIR")"
case "$DIR" in
  / | /usr* | /etc* | /proc* | /sys* | /dev* | "$SRC"*)
    echo "debian13-chroot: refusing $DIR as the chroot folder" >&2
    exit 2
    ;;
esac
if findmnt -rn -o TARGET | grep -q "^$DIR/"; then
  echo "debian13-chroot: something is still mounted under $DIR (an earlier run killed with" \
    "SIGKILL?); unmount it first: findmnt -R $DIR" >&2
  exit 1
fi

mirror="${ORVDESK_DEBIAN_MIRROR:-}"
if [ -z "$mirror" ]; then
  mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -nE 's#^(URIs:[[:space:]]*|deb[[:space:]]+(\[[^]]*\][[:space:]]+)?)(https?://[^[:space:]]*/debian/?)([[:space:]].*)?$#\3#p' |
    head -n 1 || true)"
  mirror="${mirror:-http://deb.debian.org/debian}"
fi

stages=()
stage_start=0
stage() { # name: starts timing a stage, ends the previous one
  local now
  now=$(date +%s)
  [ "$stage_start" -eq 0 ] || stages[-1]="${stages[-1]} $((now - stage_start)) s"
  stage_start=0
  [ -z "${1:-}" ] || { stages+=("$1:"); stage_start=$now; echo "== debian13-chroot: $1"; }
}

mounted=()
cleanup() {
  local status=$? i
  trap - EXIT INT TERM HUP
  # Processes still inside (after a signal, or left by a test) would keep the mounts busy: end
  # them, again while a parent that was ending still started one.
  local pass left
  for pass in 1 2 3 4 5; do
    left=0
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/root" 2>/dev/null)" = "$DIR" ]; then
        kill -9 "${p#/proc/}" 2>/dev/null || true
        left=1
      fi
    done
    [ "$left" -eq 1 ] || break
    sleep 0.2
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" ||
      echo "debian13-chroot: could not unmount ${mounted[i]}" >&2
  done
  if [ ${#stages[@]} -gt 0 ]; then
    stage "" || true
    echo "== debian13-chroot: stages (status $status)"
    printf '   %s\n' "${stages[@]}"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

bind() { # source target [ro]
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounted+=("$2")
  [ "${3:-}" != ro ] || mount -o remount,bind,ro "$2"
}

if [ ! -e "$DIR/.orvdesk-debootstrap-done" ]; then
  stage "debootstrap trixie from $mirror into $DIR"
  if [ -e "$DIR" ] && [ -n "$(ls -A "$DIR")" ]; then
    echo "debian13-chroot: $DIR holds an unfinished system; remove it (rm -rf $DIR) and rerun" >&2
    exit 1
  fi
  mkdir -p "$DIR"
  debootstrap --variant=minbase trixie "$DIR" "$mirror"
  touch "$DIR/.orvdesk-debootstrap-done"
fi

stage "mounts"
mount -t proc proc "$DIR/proc" && mounted+=("$DIR/proc")
mount -t sysfs sysfs "$DIR/sys" && mounted+=("$DIR/sys")
bind /dev "$DIR/dev"
bind /dev/pts "$DIR/dev/pts"
bind /dev/shm "$DIR/dev/shm"
bind "$SRC" "$DIR/src" ro
cp /etc/resolv.conf "$DIR/etc/resolv.conf"
# Services that packages would start inside the chroot are not started.
printf '#!/bin/sh\nexit 101\n' >"$DIR/usr/sbin/policy-rc.d"
chmod 755 "$DIR/usr/sbin/policy-rc.d"

# Run in the background and waited for, so that a signal to this script is handled at once
# (the cleanup then ends what runs inside) rather than after the command.
in_chroot() {
  chroot "$DIR" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    TERM="${TERM:-dumb}" "$@" &
  wait $!
}

# The unit tests alone need only what building needs.
if [ "$INTEGRATION" = none ]; then
  stage "packages (install-deps.sh --run)"
  in_chroot bash /src/scripts/install-deps.sh --run
else
  stage "packages (install-deps.sh)"
  in_chroot bash /src/scripts/install-deps.sh
fi

stage "versions"
in_chroot sh -c '. /etc/os-release; echo "$PRETTY_NAME"; g++ --version | head -n 1;
  cmake --version | head -n 1
  dpkg-query -W -f "\${Package} \${Version}\n" libwebkit2gtk-4.1-0 libgtk-3-0t64 libglib2.0-0t64 \
    libreoffice-calc libsqlite3-0 libcurl4t64 openbox 2>/dev/null || true'

stage "configure and build (GCC, warnings as errors)"
in_chroot nice -n 10 cmake -S /src -B /build/main -G Ninja -DORVDESK_WERROR=ON \
  -DORVDESK_BENCH=OFF >/dev/null
in_chroot nice -n 10 cmake --build /build/main -j2

stage "unit tests"
in_chroot nice -n 10 ctest --test-dir /build/main -L unit --output-on-failure -j2

if [ "$INTEGRATION" != none ]; then
  stage "integration tests ($INTEGRATION)"
  regex=integration_
  [ "$INTEGRATION" = all ] || regex="integration_.*($INTEGRATION)"
  in_chroot nice -n 10 ctest --test-dir /build/main -L integration -R "$regex" \
    --output-on-failure
fi
stage ""
