#!/bin/sh
# Usage: board-root.sh <command> [args...]
# Runs a command of the board's cross build where the board's fixed system paths are scratch: in a
# private mount namespace, /dev is a fresh tmpfs holding only the host's null, zero, full, random,
# urandom and tty, a pseudo-terminal instance of its own, with an empty tmpfs as /dev/shm, and /etc/init.d is an empty tmpfs.
# The board's parameter-store tests can then create and remove "/dev/mram", the parameter map in
# /dev/shm and the identity file in /etc/init.d without touching the machine they run on.
# Needs root, or user namespaces for a user without it.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 <command> [args...]" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then userns=""; else userns="--map-root-user"; fi
exec unshare $userns --mount --propagation private /bin/sh -eu -c '
  host_dev=$(mktemp -d)
  mount --bind /dev "$host_dev"
  mount -t tmpfs -o mode=0755 board-dev /dev
  for node in null zero full random urandom tty; do
    if [ -e "$host_dev/$node" ]; then : >"/dev/$node"; mount --bind "$host_dev/$node" "/dev/$node"; fi
  done
  mkdir /dev/pts /dev/shm
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 board-pts /dev/pts
  ln -s pts/ptmx /dev/ptmx
  mount -t tmpfs -o mode=1777 board-shm /dev/shm
  umount "$host_dev"
  rmdir "$host_dev"
  mkdir -p /etc/init.d
  mount -t tmpfs -o mode=0755 board-etc /etc/init.d
  exec "$@"' board-root "$@"
