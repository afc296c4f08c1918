#!/usr/bin/env bash
# Packing speed and memory: the Linux packer packs a reproducible folder of
# about 400 MB (2,000 text-like files that deflate well and 40 files of noise
# that are stored) on one core and on all, then the Windows packer under Wine
# on all cores; each with time, rate and peak memory (the resident set of the
# packer's process, Wine's own included for the Windows one).
# `large` packs a folder of about 1.2 GB instead, with files past the size
# the packer deflates whole in memory (one of 400 MB of text, six of 100 MB of
# noise): memory must stay flat, and the 32-bit Windows packer must cope.
# Then, in the default run, many small files: 65,534 files of 5 to 250 bytes
# in one folder (65,535 entries, all the installer reads), packed by the
# Linux packer and by `zip -r -6` on the same folder in the same run,
# alternating, 3 rounds each; the medians and their ratio (target: <= 1.0).
# Called by `./run bench pack [large]` as: bench/pack.sh BUILD_DIR [large]
set -euo pipefail
build=$(realpath "${1:?usage: bench/pack.sh BUILD_DIR [large]}")
packer="$build/native/onesetup"
windows="$build/win32/onesetup.exe"
stub="$build/win32/onesetup-stub.exe"
work="$build/bench-pack"
payload="$work/payload-v1"   # the name changes whenever the content changes
target='Sample\noise00.bin'  # a file of the payload, for the shortcut
mkdir -p "$work"

if [ "${2:-}" = large ]; then
    payload="$work/payload-large-v1"
    target='Sample\big.txt'
    if [ ! -d "$payload" ]; then
        rm -rf "$work"/payload-large-*
        python3 - "$payload.part" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(2)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
block = b"".join(b" ".join(rng.choice(words) for _ in range(12)) + b"\r\n" for _ in range(50000))  # about 4 MB
def text(path, size):
    with open(path, "wb") as out:
        for start in range(0, size, len(block)):
            out.write(block[: min(len(block), size - start)])
os.makedirs(f"{root}/Sample/docs")
text(f"{root}/Sample/big.txt", 400_000_000)
for n in range(6):
    with open(f"{root}/Sample/video{n}.bin", "wb") as out:
        for _ in range(10):
            out.write(rng.randbytes(10_000_000))
for n in range(40):
    text(f"{root}/Sample/docs/doc{n:02}.txt", 5_000_000 + n * 1000)
PY
        find "$payload.part" -exec touch -d @1600000000 {} +
        mv "$payload.part" "$payload"
    fi
elif [ ! -d "$payload" ]; then
    rm -rf "$work"/payload-v*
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

measure "linux, 1 core" "$packer" pack --files "$payload" --name Sample --shortcut-target "$target" --stub "$stub" -o "$work/one.exe" --quiet --jobs 1
measure "linux, $(nproc) cores" "$packer" pack --files "$payload" --name Sample --shortcut-target "$target" --stub "$stub" -o "$work/all.exe" --quiet
cmp "$work/one.exe" "$work/all.exe" && echo "same bytes on 1 and $(nproc) cores: $(du -m "$work/all.exe" | cut -f1) MB"
if [ -f "$windows" ]; then
    wineserver -p 60 && wine cmd /c exit >/dev/null 2>&1  # Wine's own start-up, outside the timing
    measure "windows under wine, $(nproc) cores" wine "$windows" pack --files "$(winepath -w "$payload")" --name Sample \
        --shortcut-target "$target" --stub "$(winepath -w "$stub")" -o "$(winepath -w "$work/wine.exe")" --quiet
    cmp "$work/wine.exe" "$work/all.exe" && echo "the Windows packer wrote the same bytes"
fi
rm -f "$work"/*.exe

[ "${2:-}" = large ] && exit 0
small="$work/payload-small-v1"
if [ ! -d "$small" ]; then
    rm -rf "$work"/payload-small-*
    python3 - "$small.part" <<'PY'
import os, random, sys
root = sys.argv[1] + "/Sample"
os.makedirs(root)
rng = random.Random(3)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(2000)]
for i in range(65534):
    with open(f"{root}/f{i:05}.txt", "wb") as out:
        out.write(b" ".join(rng.choice(words) for _ in range(rng.randint(1, 30))))
PY
    find "$small.part" -exec touch -d @1600000000 {} +
    mv "$small.part" "$small"
fi
echo "many small files: $small ($(du -sm "$small" | cut -f1) MB on disk, $(find "$small" -type f | wc -l) files)"
seconds() {  # the command's wall time in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours=(); theirs=()
for round in 1 2 3; do
    rm -f "$work/small.exe" "$work/small.zip"
    ours+=("$(seconds "$packer" pack --files "$small" --name Sample --shortcut-target 'Sample\f00000.txt' --stub "$stub" \
        -o "$work/small.exe" --quiet)")
    theirs+=("$(cd "$small" && seconds zip -q -r -6 "$work/small.zip" .)")
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
zip_median=$(printf '%s\n' "${theirs[@]}" | median)
awk -v o="$ours_median" -v z="$zip_median" -v os="$(stat -c %s "$work/small.exe")" -v zs="$(stat -c %s "$work/small.zip")" \
    'BEGIN { printf "%-28s %6.2f s  (zip -r -6: %.2f s)  ours / zip %.2f  (target <= 1.0)\n", "many small files, median", o, z, o / z
             printf "%-28s %6.1f MB  (zip -r -6: %.1f MB)\n", "  their Setup.exe / zip", os / 1e6, zs / 1e6 }'
echo "  rounds, ours: ${ours[*]}; zip: ${theirs[*]}; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$work/small.exe" "$work/small.zip"
