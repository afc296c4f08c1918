#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.md: the licence of every library linked into the
# installer stub, the Linux packer and the Windows packer, as Debian states it
# in its copyright files. The cross-built libraries (cmake/build-win32-deps.sh)
# come from those source packages' debian/copyright, fetched with apt-get
# source; the others from /usr/share/doc/PACKAGE/copyright of the packages the
# builds use. Run again when a library or its version changes:
#   packaging/third-party-notices.sh > THIRD-PARTY-NOTICES.md
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The versions cmake/build-win32-deps.sh pins.
pinned() { sed -n "s/^$1_version=\"\(.*\)\"$/\1/p" "$root/cmake/build-win32-deps.sh"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_copyright() {  # source package, version: the path of its debian/copyright
  (cd "$work" && apt-get source -q --download-only "$1=$2" >/dev/null 2>&1) ||
    { echo "apt-get source $1=$2 failed (deb-src lines: ./run setup adds them)" >&2; exit 1; }
  mkdir -p "$work/$1"
  tar -xJf "$work/$1_${2#*:}.debian.tar.xz" -C "$work/$1" debian/copyright
  echo "$work/$1/debian/copyright"
}
installed() { dpkg-query -W -f='${Version}' "$1"; }

# Debian's notes on its packaging (the Comment and Files-Excluded fields of a
# machine-readable copyright file) say nothing about the terms: left out. A
# Files field that names more than 20 files of the source tree (build scripts,
# documentation pages, test images) keeps its lines up to the 20th name and
# says how many more there are: the terms are the paragraph's, whichever files it names.
section() {  # title, where it is linked, where the text is from, file
  printf '\n## %s\n\nLinked into: %s.\nText: %s.\n\n```\n' "$1" "$2" "$3"
  awk -v shown=20 '
    function endFiles() {
      if (files > printed) printf " ... and %d more files of the source package\n", files - printed
      files = 0; printed = 0; inFiles = 0
    }
    /^$/ { endFiles(); skip = 0 }
    /^[^ \t]/ { endFiles(); skip = /^(Comment|Files-Excluded):/; inFiles = /^Files:/ }
    inFiles {
      rest = $0; sub(/^Files:/, "", rest)
      before = files; files += split(rest, names, " ")
      if (before < shown) { print; printed = files }
      next
    }
    !skip
    END { endFiles() }' "$4" |
    sed -e 's/[[:space:]]*$//'
  printf '```\n'
}

cat <<'HEAD'
# Third-party notices

onesetup links the libraries below into the programs it is made of. The
installer stub is part of every Setup.exe a publisher makes, so a publisher
who ships Setup.exe ships the stub's libraries, and should ship these notices
with it (`onesetup licenses` prints them, with onesetup's own licence). The
libjpeg-turbo licence in particular asks that the documentation of a program
that uses it say so: "this software is based in part on the work of the
Independent JPEG Group".

| program | libraries |
|---|---|
| installer stub (`Setup.exe`, `onesetup-stub.exe`) | zlib with minizip, libpng, libjpeg-turbo, the LZMA SDK, the mingw-w64 runtime with winpthreads, the GCC runtime (libstdc++, libgcc) |
| Linux packer (`onesetup`, static) | zlib, minizip, libpng, libjpeg-turbo, libdeflate, the LZMA SDK, toml++, CLI11, JSON for Modern C++, OpenSSL's libcrypto, the GNU C Library, the GCC runtime |
| Windows packer (`onesetup.exe`) | zlib with minizip, libpng, libjpeg-turbo, libdeflate, the LZMA SDK, toml++, CLI11, JSON for Modern C++, the mingw-w64 runtime with winpthreads, the GCC runtime |

Each text below is the Debian copyright file of the package the library was
built from, as it stands, except that a list of more than 20 source files
shows about its first 20 and a count (the source package holds the whole list).
HEAD

zlib=$(pinned zlib) png=$(pinned libpng) jpeg=$(pinned libjpeg) deflate=$(pinned libdeflate)
section "zlib (and minizip, in the Windows programs)" "the installer stub, both packers" \
  "debian/copyright of the Debian source package zlib $zlib" "$(source_copyright zlib "$zlib")"
section "minizip (Linux packer)" "the Linux packer" \
  "/usr/share/doc/libminizip-dev/copyright, minizip $(installed libminizip-dev)" /usr/share/doc/libminizip-dev/copyright
section "libpng" "the installer stub, both packers" \
  "debian/copyright of the Debian source package libpng1.6 $png" "$(source_copyright libpng1.6 "$png")"
section "libjpeg-turbo" "the installer stub, both packers" \
  "debian/copyright of the Debian source package libjpeg-turbo $jpeg" "$(source_copyright libjpeg-turbo "$jpeg")"
section "libdeflate" "both packers" \
  "debian/copyright of the Debian source package libdeflate $deflate" "$(source_copyright libdeflate "$deflate")"
section "toml++" "both packers (header-only)" \
  "/usr/share/doc/libtomlplusplus-dev/copyright, $(installed libtomlplusplus-dev)" /usr/share/doc/libtomlplusplus-dev/copyright
section "CLI11" "both packers (header-only)" \
  "/usr/share/doc/libcli11-dev/copyright, $(installed libcli11-dev)" /usr/share/doc/libcli11-dev/copyright
section "JSON for Modern C++ (nlohmann-json)" "both packers (header-only)" \
  "/usr/share/doc/nlohmann-json3-dev/copyright, $(installed nlohmann-json3-dev)" /usr/share/doc/nlohmann-json3-dev/copyright
section "OpenSSL (libcrypto)" "the Linux packer (it reads Authenticode signatures)" \
  "/usr/share/doc/libssl-dev/copyright, openssl $(installed libssl-dev)" /usr/share/doc/libssl-dev/copyright

# The LZMA SDK is the C part of 7-Zip's sources: its copyright file covers
# 7-Zip's whole program (LGPL, BSD). The builds compile only SDK files that
# file lists as public domain (cmake/dependencies.cmake names them, and each
# says so in its first line): the paragraph that lists them, with its Files
# field cut to those files and the headers of the same names.
sdk=$(sed -n 's/^sdk_version="\(.*\)"$/\1/p' "$root/cmake/fetch-lzma-sdk.sh")
sdk_files=$(sed -n '/^set(lzma_sdk_sources/,/)/p' "$root/cmake/dependencies.cmake" |
  grep -o '[A-Za-z0-9]*\.c' | sed 's/\.c$//' | sort -u)
awk -v stems="$(echo $sdk_files)" '
  BEGIN { n = split(stems, list, " "); for (i = 1; i <= n; ++i) want["C/" list[i] ".c"] = want["C/" list[i] ".h"] = 1 }
  /^$/ { if (found) exit; paragraph = ""; next }
  /^License: public-domain/ { found = 1 }
  { paragraph = paragraph $0 "\n" }
  found { printf "%s", paragraph; paragraph = "" }
' "$(source_copyright 7zip "$sdk")" |
  awk '/^Files:/ { inFiles = 1; sub(/^Files:/, "") }
       /^[^ \t]/ && !/^ *C\// && !/^ *Asm\// && !/^ *CPP\// { inFiles = 0 }
       inFiles { for (i = 1; i <= NF; ++i) if ($i ~ /^C\//) files = files " " $i; next }
       { rest = rest $0 "\n" }
       END { printf "Files:%s\n%s", files, rest }' > "$work/lzma-sdk-all"
# Only the files compiled; one the paragraph does not list stops the script.
awk -v stems="$(echo $sdk_files)" '
  BEGIN { n = split(stems, list, " ") }
  /^Files:/ {
    for (i = 2; i <= NF; ++i) listed[$i] = 1
    line = "Files:"
    for (i = 1; i <= n; ++i) {
      if (!(("C/" list[i] ".c") in listed)) { print "not listed as public domain: C/" list[i] ".c" > "/dev/stderr"; exit 1 }
      line = line " C/" list[i] ".c"
      if (("C/" list[i] ".h") in listed) line = line " C/" list[i] ".h"
    }
    print line; next
  }
  { print }' "$work/lzma-sdk-all" > "$work/lzma-sdk"
section "LZMA SDK (LZMA, LZMA2, the x86 and BCJ2 filters, the 7z reader, CRC-32)" \
  "the installer stub (the decoder and the 7z reader), both packers (the encoder too)" \
  "the paragraph of debian/copyright of the Debian source package 7zip $sdk that lists the SDK files onesetup compiles, its Files field cut to those files" \
  "$work/lzma-sdk"

# GCC's copyright file covers every language and library of GCC; the runtime
# libraries' part is the paragraph that names them and the exception.
sed -n '/^The following runtime libraries are licensed/,/^Runtime Library Exception (included/p;
        /^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' \
  /usr/share/doc/libstdc++6/copyright > "$work/gcc-runtime"
section "GCC runtime libraries (libstdc++, libgcc)" "the installer stub, both packers" \
  "the runtime libraries' part of /usr/share/doc/libstdc++6/copyright (gcc-12 $(installed libstdc++-12-dev); the same terms in /usr/share/doc/gcc-mingw-w64-base/copyright, gcc-mingw-w64 $(installed gcc-mingw-w64-base)); the GPL version 3 it refers to is /usr/share/common-licenses/GPL-3" \
  "$work/gcc-runtime"
section "mingw-w64 runtime and winpthreads" "the installer stub, the Windows packer" \
  "/usr/share/doc/mingw-w64-common/copyright, mingw-w64 $(installed mingw-w64-common)" /usr/share/doc/mingw-w64-common/copyright
section "GNU C Library" "the Linux packer (statically)" \
  "/usr/share/doc/libc6/copyright, glibc $(installed libc6-dev)" /usr/share/doc/libc6/copyright
cat <<'GLIBC'

The GNU C Library is under the GNU Lesser General Public License 2.1, whose
text follows. The Linux packer links it statically; to link it with another
version of the library, build the packer from onesetup's sources (MIT), which
come with every release.
GLIBC
section "GNU Lesser General Public License, version 2.1" "(the GNU C Library's licence)" \
  "/usr/share/common-licenses/LGPL-2.1" /usr/share/common-licenses/LGPL-2.1
