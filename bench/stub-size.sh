#!/usr/bin/env bash
# The installer stub's size, and what each library and each folder of our
# code puts into it, from the link map the stub's link writes. Called by
# `./run bench stub-size` as: bench/stub-size.sh BUILD_DIR [--largest N]
# (--largest N: the N largest sections, mostly single functions, too)
set -euo pipefail
build=$(realpath "${1:?usage: bench/stub-size.sh BUILD_DIR}")
stub="$build/win32/onesetup-stub.exe"
map="$build/win32/onesetup-stub.map"
cmake --build "$build/win32" --target onesetup-stub >/dev/null  # the map is written with the stub
mkdir -p "$build/bench"
python3 "$(dirname "$0")/stub_size.py" "$stub" "$map" --json "$build/bench/stub-size.json" "${@:2}"
