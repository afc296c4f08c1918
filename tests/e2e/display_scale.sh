#!/usr/bin/env bash
# Runs a whole-program test program at one display scale:
#   display_scale.sh DPI PROGRAM [ARGUMENTS...]
# sets the prefix's LogPixels (HKCU\Control Panel\Desktop) to DPI and starts
# Wine anew, on a screen of its own as dense as the DPI says (1024 x 768 at
# 96 DPI, 2048 x 1536 at 192: the same size in inches, as a real display of
# that scale), runs the program under Wine with ONESETUP_DPI=DPI, and puts
# 96 back afterwards, however it ended.
#   display_scale.sh reset
# only puts 96 back (the cleanup after the scaled runs).
set -u

set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 || return 1
  # Wine reads the DPI when it starts: stop it (the registry is saved) so the
  # next program starts a new server that reads the new value.
  wineserver -k 2>/dev/null || true
  wineserver -w
}

if [ "${1:-}" = reset ]; then
  set_dpi 96
  exit
fi

dpi=$1
shift
session_display=${DISPLAY:-}
xvfb_pid=""
finish() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  export DISPLAY=$session_display
  set_dpi 96
}
trap finish EXIT

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$((1024 * dpi / 96))x$((768 * dpi / 96))x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display_number <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display_number"

set_dpi "$dpi" || { echo "cannot set the prefix's DPI to $dpi" >&2; exit 1; }
ONESETUP_DPI=$dpi wine "$@"
