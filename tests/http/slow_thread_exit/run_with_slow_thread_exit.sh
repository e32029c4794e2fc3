#!/usr/bin/env bash
# A test program whose network threads each end late (slow_thread_exit.c preloaded), run once per
# delay: with the leak check of the sanitizer tree on, it must end without a leak each time.
#
#   run_with_slow_thread_exit.sh <preload library> <program> [arguments ...]
set -uo pipefail
preload="$1"
shift
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
rc=0
for delay in 20000 40000 60000 80000 120000; do
  if ! MIRAVET_SLOW_THREAD_EXIT_US=$delay LD_PRELOAD="$preload" "$@"; then
    echo "FAILED with network threads ending ${delay} us late"
    rc=1
  fi
done
exit $rc
