#!/bin/sh
# Member names and methods under Wine, through the real Win32 layer: names
# with leading separators land inside the target folder, names that climb
# out of it, open a device or name no file (".") are refused with the
# unsafe-name box, a method the stub cannot decode leaves no empty file
# behind, and names that are not ASCII land with their real names.
#
# The archives with names or methods no builder would write are made by
# hand: an ordinary zip with stand-in names of the same length, built into a
# self-extractor, then the stand-ins (and a method field) replaced in the
# finished file. The header CRC does not cover the archive, so the file
# still starts.
#
# The stub is $E2E_STUB (lib.sh: the product, marlupsfx.exe, under 32-bit
# Wine; E2E_ARCH=pe32+ for marlupsfx64.exe). Prints "ok - NAME" or
# "not ok - NAME: why" per scenario; exits non-zero when any failed. Needs a
# finished build (make build).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# Wine turns Windows names into the Unix side's bytes by the locale: UTF-8,
# so that a name's real characters show on Linux.
LC_ALL=C.UTF-8
export LC_ALL
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup

# hand_made OUT.exe SOURCE-FOLDER [FROM TO]...: zips the folder (stored),
# builds a self-extractor from it, and replaces each stand-in FROM by TO
# (perl patterns, same length) where a name starts: after the fixed part of
# a local or a central header.
hand_made() {
    out=$1 src=$2
    shift 2
    rm -f "$e2e_tmp/hand.zip"
    (cd "$src" && zip -qr -0 "$e2e_tmp/hand.zip" .) || e2e_die "zip failed for $src"
    "$sfx" build --stub "$stub" --zip "$e2e_tmp/hand.zip" -o "$out" >/dev/null ||
        e2e_die "marlup-sfx build failed for $out"
    while [ $# -ge 2 ]; do
        perl -0777 -pi -e "s/(PK\\x03\\x04.{26}|PK\\x01\\x02.{42})$1/\${1}$2/gs" "$out" ||
            e2e_die "patching $out failed"
        shift 2
    done
}

# A run with /AUTO into FOLDER that stops at one error box with TEXT.
refused() {
    e2e_scenario "$1" <<EOF
start $win\\$2 /AUTO $win\\$3
wait-box caption="$caption" text="$4" icon=error buttons=ok
press ok
wait-exit 0
EOF
}

# ------------------------------------------------------- leading separators
mkdir -p "$work/lead-src/Qdocs" "$work/lead-src/Qd"
printf 'a\n' >"$work/lead-src/Qdocs/a.txt"
printf 'x\n' >"$work/lead-src/Qx.txt"
printf 'y\n' >"$work/lead-src/QQy.txt"
hand_made "$work/lead.exe" "$work/lead-src" 'Qdocs\/' '\/docs\/' 'Qx\.txt' '\\x.txt' \
    'QQy\.txt' '\/\/y.txt' 'Qd\/' '\/d\/'
e2e_scenario "/docs/a.txt, \\x.txt, //y.txt and the folder /d/ unpack inside the target" <<EOF
start $win\\lead.exe /AUTO $win\\lead
wait-exit 0
EOF
e2e_check "the leading-separator names landed under the target folder" \
    '[ "$(cat "$work/lead/docs/a.txt")" = a ] && [ "$(cat "$work/lead/x.txt")" = x ] &&
     [ "$(cat "$work/lead/y.txt")" = y ] && [ -d "$work/lead/d" ] &&
     [ ! -e "$work/docs" ] && [ ! -e "$work/x.txt" ] && [ ! -e "$work/d" ] && [ ! -e "$E2E_WORK/../x.txt" ]'

# ------------------------------------------------------------ climbing names
mkdir -p "$work/climb-src"
printf 'first\n' >"$work/climb-src/first.txt"
printf 'evil\n' >"$work/climb-src/QQzx"
hand_made "$work/climb.exe" "$work/climb-src" 'QQzx' '..\/x'
refused "../x is refused" climb.exe climb \
    "Zip contains an unsafe file name: ../x.  Marlup Self-Extractor cannot process this Zip file."
e2e_check "nothing of ../x, beside or inside the target" '[ ! -e "$work/x" ] && [ ! -e "$work/climb/x" ]'

rm -f "$work/climb-src/QQzx"
printf 'evil\n' >"$work/climb-src/QQQzx"
hand_made "$work/climb2.exe" "$work/climb-src" 'QQQzx' '\/..\/x'
refused "/../x is refused" climb2.exe climb2 \
    "Zip contains an unsafe file name: /../x.  Marlup Self-Extractor cannot process this Zip file."
e2e_check "nothing of /../x" '[ ! -e "$work/x" ] && [ ! -e "$work/climb2/x" ]'

# ------------------------------------------------------------- device names
n=0
for device in CON nul.txt a/COM1.log CONOUT\$; do
    n=$((n + 1))
    stand=$(printf '%s' "$device" | tr 'A-Za-z$' 'Q')
    rm -rf "$work/dev-src"
    mkdir -p "$work/dev-src/$(dirname "$stand")"
    printf 'x\n' >"$work/dev-src/$stand"
    pattern=$(printf '%s' "$device" | sed 's/[/.$]/\\&/g')
    hand_made "$work/dev$n.exe" "$work/dev-src" "$(printf '%s' "$stand" | sed 's/[/.]/\\&/g')" "$pattern"
    refused "the device name $device is refused" "dev$n.exe" "dev$n" \
        "Zip contains an unsafe file name: $device.  Marlup Self-Extractor cannot process this Zip file."
done

# ------------------------------------------------------ names that name no file
# A file entry named "." or "sub/." would be written over the folder it
# stands in: refused as an unsafe name before anything of it is made.
mkdir -p "$work/dot-src"
printf 'x\n' >"$work/dot-src/Q"
hand_made "$work/dot.exe" "$work/dot-src" 'Q' '.'
refused "a member named . is refused" dot.exe dot \
    "Zip contains an unsafe file name: ..  Marlup Self-Extractor cannot process this Zip file."
e2e_check "nothing of the member named ." '[ -z "$(find "$work/dot" -type f 2>/dev/null)" ]'

rm -rf "$work/dot-src"
mkdir -p "$work/dot-src/sub"
printf 'x\n' >"$work/dot-src/sub/Q"
hand_made "$work/dot2.exe" "$work/dot-src" 'sub\/Q' 'sub\/.'
refused "a member named sub/. is refused" dot2.exe dot2 \
    "Zip contains an unsafe file name: sub/..  Marlup Self-Extractor cannot process this Zip file."
e2e_check "nothing of the member named sub/." '[ -z "$(find "$work/dot2" -type f 2>/dev/null)" ]'

# --------------------------------------------- a method the stub cannot decode
mkdir -p "$work/method-src/sub"
printf 'not really bzip2\n' >"$work/method-src/sub/b.bz2"
# The stored member's method field (8 bytes after its local header's
# signature) becomes 12, bzip2; the central header keeps 0.
hand_made "$work/method.exe" "$work/method-src"
perl -0777 -pi -e 's/(PK\x03\x04.{4})\x00\x00(.{20}sub\/b\.bz2)/$1\x0c\x00$2/gs' "$work/method.exe" ||
    e2e_die "patching method.exe failed"
refused "a bzip2 member is refused, naming it" method.exe method \
    "Cannot unzip sub/b.bz2: compression method 12 is not supported."
# The folder sub comes from its own entry, before the member.
e2e_check "no empty file of the refused member" \
    '[ -d "$work/method/sub" ] && [ -z "$(ls -A "$work/method/sub")" ]'

# ------------------------------------------------------------ non-ASCII names
mkdir -p "$work/accents-src/naïve"
printf 'cv\n' >"$work/accents-src/résumé.txt"
printf 'coffee\n' >"$work/accents-src/naïve/café.txt"
"$sfx" build --stub "$stub" --from "$work/accents-src" -o "$work/accents.exe" >/dev/null ||
    e2e_die "marlup-sfx build failed for accents.exe"
e2e_scenario "names with accents unpack" <<EOF
start $win\\accents.exe /AUTO $win\\accents
wait-exit 0
EOF
e2e_check "names with accents land with their real names" \
    '[ "$(cat "$work/accents/résumé.txt")" = cv ] && [ "$(cat "$work/accents/naïve/café.txt")" = coffee ]'

e2e_finish
