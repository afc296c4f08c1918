# Wine runs our 32-bit Windows programs in i386 Linux processes. A kernel
# without IA-32 emulation (built without it, booted with ia32_emulation=off,
# WSL 1, some virtual machines and containers) refuses to start those
# ("Exec format error"). There ./run has them run by qemu-user instead,
# registered with binfmt_misc for i386 ELF programs. Sourced by ./run and by
# the benchmarks, which record whether 32-bit code ran emulated.
#   ensure_i386_programs   makes i386 programs run, or stops with the cause
#   i386_emulator          prints the emulator that runs them ("" when native)

i386_binfmt=/proc/sys/fs/binfmt_misc
i386_entry_name=onesetup-i386
# The ELF header of an i386 executable or shared object (e_type 2 or 3),
# as qemu's own binfmt configuration writes it.
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# qemu-user 7.2 (bookworm) runs Wine but crashes inside it while the
# installer makes its shortcut; 10 (bookworm-backports) runs it all.
i386_qemu=/usr/bin/qemu-i386
i386_qemu_min_major=10

# The i386 dynamic loader (libc6:i386, which wine32 brings) is the smallest
# i386 program at hand: whether it starts is whether Wine's loader starts.
i386_runs() { /lib/ld-linux.so.2 --version >/dev/null 2>&1; }

# The interpreter of the binfmt_misc entry the kernel uses for i386 programs:
# entries are tried newest first, and the first enabled match wins.
i386_interpreter() {
  [ -e "$i386_binfmt/status" ] || return 0
  local entry
  for entry in $(ls -t "$i386_binfmt" 2>/dev/null); do
    entry="$i386_binfmt/$entry"
    case "${entry##*/}" in register|status) continue ;; esac
    grep -qx enabled "$entry" 2>/dev/null || continue
    grep -qE '^offset 0$' "$entry" || continue
    grep -qE '^magic 7f454c460101[0-9a-f]{20}0[23]000300$' "$entry" || continue
    sed -n 's/^interpreter //p' "$entry"
    return 0
  done
}

i386_emulator() {
  local interp; interp=$(i386_interpreter)
  [ -n "$interp" ] || return 0
  "$interp" --version 2>/dev/null | head -n 1 || echo "$interp"
}

# Whether an interpreter is one that runs Wine completely: an old qemu does not.
i386_interpreter_fit() {
  local major
  major=$("$1" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([0-9]*\).*/\1/p')
  [ -z "$major" ] || [ "$major" -ge "$i386_qemu_min_major" ]
}

i386_die() {
  printf '== %s\n' "$@" >&2
  printf '== %s\n' "Run ./run where it may mount binfmt_misc and register an interpreter (as root on the host, or in a privileged container), or on a host whose kernel has IA-32 emulation." >&2
  exit 1
}

ensure_i386_programs() {
  local interp
  if i386_runs; then
    interp=$(i386_interpreter)
    # Native, or an emulator that runs Wine completely (ours from an earlier
    # run, or another tool's): nothing to do.
    [ -z "$interp" ] && return 0
    i386_interpreter_fit "$interp" && return 0
    say "i386 programs run through $interp, which crashes inside Wine: registering qemu-user $i386_qemu_min_major before it (the other registration stays)"
  else
    say "this kernel runs no 32-bit programs (no IA-32 emulation): they will run through qemu-user $i386_qemu_min_major from bookworm-backports, registered with binfmt_misc"
  fi

  # Everything that can fail for want of privilege is checked before anything changes.
  if [ ! -e "$i386_binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$i386_binfmt" 2>/dev/null ||
      i386_die "cannot mount binfmt_misc on $i386_binfmt: without it no emulator can be registered for i386 programs."
  fi
  [ -w "$i386_binfmt/register" ] ||
    i386_die "$i386_binfmt/register cannot be written: no emulator can be registered for i386 programs."

  ensure_qemu_user

  # An entry of ours that no longer runs (disabled, or left from an older
  # qemu) is replaced; entries of other tools are never touched.
  if [ -e "$i386_binfmt/$i386_entry_name" ]; then
    echo -1 > "$i386_binfmt/$i386_entry_name"
  fi
  # F: the kernel opens the interpreter now, so it is found from any mount
  # namespace or root later on.
  printf '%s' ":$i386_entry_name:M::$i386_magic:$i386_mask:$i386_qemu:F" > "$i386_binfmt/register" ||
    i386_die "registering $i386_qemu for i386 programs failed."
  i386_runs || i386_die "i386 programs still do not start after registering $i386_qemu."
}

# qemu-user from bookworm-backports, pinned so that no other package comes
# from that suite.
ensure_qemu_user() {
  if [ -x "$i386_qemu" ] && i386_interpreter_fit "$i386_qemu"; then return 0; fi
  cat > /etc/apt/sources.list.d/onesetup-backports.sources <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  cat > /etc/apt/preferences.d/onesetup-backports <<'PIN'
Package: *
Pin: release n=bookworm-backports
Pin-Priority: -10

Package: qemu-user
Pin: release n=bookworm-backports
Pin-Priority: 500
PIN
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends qemu-user >/dev/null
  i386_interpreter_fit "$i386_qemu" ||
    i386_die "qemu-user $i386_qemu_min_major or later could not be installed from bookworm-backports."
}
