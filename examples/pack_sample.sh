#!/usr/bin/env bash
# The sample packs without a single warning (--strict) and the result passes
# verify. Run by CTest in the Windows build, with the native packer:
#   pack_sample.sh NATIVE_PACKER MANIFEST STUB OUTPUT
set -euo pipefail
packer=$1 manifest=$2 stub=$3 output=$4
if [ ! -x "$packer" ]; then
  echo "the native packer $packer is missing: build build/native first (./run build)" >&2
  exit 1
fi
"$packer" pack "$manifest" --strict --stub "$stub" -o "$output"
"$packer" verify "$output"
