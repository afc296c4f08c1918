#!/usr/bin/env bash
# The Windows packer, under Wine, writes the very bytes the Linux packer
# writes from the same inputs, and reads a package back the same way. Run by
# CTest in the Windows build:
#   same_bytes_as_native.sh NATIVE_PACKER WINDOWS_PACKER STUB SAMPLE_FOLDER WORK_FOLDER
set -euo pipefail
native=$(realpath -m "$1") windows=$(realpath "$2") stub=$(realpath "$3") sample=$(realpath "$4") work=$(realpath -m "$5")
wine_exec=$(cd "$(dirname "$0")/../../tests" && pwd)/wine-exec
if [ ! -x "$native" ]; then
  echo "the native packer $native is missing: build build/native first (./run build)" >&2
  exit 1
fi

# A payload with what tends to differ between systems: names in Chinese, an
# empty folder, a read-only file, a dot file, files large enough to be
# compressed on several cores, one that does not shrink, times from the files.
rm -rf "$work"
mkdir -p "$work" && cd "$work"
p=payload/Sample
mkdir -p "$p/数据/空文件夹" "$p/docs"
cp "$stub" "$p/Sample.exe"
printf 'Sample\r\n' > "$p/readme.txt"
seq 1 300000 > "$p/数据/numbers.txt"
head -c 200000 /dev/urandom > "$p/数据/noise.bin"
: > "$p/empty.txt"
printf 'hidden\n' > "$p/.settings"
printf 'locked\n' > "$p/locked.txt"
for i in $(seq 1 40); do seq "$i" 4000 > "$p/docs/文档$i.txt"; done
find payload -exec touch -d @1600000000 {} +
touch -d @1262304000 "$p/readme.txt"
chmod a-w "$p/locked.txt"
cp "$sample/sample.toml" "$sample/licence.txt" "$sample/intro.txt" "$sample/sample.ico" "$sample/cover.png" .

# The same output name: it is part of Setup.exe (its version resource's OriginalFilename).
mkdir -p linux windows
"$native" pack sample.toml --stub "$stub" -o linux/Setup.exe --quiet
"$wine_exec" "$windows" pack sample.toml --stub "$stub" -o windows/Setup.exe --quiet
cmp linux/Setup.exe windows/Setup.exe
echo "same bytes: $(stat -c %s linux/Setup.exe) bytes"

"$native" inspect --json linux/Setup.exe > linux.json
"$wine_exec" "$windows" inspect --json linux/Setup.exe | tr -d '\r' > windows.json
cmp linux.json windows.json
echo "same inspection"
