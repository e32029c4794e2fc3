#!/usr/bin/env bash
# Prints what a cold build and the test run cost: CPU-minutes (user + system of every process,
# which does not depend on how busy the machine is) and wall time.
#
#   tools/build-cost.sh [build-folder]
#
# The build goes into a fresh folder (default: a temporary one, removed afterwards) exactly as
# tools/build.sh configures it, with the compiler cache switched off, so every file is compiled.
# MIRAVET_JOBS sets the parallel jobs (default: the number of cores); to see a 2-core machine
# run it as `MIRAVET_JOBS=2 taskset -c 0,1 tools/build-cost.sh`.
# MIRAVET_COST_SKIP_TESTS=1 measures the build only; MIRAVET_COST_FUZZ=1 also measures the
# fuzz tree's build, here after the main build (tools/test.sh builds it in the background at the
# lowest priority while the main tree's tests run; the fuzz run itself has a fixed length).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${MIRAVET_JOBS:-$(nproc)}"
if [[ $# -ge 1 ]]; then
  build="$1"
  keep=1
else
  build="$(mktemp -d "${TMPDIR:-/tmp}/miravet-cost.XXXXXX")"
  keep=0
fi
if [[ -e "$build/build.ninja" ]]; then
  echo "$build already holds a build; give a fresh folder." >&2
  exit 2
fi
cleanup() { if ((keep == 0)); then rm -rf "$build"; fi; }
trap cleanup EXIT
export CCACHE_DISABLE=1

report=()
# measure <label> <command...>: runs the command and records its wall time and CPU time
# (user + system of the command and all its children).
measure() {
  local label="$1"
  shift
  local t0 t1 u0 s0 u1 s1 rc
  children_cpu
  read -r u0 s0 <"$cpu_file"
  t0=$(date +%s.%N)
  "$@" >>"$log" 2>&1
  rc=$?
  t1=$(date +%s.%N)
  children_cpu
  read -r u1 s1 <"$cpu_file"
  local wall cpu
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
  cpu=$(awk -v a="$u0" -v b="$s0" -v c="$u1" -v d="$s1" 'BEGIN { printf "%.2f", ((c - a) + (d - b)) / 60 }')
  report+=("$(printf '%-12s %8s s wall %8s CPU-minutes (rc %d)' "$label" "$wall" "$cpu" "$rc")")
  echo "${report[-1]}"
  if ((rc != 0)); then
    tail -n 40 "$log"
    # The whole log outlives a temporary build folder: what failed is read from it.
    kept_log="$(mktemp "${TMPDIR:-/tmp}/build-cost-log.XXXXXX")"
    cp "$log" "$kept_log" && echo "the whole log: $kept_log"
  fi
  return $rc
}
# Writes the user and system seconds of the waited-for children of this shell, from `times`,
# to $cpu_file. `times` must run in this shell itself: in a pipe or a command substitution it
# would report the children of a subshell (none).
children_cpu() {
  times >"$cpu_file.raw"
  tail -n 1 "$cpu_file.raw" | awk '{
    split($1, u, "m"); split($2, s, "m");
    printf "%f %f\n", u[1] * 60 + u[2], s[1] * 60 + s[2] }' >"$cpu_file"
}

mkdir -p "$build"
log="$build/build-cost.log"
cpu_file="$build/build-cost.cpu"
: >"$log"
echo "cold build in $build with $jobs jobs on $(nproc) visible cores (output in $log)"
measure build env MIRAVET_BUILD_DIR="$build" MIRAVET_JOBS="$jobs" "$root/tools/build.sh" || exit 1
if [[ "${MIRAVET_COST_FUZZ:-0}" == 1 && -f "$root/fuzz/CMakeLists.txt" ]]; then
  fuzz="$build/fuzz-tree"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRAVET_FUZZ=ON >>"$log" 2>&1 || exit 1
  measure fuzz-build cmake --build "$fuzz" -j "$jobs" || exit 1
fi
rc=0
if [[ "${MIRAVET_COST_SKIP_TESTS:-0}" != 1 ]]; then
  # As tools/test.sh runs them: at least eight at once.
  measure tests ctest --test-dir "$build" -j "$((jobs > 8 ? jobs : 8))" --output-on-failure
  rc=$?
  grep -E 'tests passed|tests failed' "$log" | tail -n 1
fi
echo
echo "summary ($jobs jobs, $(nproc) visible cores, load $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '  %s\n' "${report[@]}"
exit $rc
