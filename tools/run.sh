#!/usr/bin/env bash
# Installs what building and running the program needs when it is missing (install-deps.sh run:
# nothing the tests alone need), builds the optimised program and starts it. Extra arguments go to
# the program.
#
# The program comes from a tree of its own, build-release/ (MIRAVET_RUN_BUILD_DIR), built as
# Release (MIRAVET_RUN_BUILD_TYPE: Release or RelWithDebInfo) without tests or benchmarks, so what
# runs is what the benchmarks measure; the tests keep the Dev tree of tools/build.sh. It is compiled
# by clang 16, the compiler the tests are built and pass with, unless CC and CXX name others (GCC
# 12 builds it too, but compiles some coroutines wrongly, and the suite does not run under it). A
# tree of another type, or that another compiler configured, is configured again. Without a display the program runs under Xvfb
# on the software scene graph (QT_QUICK_BACKEND, unless already set): the default OpenGL path of a
# virtual display draws through the CPU as well, only slower and larger. Nothing is shown then; the
# program runs until it is stopped (Ctrl+C).
#
# MIRAVET_RUN_CHECK=1 builds and starts the program the same way, then waits for its start-up report
# (the first frame, then the idle memory a few seconds later), checks that it is still running,
# prints the report and ends it: what CI does to start the program as a user would. It fails with
# the program's last lines when the program ends early or draws nothing within two minutes.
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

export CC="${CC:-clang-16}" CXX="${CXX:-clang++-16}"
# The allocator settings of build-env.sh are for the compilers: the program starts with the
# user's own.
users_tunables="${GLIBC_TUNABLES-}"
users_tunables_set="${GLIBC_TUNABLES+set}"
# shellcheck source=tools/build-env.sh
source "$root/tools/build-env.sh"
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
fresh=()
if [[ -n "$configured" ]] && miravet_other_compiler "$tree"; then
  keep=false
  fresh=(--fresh)
fi
if ! $keep; then
  cmake "${fresh[@]}" -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE="${wanted:-Release}" \
    -DMIRAVET_BUILD_TESTS=OFF -DMIRAVET_BUILD_BENCH=OFF
fi
# Paths below the checkout are hashed relative to it, so a second clone reuses the compiler cache.
CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 cmake --build "$tree" -j "$jobs" --target velkaro
if [[ -n "$users_tunables_set" ]]; then
  export GLIBC_TUNABLES="$users_tunables"
else
  unset GLIBC_TUNABLES
fi

program="$tree/host/velkaro"
launch=("$program" "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting Miravet under Xvfb (a virtual display) on the software scene graph."
  export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
  launch=(xvfb-run -a -s "-screen 0 1920x1080x24" "${launch[@]}")
fi
if [[ "${MIRAVET_RUN_CHECK:-}" != 1 ]]; then
  exec "${launch[@]}"
fi

# Start, report and quit. The program (and the Xvfb that xvfb-run starts) runs in a session of its
# own, so that ending it ends them all.
log="$(mktemp)"
setsid "${launch[@]}" </dev/null >"$log" 2>&1 &
pid=$!
stop() {
  kill -TERM -- "-$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
fail() {
  echo "The program did not start as it should: $1. Its last lines:" >&2
  tail -n 40 "$log" >&2
  stop
  rm -f "$log"
  exit 1
}
started=$SECONDS
until grep -q '^\[boot\] idle memory' "$log"; do
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    if ((status == 0)); then
      # A start while this user's Miravet runs hands over to it (its window comes forward) and ends.
      fail "it ended before its start-up report, with status 0 (as it does when Miravet already runs for this user)"
    fi
    fail "it ended before its start-up report, with status $status"
  fi
  ((SECONDS - started < 120)) || fail "no start-up report within 120 s"
  sleep 0.2
done
sleep 3
kill -0 "$pid" 2>/dev/null || fail "it ended a few seconds after its first frame"
grep '^\[boot\]' "$log"
echo "Miravet started, drew its window and kept running; ending it now."
stop
rm -f "$log"
