#!/usr/bin/env bash
# Runs one test, the command line given, in folders of its own that are removed when it ends: a
# fresh home (with its configuration, data, cache and state folders), a temporary folder and a
# private runtime folder. Nothing of the home, the temporary folder or the desktop session of
# whoever runs the tests is reached: no D-Bus session bus and no display are inherited (a test
# that needs one starts its own, with dbus-run-session or xvfb-run). CTest runs every test through
# this (MIRAVET_TEST_LAUNCHER in cmake/Miravet.cmake); it ends as the test ended.
#
#   hermetic_run.sh <program> [arguments ...]
#
# It runs for every one of the suite's several hundred tests, and each program it starts costs
# far more than the rest of it: it starts two to make the folders and one to remove them.
set -u
root=""
cleanup() {
  [[ -n "$root" ]] || return
  # A test may leave a folder it made read-only behind.
  if ! rm -rf "$root" 2>/dev/null; then
    chmod -R u+rwX "$root" 2>/dev/null
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# Others may pass through to a folder a test hands them (a WebDAV server started as root serves
# as www-data) but list nothing; the home and the runtime folder are the user's alone. The name
# holds this shell's process id, which no other running test has (a folder of that name left by
# an ended one is passed over), and letters drawn at random: no long run of digits, which the
# program's diagnostics take for an account number and hide in the paths the tests compare.
letters=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ
for attempt in 1 2 3 4 5 6 7 8; do
  candidate="${TMPDIR:-/tmp}/miravet-test.$$."
  for _ in 1 2 3 4 5 6; do
    candidate+="${letters:RANDOM % 52:1}"
  done
  if mkdir -m 711 "$candidate" "$candidate/tmp" 2>/dev/null; then
    root="$candidate"
    break
  fi
done
if [[ -z "$root" ]]; then
  echo "hermetic_run.sh: cannot make a folder in ${TMPDIR:-/tmp}" >&2
  exit 1
fi
mkdir -m 700 "$root/home" "$root/run" || exit 1

# npm keeps reading the runner's own settings (a registry mirror, a proxy), never writing them.
if [[ -z "${NPM_CONFIG_USERCONFIG:-}" && -n "${HOME:-}" && -f "$HOME/.npmrc" ]]; then
  export NPM_CONFIG_USERCONFIG="$HOME/.npmrc"
fi
export HOME="$root/home" TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" \
  XDG_STATE_HOME="$HOME/.local/state"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY

"$@"
