#!/usr/bin/env bash
# Our installer against the one a publisher would pick instead: NSIS with
# zlib, both run under the same Wine in the same run, alternating, ROUNDS
# rounds each (median reported):
#   packing    `onesetup pack` against `makensis` and `zip -r -6` on ~300 MB in
#              3,000 files: wall time and output size
#   start-up   a 1 GiB package (mostly stored noise): process start to the
#              first page, and to the first window of any kind; then again
#              while a busy loop keeps one of the machine's cores busy
#   install    the ~300 MB package into a fresh folder: ours from the click on
#              "安 装" to "正在解压完毕！" less its three-second wait, NSIS with
#              /S /D= from start to exit
#   small      a small program (6 files, ~1.5 MB) into a fresh folder: ours
#              through the window, click on "安 装" to the installer's exit
#              less its fixed waits (three seconds before unpacking, one
#              second before it goes), and ours with /S /D= (which waits
#              only after ending a process), each against NSIS with /S /D=,
#              start to exit
#   memory     peak RssAnon (private memory) of the installer's Wine process
#              during start-up and during the whole install
#   stub       onesetup-stub.exe against what NSIS adds to a 1-byte payload
# Prints a table and writes build/bench/peers.json (machine, every sample,
# the medians). Called by `./run bench peers [ROUNDS]` as:
#   bench/peers.sh BUILD_DIR [ROUNDS]
# inside a Wine session (DISPLAY and WINEPREFIX set).
set -euo pipefail
build=$(realpath "${1:?usage: bench/peers.sh BUILD_DIR [ROUNDS]}")
rounds=${2:-5}
bench=$(cd "$(dirname "$0")" && pwd)
packer="$build/native/onesetup"
stub="$build/win32/onesetup-stub.exe"
driver="$build/win32/peers_driver.exe"
work="$build/bench-peers"
# The names change whenever the generated content changes.
payload="$work/install-payload-v1"
big="$work/startup-payload-v1"
tiny="$work/tiny-payload-v2"
small="$work/small-payload-v1"
samples="$work/samples.tsv"
# PEERS_PHASES chooses phases (pack startup startup_busy install small); all by default.
phases=" ${PEERS_PHASES:-pack startup startup_busy install small} "
wanted() { [[ "$phases" == *" $1 "* ]]; }
mkdir -p "$work" "$build/bench"
[ -f "$driver" ] || cmake --build "$build/win32" --target peers_driver
started=$(date +%s)
# Other work on the machine shows in the figures: the load is reported with them.
load_before=$(cut -d" " -f1-3 /proc/loadavg)

say() { printf '== %s\n' "$*" >&2; }
source "$bench/../cmake/i386-programs.sh"
win() { winepath -w "$1" 2>/dev/null; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
record() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >> "$samples"; }  # phase program round measure value
load_now() { cut -d" " -f1 /proc/loadavg; }

# --- payloads (cached; reproducible bytes and times) ---

make_payload() {  # kind folder
    local kind=$1 folder=$2
    [ -d "$folder" ] && return 0
    rm -rf "${folder%-v*}"-v*
    say "generating the $kind payload $folder"
    python3 "$bench/peers_payload.py" "$kind" "$folder.part"
    find "$folder.part" -exec touch -d @1600000000 {} +
    mv "$folder.part" "$folder"
}
make_payload install "$payload"
make_payload startup "$big"
make_payload small "$small"
if [ ! -d "$tiny" ]; then
    rm -rf "$work"/tiny-payload-v*
    mkdir -p "$tiny.part/PeersTiny" && printf x > "$tiny.part/PeersTiny/readme.txt"
    find "$tiny.part" -exec touch -d @1600000000 {} +
    mv "$tiny.part" "$tiny"
fi
payload_files=$(find "$payload" -type f | wc -l)
payload_bytes=$(find "$payload" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "install payload: $payload ($((payload_bytes / 1000000)) MB in $payload_files files)"
echo "start-up payload: $big ($(($(du -sb "$big" | cut -f1) / 1048576)) MiB)"

# --- the two ways of making an installer ---

pack_ours() {  # folder name output
    "$packer" pack --files "$1" --name "$2" --shortcut-target "$2\\readme.txt" --stub "$stub" -o "$3" --quiet
}

# An NSIS installer of the same files: zlib, a directory page and the
# installing page, no elevation, the data check at start left as it is.
pack_nsis() {  # folder name output
    local script="$3.nsi"
    cat > "$script" <<NSI
Unicode true
SetCompressor zlib
Name "$2"
OutFile "$3"
InstallDir "\$PROGRAMFILES\\$2"
RequestExecutionLevel user
SilentInstall normal
Page directory
Page instfiles
Section
  SetOutPath "\$INSTDIR"
  File /r "$1/*"
SectionEnd
NSI
    makensis -V1 "$script" >/dev/null
}

pack_zip() {  # folder output
    rm -f "$2"
    (cd "$1" && zip -q -r -6 "$2" .)
}

# Rebuilt only when what goes into it changed (the stub and the packer may
# change between runs; the 1 GiB installers take a while to make).
cached() {  # output key command...
    local output=$1 key=$2
    shift 2
    [ -f "$output" ] && [ "$(cat "$output.key" 2>/dev/null)" = "$key" ] && return 0
    rm -f "$output" "$output.key"
    "$@"
    echo "$key" > "$output.key"
}

: > "$samples"

# --- stub size ---

ours_key="$( (cat "$stub" "$packer"; declare -f pack_ours) | sha256sum | cut -c1-16)"
nsis_key="$(makensis -VERSION) $(declare -f pack_nsis | sha256sum | cut -c1-16)"
cached "$work/ours-tiny.exe" "$ours_key" pack_ours "$tiny" PeersTiny "$work/ours-tiny.exe"
cached "$work/nsis-tiny.exe" "$nsis_key" pack_nsis "$tiny" PeersTiny "$work/nsis-tiny.exe"
record stub ours 0 stub_bytes "$(stat -c %s "$stub")"
record stub ours 0 one_byte_installer_bytes "$(stat -c %s "$work/ours-tiny.exe")"
record stub nsis 0 one_byte_installer_bytes "$(stat -c %s "$work/nsis-tiny.exe")"

# --- packing: alternating, the order turned each round ---

if wanted pack; then
say "packing: $rounds rounds of onesetup pack, makensis (zlib) and zip -r -6"
for round in $(seq "$rounds"); do
    order=(ours nsis zip)
    [ $((round % 2)) -eq 0 ] && order=(zip nsis ours)
    for program in "${order[@]}"; do
        case $program in
            ours) output="$work/ours-install.exe"; command=(pack_ours "$payload" PeersBench "$output") ;;
            nsis) output="$work/nsis-install.exe"; command=(pack_nsis "$payload" PeersBench "$output") ;;
            zip) output="$work/payload.zip"; command=(pack_zip "$payload" "$output") ;;
        esac
        sync
        start=$(now_ms)
        "${command[@]}"
        end=$(now_ms)
        record pack "$program" "$round" time_ms $((end - start))
        record pack "$program" "$round" output_bytes "$(stat -c %s "$output")"
        echo "round $round: pack $program $((end - start)) ms, $(stat -c %s "$output") bytes"
    done
done
"$packer" verify "$work/ours-install.exe" >/dev/null
rm -f "$work/payload.zip"
echo "$ours_key" > "$work/ours-install.exe.key"
echo "$nsis_key" > "$work/nsis-install.exe.key"
fi

# The install phase's installers come from the packing phase, or are made here.
cached "$work/ours-install.exe" "$ours_key" pack_ours "$payload" PeersBench "$work/ours-install.exe"
cached "$work/nsis-install.exe" "$nsis_key" pack_nsis "$payload" PeersBench "$work/nsis-install.exe"

say "the 1 GiB start-up installers (made once for each stub, packer and makensis)"
cached "$work/ours-1g.exe" "$ours_key" pack_ours "$big" PeersBig "$work/ours-1g.exe"
cached "$work/nsis-1g.exe" "$nsis_key" pack_nsis "$big" PeersBig "$work/nsis-1g.exe"
cached "$work/ours-small.exe" "$ours_key" pack_ours "$small" PeersSmall "$work/ours-small.exe"
cached "$work/nsis-small.exe" "$nsis_key" pack_nsis "$small" PeersSmall "$work/nsis-small.exe"

# --- under Wine ---

# Runs the driver while peers_memory.py watches the installer's process;
# records every key=value line the driver prints and the peak private memory.
measure() {  # phase program round exe driver-arguments...
    local phase=$1 program=$2 round=$3 exe=$4
    shift 4
    python3 "$bench/peers_memory.py" "$(basename "$exe")" > "$work/memory.out" &
    local poller=$!
    local output status=0
    output=$(wine "$driver" "$@" | tr -d '\r') || status=$?
    kill -TERM "$poller" && wait "$poller" || true
    if [ $status -ne 0 ]; then
        echo "$output"
        say "$phase $program round $round failed"
        exit 1
    fi
    local key value line
    while IFS='=' read -r key value; do
        case $key in *_ms) record "$phase" "$program" "$round" "$key" "$value" ;; esac
    done <<< "$output"
    local kib samples_taken
    kib=$(sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' "$work/memory.out")
    samples_taken=$(sed -n 's/.*samples=\([0-9]*\).*/\1/p' "$work/memory.out")
    # A small install on a fast host can end before the first reading; the
    # table shows memory for the start-up and the large install only.
    if [ "${samples_taken:-0}" -gt 0 ]; then
        record "$phase" "$program" "$round" peak_private_kib "$kib"
    elif [ "$phase" != small ]; then
        say "the memory of $exe was never read"; exit 1
    fi
    record "$phase" "$program" "$round" load_1min "$(load_now)"  # what else ran meanwhile
    line=$(echo "$output" | tr '\n' ' ')
    echo "round $round: $phase $program ${line}peak private $((${kib:-0} / 1024)) MiB ($samples_taken readings)"
}

say "Wine's own start-up, outside the timing"
wineserver -p 60
wine cmd /c exit >/dev/null 2>&1

if wanted startup; then
say "start-up: 1 GiB packages, one untimed start each, then $rounds rounds"
measure warmup ours 0 "$work/ours-1g.exe" startup ours "$(win "$work/ours-1g.exe")" >/dev/null
measure warmup nsis 0 "$work/nsis-1g.exe" startup nsis "$(win "$work/nsis-1g.exe")" >/dev/null
for round in $(seq "$rounds"); do
    order=(ours nsis)
    [ $((round % 2)) -eq 0 ] && order=(nsis ours)
    for program in "${order[@]}"; do
        sync  # no writes of earlier steps still going on while it is timed
        measure startup "$program" "$round" "$work/$program-1g.exe" startup "$program" "$(win "$work/$program-1g.exe")"
    done
done
fi

if wanted startup_busy; then
# One core kept busy by a loop beside the installers, as when the machine
# does other work: a second thread of an installer finds no free core.
say "start-up with one core busy: $rounds rounds"
( while :; do :; done ) &
busy=$!
for round in $(seq "$rounds"); do
    order=(ours nsis)
    [ $((round % 2)) -eq 0 ] && order=(nsis ours)
    for program in "${order[@]}"; do
        sync
        measure startup_busy "$program" "$round" "$work/$program-1g.exe" startup "$program" "$(win "$work/$program-1g.exe")"
    done
done
kill "$busy" && wait "$busy" 2>/dev/null || true
fi

# The installed tree must be the payload: every round by count and bytes,
# the first round byte for byte.
check_tree() {  # program round folder [payload]
    local expected=${4:-$payload} files bytes want_files want_bytes
    files=$(find "$3" -type f | wc -l)
    bytes=$(find "$3" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    want_files=$(find "$expected" -type f | wc -l)
    want_bytes=$(find "$expected" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    if [ "$files" != "$want_files" ] || [ "$bytes" != "$want_bytes" ]; then
        say "$1 round $2 installed $files files, $bytes bytes; the payload has $want_files, $want_bytes"
        exit 1
    fi
    if [ "$2" = 1 ]; then
        diff -r -q "$expected" "$3" >/dev/null || { say "$1 installed files that differ from the payload"; exit 1; }
    fi
}

if wanted install; then
say "install: $rounds rounds, each into a fresh folder"
desktop_links() { find "$WINEPREFIX/drive_c/users" -path '*/Desktop/PeersBench.lnk' 2>/dev/null; }
for round in $(seq "$rounds"); do
    order=(ours nsis)
    [ $((round % 2)) -eq 0 ] && order=(nsis ours)
    for program in "${order[@]}"; do
        target="$WINEPREFIX/drive_c/peers-bench/$program"  # on drive C:, as a person would install
        rm -rf "$target" && mkdir -p "$target"  # ours writes its temporary archive into it first
        desktop_links | xargs -r rm -f
        sync
        measure install "$program" "$round" "$work/$program-install.exe" \
            "install-$program" "$(win "$work/$program-install.exe")" "$(win "$target")"
        check_tree "$program" "$round" "$target"
        rm -rf "$target"
    done
done
desktop_links | xargs -r rm -f
fi

if wanted small; then
say "small program: $rounds rounds of ours through the window, ours with /S and NSIS with /S"
small_links() { find "$WINEPREFIX/drive_c/users" -path '*/Desktop/PeersSmall.lnk' 2>/dev/null; }
for round in $(seq "$rounds"); do
    order=(window silent nsis)
    [ $((round % 2)) -eq 0 ] && order=(nsis silent window)
    for program in "${order[@]}"; do
        target="$WINEPREFIX/drive_c/peers-bench/small-$program"
        rm -rf "$target" && mkdir -p "$target"
        small_links | xargs -r rm -f
        sync
        case $program in
            window) measure small ours-window "$round" "$work/ours-small.exe" install-ours "$(win "$work/ours-small.exe")" "$(win "$target")" ;;
            silent) measure small ours-silent "$round" "$work/ours-small.exe" silent "$(win "$work/ours-small.exe")" "$(win "$target")" ;;
            nsis) measure small nsis "$round" "$work/nsis-small.exe" silent "$(win "$work/nsis-small.exe")" "$(win "$target")" ;;
        esac
        check_tree "small $program" "$round" "$target" "$small"
        rm -rf "$target"
    done
done
small_links | xargs -r rm -f
fi
rm -rf "$WINEPREFIX/drive_c/peers-bench"

# --- the report ---

wall=$(($(date +%s) - started))
python3 "$bench/peers_report.py" "$samples" "$build/bench/peers.json" \
    --rounds "$rounds" --wall-seconds "$wall" --load "$load_before / $(cut -d" " -f1-3 /proc/loadavg)" \
    --payload "$payload_files files, $payload_bytes bytes" \
    --startup-payload "$(du -sb "$big" | cut -f1) bytes" \
    --wine "$(wine --version)" --makensis "$(makensis -VERSION)" --zip "$(zip -v | sed -n 2p | xargs)" \
    --i386-emulator "$(i386_emulator)"
