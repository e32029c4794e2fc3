#!/usr/bin/env bash
# Builds the Dev tree with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs
# the CTest suite on it. A memory fault (use after free or after scope, out of bounds, a leak at
# exit) or undefined behaviour (null-pointer arithmetic, an invalid bool or enum, an overflow, a
# misaligned access) ends the test that met it with the sanitizer's report. CI runs it after
# tools/test.sh.
#
#   tools/sanitize.sh [ctest arguments ...]     e.g. tools/sanitize.sh -R 'TaskDayIndex|ClockTest'
#
# The arguments go to ctest as they stand (-R, -E, --repeat ...). MIRAVET_JOBS sets the build's
# parallel jobs (default: the number of cores); CTest runs at least four tests at once, as
# tools/test.sh does. MIRAVET_ASAN_BUILD_DIR chooses another tree.
#
# What is left out is listed with its reason: leaks at exit that lie in Qt, glib or OpenSSL alone
# (or that a test leaves behind on purpose) in tools/sanitize/lsan.supp; the cases that cannot run
# under the sanitizers, and the tests run without the leak check, in tools/sanitize/skip.txt.
# Nothing of the program's own code is suppressed. Run by hand, a test of build-asan/ needs the
# environment set below; tests run through this script get it.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRAVET_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${MIRAVET_JOBS:-$(nproc)}"
skip_file="$root/tools/sanitize/skip.txt"
"$root/tools/install-deps.sh" test || exit 1

# Undefined behaviour stops the program at once (as a memory fault does), so no report is lost
# in a test that passes anyway. Frame pointers give whole stacks in the reports.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# The test programs list their cases when they are linked, so the build already needs these.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tools/sanitize/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export MIRAVET_TEST_SKIP_FILE="$skip_file"
# Waits of real time in the tests (a render settling, a helper coming up) grow to match.
export MIRAVET_TEST_TIME_SCALE=3
# Reports name functions through llvm-symbolizer, found here once: a test may start a program
# with a PATH of its own.
symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"
if [[ -n "$symbolizer" ]]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi

# The flags are compared on every run: a tree configured with others is configured again.
configure=()
if [[ ! -f "$build/build.ninja" ]] ||
  [[ "$(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null)" != "$flags" ]] ||
  ! grep -q '^MIRAVET_TEST_TIMEOUT_SCALE:STRING=3$' "$build/CMakeCache.txt" ||
  ! grep -q '^MIRAVET_BUILD_BENCH:BOOL=OFF$' "$build/CMakeCache.txt"; then
  # The sanitizers make the tests two to four times slower: their time limits grow to match. The
  # benchmarks are left out: they run in the Release tree only, and would cost CI minutes here.
  configure=(-DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
    -DCMAKE_MODULE_LINKER_FLAGS="$flags" -DMIRAVET_TEST_TIMEOUT_SCALE=3 -DMIRAVET_BUILD_BENCH=OFF)
  rm -f "$build/build.ninja"
fi
MIRAVET_BUILD_DIR="$build" MIRAVET_BUILD_TYPE=Dev "$root/tools/build.sh" "${configure[@]}" || exit 1

# Tests with a label listed as "noleakcheck <label>" run in a second pass with the leak check at
# exit off: still under both sanitizers, only the leaks of the driver they draw through are not
# read.
labels="$(sed -n 's/^noleakcheck[[:space:]]\{1,\}\([^[:space:]#]*\).*$/\1/p' "$skip_file" | paste -sd '|')"
ctest_jobs=$((jobs > 4 ? jobs : 4))
rc=0
if [[ -n "$labels" ]]; then
  # A subset (-R ...) may hold tests of one pass only: the other then finds none, which is no
  # failure.
  ctest --test-dir "$build" -j "$ctest_jobs" --output-on-failure --no-tests=ignore -LE "^($labels)\$" "$@" || rc=$?
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    ctest --test-dir "$build" -j "$ctest_jobs" --output-on-failure --no-tests=ignore -L "^($labels)\$" "$@" || rc=$?
else
  ctest --test-dir "$build" -j "$ctest_jobs" --output-on-failure "$@" || rc=$?
fi
exit $rc
