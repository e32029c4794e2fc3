#!/usr/bin/env bash
# Installs what is missing (install-deps.sh test: what the program needs and what the tests
# need), builds, and runs every test through CTest: the unit, integration and screen tests, then
# the fuzz targets for a short fixed time in their own clang build. CTest starts every test in a
# home, temporary folder and runtime folder of its own (tests/common/hermetic_run.sh), so the
# run leaves the files of whoever runs it as they were.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${MIRAVET_JOBS:-$(nproc)}"
"$root/tools/install-deps.sh" test || exit 1

# The fuzz tree is configured in the background at the lowest priority while the main tree is
# configured (which keeps one core busy only), and built once the main tree is built, while its
# tests run: on a machine with few cores it then takes mostly the time the tests leave idle
# (their waits for servers, child processes, timers and frames). Its targets then run at once,
# beside the main tree's tests (whose longest suites, started first, mostly wait), at the normal
# priority: libFuzzer's time limits are of real time, and a fuzz target starved for seconds would
# report a slow input that is not slow. It runs in a process group of its own (but in this
# session, so that the build's low priority holds against the tests), which is stopped if this
# script ends early; what the targets print is shown after the main tree's tests.
fuzz=""
fuzz_pid=""
if [[ -f "$root/fuzz/CMakeLists.txt" ]]; then
  fuzz="$root/build-fuzz"
  built="$fuzz/.main-tree-built"
  mkdir -p "$fuzz"
  rm -f "$built" "$fuzz/test-run.log"
  set -m
  (
    if [[ ! -f "$fuzz/build.ninja" ]]; then
      CC=clang CXX=clang++ nice -n 19 cmake -S "$root" -B "$fuzz" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAVET_FUZZ=ON || exit 1
    fi
    while [[ ! -e "$built" ]]; do
      sleep 0.5
    done
    # shellcheck source=tools/build-env.sh
    source "$root/tools/build-env.sh"
    if ! CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 nice -n 19 cmake --build "$fuzz" -j "$jobs" \
      >"$fuzz/test-build.log" 2>&1; then
      exit 100
    fi
    ctest --test-dir "$fuzz" -L fuzz -j "$jobs" --output-on-failure >"$fuzz/test-run.log" 2>&1
  ) </dev/null >"$fuzz/test-setup.log" 2>&1 &
  fuzz_pid=$!
  set +m
fi
stop_fuzz_build() {
  if [[ -n "$fuzz_pid" ]]; then
    kill -- -"$fuzz_pid" 2>/dev/null
  fi
}
trap stop_fuzz_build EXIT
trap 'exit 130' INT TERM

"$root/tools/build.sh" || exit 1
[[ -n "$fuzz" ]] && touch "$built"

# Most tests spend their time waiting (for servers, child processes, timers and frames), so at
# least eight run at once even on a two-core machine (which keeps its cores about three quarters
# busy that way; four at a time left half their time idle).
ctest_jobs=$((jobs > 8 ? jobs : 8))
ctest --test-dir "${MIRAVET_BUILD_DIR:-$root/build}" -j "$ctest_jobs" --output-on-failure
rc=$?

fuzz_rc=0
if [[ -n "$fuzz_pid" ]]; then
  wait "$fuzz_pid"
  fuzz_rc=$?
  fuzz_pid=""
  if ((fuzz_rc == 100)) || [[ ! -f "$fuzz/test-run.log" ]]; then
    cat "$fuzz/test-setup.log" "$fuzz/test-build.log" 2>/dev/null
    echo "The fuzz tree did not build (see above)."
  else
    cat "$fuzz/test-run.log"
  fi
fi
if ((fuzz_rc != 0 && rc == 0)); then
  echo "The fuzz targets failed (see above)."
  rc=$fuzz_rc
fi
exit $rc
