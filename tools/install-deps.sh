#!/usr/bin/env bash
# Installs the Debian 12 packages Miravet needs, only those that are missing (nothing when every
# one is present):
#
#   install-deps.sh run    what building and running the program needs (tools/run.sh)
#   install-deps.sh test   that, and what the tests, the benchmarks and the fuzz targets need
#                          (tools/test.sh, tools/bench.sh); also what a call without a word installs
set -euo pipefail

what="${1:-test}"
case "$what" in
  run | test) ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

# Building and running the program. The program is compiled by clang 16, as the tests are (GCC 12
# compiles some of its coroutines wrongly); g++ stays for the C parts of the tool chain and for
# anyone who chooses it with CC and CXX.
run_packages=(
  cmake g++ clang-16 ninja-build pkgconf ccache lld
  qt6-base-dev qt6-declarative-dev qt6-httpserver-dev qt6-multimedia-dev qt6-5compat-dev
  qt6-declarative-dev-tools
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qt5compat-graphicaleffects
  qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev libqrencode-dev libssl-dev zlib1g-dev
  # Chinese text, the credits page's emoji headings, time zones.
  fonts-wqy-microhei fonts-noto-color-emoji tzdata
  # The keyring the program keeps the account in (the Secret Service on the session bus).
  dbus dbus-x11 gnome-keyring
  # Without a display tools/run.sh starts the program under Xvfb.
  xvfb xauth libgl1-mesa-dri
  # Attachments and exported files open through the desktop's xdg-open; Qt's own texts (the
  # file dialog's buttons and labels) in Chinese come from the distribution's translations.
  xdg-utils qt6-translations-l10n
  # The alert voice: Qt Multimedia's GStreamer back end needs its base and good plug-ins (playbin,
  # wavparse, pulsesink); without them creating a media player crashes.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

# The tests, benchmarks and fuzz targets.
test_packages=(
  qt6-tools-dev-tools qml6-module-qttest
  libgtest-dev libgmock-dev libbenchmark-dev
  # The box store's benchmark against SQLite.
  libsqlite3-dev
  # The fuzz tree is compiled by clang 14 with its libFuzzer (the other trees by clang 16).
  clang libclang-rt-14-dev
  # The sanitizer tree (tools/sanitize.sh): clang 16's AddressSanitizer and UndefinedBehaviorSanitizer
  # runtime (without it linking with -fsanitize fails), and llvm-symbolizer, which names the
  # functions in the sanitizers' reports.
  libclang-rt-16-dev llvm
  # secret-tool to look into a test's throw-away keyring; zbarimg reads the drawn payment QR
  # codes back.
  libsecret-tools zbar-tools
  # WebDAV servers the sync tests start themselves (their system services are never used).
  lighttpd lighttpd-mod-webdav apache2-bin rclone
  # The Windows tree (cmake/mingw-w64.cmake) and the wine run of its probe (tests/host).
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64
  # An independent iCalendar reader the timetable export tests check the written files with.
  libical-dev
  # The LAN browser page's tests drive the system's Chromium (tests/browser).
  chromium
  # The full-disk runs of the program (tests/startup/run_in_private_disk.sh): a LAN address of
  # their own in a private network namespace (ip, for a veth pair).
  iproute2
)

packages=("${run_packages[@]}")
if [[ "$what" == test ]]; then
  packages+=("${test_packages[@]}")
  # ... through playwright-core from npm: Node and npm from Debian, unless a node is already there.
  if ! command -v node >/dev/null 2>&1; then
    packages+=(nodejs npm)
  elif ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
  fi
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
