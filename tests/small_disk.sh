#!/bin/sh
# Mounts a 16 KiB tmpfs for the full-disk test, or takes it away again. Where
# mounting is not allowed nothing is mounted, and the test skips itself.
#   small_disk.sh mount|unmount FOLDER
set -u
folder=$2
case $1 in
mount)
  mkdir -p "$folder"
  if ! mountpoint -q "$folder"; then
    mount -t tmpfs -o size=16k slovotasovalka-small-disk "$folder" 2>/dev/null ||
      echo "no small disk: a tmpfs cannot be mounted here"
  fi ;;
unmount)
  if mountpoint -q "$folder"; then umount "$folder"; fi ;;
esac
exit 0
