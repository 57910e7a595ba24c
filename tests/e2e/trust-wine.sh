#!/bin/sh
# Trust under Wine, on the product: the arguments a script gives a
# self-extractor after "--" reach its program whole, as the program's own
# CommandLineToArgvW splits them; --temporary makes a folder of the user's
# own and removes it by handle, so that a folder and a file the program names
# with look-alikes of "..\x" and "..\y" (full-width dots and backslash) go as
# the names they are, and %TEMP%\x and %TEMP%\y stay; a self-extractor with
# or without a Mark of the Web unpacks as before (Wine keeps no streams).
#
# The program is wintest-tool.exe, which writes what it was given to the
# folder WINTEST_REPORT_DIR names. Prints "ok - NAME" or "not ok - NAME:
# why" per scenario; exits non-zero when any failed. Needs a finished build.
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

tool=$E2E_TEST_BIN/wintest-tool.exe
[ -e "$tool" ] || e2e_die "missing $tool: build first (make build)"
e2e_setup
work=$E2E_WORK
win=$E2E_WORK_WIN
sfx=$E2E_BIN/marlup-sfx

mkdir -p "$work/src/app" "$work/report"
cp "$tool" "$work/src/app/tool.exe"
printf 'data\n' >"$work/src/app/data.txt"
build() {
    out=$1
    shift
    "$sfx" build --stub "$E2E_STUB" --from "$work/src/app" -o "$work/$out" "$@" >/dev/null ||
        e2e_die "marlup-sfx build $out failed"
}
build args.exe --folder "$win\\out-args" --unattended --run "tool.exe /fixed %* /end" --run-wait --exit-codes
build temp.exe --temporary --run "tool.exe" --exit-codes
build marked.exe --folder "$win\\out-marked" --unattended
report_has() { tr -d '\r' <"$work/report/$1" 2>/dev/null | grep -qxF -- "$2"; }
export E2E_DRIVER_ENV="WINTEST_REPORT_DIR=$win\\report"

# A silent install from a script: the self-extractor's own switches before
# "--", the program's after it, each quoted as a command line quotes it.
e2e_scenario "arguments after -- reach the program whole" <<EOF
timeout 100
start $win\\args.exe -- /quiet "C:\\Program Files\\x" "say \\"hi\\"" "a\\\\b\\\\" plain
wait-exit 0
EOF
expected_arguments='argc=7
[/fixed]
[/quiet]
[C:\Program Files\x]
[say "hi"]
[a\\b\]
[plain]
[/end]'
e2e_check "the program's CommandLineToArgvW gives each argument as the script wrote it, in place of %*" \
    '[ "$(tr -d "\r" <"$work/report/arguments.txt")" = "$expected_arguments" ] ||
     { sed "s/^/#   saw: /" "$work/report/arguments.txt" >&2; false; }'
e2e_check "the files were unpacked as before, with nothing beside them" \
    '[ "$(cd "$work/out-args" && find . | sort | tr "\n" " ")" = ". ./data.txt ./tool.exe " ] &&
     cmp -s "$work/out-args/data.txt" "$work/src/app/data.txt"'

rm -f "$work/report/"*
e2e_scenario "temporary mode runs the program in a new folder and ends" <<EOF
timeout 100
start $win\\temp.exe
wait-exit 0
EOF
program=$(tr -d '\r' <"$work/report/command-line.txt" 2>/dev/null | sed -n 's/^"\([^"]*\)".*/\1/p')
folder=${program%\\*}
temp_win=${folder%\\*}
temp_host=
[ -z "$temp_win" ] || temp_host=$("$WINE" winepath -u "$temp_win" 2>/dev/null | tr -d '\r')
e2e_check "the folder is a new one under the temporary folder, and it is gone" \
    'case $folder in *\\mlp*) [ -n "$temp_host" ] && [ -d "$temp_host" ] && ! ls -d "$temp_host"/mlp* >/dev/null 2>&1 ;; *) false ;; esac'
# Wine keeps a folder's security descriptor where the file system lets it
# (an extended attribute), and answers GetFileSecurityW from there.
user_sid=$(tr -d '\r' <"$work/report/security.txt" 2>/dev/null | sed -n 's/^user=//p')
dacl=$(tr -d '\r' <"$work/report/security.txt" 2>/dev/null | head -n 1)
printf '#   the temporary folder as the program saw it: %s (user %s)\n' "$dacl" "$user_sid"
# This Wine keeps no descriptor it is given for a folder: it sets the
# folder's Unix mode from the descriptor's DACL and answers GetFileSecurityW
# with one it makes from that mode (not protected). What it shows then still
# tells: no entry for anyone but the user, SYSTEM and Administrators (a
# folder made with the default rights shows Everyone, WD). The descriptor
# itself is checked on the host (PrivateDescriptor); where a Wine keeps it,
# it must be exactly that one.
only_ours() {
    rest=$(printf '%s' "$dacl" | sed -e 's/^D:P\{0,1\}//' -e "s/(A;OICI;FA;;;\($user_sid\|SY\|BA\))//g")
    [ -n "$user_sid" ] && [ -n "$dacl" ] && [ -z "$rest" ]
}
e2e_check "only the user, SYSTEM and Administrators have rights on it" only_ours
case $dacl in
    D:P*) e2e_check "none inherited, and all three there" \
        '[ "$dacl" = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;$user_sid)" ]' ;;
    *) echo "# this Wine shows no protected descriptor: that no right is inherited stays unproven here" ;;
esac

[ -n "$temp_host" ] || temp_host=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Temp
mkdir -p "$temp_host/x"
printf 'keep\n' >"$temp_host/x/keep.txt"
printf 'keep\n' >"$temp_host/y"
rm -f "$work/report/"*
E2E_DRIVER_ENV="$E2E_DRIVER_ENV WINTEST_LOOK_ALIKES=1"
e2e_scenario "temporary mode removes look-alikes of ..\\x and ..\\y as the names they are" <<EOF
timeout 100
start $win\\temp.exe
wait-exit 0
EOF
printf '#   the ANSI calls listed the folder as: %s\n' "$(tr -d '\r' <"$work/report/ansi-listing.txt" 2>/dev/null | tr '\n' ' ')"
e2e_check "the program made them (the ANSI calls list them as ..\\x and ..\\y)" \
    'report_has ansi-listing.txt "[..\\x]" && report_has ansi-listing.txt "[..\\y]"'
e2e_check "%TEMP%\\x and %TEMP%\\y, next to the temporary folder, are still there" \
    '[ -f "$temp_host/x/keep.txt" ] && [ -f "$temp_host/y" ]'
e2e_check "the temporary folder is gone, look-alikes and all" '! ls -d "$temp_host"/mlp* >/dev/null 2>&1'

# The mark as Samba keeps a stream on Linux: Wine reads no streams, so the
# run is the unmarked one, file for file.
unset E2E_DRIVER_ENV
marked_note="without a mark"
if python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.DosStream.Zone.Identifier:$DATA",
        b"[ZoneTransfer]\r\nZoneId=3\r\n\0")' "$work/marked.exe" 2>/dev/null; then
    marked_note="with a mark Wine does not read"
fi
e2e_scenario "a self-extractor $marked_note unpacks as before" <<EOF
timeout 100
start $win\\marked.exe
wait-exit 0
EOF
e2e_check "the same files, and nothing else, in the target folder" \
    '[ "$(cd "$work/out-marked" && find . | sort | tr "\n" " ")" = ". ./data.txt ./tool.exe " ] &&
     cmp -s "$work/out-marked/tool.exe" "$work/src/app/tool.exe"'

e2e_finish
