#!/bin/sh
# Time from process start to the first frame, and idle memory, of the program with a long-time
# user's store (2,000 tasks, 10 semesters, the demo student signed in, the repair markers set)
# side by side with the bare Qt Quick window of bench/startup (the yardstick), on the software
# scene graph (offscreen). The program's first frame is its start-up frame; the time to the
# first frame of the root app with the stored content ("app frame") is printed beside it.
#
#   sh bench/startup/measure.sh <build dir> [rounds]
#
# Each round starts the bare window and the program once, alternating which goes first, so that
# both see the same machine; the figures are the medians over the rounds (default 9) of each
# one's own "[boot]" lines. One unmeasured start of each goes first (cold page cache for the
# store and the libraries, first keyring use).
#
# Runs in a private D-Bus session with a throw-away gnome-keyring (the program keeps the
# credentials there) and a temporary home, temporary and runtime folder, so nothing of the
# user's is read or touched and a running copy of the program does not interfere.
set -eu
build=$(cd "$1" && pwd)
rounds=${2:-9}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config"
export XDG_CACHE_HOME="$home/cache" XDG_DOCUMENTS_DIR="$home/Documents" TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DOCUMENTS_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
  set -eu
  build=$1; rounds=$2
  printf throwaway-measure-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The program keeps its store in its data folder.
  "$build/bench/startup/startup_store" "$XDG_DATA_HOME/Miravet" --tasks 2000 --semesters 10 --fresh
  du -sh "$XDG_DATA_HOME/Miravet" | sed "s/^/store size: /"

  # start <label> <program>: one start; appends "first-frame-ms idle-MiB app-frame-ms" to
  # $TMPDIR/<label> (the bare window has no app frame: its first frame stands in).
  start() {
    log="$TMPDIR/$1.log"
    "$2" 2>"$log" &
    pid=$!
    n=0
    done_when="idle memory"
    if [ "$2" = "$program" ]; then done_when="app frame"; fi
    while ! { grep -q "idle memory" "$log" && grep -q "$done_when" "$log"; } && [ $n -lt 300 ]; do
      sleep 0.05; n=$((n + 1))
    done
    kill "$pid"; wait "$pid" 2>/dev/null || true
    frame=$(sed -n "s/.*first frame \([0-9]*\) ms.*/\1/p" "$log")
    memory=$(sed -n "s/.*idle memory \([0-9.]*\) MiB.*/\1/p" "$log")
    app=$(sed -n "s/.*app frame \([0-9]*\) ms.*/\1/p" "$log")
    app=${app:-$frame}
    if [ -z "$frame" ] || [ -z "$memory" ]; then
      echo "$1 did not report its start-up:"; cat "$log"; exit 1
    fi
    echo "$frame $memory $app" >>"$TMPDIR/$1"
    printf "  %-8s first frame %4s ms, app frame %4s ms, idle memory %5s MiB\n" "$1" "$frame" "$app" "$memory"
  }
  median() { sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }

  bare="$build/bench/startup/bare_window"
  program="$build/host/velkaro"
  start warmup "$bare" >/dev/null; start warmup "$program" >/dev/null
  grep -E "已读取待办|已恢复学生记录" "$TMPDIR/warmup.log" | sed "s/^/  /"
  i=0
  while [ $i -lt "$rounds" ]; do
    echo "round $((i + 1)):"
    if [ $((i % 2)) -eq 0 ]; then start bare "$bare"; start program "$program"
    else start program "$program"; start bare "$bare"; fi
    i=$((i + 1))
  done
  bf=$(cut -d" " -f1 "$TMPDIR/bare" | median); bm=$(cut -d" " -f2 "$TMPDIR/bare" | median)
  pf=$(cut -d" " -f1 "$TMPDIR/program" | median); pm=$(cut -d" " -f2 "$TMPDIR/program" | median)
  pa=$(cut -d" " -f3 "$TMPDIR/program" | median)
  echo "medians over $rounds rounds (scene graph: $(sed -n "s/.*scene graph: \([^)]*\)).*/\1/p" "$TMPDIR/program.log")):"
  printf "  bare window  first frame %6s ms   idle memory %6s MiB\n" "$bf" "$bm"
  printf "  program      first frame %6s ms   idle memory %6s MiB\n" "$pf" "$pm"
  printf "  program      app frame   %6s ms   (the root app with the stored content)\n" "$pa"
  awk -v p="$pf" -v b="$bf" "BEGIN { printf \"  first frame ratio program / bare window: %.2f\\n\", p / b }"
' sh "$build" "$rounds"
