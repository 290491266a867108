#!/usr/bin/env bash
# Installs the Debian packages OrvDesk needs, on Debian 12 (bookworm) or Debian 13 (trixie).
#
#   install-deps.sh --run   what building and running the program needs (scripts/run.sh)
#   install-deps.sh         that and everything the tests, fuzzing and benchmarks need
#                           (scripts/test.sh)
#
# Idempotent: packages already present are left alone. Uses sudo when not root. Other systems
# are refused with a message: the package names below are those of Debian 12 and 13.
set -euo pipefail

mode=all
case "${1:-}" in
  "") ;;
  --run) mode=run ;;
  *)
    echo "usage: install-deps.sh [--run]" >&2
    exit 2
    ;;
esac

os_id="" version_id="" pretty_name="an unknown system"
if [ -r /etc/os-release ]; then
  # shellcheck disable=SC1091
  . /etc/os-release
  os_id="${ID:-}" version_id="${VERSION_ID:-}" pretty_name="${PRETTY_NAME:-$os_id $version_id}"
fi
if [ "$os_id" != debian ] || { [ "$version_id" != 12 ] && [ "$version_id" != 13 ]; }; then
  echo "install-deps: this script knows the package names of Debian 12 and Debian 13 only;" \
    "this is $pretty_name." >&2
  echo "install-deps: install the equivalents of the lists in scripts/install-deps.sh by hand" \
    "(docs/distributions.md)." >&2
  exit 1
fi

# Names that differ between the two releases.
if [ "$version_id" = 12 ]; then
  CLANG_RT=libclang-rt-14-dev   # the runtimes of clang 14, Debian 12's clang
  OFFICE_KDE=libreoffice-kf5    # the office's KDE Plasma 5 interface
  QT_WAYLAND=qtwayland5         # Qt's Wayland platform for that interface
else
  CLANG_RT=libclang-rt-19-dev   # clang 19
  OFFICE_KDE=libreoffice-kf6    # KDE Plasma 6
  QT_WAYLAND=qt6-wayland
fi

# Building, and running the program.
BUILD=(
  build-essential cmake ninja-build pkg-config
  # msgfmt compiles the shell's texts (po/) at build time
  gettext
  # libraries
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libsqlite3-dev libcurl4-openssl-dev
  libjpeg-dev libx11-dev libxtst-dev
  # the office's UNO SDK and runtime (the spreadsheet export is built with the program)
  libreoffice-dev
  # configuring the tree needs GoogleTest (the unit tests) and Google Benchmark
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)
RUN=(
  # the icon drawn at configure time, the demo's web server; a virtual display when there is
  # none; a font for the shell's own Chinese texts (the Debian package recommends it too)
  python3 xvfb xauth fonts-wqy-microhei
)

# The tests, fuzzing and benchmarks.
TEST=(
  clang-format clang-tidy
  # bench/leak_check.sh
  valgrind
  # scripts/debian13-chroot.sh (the Debian 13 build and tests in a chroot)
  debootstrap
  # fuzzing (fuzz/run.sh): clang with its libFuzzer and sanitizer runtimes
  clang "$CLANG_RT"
  # integration tests: a window manager, X tools and a session bus
  openbox xdotool x11-utils xclip dbus
  # the start panel's progress row is read through the accessibility bus (AT-SPI)
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  # an XEmbed system tray and a StatusNotifierItem host for the tray icon tests
  trayer xfce4-panel
  # the window managers the window tests run under, and RandR monitors on the test display
  xfwm4 icewm metacity i3-wm kwin-x11 fluxbox x11-xserver-utils xserver-xorg-video-dummy
  # a real spreadsheet as the target of text insertion and of the export
  libreoffice-calc
  # the office's user interfaces the desktops install (GTK 3, KDE), tested besides its own
  libreoffice-gtk3 "$OFFICE_KDE"
  # a headless KDE Wayland session (KWin with XWayland, the desktop portals) and GTK's Python
  # bindings for a Wayland test window (Calc runs natively on Wayland through its GTK 3 interface)
  kwin-wayland xwayland xdg-desktop-portal xdg-desktop-portal-kde "$QT_WAYLAND"
  gir1.2-gtk-3.0
  # the start-failure box in Chinese: the zh_CN locale is compiled from the locales' sources
  locales
)
# The page's TypeScript declarations are checked with tsc, installed from npm's registry; an npm
# that is already there (installed outside the package system) is used as it is.
command -v npm >/dev/null 2>&1 || TEST+=(npm)

PACKAGES=("${BUILD[@]}" "${RUN[@]}")
[ "$mode" = run ] || PACKAGES+=("${TEST[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present ($pretty_name, $mode)"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
