#!/usr/bin/env bash
# Cross-builds the C libraries the Windows programs need (zlib, minizip,
# libpng, libjpeg-turbo, libdeflate) from Debian's source packages into a cached prefix.
# Usage: build-win32-deps.sh PREFIX
# A second run with the same pinned versions does nothing. A new set is staged
# beside the prefix and replaces it only when complete, so builds that use the
# old set meanwhile keep working.
set -euo pipefail

prefix=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)

# The versions this script was written for. apt-get source fetches exactly these.
zlib_version="1:1.2.13.dfsg-1"
libpng_version="1.6.39-2+deb12u5"
libjpeg_version="1:2.1.5-2"
libdeflate_version="1.14-1"
# Every function and datum in a section of its own, so that a program's link
# keeps only what it calls (the installer stub links with --gc-sections); no
# unwind tables, since no C++ exception passes through these C libraries
# (libpng and libjpeg report errors by longjmp); msvcrt's printf family
# instead of MinGW's own, which would add its scanf and printf to the stub
# for libjpeg's unused message formatting; and no JPEGMEM variable read.
cflags="-O2 -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -D__USE_MINGW_ANSI_STDIO=0 -DNO_GETENV"
# The stamp names this script's own text too: any change to it builds anew.
stamp=".built-$(cat "$0" | md5sum | cut -c1-12)"
[ -f "$prefix/$stamp" ] && exit 0

work="$prefix.src"
stage="$prefix.new"    # installed as DESTDIR, so the libraries' own files name the real prefix
out="$stage$prefix"
rm -rf "$work" "$stage"
mkdir -p "$work" "$out/include/minizip" "$out/lib"
cd "$work"

fetch() {  # package=version
    apt-get source -q --download-only "$1" >/dev/null
}
fetch "zlib=$zlib_version"
fetch "libpng1.6=$libpng_version"
fetch "libjpeg-turbo=$libjpeg_version"
fetch "libdeflate=$libdeflate_version"
for dsc in *.dsc; do dpkg-source -q -x "$dsc" >/dev/null; done

cc=i686-w64-mingw32-gcc-posix
ar=i686-w64-mingw32-ar
jobs=$(nproc)

# zlib itself, with the flags above (MinGW's packaged libz.a has every
# function of a file in one section, so linking inflate would bring deflate).
zsrc=$(ls -d zlib-*/ | head -1)
mkdir -p zobj
for f in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
    $cc $cflags -c "$zsrc/$f.c" -o "zobj/$f.o"
done
$ar rcs "$out/lib/libz.a" zobj/*.o
cp "$zsrc"/{zlib.h,zconf.h} "$out/include/"

# minizip: the unzip and zip interfaces from zlib's contrib folder.
mz=$(ls -d zlib-*/contrib/minizip)
mkdir -p mzobj
for f in ioapi unzip zip iowin32; do
    $cc $cflags -I"$zsrc" -c "$mz/$f.c" -o "mzobj/$f.o" -DNOCRYPT=0
done
$ar rcs "$out/lib/libminizip.a" mzobj/*.o
cp "$mz"/{ioapi.h,unzip.h,zip.h,iowin32.h} "$out/include/minizip/"

toolchain="$here/mingw-i686.cmake"
common=(-G Ninja -Wno-dev -DCMAKE_C_FLAGS="$cflags" -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/i686-w64-mingw32")

# libpng and libjpeg decode one cover picture: small beats fast there.
cmake -S libpng1.6-* -B build-png "${common[@]}" -DCMAKE_C_FLAGS="$cflags -Os" \
      -DZLIB_INCLUDE_DIR="$out/include" -DZLIB_LIBRARY="$out/lib/libz.a" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
      -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON >/dev/null
cmake --build build-png -j "$jobs" >/dev/null
DESTDIR="$stage" cmake --install build-png >/dev/null
# The installer stub's own libpng, libpng16-stub.a: only what reading a PNG
# through the simplified interface takes (with its colour, gamma and
# transparency chunks); no writing, no text, time, ICC profile or other
# chunks that change no pixel (they are skipped as unknown), no error texts
# (the stub shows none). The user limits and the palette index check stay as
# in the full library. The tests and the packer keep the full one (they
# write PNG files); the functions the stub calls are the same in both.
cat > stub-png.dfa <<'DFA'
everything = off
option SIMPLIFIED_READ on
option SIMPLIFIED_READ_BGR on
option FLOATING_ARITHMETIC on
option USER_LIMITS on
option CHECK_FOR_INVALID_INDEX on
DFA
cmake -S libpng1.6-* -B build-png-stub "${common[@]}" -DCMAKE_C_FLAGS="$cflags -Os" -DDFA_XTRA="$work/stub-png.dfa" \
      -DZLIB_INCLUDE_DIR="$work/$zsrc" -DZLIB_LIBRARY="$out/lib/libz.a" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
      -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON >/dev/null
cmake --build build-png-stub -j "$jobs" --target png_static >/dev/null
grep -q '^/\*#undef PNG_WRITE_SUPPORTED\*/' build-png-stub/pnglibconf.h || { echo "libpng: the stub's settings were not applied" >&2; exit 1; }
cp build-png-stub/libpng16.a "$out/lib/libpng16-stub.a"

# The installer decodes a cover picture at its own size with the default,
# exact IDCT: no scaled or fast IDCTs, no colour quantizing, no merged
# upsampling (used only when fancy upsampling is off), no arithmetic coding,
# which all would otherwise be linked into the stub (about 40 KB).
jmorecfg=$(ls libjpeg-turbo-*/jmorecfg.h)
unused_jpeg='IDCT_SCALING_SUPPORTED|DCT_IFAST_SUPPORTED|DCT_FLOAT_SUPPORTED|QUANT_1PASS_SUPPORTED|QUANT_2PASS_SUPPORTED|UPSAMPLE_MERGING_SUPPORTED'
sed -i -E "s/^#define ($unused_jpeg)\b.*/#undef \1/" "$jmorecfg"
[ "$(grep -cE "^#undef ($unused_jpeg)" "$jmorecfg")" = 6 ] || { echo "$jmorecfg: the features to leave out were not found" >&2; exit 1; }
cmake -S libjpeg-turbo-* -B build-jpeg "${common[@]}" -DCMAKE_C_FLAGS="$cflags -Os" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
      -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_ARITH_DEC=OFF -DWITH_ARITH_ENC=OFF >/dev/null
cmake --build build-jpeg -j "$jobs" >/dev/null
DESTDIR="$stage" cmake --install build-jpeg >/dev/null

# libdeflate: its own Makefile, which calls the static library for MinGW
# libdeflatestatic.lib.
make -C libdeflate-* -j "$jobs" libdeflatestatic.lib CC=$cc AR=$ar >/dev/null
cp libdeflate-*/libdeflatestatic.lib "$out/lib/libdeflate.a"
cp libdeflate-*/libdeflate.h "$out/include/"

touch "$out/$stamp"
rm -rf "$prefix"
mv "$out" "$prefix"
rm -rf "$work" "$stage"
echo "win32 libraries built into $prefix"
