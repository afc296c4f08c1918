#!/usr/bin/env bash
# ./run demo: packs the sample, then installs it under Wine the way a person
# would (licence, accept, install) and shows what happened. Runs inside the
# Wine session that ./run prepared.   examples/demo.sh BUILD_DIR
set -euo pipefail
build=$1
demo=$build/demo
mkdir -p "$demo"

echo "== packing the sample into $demo/SampleSetup.exe"
"$build/native/onesetup" pack "$build/win32/examples/sample/sample.toml" \
  --stub "$build/win32/onesetup-stub.exe" -o "$demo/SampleSetup.exe"
"$build/native/onesetup" verify "$demo/SampleSetup.exe"

# A fresh install: no leftovers of an earlier demo in the prefix.
drive_c=$WINEPREFIX/drive_c
rm -rf "$drive_c/Program Files (x86)/Sample"
rm -f "$drive_c"/users/*/Desktop/Sample.lnk

echo "== installing under Wine (display $DISPLAY)"
wine "$build/win32/demo-driver.exe" "$(winepath -w "$demo/SampleSetup.exe")" "$(winepath -w "$demo")"
echo "== screenshots: $demo/licence-page.png $demo/install-page.png $demo/installing.png"
