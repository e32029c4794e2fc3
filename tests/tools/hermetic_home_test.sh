#!/usr/bin/env bash
# A test program of each kind, started as CTest starts it (through the launcher), by a runner
# whose home and temporary folder are fresh folders: both are as empty afterwards as before. The
# programs are ones that write into the home when nothing keeps them out (the diagnostics page's
# export to Documents/MiravetLogs, Qt's caches and its test-mode folders, a D-Bus session that an
# Xvfb run starts by itself); one of them run without the launcher shows that the check sees it.
#
#   hermetic_home_test.sh <launcher> <core_tests> <screen_tests> <quick_tests> <qml folder>
#                         [<xvfb-run> <design_kit_blur>]
set -uo pipefail
launcher="$1" core_tests="$2" screen_tests="$3" quick_tests="$4" qml="$5"
xvfb_run="${6:-}" blur="${7:-}"
scratch="$(mktemp -d)"
trap 'chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# as_runner <home> <temporary folder> <command ...>: the command in the environment of someone
# who runs the tests: that home and temporary folder, the XDG folders left to their defaults.
as_runner() {
  local home="$1" tmp="$2"
  shift 2
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
    HOME="$home" TMPDIR="$tmp" QT_QPA_PLATFORM=offscreen "$@" >>"$scratch/out.log" 2>&1
}

# expect_empty <what> <folder>
expect_empty() {
  local left
  left="$(find "$2" -mindepth 1 | sed "s|^$2/||" | head -20)"
  if [[ -n "$left" ]]; then
    fail "$1 is not left empty:"$'\n'"$left"
  fi
}

home="$scratch/home" tmp="$scratch/tmp"
mkdir -p "$home" "$tmp"
as_runner "$home" "$tmp" "$launcher" "$core_tests" --gtest_filter='QuarnX.*' || fail "core_tests failed"
as_runner "$home" "$tmp" "$launcher" "$screen_tests" --gtest_filter='DesktopFrameRender.*' || fail "screen_tests failed"
as_runner "$home" "$tmp" "$launcher" "$quick_tests" --setup plain -input "$qml" || fail "quick_tests failed"
if [[ -n "$xvfb_run" ]]; then
  as_runner "$home" "$tmp" "$launcher" "$xvfb_run" -a "$blur" || fail "design_kit_blur failed"
fi
as_runner "$home" "$tmp" "$launcher" sh -c 'exit 3'
rc=$?
((rc == 3)) || fail "the launcher ended with $rc for a test that ended with 3"
expect_empty "the runner's home" "$home"
expect_empty "the runner's temporary folder" "$tmp"

# The control: the same Qt Quick run without the launcher writes into the home it is given.
bare="$scratch/bare-home"
mkdir -p "$bare"
as_runner "$bare" "$tmp" "$quick_tests" --setup plain -input "$qml"
if [[ -z "$(find "$bare" -mindepth 1 | head -1)" ]]; then
  fail "the run without the launcher wrote nothing into its home: the check above proves nothing"
fi

if ((failures > 0)); then
  echo "--- output of the runs"
  cat "$scratch/out.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "hermetic_home: all checks passed"
