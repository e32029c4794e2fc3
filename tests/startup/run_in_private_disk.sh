#!/bin/sh
# Runs a program in mount and network namespaces of its own (as root, as CI runs): it may mount
# small tmpfs folders that nothing outside sees, and a program it starts serves LAN sync on a
# private address (one end of a veth pair) whose ports no other test on the machine shares.
# Where that cannot be had, the program runs as it is, with MIRAVET_PRIVATE_DISK_UNAVAILABLE
# saying why, and its tests skip.
#
#   run_in_private_disk.sh <program> [arguments ...]
set -u
why=""
if [ "$(id -u)" != 0 ]; then
  why="needs root (as CI runs) to mount a small tmpfs in a private mount namespace"
elif ! unshare -m -n true 2>/dev/null; then
  why="private mount and network namespaces are not available here (unshare -m -n failed)"
fi
if [ -n "$why" ]; then
  MIRAVET_PRIVATE_DISK_UNAVAILABLE="$why" exec "$@"
fi
exec unshare -m -n sh -c '
  mount --make-rprivate /
  ip link set lo up
  if ip link add miravet0 type veth peer name miravet1 2>/dev/null &&
     ip addr add 192.168.77.1/24 dev miravet0 && ip link set miravet0 up && ip link set miravet1 up; then
    MIRAVET_PRIVATE_DISK=1
    export MIRAVET_PRIVATE_DISK
  else
    MIRAVET_PRIVATE_DISK_UNAVAILABLE="no private LAN address (a veth pair could not be made)"
    export MIRAVET_PRIVATE_DISK_UNAVAILABLE
  fi
  exec "$@"
' sh "$@"
