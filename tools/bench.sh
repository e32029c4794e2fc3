#!/usr/bin/env bash
# Builds the program and the benchmarks with full optimisation (Release, in build-bench/, apart
# from the quicker test build of tools/build.sh) and runs every benchmark, then the start-up
# measurement beside the bare Qt Quick window (bench/startup/measure.sh).
#
#   tools/bench.sh [regex]   only the benchmark programs whose name matches (the start-up
#                            measurement is the one called "startup", the LAN browser page's
#                            first draw and search keystroke in Chromium "lan_page")
#   tools/bench.sh --build-only
#                            builds the tree as above and runs nothing (what CI does, so that a
#                            fault only the optimised build shows cannot land)
#
# Extra Google Benchmark flags go through MIRAVET_BENCH_ARGS (e.g. --benchmark_min_time=0.1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRAVET_BENCH_BUILD_DIR:-$root/build-bench}"
jobs="${MIRAVET_JOBS:-$(nproc)}"
filter="${1:-.}"
"$root/tools/install-deps.sh" test
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# Compiled as the program of tools/run.sh is: by clang 16 unless CC and CXX name others.
export CC="${CC:-clang-16}" CXX="${CXX:-clang++-16}"
# shellcheck source=tools/build-env.sh
source "$root/tools/build-env.sh"
fresh=()
if [[ -f "$build/build.ninja" ]] && miravet_other_compiler "$build"; then
  fresh=(--fresh)
fi
if [[ ! -f "$build/build.ninja" || ${#fresh[@]} -gt 0 ]]; then
  cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVET_BUILD_TESTS=OFF
fi
cmake --build "$build" -j "$jobs"
if [[ "$filter" == --build-only ]]; then
  exit 0
fi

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
