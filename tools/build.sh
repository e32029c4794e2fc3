#!/usr/bin/env bash
# Configures and builds the program and its tests in build/ (Ninja, the unoptimised Dev build;
# tools/bench.sh and tools/run.sh build Release). MIRAVET_BUILD_TYPE chooses another type.
#
# The tree is compiled with clang 16 unless CC and CXX name other compilers, as the program of
# tools/run.sh and the benchmarks are: the program users run is built by the compiler the suite
# passes under (GCC 12 compiles some coroutines wrongly), and unoptimised, clang 16 compiles this
# tree in far less CPU time than g++. (Debian's default clang, 14, which builds the fuzz tree,
# miscompiles some of the coroutines at this level.) A tree that another compiler configured is
# configured again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRAVET_BUILD_DIR:-$root/build}"
jobs="${MIRAVET_JOBS:-$(nproc)}"
# Paths below the checkout are hashed relative to it, so a second clone reuses the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export CC="${CC:-clang-16}" CXX="${CXX:-clang++-16}"
# shellcheck source=tools/build-env.sh
source "$root/tools/build-env.sh"
fresh=()
if [[ -f "$build/build.ninja" ]] && miravet_other_compiler "$build"; then
  fresh=(--fresh)
fi
if [[ ! -f "$build/build.ninja" || ${#fresh[@]} -gt 0 ]]; then
  cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${MIRAVET_BUILD_TYPE:-Dev}" "$@"
fi
cmake --build "$build" -j "$jobs"
