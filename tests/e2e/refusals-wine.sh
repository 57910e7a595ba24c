#!/bin/sh
# What the stub refuses before it writes anything, under Wine through the
# real Win32 layer:
# - a configuration block whose marker is not the standard one, beside a
#   standard-looking decoy at the end of the stub's data: header corrupt,
#   nothing unpacked (and marlup-sfx refuses the file);
# - a target folder of '\' alone, which would join //host/share/f into a
#   network path: the unsupported-folder box, no network name opened;
# - -info inside a folder argument: the information box, nothing unpacked,
#   and with exit codes the exit code says so (1).
#
# The stub is $E2E_STUB (lib.sh: the product, marlupsfx.exe, under 32-bit
# Wine; E2E_ARCH=pe32+ for marlupsfx64.exe). Prints "ok - NAME" or
# "not ok - NAME: why" per scenario; exits non-zero when any failed. Needs a
# finished build (make build).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup
work=$E2E_WORK
win=$E2E_WORK_WIN
sfx=$E2E_BIN/marlup-sfx
stub=$E2E_STUB
caption='Marlup Self-Extractor'
corrupt='Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error'

mkdir -p "$work/src"
printf 'payload\n' >"$work/src/payload.txt"
(cd "$work/src" && zip -q ../payload.zip payload.txt) || e2e_die "zip failed"

# ------------------------------------------------ the decoy, second form
# The real block (the first bytes of the stub's data) gets one byte of its
# marker changed; a copy of it, not unattended, goes into free zeros of the
# stub's image (the end of its data, else the end of its code), where a
# reader that searches for the marker finds it. The header CRC is 0, so nothing in the stub searches.
"$sfx" build --stub "$stub" --zip "$work/payload.zip" -o "$work/decoy.exe" --folder "$win\\real" --unattended \
    --no-crc >/dev/null || e2e_die "marlup-sfx build failed"
perl -0777 -pi -e '
    my $p = index($_, "VQD\x01sfx\x02");
    die "no block\n" if $p < 0;
    my $decoy = substr($_, $p, 60);
    substr($decoy, 28, 4) = pack("V", unpack("V", substr($decoy, 28, 4)) & ~0x200);
    my $at = rindex($_, "\0" x 60, ($p | 0x1FF) + 1 - 60);
    # A stub whose data fills its section: the zeros at the end of the code
    # section, just before it, where a reader that takes the first marker
    # meets the decoy even sooner.
    $at = rindex($_, "\0" x 60, $p - 60) if $at <= $p + 60;
    die "no free bytes\n" if $at < 0;
    substr($_, $at, 60) = $decoy;
    substr($_, $p + 7, 1) = "\x03";
' "$work/decoy.exe" || e2e_die "patching decoy.exe failed"

e2e_scenario "a block without the standard marker is header corrupt, a decoy beside it or not" <<EOF
start $win\\decoy.exe
wait-box caption="$caption" text="$corrupt" icon=error buttons=ok owner=none
press ok
wait-exit 0
EOF
e2e_check "nothing was unpacked" '[ ! -e "$work/real" ]'
e2e_check "marlup-sfx refuses the file" \
    '! "$sfx" info "$work/decoy.exe" >/dev/null 2>"$work/decoy.err" && grep -q "has no standard marker\|no configuration block where Windows maps it" "$work/decoy.err"'

# ------------------------------------------------ a target of '\' alone
# //host/share/f joined to '\' would be \\host\share\f.
mkdir -p "$work/unc/xxhost/share"
printf 'to the network\n' >"$work/unc/xxhost/share/f"
(cd "$work/unc" && zip -q -0 ../unc.zip xxhost/share/f) || e2e_die "zip failed"
"$sfx" build --stub "$stub" --zip "$work/unc.zip" -o "$work/unc.exe" >/dev/null || e2e_die "marlup-sfx build failed"
perl -0777 -pi -e 's/(PK\x03\x04.{26}|PK\x01\x02.{42})xxhost/${1}\/\/host/gs' "$work/unc.exe" ||
    e2e_die "patching unc.exe failed"

e2e_scenario "a target folder of a backslash alone is refused" <<EOF
start $win\\unc.exe /AUTO \\
wait-box caption="$caption" text="The selected folder contains unsupported\\ncharacters, please choose a different folder." icon=error buttons=ok
press ok
wait-window class="#32770" caption="$caption - unc.exe"
close
wait-exit 0
EOF

# ------------------------------------------------ -info inside a folder
"$sfx" build --stub "$stub" --zip "$work/payload.zip" -o "$work/info.exe" --info 'the info text' --exit-codes \
    >/dev/null || e2e_die "marlup-sfx build failed"
e2e_scenario "-info inside a folder argument shows the text and says nothing was unpacked" <<EOF
start $win\\info.exe /AUTO $win\\out-information
wait-box caption="$caption" text="the info text" buttons=ok owner=none
press ok
wait-exit 1
EOF
e2e_check "nothing was unpacked" '[ ! -e "$work/out-information" ]'

e2e_finish
