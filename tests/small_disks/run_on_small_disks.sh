#!/bin/sh
# Runs a test program with small disks of its own: in a private mount namespace, a 64 KiB tmpfs
# on "$HOME/Documents" (where exports go), a 4 MiB tmpfs on "$HOME/.qttest/share" (the data
# folder of a program whose known folders are in test mode) and a read-only tmpfs on
# "$HOME/readonly". The mounts end with the program; the tests fill the disks and free them
# again. MIRAVET_SMALL_DISKS is set to "$HOME" for them.
#
# Mounting needs root (CI runs as root). Anyone else runs the program without the mounts and
# without MIRAVET_SMALL_DISKS, and its tests say that they were skipped and why.
set -eu
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1; then
  exec "$@"
fi
mkdir -p "$HOME/Documents" "$HOME/.qttest/share" "$HOME/readonly"
exec unshare --mount --propagation private sh -c '
  set -eu
  mount -t tmpfs -o size=64k,mode=0700 miravet-documents "$HOME/Documents"
  mount -t tmpfs -o size=4m,mode=0700 miravet-data "$HOME/.qttest/share"
  mount -t tmpfs -o size=64k,mode=0700,ro miravet-readonly "$HOME/readonly"
  MIRAVET_SMALL_DISKS="$HOME" exec "$@"
' sh "$@"
