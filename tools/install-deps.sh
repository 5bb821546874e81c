#!/usr/bin/env bash
# Installs every Debian 12 package Quillvane needs to build, run and test.
# The one list of packages; safe to run again.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # BLAS libraries the speech engine's benchmark compares its own products with
  libopenblas-dev libblis-dev
  # application
  qt6-base-dev qt6-declarative-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qcoro-qt6-dev libgl-dev libx11-dev libxi-dev
  # a native Wayland client: Qt's platform plugin, the client library and the protocols
  libwayland-dev libxkbcommon-dev qt6-wayland wayland-protocols
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-templates
  qml6-module-qtqml
  libpulse-dev libatspi2.0-dev libevdev-dev libsecret-1-dev libssl-dev
  libsndfile1-dev libsoxr-dev libarchive-dev ca-certificates
  # the desktop's accessibility switch, a GSettings key (GIO to write it, the desktop's
  # schemas that define it, dconf to keep it)
  libglib2.0-dev gsettings-desktop-schemas dconf-gsettings-backend dconf-service
  # test services
  xvfb xauth dbus dbus-x11 at-spi2-core gnome-keyring libsecret-tools libglib2.0-bin
  pulseaudio pulseaudio-utils sox espeak-ng
  # text fields of other toolkits for the insertion tests (Debian's python3 has the
  # bindings), and a clipboard owner
  python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 libxcb1-dev xclip
  # web pages' fields for the insertion tests (label "browsers")
  firefox-esr chromium
  # the local HTTPS server of the network tests (Debian's /usr/bin/python3, openssl for
  # its certificates) and chattr for an undeletable file
  python3 openssl e2fsprogs
  # checks of the launcher entry and its metadata; the Debian package, its checker, the
  # clean Debian root it is installed into, and the compiler cache its build reuses
  desktop-file-utils appstream lintian debootstrap ccache
  # the window shell's end-to-end tests: a window manager, a tray host, a compositor,
  # keys typed as a person types, screenshots; Qt Quick Test for screens
  openbox trayer xcompmgr xdotool imagemagick qml6-module-qttest
  # the Wayland tests' compositors (headless sway, and mutter for GNOME), keys typed on
  # sway's seat, its screenshots, and its clipboard read as another client reads it
  grim sway wl-clipboard wtype mutter
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
