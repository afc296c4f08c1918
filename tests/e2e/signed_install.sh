#!/usr/bin/env bash
# A Setup.exe signed with Authenticode after packing still verifies and still
# installs under Wine: the certificate table after the package block moves
# nothing the installer reads. Runs inside the Wine session of the tests:
#   signed_install.sh NATIVE_PACKER MANIFEST STUB DEMO_DRIVER WORK_FOLDER
set -euo pipefail
packer=$1 manifest=$2 stub=$3 driver=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work"

"$packer" pack "$manifest" --quiet --stub "$stub" -o Unsigned.exe
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=onesetup test publisher" >/dev/null 2>&1
osslsigncode sign -certs cert.pem -key key.pem -n "Sample" -in Unsigned.exe -out SampleSetup.exe >/dev/null
osslsigncode verify -CAfile cert.pem SampleSetup.exe >/dev/null
[ "$(stat -c %s SampleSetup.exe)" -gt "$(stat -c %s Unsigned.exe)" ]
"$packer" verify SampleSetup.exe

# A fresh install of the signed file: it must reach the launched program.
rm -rf "$WINEPREFIX/drive_c/Program Files (x86)/Sample"
wine "$driver" "$(winepath -w "$work/SampleSetup.exe")" "$(winepath -w "$work")"
