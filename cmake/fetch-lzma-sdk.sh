#!/usr/bin/env bash
# Unpacks the C part of the LZMA SDK (the LZMA2 encoder and decoder, the 7z
# archive reader, the x86 branch filter, CRC-32) from Debian's 7zip source
# package into a cached folder. Both builds compile it from there with their
# own compiler and flags (cmake/dependencies.cmake: onesetup::lzma_sdk), so
# the Linux packer, the Windows packer and the installer stub run the same code.
# Usage: fetch-lzma-sdk.sh FOLDER
# A second run with the same pinned version does nothing.
set -euo pipefail

dest=$(realpath -m "$1")
# The version this script was written for. apt-get source fetches exactly this.
sdk_version="22.01+really26.01+dfsg-0+deb12u1"
stamp=".fetched-$(cat "$0" | md5sum | cut -c1-12)"
[ -f "$dest/$stamp" ] && exit 0

work="$dest.src"
rm -rf "$work" "$dest.new"
mkdir -p "$work" "$dest.new"
cd "$work"
apt-get source -q --download-only "7zip=$sdk_version" >/dev/null 2>&1
dpkg-source -q -x ./*.dsc >/dev/null
# Only the C folder: the rest of the package is 7-Zip's own program.
cp 7zip-*/C/*.c 7zip-*/C/*.h "$dest.new/"
cp 7zip-*/DOC/7zFormat.txt 7zip-*/DOC/License.txt "$dest.new/"
touch "$dest.new/$stamp"
rm -rf "$dest"
mv "$dest.new" "$dest"
rm -rf "$work"
echo "LZMA SDK (C) unpacked into $dest"
