#!/bin/sh
# The stub's bytes depend only on the sources and the toolchain: no link
# time, no build path. The product's stub, marlupsfx.exe, is built a second
# time from a copy of the sources in another folder, with the generated
# sources copied to another folder too and the compiler cache off (a cached
# object would hide a path the compiler wrote), and must be byte for byte the
# one the build made. Prints "ok - ..." or "not ok - ...: why".
#
# Usage: tests/repro/stub-repro.sh [STUB]   (default build/bin/marlupsfx.exe;
# the generated sources are taken from build/host/gen, or $MARLUP_GEN_DIR)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
stub=${1:-$root/build/bin/marlupsfx.exe}
gen=${MARLUP_GEN_DIR:-$root/build/host/gen}
name="marlupsfx.exe built again in other folders is the same file"
[ -f "$stub" ] || { echo "not ok - $name: no $stub (build first: make host stubs)"; exit 1; }
[ -d "$gen" ] || { echo "not ok - $name: no $gen (build first: make host)"; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/marlup-repro.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/elsewhere/source" "$tmp/elsewhere/generated"
(cd "$root" && cp -R CMakeLists.txt cmake src tools tests "$tmp/elsewhere/source/")
cp -R "$gen/." "$tmp/elsewhere/generated/"

log=$tmp/build.log
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
if ! CCACHE_DISABLE=1 cmake -S "$tmp/elsewhere/source" -B "$tmp/elsewhere/build" \
        -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
        -DMARLUP_GEN_DIR="$tmp/elsewhere/generated" -DMARLUP_BIN_DIR="$tmp/elsewhere/bin" \
        -DMARLUP_TEST_BIN_DIR="$tmp/elsewhere/test-bin" >"$log" 2>&1 ||
    ! CCACHE_DISABLE=1 cmake --build "$tmp/elsewhere/build" --target marlupsfx -j "${JOBS:-2}" >>"$log" 2>&1; then
    tail -n 20 "$log"
    echo "not ok - $name: the second build failed"
    exit 1
fi
again=$tmp/elsewhere/bin/marlupsfx.exe
if cmp -s "$stub" "$again"; then
    echo "ok - $name ($(wc -c <"$stub" | tr -d ' ') bytes)"
else
    echo "not ok - $name: $(cmp "$stub" "$again" 2>&1 | head -n 1)"
    exit 1
fi
