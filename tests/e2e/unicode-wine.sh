#!/bin/sh
# Unicode mode under Wine, through the real Win32 layer: names in every
# script land with their real names whatever the machine's code page (1252,
# then 932), the texts the program shows (the status line, the overwrite
# question, a default folder and an Info text in Greek) are read back with
# the wide calls, a folder typed in any script is taken, a password in Greek
# opens the archive, and a name that is no UTF-8 is refused as unsafe. Also,
# in both modes: a self-extractor whose own name the code page cannot hold
# unpacks its own archive, never a neighbour's.
#
# The stub is $E2E_STUB (lib.sh: the product, marlupsfx.exe, under 32-bit
# Wine; E2E_ARCH=pe32+ for marlupsfx64.exe). Prints "ok - NAME" or
# "not ok - NAME: why" per scenario; exits non-zero when any failed.
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# Wine turns Windows names into the Unix side's bytes by the locale: UTF-8,
# so that a name's real characters show on Linux. Code page 1252.
LC_ALL=C.UTF-8
export LC_ALL
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup
q='C:\\e2e'  # $win as a driver text writes it

# unicode_build OUT.exe IN.zip [build options]: a self-extractor in Unicode
# mode from a zip whose names are UTF-8, as the builder makes it by itself
# for names beyond ASCII.
unicode_build() {
    out=$1 zip=$2
    shift 2
    "$sfx" build --stub "$stub" --zip "$zip" -o "$out" "$@" >/dev/null ||
        e2e_die "marlup-sfx build failed for $out"
}

# unicode_build_forced OUT.exe IN.zip: the same for a zip of ASCII names
# (which the builder keeps in the form of old): the names are kept as
# stored and the mode's bit is set by hand (--flags), with the header CRC
# sealed over it, so that a name patched in afterwards meets Unicode mode.
unicode_build_forced() {
    out=$1 zip=$2
    shift 2
    "$sfx" build --stub "$stub" --zip "$zip" -o "$out" --keep-names --flags 10000000 "$@" >/dev/null ||
        e2e_die "marlup-sfx build failed for $out"
}

# zip_folder OUT.zip FOLDER [zip options]: every file under FOLDER, named
# from it, in the order the names sort in.
zip_folder() {
    out=$1 src=$2
    shift 2
    rm -f "$out"
    (cd "$src" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | zip -q "$@" "$out" -@) ||
        e2e_die "zip failed for $src"
}

# ------------------------------------------------------------ the names
# Each file holds its own name, so that a content check also shows that no
# two names were swapped. "ā" (U+0101) is 0xC4 0x81 in UTF-8: 0x81 is a
# lead byte of code page 932, and a separator follows it in the folder name.
combining=$(printf 'e\314\201te')  # "e" and U+0301, a combining acute accent
emoji=$(printf '\360\237\230\200')  # U+1F600, outside the BMP
names="Ελληνικά.txt
Русский.txt
中文文件.txt
日本語ソ表.txt
עברית.txt
$combining.txt
smile $emoji.txt
Mix-Ωмир中日あ-ā$emoji.txt
Φάκελος-папка-文件夹/ā/inner-日本.txt"
src=$e2e_tmp/names
mkdir -p "$src"
printf '%s\n' "$names" | while IFS= read -r name; do
    mkdir -p "$src/$(dirname "$name")"
    printf '%s\n' "$name" >"$src/$name"
done
zip_folder "$e2e_tmp/names.zip" "$src"
unicode_build "$work/names.exe" "$e2e_tmp/names.zip"

# names_landed FOLDER: every name is in FOLDER (a Unix path) with its content.
names_landed() {
    printf '%s\n' "$names" | while IFS= read -r name; do
        [ "$(cat "$1/$name" 2>/dev/null)" = "$name" ] || { echo "# missing or wrong: $1/$name" >&2; exit 1; }
    done
}

e2e_scenario "names in every script unpack on code page 1252" <<EOF
start $win\\names.exe /AUTO $win\\names-1252
wait-exit 0
EOF
e2e_check "each name landed with its real name and its content (1252)" 'names_landed "$work/names-1252"'
e2e_check "nothing else landed (1252)" \
    '[ "$(find "$work/names-1252" -type f | wc -l)" -eq "$(printf "%s\n" "$names" | wc -l)" ]'

# ------------------------------------------------ a Greek folder, Info text, status line and overwrite question
greek_folder='Ελληνικός φάκελος'
greek_info='Πληροφορίες: ελληνικό κείμενο'
mkdir -p "$e2e_tmp/greek"
printf 'first\n' >"$e2e_tmp/greek/Αρχείο.txt"
printf 'second\n' >"$e2e_tmp/greek/Δεύτερο.txt"
zip_folder "$e2e_tmp/greek.zip" "$e2e_tmp/greek"
unicode_build "$work/greek.exe" "$e2e_tmp/greek.zip" --folder "$win\\$greek_folder" --info "$greek_info"
main="class=\"#32770\" caption=\"$caption - greek.exe\""

e2e_scenario "the Info text in Greek" <<EOF
texts utf-8
start $win\\greek.exe -info
wait-box caption="$caption" text="$greek_info" buttons=ok
press ok
wait-exit 0
EOF

# The second member's file is there before the run: the question names it,
# while the status line still names the first member.
mkdir -p "$work/$greek_folder"
printf 'old\n' >"$work/$greek_folder/Δεύτερο.txt"
e2e_scenario "the Greek default folder, the status line and the overwrite question" <<EOF
texts utf-8
start $win\\greek.exe
wait-window $main
expect-control kIdFolder text="$q\\\\$greek_folder"
press kIdUnzip
wait-box text="File $q\\\\$greek_folder\\\\Δεύτερο.txt already exists.  Overwrite file?" buttons=yes,no,cancel
wait-window $main behind-box
expect-control kIdStatus text="Unzipping Αρχείο.txt"
wait-box text="File $q\\\\$greek_folder\\\\Δεύτερο.txt already exists.  Overwrite file?"
press yes
wait-box text="2 file(s) unzipped successfully"
press ok
wait-window $main
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "the Greek folder holds both files, the second overwritten" \
    '[ "$(cat "$work/$greek_folder/Αρχείο.txt")" = first ] && [ "$(cat "$work/$greek_folder/Δεύτερο.txt")" = second ]'

# ------------------------------------------------------------ a folder typed in any script
typed='Καλημέρα-Здравствуйте-日本語-עברית'"-$emoji"
e2e_scenario "a folder typed in several scripts is taken" <<EOF
texts utf-8
start $win\\greek.exe
wait-window $main
set-text kIdFolder "$q\\\\$typed\\\\ā\\\\in"
press kIdUnzip
wait-box text="2 file(s) unzipped successfully"
press ok
wait-window $main
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "the typed folder holds the files" \
    '[ "$(cat "$work/$typed/ā/in/Αρχείο.txt")" = first ] && [ "$(cat "$work/$typed/ā/in/Δεύτερο.txt")" = second ]'

# A folder whose UTF-8 form is longer than the 260 bytes the program holds:
# 130 Greek letters take 260 bytes, with C:\e2e\ beside them more.
long_folder=$(printf 'α%.0s' $(seq 1 130))
e2e_scenario "a typed folder too long in UTF-8 is refused, not cut" <<EOF
texts utf-8
start $win\\greek.exe
wait-window $main
set-text kIdFolder "$q\\\\$long_folder"
press kIdUnzip
wait-box text="The selected folder contains unsupported\ncharacters, please choose a different folder." icon=error
press ok
wait-window $main
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "nothing of the long folder" '[ -z "$(find "$work" -maxdepth 1 -name "αααα*")" ]'

# ------------------------------------------------------------ a password in Greek
password='Κωδικός-пароль'
mkdir -p "$e2e_tmp/secret"
printf 'the secret\n' >"$e2e_tmp/secret/μυστικό.txt"
(cd "$e2e_tmp/secret" && zip -q -P "$password" ../secret.zip μυστικό.txt) || e2e_die "zip -P failed"
unicode_build "$work/secret.exe" "$e2e_tmp/secret.zip"
secret="class=\"#32770\" caption=\"$caption - secret.exe\""
pwbox="class=\"#32770\" caption=\"$caption - Password\""
e2e_scenario "a password in Greek and Cyrillic, typed into the wide dialog, opens the archive" <<EOF
texts utf-8
start $win\\secret.exe
wait-window $secret
set-text kIdFolder "$q\\\\secret-out"
press kIdUnzip
wait-window $pwbox
set-text kIdPasswordField "$password"
press ok
wait-box text="1 file(s) unzipped successfully"
press ok
wait-window $secret
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "the password's file is the archive's" '[ "$(cat "$work/secret-out/μυστικό.txt")" = "the secret" ]'

# ------------------------------------------------------------ a name that is no UTF-8
# The stand-in QQ becomes 0xC3 0x28: a lead byte without its continuation.
mkdir -p "$e2e_tmp/bad"
printf 'good\n' >"$e2e_tmp/bad/a-good.txt"
printf 'bad\n' >"$e2e_tmp/bad/bQQ.txt"
zip_folder "$e2e_tmp/bad.zip" "$e2e_tmp/bad" -0
unicode_build_forced "$work/bad.exe" "$e2e_tmp/bad.zip"
perl -0777 -pi -e 's/(PK\x03\x04.{26}|PK\x01\x02.{42})bQQ\.txt/${1}b\xC3\x28.txt/gs' "$work/bad.exe" ||
    e2e_die "patching bad.exe failed"
e2e_scenario "a name that is no UTF-8 is refused as unsafe" <<EOF
texts utf-8
start $win\\bad.exe /AUTO $win\\bad
wait-box caption="$caption" text="Zip contains an unsafe file name: b\xEF\xBF\xBD(.txt.  Marlup Self-Extractor cannot process this Zip file." icon=error buttons=ok
press ok
wait-exit 0
EOF
e2e_check "nothing of the bad name" '[ -z "$(ls "$work/bad" 2>/dev/null | grep "^b")" ]'

# ------------------------------------------------------------ the own file, never a neighbour
# 日本語.exe cannot be named in code page 1252: the narrow module name is
# "???.exe", which as a search pattern finds abc.exe beside it. Each must
# unpack its own archive, in code-page mode and in Unicode mode.
mkdir -p "$e2e_tmp/own" "$e2e_tmp/neighbour" "$work/nb"
printf 'own\n' >"$e2e_tmp/own/own.txt"
printf 'neighbour\n' >"$e2e_tmp/neighbour/neighbour.txt"
zip_folder "$e2e_tmp/own.zip" "$e2e_tmp/own"
zip_folder "$e2e_tmp/neighbour.zip" "$e2e_tmp/neighbour"
"$sfx" build --stub "$stub" --zip "$e2e_tmp/neighbour.zip" -o "$work/nb/abc.exe" >/dev/null ||
    e2e_die "marlup-sfx build failed for abc.exe"
"$sfx" build --stub "$stub" --zip "$e2e_tmp/own.zip" -o "$work/nb/日本語.exe" >/dev/null ||
    e2e_die "marlup-sfx build failed for 日本語.exe"
unicode_build_forced "$work/nb/ユニ.exe" "$e2e_tmp/own.zip"
e2e_scenario "a self-extractor named outside the code page unpacks its own archive (code-page mode)" <<EOF
texts utf-8
start $win\\nb\\日本語.exe /AUTO $win\\nb-ansi
wait-exit 0
EOF
e2e_check "its own file landed, not the neighbour's (code-page mode)" \
    '[ "$(cat "$work/nb-ansi/own.txt")" = own ] && [ ! -e "$work/nb-ansi/neighbour.txt" ]'
e2e_scenario "a self-extractor named outside the code page unpacks its own archive (Unicode mode)" <<EOF
texts utf-8
start $win\\nb\\ユニ.exe /AUTO $win\\nb-unicode
wait-exit 0
EOF
e2e_check "its own file landed, not the neighbour's (Unicode mode)" \
    '[ "$(cat "$work/nb-unicode/own.txt")" = own ] && [ ! -e "$work/nb-unicode/neighbour.txt" ]'

# ------------------------------------------------------------ code page 932
# The driver and the program run with a Japanese locale, made for the run:
# Wine's ANSI code page is then 932, where 0x81 is a lead byte.
if ja_locale=$(e2e_japanese_locale); then
    E2E_DRIVER_ENV="LOCPATH=$ja_locale LC_ALL=ja_JP.UTF-8"
    e2e_scenario "names in every script unpack on code page 932" <<EOF
start $win\\names.exe /AUTO $win\\names-932
wait-exit 0
EOF
    e2e_check "each name landed with its real name and its content (932)" 'names_landed "$work/names-932"'

    # The folder check steps over "ā" as one character: a code-page step
    # would take 0x81 and the backslash after it for one character, and
    # refuse the folder.
    e2e_scenario "on code page 932 a typed folder with ā before a separator is taken" <<EOF
texts utf-8
start $win\\greek.exe
wait-window $main
set-text kIdFolder "$q\\\\ja-ā\\\\ā\\\\x"
press kIdUnzip
wait-box text="2 file(s) unzipped successfully"
press ok
wait-window $main
press kIdClose
wait-exit 0 no-window
EOF
    e2e_check "the folder with ā holds the files (932)" \
        '[ "$(cat "$work/ja-ā/ā/x/Αρχείο.txt")" = first ] && [ "$(cat "$work/ja-ā/ā/x/Δεύτερο.txt")" = second ]'

    e2e_scenario "on code page 932 /AUTO into a folder with ā before a separator" <<EOF
texts utf-8
start $win\\names.exe /AUTO $win\\ja-auto-ā\\ā
wait-exit 0
EOF
    e2e_check "the names landed under the folder with ā (932)" 'names_landed "$work/ja-auto-ā/ā"'
    E2E_DRIVER_ENV=
else
    echo "ok - code page 932 # skip: no ja_JP locale sources (Debian package locales)"
fi

e2e_finish
