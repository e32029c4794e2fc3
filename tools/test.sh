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
# (their waits for servers, child processes, timers and frames). It runs in a process group of
# its own (but in this session, so that its low priority holds against the tests), which is
# stopped if this script ends early.
fuzz=""
fuzz_pid=""
if [[ -f "$root/fuzz/CMakeLists.txt" ]]; then
  fuzz="$root/build-fuzz"
  built="$fuzz/.main-tree-built"
  mkdir -p "$fuzz"
  rm -f "$built"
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
    CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 nice -n 19 cmake --build "$fuzz" -j "$jobs"
  ) </dev/null >"$fuzz/test-build.log" 2>&1 &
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
# least four run at once even on a two-core machine.
ctest_jobs=$((jobs > 4 ? jobs : 4))
ctest --test-dir "${MIRAVET_BUILD_DIR:-$root/build}" -j "$ctest_jobs" --output-on-failure
rc=$?

fuzz_rc=0
if [[ -n "$fuzz_pid" ]]; then
  wait "$fuzz_pid"
  fuzz_build_rc=$?
  fuzz_pid=""
  if ((fuzz_build_rc != 0)); then
    cat "$fuzz/test-build.log"
    echo "The fuzz tree did not build (see above)."
    fuzz_rc=$fuzz_build_rc
  else
    ctest --test-dir "$fuzz" -L fuzz -j "$jobs" --output-on-failure
    fuzz_rc=$?
  fi
fi
if ((fuzz_rc != 0 && rc == 0)); then
  echo "The fuzz targets failed (see above)."
  rc=$fuzz_rc
fi
exit $rc
