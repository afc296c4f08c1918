#!/usr/bin/env bash
# Packing speed and memory of the Linux packer: packs a reproducible folder of
# about 400 MB (2,000 text-like files that deflate well and 40 files of noise
# that are stored) on one core and on all, and reports time, rate and peak
# memory. Then the Windows packer under Wine on all cores, for the time.
# Called by `./run bench pack` as: bench/pack.sh BUILD_DIR
set -euo pipefail
build=$(realpath "${1:?usage: bench/pack.sh BUILD_DIR}")
packer="$build/native/onesetup"
windows="$build/win32/onesetup.exe"
stub="$build/win32/onesetup-stub.exe"
work="$build/bench-pack"
payload="$work/payload-v1"   # the name changes whenever the content changes
mkdir -p "$work"

if [ ! -d "$payload" ]; then
    rm -rf "$work"/payload-*
    python3 - "$payload.part" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
for d in range(20):
    os.makedirs(f"{root}/Sample/dir{d:02}", exist_ok=True)
    for f in range(100):
        with open(f"{root}/Sample/dir{d:02}/file{f:03}.txt", "wb") as out:
            line = lambda: b" ".join(rng.choice(words) for _ in range(12)) + b"\r\n"
            out.write(b"".join(line() for _ in range(rng.randint(500, 3000))))
for n in range(40):
    with open(f"{root}/Sample/noise{n:02}.bin", "wb") as out:
        out.write(rng.randbytes(2_500_000))
PY
    find "$payload.part" -exec touch -d @1600000000 {} +
    mv "$payload.part" "$payload"
fi
size=$(du -sm "$payload" | cut -f1)
echo "payload: $payload ($size MB, $(find "$payload" -type f | wc -l) files)"

measure() {  # label, then the command
    local label=$1; shift
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v l="$label" -v s="$start" -v e="$end" -v mb="$size" -v kib="$(cat "$work/rss")" \
        'BEGIN { t = e - s; printf "%-28s %6.1f s  %6.1f MB/s  peak %5.0f MiB\n", l, t, mb / t, kib / 1024 }'
}

measure "linux, 1 core" "$packer" pack --files "$payload" --name Sample --shortcut-target 'Sample\noise00.bin' --stub "$stub" -o "$work/one.exe" --quiet --jobs 1
measure "linux, $(nproc) cores" "$packer" pack --files "$payload" --name Sample --shortcut-target 'Sample\noise00.bin' --stub "$stub" -o "$work/all.exe" --quiet
cmp "$work/one.exe" "$work/all.exe" && echo "same bytes on 1 and $(nproc) cores: $(du -m "$work/all.exe" | cut -f1) MB"
if [ -f "$windows" ]; then
    start=$(date +%s.%N)
    wine "$windows" pack --files "$(winepath -w "$payload")" --name Sample --shortcut-target 'Sample\noise00.bin' --stub "$(winepath -w "$stub")" \
        -o "$(winepath -w "$work/wine.exe")" --quiet
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v mb="$size" 'BEGIN { t = e - s; printf "%-28s %6.1f s  %6.1f MB/s\n", "windows under wine", t, mb / t }'
    cmp "$work/wine.exe" "$work/all.exe" && echo "the Windows packer wrote the same bytes"
fi
rm -f "$work"/*.exe
