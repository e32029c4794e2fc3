#!/usr/bin/env bash
# tools/check-layers.sh over small made-up trees: what it lets through and what it names.
#
#   check_layers_test.sh <source folder>
set -uo pipefail
check="$1/tools/check-layers.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# tree <name> <path>=<line> ...: a tree of files, each holding the lines given for it.
tree() {
  local root="$scratch/$1"; shift
  local entry
  for entry in "$@"; do
    mkdir -p "$(dirname "$root/${entry%%=*}")"
    printf '%s\n' "${entry#*=}" >>"$root/${entry%%=*}"
  done
  echo "$root"
}

# Downwards, within a folder (by its path from app/ or beside the file), through "..", to the
# system's headers and from the files at the top: all allowed.
sound="$(tree sound \
  'utils/clock.h=#include <QString>' \
  'model/task.h=#include "utils/clock.h"' \
  'model/task.cpp=#include "task.h"' \
  'mod/task/list.h=#include "model/task.h"' \
  'mod/task/list.cpp=#include "list.h"' \
  'mod/task/list.cpp=#include "../sync/bundle.h"' \
  'mod/sync/bundle.h=#include "mod/task/list.h"' \
  'page/task/page.cpp=  #  include "mod/task/list.h"' \
  'boot/wiring.cpp=#include "page/task/page.cpp"' \
  'main.cpp=#include "boot/wiring.cpp"')"
out="$(bash "$check" "$sound")" || fail "a sound tree was refused: $out"

# Upwards by path, upwards through "..", and a file in a folder the order does not know.
broken="$(tree broken \
  'utils/clock.h=#include <QString>' \
  'utils/gpa.h=#include "model/grade.h"' \
  'model/grade.h=#include "utils/clock.h"' \
  'model/grade.cpp=// a comment' \
  'model/grade.cpp=#include "../mod/task/list.h"' \
  'mod/task/list.h=#include "model/grade.h"' \
  'extra/thing.cpp=#include "utils/clock.h"')"
out="$(bash "$check" "$broken")" && fail "an upward include passed: $out"
for expected in \
  'app/utils/gpa.h:1: #include "model/grade.h" runs upwards (model/ stands above utils/)' \
  'app/model/grade.cpp:2: #include "../mod/task/list.h" runs upwards (mod/ stands above model/)' \
  'app/extra/thing.cpp: its folder extra/ has no place in the order' \
  '2 include(s) run upwards; 1 file(s) lie outside these folders.'; do
  grep -qF -- "$expected" <<<"$out" || fail "missing \"$expected\" in: $out"
done
if grep -q 'mod/task/list.h:' <<<"$out"; then fail "a downward include was named: $out"; fi

((failures == 0)) && echo "check-layers: all cases behave" || exit 1
