#!/bin/sh
# Installer-grade self-extractors under Wine: a small Windows program, built
# here, is the archive's program. The self-extractor starts it by its full
# path in the target folder, waits with its dialog kept alive, returns the
# program's exit code; in temporary mode nothing is left behind; after a
# Cancel nothing starts.
#
# Prints "ok - NAME" or "not ok - NAME: why" per scenario; exits non-zero when
# any failed. Needs a finished build (make build).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

# The program is built for the stub's own machine: a 32-bit one for the
# product, a 64-bit one with E2E_ARCH=pe32+.
stub=$E2E_STUB
case $E2E_ARCH in
    pe32) cc=i686-w64-mingw32-gcc ;;
    *) cc=x86_64-w64-mingw32-gcc ;;
esac
command -v "$cc" >/dev/null || e2e_die "no $cc: install the mingw-w64 compilers (make build does)"

e2e_setup
work=$E2E_WORK
win=$E2E_WORK_WIN
sfx=$E2E_BIN/marlup-sfx
caption='Marlup Self-Extractor'

# marker.exe MARKER CODE [CAPTION]: writes its arguments, its current folder
# and its own path to MARKER and ends with CODE. With CAPTION it first finds
# the self-extractor's dialog of that caption and asks its status line for
# its text (an answer needs the dialog's thread to handle messages), and
# writes that too.
mkdir -p "$work/src/app"
cat >"$work/src/marker.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    if (argc < 3) return 99;
    char folder[MAX_PATH] = "", self[MAX_PATH] = "", status[256] = "(no dialog)";
    GetCurrentDirectoryA(sizeof folder, folder);
    GetModuleFileNameA(NULL, self, sizeof self);
    if (argc > 3) {
        for (int i = 0; i < 400; ++i) {
            HWND dialog = FindWindowA("#32770", argv[3]);
            HWND line = dialog ? GetDlgItem(dialog, 109) : NULL;
            DWORD_PTR n = 0;
            if (line && IsWindowVisible(line) &&
                SendMessageTimeoutA(line, WM_GETTEXT, sizeof status, (LPARAM)status, SMTO_ABORTIFHUNG, 5000, &n) &&
                n > 0)
                break;
            Sleep(50);
        }
    }
    FILE* out = fopen(argv[1], "w");
    if (!out) return 98;
    fprintf(out, "args=");
    for (int i = 1; i < argc; ++i) fprintf(out, i > 1 ? " %s" : "%s", argv[i]);
    fprintf(out, "\nfolder=%s\nself=%s\nstatus=%s\n", folder, self, status);
    fclose(out);
    return atoi(argv[2]);
}
EOF
"$cc" -O2 -o "$work/src/app/marker.exe" "$work/src/marker.c" || e2e_die "cannot build the test program"
printf 'data\n' >"$work/src/app/data.txt"
(cd "$work/src/app" && zip -q ../app.zip marker.exe data.txt)

build() {
    out=$1
    shift
    "$sfx" build --stub "$stub" --zip "$work/src/app.zip" -o "$work/$out" "$@" >/dev/null ||
        e2e_die "marlup-sfx build $out failed"
}
build wait.exe --folder "$win\\out-wait" --run "marker.exe $win\\wait.txt 7 \"$caption - wait.exe\"" \
    --run-wait --exit-codes
build temp.exe --temporary --run "marker.exe $win\\temp.txt 0" --exit-codes
build cancel.exe --folder "$win\\out-cancel" --run "marker.exe $win\\cancel.txt 0" --exit-codes
mkdir -p "$work/out-cancel"
printf 'older\n' >"$work/out-cancel/marker.exe"

# Texts for the driver's scripts, which escape a backslash as \\.
win_esc=$(printf '%s' "$win" | sed 's/\\/\\\\/g')

e2e_scenario "the success box names the program; it starts, the dialog waits, its exit code is returned" <<EOF
start $win\\wait.exe
wait-window class="#32770" caption="$caption - wait.exe"
press 1
wait-box caption="$caption" text="2 file(s) unzipped successfully\\n\\nPress OK to start marker.exe $win_esc\\\\wait.txt 7 \\"$caption - wait.exe\\"." buttons=ok
press ok
wait-exit 7
EOF
marker_has() { tr -d '\r' <"$work/$1" 2>/dev/null | grep -qixF "$2"; }
ran_in_target() {
    marker_has wait.txt "folder=$win\\out-wait" && marker_has wait.txt "self=$win\\out-wait\\marker.exe" &&
        marker_has wait.txt "args=$win\\wait.txt 7 $caption - wait.exe"
}
e2e_check "the program ran in the target folder, by its full path, with its arguments" ran_in_target
e2e_check "while it ran, the dialog answered and said what it waited for" \
    'marker_has wait.txt "status=Waiting for marker.exe to end..."'

# Unzipping, starting the program and removing the folder take a while when
# the 32-bit programs are emulated.
e2e_scenario "temporary mode unzips unattended, runs the program and ends" <<EOF
timeout 100
start $win\\temp.exe
wait-exit 0
EOF
temp_folder=$(tr -d '\r' <"$work/temp.txt" 2>/dev/null | sed -n 's/^folder=//p')
e2e_check "the program ran in a new folder under the temporary folder" \
    'case $temp_folder in *\\Temp\\mlp*) true ;; *) false ;; esac'
temp_host=
[ -z "$temp_folder" ] || temp_host=$("$WINE" winepath -u "$temp_folder" 2>/dev/null | tr -d '\r')
e2e_check "temporary mode leaves nothing behind" '[ -n "$temp_host" ] && [ -d "$(dirname "$temp_host")" ] && [ ! -e "$temp_host" ]'

e2e_scenario "Cancel at the overwrite question ends the run, with exit code 1" <<EOF
start $win\\cancel.exe
wait-window class="#32770" caption="$caption - cancel.exe"
press 1
wait-box caption="$caption"
press cancel
wait-exit 1
EOF
e2e_check "after a Cancel nothing starts" '[ ! -e "$work/cancel.txt" ]'

e2e_finish
