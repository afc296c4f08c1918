#!/usr/bin/env bash
# Peak heap memory while decoding small damaged pictures that announce a huge
# size (Linux build; glibc's malloc is counted).  ./run bench picture-memory
set -euo pipefail
build=$1
"$build/native/picture_memory_bench"
