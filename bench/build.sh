#!/bin/sh
# Build the decoder benchmark on its own: g++ -O2 against the decoder's
# sources, the straightforward reference decoder, zlib and, when its header
# is installed, libdeflate (Debian: zlib1g-dev, libdeflate-dev).
#   sh bench/build.sh && build/bench/inflate_bench [MB per corpus] [seconds per measurement]
set -e
cd "$(dirname "$0")/.."
out=build/bench
mkdir -p "$out"
libs="-lz"
if [ -f /usr/include/libdeflate.h ]; then libs="$libs -ldeflate"; fi
g++ -std=gnu++20 -O2 -DNDEBUG -Wall -Wextra -Wno-unused-parameter -Isrc -Itests/unit \
    bench/inflate_bench.cpp src/decode/inflate.cpp src/decode/inflate_codes.cpp \
    src/decode/inflate_tables.cpp tests/unit/inflate_reference.cpp \
    -o "$out/inflate_bench" $libs
echo "built $out/inflate_bench"
