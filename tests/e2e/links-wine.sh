#!/bin/sh
# Links inside the target folder under Wine: a Unix symbolic link in the Wine
# drive is how a link reaches a Windows program there. A member whose path
# goes through one is refused with the unsafe-name box, and the files before
# it stay; the target folder itself may be a link.
#
# What Wine 8 shows of a Unix link: one to a folder is a folder with
# FILE_ATTRIBUTE_REPARSE_POINT (and no reparse tag), which the stub refuses
# to enter. One to a file is reported as a plain file, and a dangling one
# is not found at all, so those two cases cannot be shown here; the host
# tests cover them, and Windows marks its own links of both kinds.
#
# Prints "ok - NAME" or "not ok - NAME: why" per scenario; exits non-zero when
# any failed. Needs a finished build (make build). E2E_STUB picks the stub
# (marlupsfx.exe when a 32-bit Wine is set up, else marlupsfx64.exe).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup
unsafe() {
    printf 'Zip contains an unsafe file name: %s.  Marlup Self-Extractor cannot process this Zip file.' "$1"
}

# One archive per member that meets the link; first.txt comes before it.
mkdir -p "$work/src/link/sub" "$work/outside"
printf 'first\n' >"$work/src/first.txt"
printf 'pwned\n' >"$work/src/link/pwn.txt"
(cd "$work/src" && zip -q ../file.zip first.txt link/pwn.txt && zip -q ../folder.zip first.txt link/sub/ &&
    zip -q ../all.zip first.txt link/pwn.txt link/sub/) || e2e_die "zip failed"
for name in file folder all; do
    "$sfx" build --stub "$stub" --zip "$work/$name.zip" -o "$work/$name.exe" >/dev/null ||
        e2e_die "marlup-sfx build failed"
done

# out-NAME/link leads to the folder outside, which must stay empty.
for name in file folder; do
    mkdir -p "$work/out-$name"
    ln -s ../outside "$work/out-$name/link"
done

e2e_scenario "a file entry through a link to a folder is refused, and the file before it stays" <<EOF
start $win\\file.exe /AUTO $win\\out-file
wait-box caption="$caption" text="$(unsafe link/pwn.txt)" icon=error buttons=ok
press ok
wait-exit 0
EOF
e2e_check "nothing went through the link, first.txt is whole" \
    '[ -z "$(ls -A "$work/outside")" ] && cmp -s "$work/src/first.txt" "$work/out-file/first.txt"'

e2e_scenario "a folder entry through a link to a folder is refused" <<EOF
start $win\\folder.exe /AUTO $win\\out-folder
wait-box caption="$caption" text="$(unsafe link/sub/)" icon=error buttons=ok
press ok
wait-exit 0
EOF
e2e_check "no folder was made through the link" \
    '[ -z "$(ls -A "$work/outside")" ] && cmp -s "$work/src/first.txt" "$work/out-folder/first.txt"'

# A link planted between two members, below the folders the first one made
# and the link test holds since: the stub waits at the overwrite question of
# the second member (the first one's name again: marlup-sfx refuses such an
# archive, so the name is patched in, with no header CRC to check) while the
# shell puts a link where the third member's folder goes; the third member
# is refused.
mkdir -p "$work/src/held/a/b/c" "$work/outside-held"
printf 'first\n' >"$work/src/held/a/b/first.txt"
printf 'again\n' >"$work/src/held/a/b/twice.txt"
printf 'pwned\n' >"$work/src/held/a/b/c/pwn.txt"
(cd "$work/src/held" && zip -q ../../held.zip a/b/first.txt a/b/twice.txt a/b/c/pwn.txt) || e2e_die "zip failed"
"$sfx" build --stub "$stub" --zip "$work/held.zip" -o "$work/held.exe" --no-crc >/dev/null ||
    e2e_die "marlup-sfx build failed"
perl -0777 -pi -e 's{a/b/twice\.txt}{a/b/first.txt}g == 2 or die "not two names\n"' "$work/held.exe" ||
    e2e_die "patching held.exe failed"
(
    # The first member's file says that its folders are made; the stub
    # then waits at the question until the link is there.
    i=0
    while [ ! -e "$work/out-held/a/b/first.txt" ] && [ "$i" -lt 3000 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    ln -s ../../../outside-held "$work/out-held/a/b/c" && : >"$work/planted"
) &
planter=$!
wq=$(printf '%s\n' "$win" | sed 's/\\/\\\\/g')  # as a driver word writes it
e2e_scenario "a link planted between two members below a folder the first one made is refused" <<EOF
start $win\\held.exe /AUTO $win\\out-held
wait-box caption="$caption" buttons=yes,no,cancel
wait-file $wq\\\\planted
press yes
wait-box caption="$caption" text="$(unsafe a/b/c/pwn.txt)" icon=error buttons=ok
press ok
wait-exit 0
EOF
wait "$planter" || :
e2e_check "nothing went through the planted link, and the file before it is whole" \
    '[ -L "$work/out-held/a/b/c" ] && [ -z "$(ls -A "$work/outside-held")" ] &&
    cmp -s "$work/src/held/a/b/twice.txt" "$work/out-held/a/b/first.txt"'

# The user's own choice of folder may be a link: the archive goes where it leads.
mkdir -p "$work/real"
ln -s real "$work/via"
e2e_scenario "a target folder that is itself a link is used" <<EOF
start $win\\all.exe /AUTO $win\\via\\out
wait-exit 0
EOF
e2e_check "the files are in the folder the link leads to" \
    'cmp -s "$work/src/first.txt" "$work/real/out/first.txt" && cmp -s "$work/src/link/pwn.txt" "$work/real/out/link/pwn.txt" &&
    [ -d "$work/real/out/link/sub" ] && [ ! -L "$work/real/out/link" ]'

e2e_finish
