#!/usr/bin/env bash
# Configures and builds the program and its tests in build/ (Ninja, the lightly optimised Dev
# build; tools/bench.sh builds Release for figures). MIRAVET_BUILD_TYPE chooses another type.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MIRAVET_BUILD_DIR:-$root/build}"
jobs="${MIRAVET_JOBS:-$(nproc)}"
# Paths below the checkout are hashed relative to it, so a second clone reuses the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${MIRAVET_BUILD_TYPE:-Dev}" "$@"
fi
cmake --build "$build" -j "$jobs"
