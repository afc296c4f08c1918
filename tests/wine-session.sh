# The Wine session of the Windows tests, demo and benchmarks: a private prefix
# under build/ (created once, code page 936, no menu builder, shell folders as
# real folders) on a private Xvfb display found free at run time. Sourced by
# ./run; also usable by hand:
#   bash -c 'source tests/wine-session.sh; cd build/win32 && ctest -R NAME'
# which starts the session, runs the command and always stops it again.
: "${root:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
: "${build:=$root/build}"
say() { printf '== %s\n' "$*" >&2; }
# ONESETUP_WINEPREFIX gives a developer a prefix of their own (one wineserver each).
export WINEPREFIX=${ONESETUP_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
xvfb_pid=""

start_display() {
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local n; read -r n <"$fifo"; rm -f "$fifo"
  export DISPLAY=":$n"
}

stop_session() {
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

ensure_prefix() {
  [ -f "$WINEPREFIX/.onesetup-ready-2" ] || create_prefix
  ensure_caption_font
}

create_prefix() {
  say "creating the Wine prefix $WINEPREFIX (code page 936)"
  rm -rf "$WINEPREFIX"
  LC_ALL=zh_CN.UTF-8 wineboot -i >/dev/null 2>&1
  wineserver -w
  # Shell folders are real folders of the prefix, not links into $HOME.
  local user_dir
  for user_dir in "$WINEPREFIX"/drive_c/users/*/; do
    for f in "$user_dir"*; do
      if [ -L "$f" ]; then rm "$f"; mkdir -p "$f"; fi
    done
  done
  # No window manager runs on the private display: Wine draws the frames and
  # title bars itself, so screenshots show the caption as Windows would.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.onesetup-ready-2"
}

# Wine draws the caption buttons (minimize, maximize, close) as glyphs of the
# Marlett symbol font. Debian's fonts-wine ships it, but this Wine registers
# only the prefix's own and the system's fonts, so the buttons come out as the
# letters "0" and "r" of a fallback font. Installed as Windows installs a
# font: the file in the Fonts folder and its name in the registry.
ensure_caption_font() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  [ -f "$fonts/marlett.ttf" ] && return 0
  cp /usr/share/wine/fonts/marlett.ttf "$fonts/marlett.ttf.part"
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
    /v 'Marlett (TrueType)' /d marlett.ttf /f >/dev/null 2>&1
  wineserver -w
  mv "$fonts/marlett.ttf.part" "$fonts/marlett.ttf"
}

# Stops the session on every way out: a normal end, a failure, Ctrl+C or kill.
trap_session_end() {
  trap stop_session EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

wine_session() {  # runs "$@" with DISPLAY and WINEPREFIX set, always cleaning up
  trap_session_end
  start_display
  ensure_prefix
  export LC_ALL=zh_CN.UTF-8
  "$@"
}


# Sourced outside ./run: start the session at once, stop it when the shell ends.
if [ "${BASH_SOURCE[0]}" != "$0" ] && [ -z "${ONESETUP_RUN:-}" ]; then
  trap_session_end
  start_display
  ensure_prefix
  export LC_ALL=zh_CN.UTF-8
fi
