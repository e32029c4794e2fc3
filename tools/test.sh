#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the fuzz targets for a
# short fixed time in their own clang build, then the unit, integration and screen tests.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${MIRAVET_JOBS:-$(nproc)}"
"$root/tools/install-deps.sh" || exit 1
"$root/tools/build.sh" || exit 1

fuzz_rc=0
if [[ -f "$root/fuzz/CMakeLists.txt" ]]; then
  fuzz="$root/build-fuzz"
  if [[ ! -f "$fuzz/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMIRAVET_FUZZ=ON || exit 1
  fi
  CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 cmake --build "$fuzz" -j "$jobs" || exit 1
  ctest --test-dir "$fuzz" -L fuzz -j "$jobs" --output-on-failure
  fuzz_rc=$?
fi

# Most tests spend their time waiting (for servers, child processes, timers and frames), so at
# least four run at once even on a two-core machine.
ctest_jobs=$((jobs > 4 ? jobs : 4))
ctest --test-dir "${MIRAVET_BUILD_DIR:-$root/build}" -j "$ctest_jobs" --output-on-failure
rc=$?
if ((fuzz_rc != 0 && rc == 0)); then
  echo "The fuzz targets failed (see above)."
  rc=$fuzz_rc
fi
exit $rc
