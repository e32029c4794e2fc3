#!/usr/bin/env bash
# Installs what building and running the program needs when it is missing (install-deps.sh run:
# nothing the tests alone need), builds the optimised program and starts it. Extra arguments go to
# the program.
#
# The program comes from a tree of its own, build-release/ (MIRAVET_RUN_BUILD_DIR), built as
# Release (MIRAVET_RUN_BUILD_TYPE: Release or RelWithDebInfo) without tests or benchmarks, so what
# runs is what the benchmarks measure; the tests keep the Dev tree of tools/build.sh. A tree of
# another type under that name is configured again. Without a display the program runs under Xvfb
# on the software scene graph (QT_QUICK_BACKEND, unless already set): the default OpenGL path of a
# virtual display draws through the CPU as well, only slower and larger. Nothing is shown then; the
# program runs until it is stopped (Ctrl+C).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="${MIRAVET_RUN_BUILD_DIR:-$root/build-release}"
wanted="${MIRAVET_RUN_BUILD_TYPE:-}"
jobs="${MIRAVET_JOBS:-$(nproc)}"
case "$wanted" in
  "" | Release | RelWithDebInfo) ;;
  *)
    echo "MIRAVET_RUN_BUILD_TYPE must be Release or RelWithDebInfo, not \"$wanted\"." >&2
    exit 2
    ;;
esac

"$root/tools/install-deps.sh" run

configured=""
if [[ -f "$tree/build.ninja" && -f "$tree/CMakeCache.txt" ]]; then
  configured="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$tree/CMakeCache.txt")"
fi
keep=false
if [[ -n "$wanted" ]]; then
  [[ "$configured" == "$wanted" ]] && keep=true
elif [[ "$configured" == Release || "$configured" == RelWithDebInfo ]]; then
  keep=true
fi
if ! $keep; then
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE="${wanted:-Release}" \
    -DMIRAVET_BUILD_TESTS=OFF -DMIRAVET_BUILD_BENCH=OFF
fi
# Paths below the checkout are hashed relative to it, so a second clone reuses the compiler cache.
CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 cmake --build "$tree" -j "$jobs" --target velkaro

program="$tree/host/velkaro"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Miravet under Xvfb (a virtual display) on the software scene graph."
  export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
