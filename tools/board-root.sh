#!/bin/sh
# Usage: board-root.sh [--dev NAME=FILE]... [--] <command> [args...]
# Runs a command of the board's cross build where the board's fixed system paths are scratch: in a
# private mount namespace, /dev is a fresh tmpfs holding only the host's null, zero, full, random,
# urandom and tty, a pseudo-terminal instance of its own, with an empty tmpfs as /dev/shm, and /etc/init.d is an empty tmpfs.
# The board's parameter-store tests can then create and remove "/dev/mram", the parameter map in
# /dev/shm and the identity file in /etc/init.d without touching the machine they run on.
# --dev NAME=FILE puts FILE (after its links: a pseudo-terminal, a socket, a regular file) at
# /dev/NAME, e.g. a harness's pseudo-terminal as the serial port /dev/ttyS1.
# Needs root, or user namespaces for a user without it.
set -eu
usage() { echo "usage: $0 [--dev NAME=FILE]... [--] <command> [args...]" >&2; exit 2; }
devs=""
while [ $# -gt 0 ]; do
  case $1 in
    --dev)
      [ $# -ge 2 ] || usage
      name=${2%%=*}
      file=${2#*=}
      case $name in ''|*/*|.|..) usage ;; esac
      [ "$name" != "$2" ] && [ -e "$file" ] || { echo "$0: --dev $2: no such file" >&2; exit 2; }
      devs="$devs$name=$(readlink -f "$file")
"
      shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
if [ "$(id -u)" -eq 0 ]; then userns=""; else userns="--map-root-user"; fi
exec unshare $userns --mount --propagation private /bin/sh -eu -c '
  devs=$1
  shift
  host_dev=$(mktemp -d)
  mount --bind /dev "$host_dev"
  # The named files, bound to stand-ins in a scratch directory before /dev is covered.
  stage=$(mktemp -d)
  echo "$devs" | while IFS= read -r dev; do
    [ -n "$dev" ] || continue
    : >"$stage/${dev%%=*}"
    mount --bind "${dev#*=}" "$stage/${dev%%=*}"
  done
  mount -t tmpfs -o mode=0755 board-dev /dev
  for node in null zero full random urandom tty; do
    if [ -e "$host_dev/$node" ]; then : >"/dev/$node"; mount --bind "$host_dev/$node" "/dev/$node"; fi
  done
  mkdir /dev/pts /dev/shm
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 board-pts /dev/pts
  ln -s pts/ptmx /dev/ptmx
  mount -t tmpfs -o mode=1777 board-shm /dev/shm
  echo "$devs" | while IFS= read -r dev; do
    [ -n "$dev" ] || continue
    : >"/dev/${dev%%=*}"
    mount --bind "$stage/${dev%%=*}" "/dev/${dev%%=*}"
    umount "$stage/${dev%%=*}"
    rm "$stage/${dev%%=*}"
  done
  rmdir "$stage"
  umount "$host_dev"
  rmdir "$host_dev"
  mkdir -p /etc/init.d
  mount -t tmpfs -o mode=0755 board-etc /etc/init.d
  exec "$@"' board-root "$devs" "$@"
