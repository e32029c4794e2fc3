#!/usr/bin/env bash
# Installs the Debian 12 packages Miravet needs to build, run and test.
# Installs nothing when every package is already present.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkgconf ccache lld
  qt6-base-dev qt6-declarative-dev qt6-httpserver-dev qt6-multimedia-dev qt6-5compat-dev
  qt6-declarative-dev-tools qt6-tools-dev-tools
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qttest qml6-module-qt5compat-graphicaleffects
  qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev libqrencode-dev libssl-dev zlib1g-dev
  libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei xvfb xauth libgl1-mesa-dri dbus dbus-x11 gnome-keyring libsecret-tools
  # Attachments and exported files open through the desktop's xdg-open; Qt's own texts (the
  # file dialog's buttons and labels) in Chinese come from the distribution's translations.
  xdg-utils qt6-translations-l10n
  clang libclang-rt-14-dev clang-16 tzdata
  # The credits page's emoji headings; zbarimg reads the drawn payment QR codes back in tests.
  fonts-noto-color-emoji zbar-tools
  # WebDAV servers the sync tests start themselves (their system services are never used).
  lighttpd lighttpd-mod-webdav apache2-bin
  # The alert voice: Qt Multimedia's GStreamer back end needs its base and good plug-ins (playbin,
  # wavparse, pulsesink); without them creating a media player crashes.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # The Windows tree (cmake/mingw-w64.cmake) and the wine run of its probe (tests/host).
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64
  # An independent iCalendar reader the timetable export tests check the written files with.
  libical-dev
  # The LAN browser page's tests drive the system's Chromium (tests/browser).
  chromium
)
# ... through playwright-core from npm: Node and npm from Debian, unless a node is already there.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
