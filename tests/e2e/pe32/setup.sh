#!/bin/sh
# Brings up 32-bit Wine on a 64-bit Debian 12 machine whose kernel refuses
# 32-bit ELF programs, so that the product itself (marlupsfx.exe, PE32) runs in
# the Windows end-to-end tests, and so that the host unit suite can be built
# with -m32 and run at the product's word size. Run as root; idempotent: a
# second run only checks and costs about a second.
#
# What it changes on the machine, and why:
# - the i386 dpkg architecture, for Debian's own 32-bit Wine and 32-bit zlib;
# - packages: wine32:i386 and wine32-preloader:i386 (without the preloader a
#   32-bit start takes minutes), qemu-user (runs i386 code), gcc-multilib and
#   g++-multilib (-m32 builds), zlib1g-dev:i386, fonts-wine (Marlett, which
#   draws the title bar's close box);
# - a binfmt_misc entry, qemu-i386, so that the kernel hands i386 ELF programs
#   to qemu-i386 (Debian's qemu-user-binfmt leaves i386 out on an amd64 host).
#   It is kernel state: gone after a reboot, made again by the next run.
# - builds the library that mends two qemu-user faults 32-bit Wine runs into
#   (see wine-qemu-fsfix.c) into BUILD_DIR (default build/pe32), not into the
#   system.
#
# Usage: setup.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build/pe32}
export DEBIAN_FRONTEND=noninteractive

say() { echo "pe32-setup: $*"; }

packages="wine64 wine32:i386 wine32-preloader:i386 qemu-user gcc-multilib g++-multilib zlib1g-dev:i386 fonts-wine xvfb"
missing=
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    [ "$(id -u)" -eq 0 ] || { say "missing:$missing; run as root (make test does)" >&2; exit 1; }
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        say "adding the i386 dpkg architecture"
        dpkg --add-architecture i386
    fi
    say "installing:$missing (a few minutes the first time)"
    # Another apt may hold the lock for a while: wait for it.
    tries=0
    until apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing >/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 30 ] || { say "apt-get failed" >&2; exit 1; }
        sleep 10
    done
fi

# binfmt_misc: i386 ELF through qemu-i386. F: the interpreter is opened now
# (works in any mount namespace), P: argv[0] is kept, O: credentials as the
# binary's.
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    [ "$(id -u)" -eq 0 ] || { say "the qemu-i386 binfmt entry is missing; run as root" >&2; exit 1; }
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    qemu=$(command -v qemu-i386) || { say "no qemu-i386" >&2; exit 1; }
    say "registering $qemu for i386 programs"
    printf '%s' ":qemu-i386:M::\\x7f\\x45\\x4c\\x46\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:OPF" \
        >/proc/sys/fs/binfmt_misc/register
fi
if [ "$(cat /proc/sys/fs/binfmt_misc/qemu-i386 | head -n 1)" != enabled ]; then
    echo 1 >/proc/sys/fs/binfmt_misc/qemu-i386
fi

# The library, built again only when its source changed. The x86_64 twin is
# empty: 64-bit Wine processes inherit LD_PRELOAD from their 32-bit parents
# and would complain about a missing library.
lib32=$out/lib/i386-linux-gnu/wine-qemu-fsfix.so
lib64=$out/lib/x86_64-linux-gnu/wine-qemu-fsfix.so
if [ ! -e "$lib32" ] || [ "$here/wine-qemu-fsfix.c" -nt "$lib32" ] || [ ! -e "$lib64" ]; then
    mkdir -p "$(dirname "$lib32")" "$(dirname "$lib64")"
    gcc -m32 -O2 -shared -fPIC -o "$lib32" "$here/wine-qemu-fsfix.c" -ldl -lpthread
    echo 'void wine_qemu_fsfix_noop(void) {}' | gcc -x c -O2 -shared -fPIC -o "$lib64" -
fi

# An i386 program runs.
check=$out/i386-check
if [ ! -x "$check" ]; then
    printf 'int main(void) { return 42; }\n' | gcc -m32 -x c -static -o "$check.new" -
    mv "$check.new" "$check"
fi
status=0
"$check" || status=$?
[ "$status" -eq 42 ] || { say "an i386 program did not run (status $status)" >&2; exit 1; }
