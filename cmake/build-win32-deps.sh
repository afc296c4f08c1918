#!/usr/bin/env bash
# Cross-builds the C libraries the Windows programs need (minizip, libpng,
# libjpeg-turbo) from Debian's source packages into a cached prefix.
# Usage: build-win32-deps.sh PREFIX
# A second run with the same pinned versions does nothing.
set -euo pipefail

prefix=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)

# The versions this script was written for. apt-get source fetches exactly these.
zlib_version="1:1.2.13.dfsg-1"
libpng_version="1.6.39-2+deb12u5"
libjpeg_version="1:2.1.5-2"
stamp="$prefix/.built-$(echo "$zlib_version $libpng_version $libjpeg_version" | md5sum | cut -c1-12)"
[ -f "$stamp" ] && exit 0

work="$prefix.src"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include/minizip" "$prefix/lib"
cd "$work"

fetch() {  # package=version
    apt-get source -q --download-only "$1" >/dev/null
}
fetch "zlib=$zlib_version"
fetch "libpng1.6=$libpng_version"
fetch "libjpeg-turbo=$libjpeg_version"
for dsc in *.dsc; do dpkg-source -q -x "$dsc" >/dev/null; done

cc=i686-w64-mingw32-gcc-posix
ar=i686-w64-mingw32-ar
jobs=$(nproc)

# minizip: the unzip and zip interfaces from zlib's contrib folder.
mz=$(ls -d zlib-*/contrib/minizip)
mkdir -p mzobj
for f in ioapi unzip zip iowin32; do
    $cc -O2 -c "$mz/$f.c" -o "mzobj/$f.o" -DNOCRYPT=0
done
$ar rcs "$prefix/lib/libminizip.a" mzobj/*.o
cp "$mz"/{ioapi.h,unzip.h,zip.h,iowin32.h} "$prefix/include/minizip/"

toolchain="$here/mingw-i686.cmake"
common=(-G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/i686-w64-mingw32")

cmake -S libpng1.6-* -B build-png "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
      -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON >/dev/null
cmake --build build-png -j "$jobs" >/dev/null
cmake --install build-png >/dev/null

cmake -S libjpeg-turbo-* -B build-jpeg "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
      -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >/dev/null
cmake --build build-jpeg -j "$jobs" >/dev/null
cmake --install build-jpeg >/dev/null

rm -rf "$work"
touch "$stamp"
echo "win32 libraries built into $prefix"
