#!/usr/bin/env bash
# Extraction speed under Wine: unpacks a reproducible archive of about 200 MB
# in 2,000 files with the ArchiveExtractor, then copies the unpacked tree into
# a fresh folder (no decompression, the same 16 KiB writes) for comparison.
# Called by `./run bench extract` as: bench/extract.sh BUILD_DIR [ROUNDS]
# inside a Wine session (DISPLAY and WINEPREFIX set).
set -euo pipefail
build=$(realpath "${1:?usage: bench/extract.sh BUILD_DIR [ROUNDS]}")
rounds=${2:-3}
exe="$build/win32/extract_bench.exe"
work="$build/bench-extract"
archive="$work/bench-v1.zip"   # the name changes whenever the content changes
mkdir -p "$work"
[ -f "$exe" ] || cmake --build "$build/win32" --target extract_bench

win() { winepath -w "$1" 2>/dev/null; }

if [ ! -f "$archive" ]; then
    rm -f "$work"/bench-*.zip
    wine "$exe" make "$(win "$archive.part")"
    mv "$archive.part" "$archive"
fi
echo "archive: $archive ($(du -m "$archive" | cut -f1) MB, sha256 $(sha256sum "$archive" | cut -c1-16))"

for round in $(seq "$rounds"); do
    rm -rf "$work/unpacked" "$work/copied"
    wine "$exe" extract "$(win "$archive")" "$(win "$work/unpacked")" | sed "s/^/round $round: /"
    wine "$exe" copy "$(win "$work/unpacked")" "$(win "$work/copied")" | sed "s/^/round $round: /"
done
rm -rf "$work/unpacked" "$work/copied"
