# The libraries, as imported targets with one name on both builds:
# onesetup::zlib, onesetup::minizip, onesetup::png, onesetup::jpeg,
# onesetup::deflate (libdeflate), and for the tests GTest::gtest / GTest::gmock.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(ONESETUP_DEPS "${CMAKE_BINARY_DIR}/../deps/win32" CACHE PATH "Prefix of the cross-built libraries")
  get_filename_component(ONESETUP_DEPS "${ONESETUP_DEPS}" ABSOLUTE)
  foreach(built libz.a libminizip.a libdeflate.a libpng16.a libpng16-stub.a)
    if(NOT EXISTS "${ONESETUP_DEPS}/lib/${built}")
      message(FATAL_ERROR "Cross-built libraries missing in ${ONESETUP_DEPS}: run ./run build")
    endif()
  endforeach()
  foreach(lib zlib minizip jpeg deflate)
    add_library(onesetup::${lib} STATIC IMPORTED GLOBAL)
  endforeach()
  # libpng in two builds: the installer stub, whose target sets the property
  # ONESETUP_STUB_LIBPNG, links the one that only reads (libpng16-stub.a);
  # every other program the full one.
  add_library(onesetup::png INTERFACE IMPORTED GLOBAL)
  set_target_properties(onesetup::zlib PROPERTIES IMPORTED_LOCATION ${ONESETUP_DEPS}/lib/libz.a
    INTERFACE_INCLUDE_DIRECTORIES ${ONESETUP_DEPS}/include)
  set_target_properties(onesetup::minizip PROPERTIES IMPORTED_LOCATION ${ONESETUP_DEPS}/lib/libminizip.a
    INTERFACE_INCLUDE_DIRECTORIES ${ONESETUP_DEPS}/include INTERFACE_LINK_LIBRARIES onesetup::zlib)
  set(libpng_of_target "$<IF:$<BOOL:$<TARGET_PROPERTY:ONESETUP_STUB_LIBPNG>>,libpng16-stub.a,libpng16.a>")
  set_target_properties(onesetup::png PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ONESETUP_DEPS}/include
    INTERFACE_LINK_LIBRARIES "${ONESETUP_DEPS}/lib/${libpng_of_target};onesetup::zlib")
  set_target_properties(onesetup::jpeg PROPERTIES IMPORTED_LOCATION ${ONESETUP_DEPS}/lib/libjpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${ONESETUP_DEPS}/include)
  set_target_properties(onesetup::deflate PROPERTIES IMPORTED_LOCATION ${ONESETUP_DEPS}/lib/libdeflate.a
    INTERFACE_INCLUDE_DIRECTORIES ${ONESETUP_DEPS}/include)

  # GoogleTest from Debian's sources, built with our compiler.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -fexec-charset=UTF-8)
  endforeach()
  # googletest's own CMake defines the GTest:: aliases.

  # Static programs: no MinGW DLL beside the exe.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  # The Linux packer is one static program (packer/CMakeLists.txt): the
  # static libraries, which every -dev package has, and the rest links the
  # same. The Debian package's packer links Debian's shared libraries instead.
  option(ONESETUP_STATIC_PACKER "Link the Linux packer statically, glibc included" ON)
  if(ONESETUP_STATIC_PACKER)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    set(other_kind "\\.so$")
  else()
    set(other_kind "\\.a$")
  endif()
  # A build folder configured the other way finds its libraries again.
  foreach(found ZLIB_LIBRARY_RELEASE PNG_LIBRARY_RELEASE JPEG_LIBRARY_RELEASE ONESETUP_LIBDEFLATE_LIBRARY
                pkgcfg_lib_MINIZIP_minizip ONESETUP_CRYPTO_LIBRARY)
    if("${${found}}" MATCHES "${other_kind}")
      unset(${found} CACHE)
    endif()
  endforeach()
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(GTest REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  add_library(onesetup::zlib ALIAS ZLIB::ZLIB)
  add_library(onesetup::png ALIAS PNG::PNG)
  add_library(onesetup::jpeg ALIAS JPEG::JPEG)
  add_library(onesetup::minizip ALIAS PkgConfig::MINIZIP)
  # libdeflate 1.14 (Debian: libdeflate-dev) ships no CMake package.
  find_path(ONESETUP_LIBDEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(ONESETUP_LIBDEFLATE_LIBRARY deflate)
  if(NOT ONESETUP_LIBDEFLATE_INCLUDE_DIR OR NOT ONESETUP_LIBDEFLATE_LIBRARY)
    message(FATAL_ERROR "libdeflate not found: install libdeflate-dev (./run build does)")
  endif()
  add_library(onesetup::deflate UNKNOWN IMPORTED GLOBAL)
  set_target_properties(onesetup::deflate PROPERTIES IMPORTED_LOCATION ${ONESETUP_LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ONESETUP_LIBDEFLATE_INCLUDE_DIR})
  # OpenSSL's libcrypto (Debian: libssl-dev) reads Authenticode signatures for
  # inspect and verify; the Windows packer is built without it.
  find_path(ONESETUP_CRYPTO_INCLUDE_DIR openssl/pkcs7.h)
  find_library(ONESETUP_CRYPTO_LIBRARY crypto)
  if(NOT ONESETUP_CRYPTO_INCLUDE_DIR OR NOT ONESETUP_CRYPTO_LIBRARY)
    message(FATAL_ERROR "libcrypto not found: install libssl-dev (./run build does)")
  endif()
  add_library(onesetup::crypto UNKNOWN IMPORTED GLOBAL)
  set_target_properties(onesetup::crypto PROPERTIES IMPORTED_LOCATION ${ONESETUP_CRYPTO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ONESETUP_CRYPTO_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS ONESETUP_READS_SIGNATURES)
endif()

# The LZMA SDK's C code (cmake/fetch-lzma-sdk.sh unpacks it from Debian's 7zip
# source package), compiled by each build with its own compiler: the 7z
# reader, the LZMA2 decoder, the x86 branch filter and CRC-32 for the
# installer, the LZMA2 encoder for the packer. One thread: the encoder's
# match finder and its LZMA2 blocks stay in the packer's own thread, and the
# installer carries no thread code. The stub's link keeps only what it calls.
set(ONESETUP_LZMA_SDK "${CMAKE_SOURCE_DIR}/build/deps/lzma-sdk" CACHE PATH "The LZMA SDK's C sources")
if(NOT EXISTS "${ONESETUP_LZMA_SDK}/Lzma2Dec.c")
  message(FATAL_ERROR "The LZMA SDK is missing in ${ONESETUP_LZMA_SDK}: run ./run build")
endif()
# No 7zDec.c: it decodes a whole folder into memory, with every filter and
# method 7-Zip knows; the installer decodes one stream of its own way
# (archive/solid_archive.cpp), and a header stored packed is refused there.
set(lzma_sdk_sources 7zArcIn.c 7zBuf.c 7zCrc.c 7zCrcOpt.c 7zStream.c Bra86.c Bcj2.c Bcj2Enc.c CpuArch.c
  LzmaDec.c Lzma2Dec.c LzmaEnc.c Lzma2Enc.c LzFind.c LzFindOpt.c)
list(TRANSFORM lzma_sdk_sources PREPEND "${ONESETUP_LZMA_SDK}/")
# Reading the header runs once per archive: small before fast, as the rest of
# the stub. The LZMA decoder too: at -Os it is 1.6 KiB smaller, and
# installing 176 MB of Wine's modules took no longer (7.62 s against 8.33 s,
# medians of 3 alternating; `onesetup verify` natively 1.60 s against 1.57 s).
# The BCJ2 decoder likewise: it copies bytes and decodes a bit per branch.
# Filtering and CRC-32 run over every byte: fast.
if(NOT MSVC)
  set_source_files_properties(${ONESETUP_LZMA_SDK}/7zArcIn.c ${ONESETUP_LZMA_SDK}/7zBuf.c ${ONESETUP_LZMA_SDK}/7zStream.c
    ${ONESETUP_LZMA_SDK}/CpuArch.c ${ONESETUP_LZMA_SDK}/Lzma2Dec.c ${ONESETUP_LZMA_SDK}/LzmaDec.c ${ONESETUP_LZMA_SDK}/Bcj2.c
    PROPERTIES COMPILE_OPTIONS -Os)
  # MinGW puts an array without an initializer in a data section of its own
  # when each datum has one: the CRC-32 tables (12 KiB, filled at run time)
  # would take room in the file instead of none.
  set_source_files_properties(${ONESETUP_LZMA_SDK}/7zCrc.c PROPERTIES COMPILE_OPTIONS -fno-data-sections)
endif()
add_library(onesetup_lzma_sdk STATIC ${lzma_sdk_sources})
target_include_directories(onesetup_lzma_sdk SYSTEM PUBLIC "${ONESETUP_LZMA_SDK}")
target_compile_definitions(onesetup_lzma_sdk PUBLIC Z7_ST)
# The SDK's own code, not ours: its warnings are not ours to fix. Decoding
# runs over the whole archive: fast before small, as zlib in the stub.
set_target_properties(onesetup_lzma_sdk PROPERTIES C_STANDARD 99)
if(MSVC)
  target_compile_options(onesetup_lzma_sdk PRIVATE /W0 /O2)
else()
  target_compile_options(onesetup_lzma_sdk PRIVATE -w -O2 -fno-asynchronous-unwind-tables)
endif()
add_library(onesetup::lzma_sdk ALIAS onesetup_lzma_sdk)
