#!/usr/bin/env bash
# Builds the program and the benchmarks with full optimisation (Release, in build-bench/, apart
# from the quicker test build of tools/build.sh) and runs every benchmark, then the start-up
# measurement beside the bare Qt Quick window (bench/startup/measure.sh).
#
#   tools/bench.sh [regex]   only the benchmark programs whose name matches (the start-up
#                            measurement is the one called "startup", the LAN browser page's
#                            first draw and search keystroke in Chromium "lan_page")
#
# Extra Google Benchmark flags go through MIRAVET_BENCH_ARGS (e.g. --benchmark_min_time=0.1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRAVET_BENCH_BUILD_DIR:-$root/build-bench}"
jobs="${MIRAVET_JOBS:-$(nproc)}"
filter="${1:-.}"
"$root/tools/install-deps.sh" test
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVET_BUILD_TESTS=OFF
fi
cmake --build "$build" -j "$jobs"

# The benchmark programs, one path a line, as bench/CMakeLists.txt lists them.
while read -r program; do
  name="$(basename "$program")"
  [[ "$name" =~ $filter ]] || continue
  echo "== $name"
  # shellcheck disable=SC2086
  "$program" ${MIRAVET_BENCH_ARGS:-}
done <"$build/bench/benchmarks.txt"
if [[ "startup" =~ $filter ]]; then
  echo "== startup"
  sh "$root/bench/startup/measure.sh" "$build"
fi
if [[ "lan_page" =~ $filter ]]; then
  echo "== lan_page"
  node "$root/bench/lan_page/lan_page_bench.mjs"
fi
