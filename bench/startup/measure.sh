#!/bin/sh
# Time from process start to the first frame of the home, and idle memory, with a realistic store
# (2,000 tasks, 10 semesters, the repair markers set), on the software scene graph (offscreen).
#
#   sh bench/startup/measure.sh <build dir> [starts]
#
# Runs in a private D-Bus session with a throw-away gnome-keyring (the program keeps the
# credentials there) and a temporary home, so nothing of the user's is read or touched. The
# figures are the program's own "[boot]" lines; the first start after building the store is
# reported apart (cold page cache for the store, first keyring use).
set -eu
build=$(cd "$1" && pwd)
starts=${2:-5}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config"
export XDG_DOCUMENTS_DIR="$home/Documents" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DOCUMENTS_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
  set -eu
  build=$1; starts=$2
  printf throwaway-measure-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$build/bench/startup/startup_store" "$XDG_DOCUMENTS_DIR" --tasks 2000 --semesters 10 --fresh
  du -sh "$XDG_DOCUMENTS_DIR" | sed "s/^/store size: /"
  i=0
  while [ $i -lt "$starts" ]; do
    log="$TMPDIR/start-$i.log"
    "$build/host/velkaro" 2>"$log" &
    pid=$!
    n=0
    while ! grep -q "idle memory" "$log" && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
    kill "$pid"; wait "$pid" 2>/dev/null || true
    printf "start %s: " "$i"
    grep -E "已读取待办|已恢复学生记录|first frame|idle memory" "$log" | tr "\n" " "
    echo
    i=$((i + 1))
  done
' sh "$build" "$starts"
