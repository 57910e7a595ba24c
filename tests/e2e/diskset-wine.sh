#!/bin/sh
# Disk sets under Wine: self-extractors spanned over three disks, run from
# the removable drive A:, with the test driver changing the disk in the
# drive while a prompt waits, as a person would.
#
# The disks are the folders marlup-sfx build --disk-set writes (DIR/diskN,
# each with its label in .windows-label). Drive A: is a link in the prefix's
# dosdevices to the folder of the disk in the drive, its type floppy
# (HKLM\Software\Wine\Drives), so that the system reports it as removable.
# The driver changes the disk by defining A: anew on another disk's folder
# (insert-disk), and waits until the system reads the new label (wait-label)
# before it presses OK.
#
# Prints "ok - NAME" or "not ok - NAME: why" per scenario; exits non-zero when
# any failed. Needs a finished build (make build).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup
insert2='Please insert disk 2 in drive A:.'
insert3='Please insert disk 3 in drive A:.'

# The files: one that does not compress, large enough to cross both
# boundaries of a three-disk set, and a small one after it.
mkdir -p "$work/files/docs"
head -c 70000 /dev/urandom >"$work/files/big.bin"
printf 'The last member, on the last disk.\n' >"$work/files/docs/last.txt"
for kind in zip exe; do
    extra=
    [ "$kind" = exe ] && extra=--exe-disk-files
    # shellcheck disable=SC2086 # $extra is one option or nothing
    "$sfx" build --stub "$stub" --from "$work/files" -o "$work/$kind/setup.exe" --disk-set 50000 $extra \
        >/dev/null || e2e_die "marlup-sfx build --disk-set failed"
    if [ ! -d "$work/$kind/disk3" ] || [ -d "$work/$kind/disk4" ]; then e2e_die "the $kind set is not three disks"; fi
done
# Disk 1 without its label.
mkdir -p "$work/unlabelled"
cp "$work/zip/disk1/setup.exe" "$work/zip/disk1/setup.zip" "$work/unlabelled/"

# Drive A: holds disk 1; the server is started again so that the system
# makes the drive's device with its type.
ln -s "$work/zip/disk1" "$WINEPREFIX/dosdevices/a:"
"$WINE" reg add 'HKLM\Software\Wine\Drives' /v 'a:' /t REG_SZ /d floppy /f >/dev/null 2>&1 ||
    e2e_die "cannot make A: a floppy drive"
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w >/dev/null 2>&1 || true
"$WINESERVER" -p >/dev/null 2>&1

# The extracted files compared with the originals.
same_files() {
    cmp -s "$work/files/big.bin" "$1/big.bin" && cmp -s "$work/files/docs/last.txt" "$1/docs/last.txt"
}

for kind in zip exe; do
    e2e_scenario "a three-disk set of .$kind files: one prompt at each boundary" <<EOF
insert-disk A: C:/e2e/$kind/disk1
wait-label A: "PKBACK# 001"
start A:\\setup.exe /auto C:\\e2e\\out-$kind
wait-box caption="$caption" text="$insert2" icon=none buttons=ok,cancel owner="$caption - setup.exe"
insert-disk A: C:/e2e/$kind/disk2
wait-label A: "PKBACK# 002"
press ok
wait-box caption="$caption" text="$insert3" icon=none buttons=ok,cancel
insert-disk A: C:/e2e/$kind/disk3
wait-label A: "PKBACK# 003"
press ok
wait-exit 0
EOF
    e2e_check "the .$kind set's files came out whole" "same_files '$work/out-$kind'"
done

e2e_scenario "the wrong disk inserted: asked for again until the right one is in" <<EOF
insert-disk A: C:/e2e/zip/disk1
wait-label A: "PKBACK# 001"
start A:\\setup.exe /auto C:\\e2e\\out-wrong
wait-box caption="$caption" text="$insert2" icon=none buttons=ok,cancel
insert-disk A: C:/e2e/zip/disk3
wait-label A: "PKBACK# 003"
press ok
wait-box caption="$caption" text="$insert2" icon=none buttons=ok,cancel
insert-disk A: C:/e2e/zip/disk2
wait-label A: "PKBACK# 002"
press ok
wait-box caption="$caption" text="$insert3" icon=none buttons=ok,cancel
insert-disk A: C:/e2e/zip/disk3
wait-label A: "PKBACK# 003"
press ok
wait-exit 0
EOF
e2e_check "the set read after a wrong disk came out whole" "same_files '$work/out-wrong'"

e2e_scenario "an unlabelled disk 1: the question before the dialog, Retry once disk 1 is in" <<EOF
insert-disk A: C:/e2e/unlabelled
wait-label A: ""
start A:\\setup.exe
wait-box caption="$caption" text="The disk in the drive appears to be\\nmissing or has an incorrect label.\\nInsert disk number 1." icon=question buttons=abort,retry,ignore owner=none
insert-disk A: C:/e2e/zip/disk1
wait-label A: "PKBACK# 001"
press retry
wait-window class="#32770" caption="$caption - setup.exe"
press kIdClose
wait-exit 0 no-window
EOF

e2e_finish
