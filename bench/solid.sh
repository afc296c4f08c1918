#!/usr/bin/env bash
# Solid LZMA2 packages against NSIS's solid LZMA, on the peers benchmark's
# payloads (the ~300 MB install payload and the small six-file program) and
# on any program folders given: Setup.exe's size, the packing time, and the
# install work (a silent install into a fresh folder, process start to exit:
# ours with /S /D=, NSIS with /S /D=, both under the same Wine). Deflate
# (today's default) is packed too, for its size. ROUNDS rounds (median).
# Called by `./run bench solid [ROUNDS [FOLDER...]]` as:
#   bench/solid.sh BUILD_DIR [ROUNDS [FOLDER...]]
# inside a Wine session. Prints a table and writes build/bench/solid.json.
set -euo pipefail
build=$(realpath "${1:?usage: bench/solid.sh BUILD_DIR [ROUNDS [FOLDER...]]}")
rounds=${2:-3}
shift 2 || shift $#
bench=$(cd "$(dirname "$0")" && pwd)
packer="$build/native/onesetup"
stub="$build/win32/onesetup-stub.exe"
driver="$build/win32/peers_driver.exe"
work="$build/bench-solid"
peers="$build/bench-peers"  # the peers benchmark's payloads, made here when missing
mkdir -p "$work" "$peers" "$build/bench"
[ -f "$driver" ] || cmake --build "$build/win32" --target peers_driver
source "$bench/../cmake/i386-programs.sh"
say() { printf '== %s\n' "$*" >&2; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

payload_of() {  # kind folder: the peers benchmark's payload, the same bytes and times
    [ -d "$2" ] && return 0
    python3 "$bench/peers_payload.py" "$1" "$2.part"
    find "$2.part" -exec touch -d @1600000000 {} +
    mv "$2.part" "$2"
}
payload_of install "$peers/install-payload-v1"
payload_of small "$peers/small-payload-v1"
payloads=("$peers/small-payload-v1/PeersSmall" "$peers/install-payload-v1/PeersBench" "$@")

pack_ours() {  # compression folder output
    local first
    # The first file as the shortcut's target (sed reads to the end: no broken pipe).
    first=$(cd "$2" && find . -type f | sort | sed -n '1{s|^\./||; s|/|\\|g; p}')
    "$packer" pack --files "$2" --name Bench --shortcut-target "$first" --compression "$1" --stub "$stub" -o "$3" --quiet
}
pack_nsis() {  # folder output: NSIS's solid LZMA, as a publisher who wants the smallest file sets it
    cat > "$2.nsi" <<NSI
Unicode true
SetCompressor /SOLID lzma
Name "Bench"
OutFile "$2"
InstallDir "\$PROGRAMFILES\\Bench"
RequestExecutionLevel user
Page directory
Page instfiles
Section
  SetOutPath "\$INSTDIR"
  File /r "$1/*"
SectionEnd
NSI
    makensis -V1 "$2.nsi" >/dev/null
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

json="$build/bench/solid.json"
echo "[" > "$json"
printf '%-34s %-12s %14s %10s %12s\n' payload packer "Setup.exe (B)" "pack (s)" "install (s)"
first=1
for folder in "${payloads[@]}"; do
    name=$(basename "$folder")
    bytes=$(find "$folder" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    for kind in deflate lzma2-solid nsis-solid-lzma; do
        out="$work/$name-$kind.exe"
        packs=() installs=()
        for ((r = 1; r <= rounds; r++)); do
            t0=$(now_ms)
            if [ "$kind" = nsis-solid-lzma ]; then pack_nsis "$folder" "$out"; else pack_ours "$kind" "$folder" "$out"; fi
            packs+=($(($(now_ms) - t0)))
            [ "$kind" = deflate ] && continue  # its size only: its install is the peers benchmark's
            target="$WINEPREFIX/drive_c/bench-solid"  # on the prefix's own drive, as an install goes
            rm -rf "$target" && mkdir -p "$target"
            # The peers benchmark's driver: EXE /S /D=TARGET, process start to exit.
            result=$(wine "$driver" silent "$(winepath -w "$out")" "$(winepath -w "$target/Bench")" | tr -d '\r')
            installs+=($(sed -n 's/^install_work_ms=\([0-9]*\).*/\1/p' <<< "$result"))
            [ "$(find "$target" -type f | wc -l)" -ge "$(find "$folder" -type f | wc -l)" ] || say "$kind: $name did not install completely"
        done
        size=$(stat -c %s "$out")
        pack=$(printf '%s\n' "${packs[@]}" | median)
        install=$( [ ${#installs[@]} -gt 0 ] && printf '%s\n' "${installs[@]}" | median || echo 0)
        printf '%-34s %-12s %14d %10.1f %12s\n' "$name ($((bytes / 1000000)) MB)" "$kind" "$size" \
            "$(echo "$pack / 1000" | bc -l)" "$( [ "$install" = 0 ] && echo - || printf '%.2f' "$(echo "$install / 1000" | bc -l)")"
        [ $first -eq 1 ] || echo "," >> "$json"
        first=0
        printf '{"payload": "%s", "payloadBytes": %d, "packer": "%s", "setupBytes": %d, "packMs": %d, "installMs": %d}' \
            "$name" "$bytes" "$kind" "$size" "$pack" "$install" >> "$json"
    done
done
echo "]" >> "$json"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; written $json"
