#!/usr/bin/env bash
# tools/run.sh as a user starts it, in a checkout of its own where the package check, cmake and
# xvfb-run are stand-ins that record what they were asked and build a program that prints its
# environment: the tree it builds and starts, the tree's build type, and the virtual display with
# the software scene graph; and its start-report-quit mode (MIRAVET_RUN_CHECK=1), as CI uses it.
#
#   run_script_test.sh <source folder>
set -uo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
source_dir="$scratch/checkout"
mkdir -p "$scratch/bin" "$source_dir/tools"
cp "$1/tools/run.sh" "$1/tools/build-env.sh" "$source_dir/tools/"
log="$scratch/calls.log"

cat >"$source_dir/tools/install-deps.sh" <<'EOF'
#!/usr/bin/env bash
echo "install-deps $*" >>"$CALLS_LOG"
EOF
chmod +x "$source_dir/tools/install-deps.sh"

# cmake: a configure writes the cache (with the compiler it was given) and build.ninja, a build
# makes host/velkaro.
cat >"$scratch/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $* (CXX=${CXX:-})" >>"$CALLS_LOG"
if [[ "$1" == --build ]]; then
  mkdir -p "$2/host"
  cat >"$2/host/velkaro" <<'PROGRAM'
#!/usr/bin/env bash
echo "velkaro QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-} args=$*" >>"$CALLS_LOG"
echo "velkaro GLIBC_TUNABLES=${GLIBC_TUNABLES-<unset>}" >>"$CALLS_LOG"
case "${FAKE_START:-}" in
  runs)
    echo "[boot] first frame 5 ms after process start (Release build, scene graph: software)"
    echo "[boot] idle memory 70.0 MiB resident"
    trap 'echo "velkaro ended" >>"$CALLS_LOG"; exit 0' TERM
    while true; do sleep 0.1; done
    ;;
  dies)
    echo "velkaro: cannot load the application library"
    exit 3
    ;;
  hands-over)
    exit 0
    ;;
esac
PROGRAM
  chmod +x "$2/host/velkaro"
  exit 0
fi
tree="" type=""
while (($#)); do
  case "$1" in
    -B) tree="$2"; shift ;;
    -DCMAKE_BUILD_TYPE=*) type="${1#-DCMAKE_BUILD_TYPE=}" ;;
  esac
  shift
done
mkdir -p "$tree"
touch "$tree/build.ninja"
printf 'CMAKE_BUILD_TYPE:STRING=%s\nCMAKE_CXX_COMPILER:FILEPATH=%s\n' "$type" "$(command -v "$CXX")" >"$tree/CMakeCache.txt"
EOF
# xvfb-run: drops its own options (-a -s <server arguments>) and starts the program.
cat >"$scratch/bin/xvfb-run" <<'EOF'
#!/usr/bin/env bash
echo "xvfb-run $1 $2" >>"$CALLS_LOG"
shift 3
exec "$@"
EOF
chmod +x "$scratch/bin/cmake" "$scratch/bin/xvfb-run"

failures=0
check() {  # check <description> <pattern> [absent]
  if [[ "${3:-}" == absent ]]; then
    if grep -qE -- "$2" "$log"; then
      echo "FAIL: $1 (found /$2/)"; failures=$((failures + 1))
    fi
  elif ! grep -qE -- "$2" "$log"; then
    echo "FAIL: $1 (no /$2/)"; failures=$((failures + 1))
  fi
}
run() {  # run <tree> [VAR=value ...] -- program arguments
  local tree="$1"; shift
  local settings=()
  while (($#)) && [[ "$1" != -- ]]; do settings+=("$1"); shift; done
  shift
  : >"$log"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QUICK_BACKEND -u MIRAVET_RUN_BUILD_TYPE -u CC -u CXX -u GLIBC_TUNABLES \
    PATH="$scratch/bin:$PATH" CALLS_LOG="$log" MIRAVET_RUN_BUILD_DIR="$tree" MIRAVET_JOBS=1 \
    "${settings[@]}" bash "$source_dir/tools/run.sh" "$@" >"$scratch/out.log" 2>&1
  local rc=$?
  if ((rc != 0)); then
    echo "FAIL: run.sh ended with $rc"; cat "$scratch/out.log"; failures=$((failures + 1))
  fi
}

# A fresh clone without a display: a Release tree of its own, without tests or benchmarks, only
# the program built, started under Xvfb on the software scene graph with the user's arguments.
tree="$scratch/build-release"
run "$tree" -- --lan
check "installs what is missing first, only what the program needs" "^install-deps run$"
check "configures the run tree as Release, with clang 16" "^cmake -S $source_dir -B $tree -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAVET_BUILD_TESTS=OFF -DMIRAVET_BUILD_BENCH=OFF \(CXX=clang\+\+-16\)$"
check "builds only the program" "^cmake --build $tree -j 1 --target velkaro "
check "never touches the test tree" "-B $source_dir/build( |$)" absent
check "starts under Xvfb" "^xvfb-run -a -s$"
check "on the software scene graph, with the arguments" "^velkaro QT_QUICK_BACKEND=software args=--lan$"
check "with the user's allocator, not the compilers' settings" "^velkaro GLIBC_TUNABLES=<unset>$"

# Allocator settings the user chose reach the program as they are.
run "$tree" GLIBC_TUNABLES=glibc.malloc.tcache_count=0 --
check "the user's allocator settings stay" "^velkaro GLIBC_TUNABLES=glibc.malloc.tcache_count=0$"

# Started again: the tree is kept, only built.
run "$tree" --
check "keeps a Release tree" "^cmake -S" absent
check "builds it again" "^cmake --build $tree"

# A Dev tree under the run tree's name is configured again as Release; RelWithDebInfo, once
# chosen, is kept.
sed -i 's/^CMAKE_BUILD_TYPE:STRING=.*/CMAKE_BUILD_TYPE:STRING=Dev/' "$tree/CMakeCache.txt"
run "$tree" --
check "configures a Dev tree again" "^cmake -S .* -DCMAKE_BUILD_TYPE=Release "
run "$tree" MIRAVET_RUN_BUILD_TYPE=RelWithDebInfo --
check "configures the chosen RelWithDebInfo" "^cmake -S .* -DCMAKE_BUILD_TYPE=RelWithDebInfo "
run "$tree" --
check "keeps a RelWithDebInfo tree" "^cmake -S" absent

# Another compiler, chosen with CC and CXX, configures the tree again from scratch; so does the
# default compiler on a tree that another one configured.
run "$tree" CC=gcc CXX=g++ --
check "configures afresh for g++" "^cmake --fresh -S .* \(CXX=g\+\+\)$"
run "$tree" --
check "configures afresh for clang 16 after g++" "^cmake --fresh -S .* \(CXX=clang\+\+-16\)$"
run "$tree" --
check "keeps a tree of its own compiler" "^cmake (--fresh )?-S" absent

# With a display: no Xvfb, and the scene graph is left to Qt (or to the user).
run "$tree" DISPLAY=:5 --
check "no Xvfb with a display" "^xvfb-run" absent
check "the default scene graph with a display" "^velkaro QT_QUICK_BACKEND= args=$"
run "$tree" QT_QUICK_BACKEND=opengl --
check "a scene graph the user chose stays" "^velkaro QT_QUICK_BACKEND=opengl args=$"

# Start, report and quit: the start-up report is printed and the program is ended once it has
# kept running a few seconds; a program that ends early fails the check with its last lines.
run "$tree" MIRAVET_RUN_CHECK=1 FAKE_START=runs --
check "builds before starting" "^cmake --build $tree"
check "the program runs under Xvfb in the check too" "^velkaro QT_QUICK_BACKEND=software args=$"
check "the program is ended after its report" "^velkaro ended$"
grep -q '^\[boot\] first frame' "$scratch/out.log" || {
  echo "FAIL: the check does not print the start-up report"; cat "$scratch/out.log"; failures=$((failures + 1))
}
: >"$log"
if env -u DISPLAY -u WAYLAND_DISPLAY PATH="$scratch/bin:$PATH" CALLS_LOG="$log" MIRAVET_RUN_BUILD_DIR="$tree" \
  MIRAVET_JOBS=1 MIRAVET_RUN_CHECK=1 FAKE_START=dies bash "$source_dir/tools/run.sh" >"$scratch/out.log" 2>&1; then
  echo "FAIL: a program that ended at once passed the check"; failures=$((failures + 1))
fi
grep -q "cannot load the application library" "$scratch/out.log" || {
  echo "FAIL: the failed check does not show the program's last lines"; cat "$scratch/out.log"; failures=$((failures + 1))
}
grep -q "with status 3" "$scratch/out.log" || {
  echo "FAIL: the failed check does not give the program's status"; cat "$scratch/out.log"; failures=$((failures + 1))
}
# A start that hands over to a Miravet already running ends at once with status 0: the check
# fails and says that this is what such an end means.
if env -u DISPLAY -u WAYLAND_DISPLAY PATH="$scratch/bin:$PATH" CALLS_LOG="$log" MIRAVET_RUN_BUILD_DIR="$tree" \
  MIRAVET_JOBS=1 MIRAVET_RUN_CHECK=1 FAKE_START=hands-over bash "$source_dir/tools/run.sh" >"$scratch/out.log" 2>&1; then
  echo "FAIL: a start that drew nothing passed the check"; failures=$((failures + 1))
fi
grep -q "already runs for this user" "$scratch/out.log" || {
  echo "FAIL: a start that ended with status 0 is not explained"; cat "$scratch/out.log"; failures=$((failures + 1))
}

# A type that is not optimised is refused before anything is built.
: >"$log"
if env -u DISPLAY PATH="$scratch/bin:$PATH" CALLS_LOG="$log" MIRAVET_RUN_BUILD_DIR="$tree" \
  MIRAVET_RUN_BUILD_TYPE=Dev bash "$source_dir/tools/run.sh" >"$scratch/out.log" 2>&1; then
  echo "FAIL: a Dev run tree was accepted"; failures=$((failures + 1))
fi
check "nothing built for a refused type" "^cmake" absent

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "run.sh: all checks passed"
