#!/usr/bin/env bash
# The Windows zip's onesetup.exe, unpacked alone with its files and run under
# Wine without --stub, packs the zip's sample into the very bytes the Linux
# packer writes with the in-tree stub.
#   windows_zip.sh WORK NATIVE_PACKER STUB MAKE_DIST_COMMAND...
set -euo pipefail
work=$(realpath -m "$1") packer=$(realpath "$2") stub=$(realpath "$3")
shift 3
wine_exec=$(cd "$(dirname "$0")/../../tests" && pwd)/wine-exec
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
"$@" "$work" zip
mkdir "$work/unpacked"
unzip -q "$work"/onesetup-*-windows-x86.zip -d "$work/unpacked"
cd "$work"/unpacked/onesetup-*-windows-x86
[ ! -e onesetup-stub.exe ] || fail "the zip holds a separate stub"
cd examples/sample
# Both under one file name: it is written into the version information.
mkdir "$work/expected"
"$packer" pack sample.toml --stub "$stub" --mtime 1714564800 -o "$work/expected/SampleSetup.exe" --quiet
"$wine_exec" ../../onesetup.exe pack sample.toml --mtime 1714564800 -o SampleSetup.exe --quiet
cmp "$work/expected/SampleSetup.exe" SampleSetup.exe || fail "the zip's onesetup.exe wrote other bytes"
echo "the zip's onesetup.exe: the same $(stat -c %s SampleSetup.exe) bytes"
