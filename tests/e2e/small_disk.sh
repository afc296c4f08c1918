#!/usr/bin/env bash
# A small filesystem for the disk-full case of the whole-program tests: a
# tmpfs of 1 MiB that e2e_install maps to a drive letter. Mounting needs root
# (or CAP_SYS_ADMIN); without it the case is skipped, and this says why.
#   small_disk.sh mount|unmount FOLDER
set -uo pipefail
action=$1 folder=$2
if mountpoint -q "$folder"; then umount "$folder" || exit 1; fi
[ "$action" = unmount ] && exit 0
mkdir -p "$folder"
if ! mount -t tmpfs -o size=1m,mode=0777 onesetup-small-disk "$folder" 2>/dev/null; then
  echo "cannot mount a tmpfs at $folder (not root?): the disk-full case will be skipped"
  exit 0
fi
touch "$folder/.small-disk"  # tells the test the filesystem is the small one
