#!/usr/bin/env bash
# Installs every Debian package that building, running and testing OrvDesk needs.
# Idempotent: packages already present are left alone. Uses sudo when not root.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format clang-tidy
  # msgfmt compiles the shell's texts (po/) at build time
  gettext
  # libraries
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libsqlite3-dev libcurl4-openssl-dev
  libjpeg-dev libx11-dev libxtst-dev
  # unit tests and benchmarks (valgrind for bench/leak_check.sh)
  libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
  # fuzzing (fuzz/run.sh): clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # integration tests: a display, a window manager, X tools and a test web server
  xvfb xauth openbox xdotool x11-utils xclip python3 dbus
  # the start panel's progress row is read through the accessibility bus (AT-SPI)
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  # an XEmbed system tray and a StatusNotifierItem host for the tray icon tests
  trayer xfce4-panel
  # the window managers the window tests run under, and RandR monitors on the test display
  xfwm4 icewm metacity i3-wm kwin-x11 fluxbox x11-xserver-utils xserver-xorg-video-dummy
  # a real spreadsheet as the target of text insertion, and its UNO SDK for the export
  libreoffice-calc libreoffice-dev
  # the office's user interfaces the desktops install (GTK 3, KDE), tested besides its own
  libreoffice-gtk3 libreoffice-kf5
  # a headless KDE Wayland session (KWin with XWayland, the desktop portals) and GTK's Python
  # bindings for a Wayland test window (Calc runs natively on Wayland through its GTK 3 interface)
  kwin-wayland xwayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
  gir1.2-gtk-3.0
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
