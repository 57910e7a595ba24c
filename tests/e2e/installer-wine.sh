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
case $E2E_ARCH in
    pe32) cc=i686-w64-mingw32-gcc ;;
    *) cc=x86_64-w64-mingw32-gcc ;;
esac
command -v "$cc" >/dev/null || e2e_die "no $cc: install the mingw-w64 compilers (make build does)"

e2e_setup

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
#include <string.h>
/* marker.exe --resources FILE OUT: what Windows reads of FILE's resources. */
static int resources(const char* file, const char* outName) {
    FILE* out = fopen(outName, "w");
    if (!out) return 98;
    DWORD ignored, size = GetFileVersionInfoSizeA(file, &ignored);
    char* info = size ? malloc(size) : NULL;
    if (info && GetFileVersionInfoA(file, 0, size, info)) {
        const char* keys[] = {"ProductName", "FileVersion", "CompanyName"};
        for (int i = 0; i < 3; ++i) {
            char path[64];
            char* value = NULL;
            UINT length = 0;
            snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", keys[i]);
            if (VerQueryValueA(info, path, (void**)&value, &length)) fprintf(out, "%s=%s\n", keys[i], value);
        }
        VS_FIXEDFILEINFO* fixed = NULL;
        UINT length = 0;
        if (VerQueryValueA(info, "\\", (void**)&fixed, &length))
            fprintf(out, "numbers=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                    fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    }
    HMODULE image = LoadLibraryExA(file, NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC group = image ? FindResourceA(image, MAKEINTRESOURCEA(1), (LPCSTR)RT_GROUP_ICON) : NULL;
    const BYTE* g = group ? LockResource(LoadResource(image, group)) : NULL;
    if (g) fprintf(out, "icons=%u first=%ux%u %u-bit\n", g[4] | g[5] << 8, g[6], g[7], g[12] | g[13] << 8);
    HRSRC manifest = image ? FindResourceA(image, MAKEINTRESOURCEA(1), (LPCSTR)RT_MANIFEST) : NULL;
    if (manifest) {
        DWORD n = SizeofResource(image, manifest);
        const char* text = LockResource(LoadResource(image, manifest));
        const char* level = text ? strstr(text, "level=\"") : NULL;
        if (level && level < text + n) fprintf(out, "level=%.*s\n", (int)strcspn(level + 7, "\""), level + 7);
    }
    fclose(out);
    return 0;
}
int main(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "--resources")) return resources(argv[2], argv[3]);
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
"$cc" -O2 -o "$work/src/app/marker.exe" "$work/src/marker.c" -lversion || e2e_die "cannot build the test program"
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
# A one-image icon: 16 x 16, 32 bits, every pixel transparent.
{
    printf '\000\000\001\000\001\000\020\020\000\000\001\000\040\000\150\004\000\000\026\000\000\000'
    printf '\050\000\000\000\020\000\000\000\040\000\000\000\001\000\040\000'
    head -c 1112 /dev/zero
} >"$work/src/one.ico"
build resources.exe --icon "$work/src/one.ico" --execution-level asInvoker --version-info FileVersion=2.5.1 \
    --version-info ProductName='Marlup Demo' --version-info 'CompanyName=Marlup Tests'
build plain.exe
build cancel.exe --folder "$win\\out-cancel" --run "marker.exe $win\\cancel.txt 0" --exit-codes
mkdir -p "$work/out-cancel"
printf 'older\n' >"$work/out-cancel/marker.exe"

# Texts for the driver's scripts, which escape a backslash as \\.
win_esc=$(printf '%s' "$win" | sed 's/\\/\\\\/g')

e2e_scenario "the success box names the program; it starts, the dialog waits, its exit code is returned" <<EOF
start $win\\wait.exe
wait-window class="#32770" caption="$caption - wait.exe"
press kIdUnzip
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

e2e_scenario "Windows reads the built file's version information, icon and manifest" <<EOF
timeout 100
start $win\\src\\app\\marker.exe --resources $win\\resources.exe $win\\resources.txt
wait-exit 0
EOF
e2e_check "the version strings and numbers are seen" \
    'marker_has resources.txt "ProductName=Marlup Demo" && marker_has resources.txt "CompanyName=Marlup Tests" &&
     marker_has resources.txt "FileVersion=2.5.1" && marker_has resources.txt "numbers=2.5.1.0"'
e2e_check "the icon group is the new one" 'marker_has resources.txt "icons=1 first=16x16 32-bit"'
e2e_check "the manifest asks for asInvoker" 'marker_has resources.txt "level=asInvoker"'

# A build without options carries the default manifest, and keeps the stub's
# own icons where the stub holds them: Windows finds both.
e2e_scenario "Windows reads a default build's icon and manifest" <<EOF
timeout 100
start $win\\src\\app\\marker.exe --resources $win\\plain.exe $win\\plain.txt
wait-exit 0
EOF
e2e_check "the stub's icons and the default manifest are seen" \
    'marker_has plain.txt "icons=2 first=32x32 4-bit" && marker_has plain.txt "level=asInvoker"'

e2e_scenario "Cancel at the overwrite question ends the run, with exit code 1" <<EOF
start $win\\cancel.exe
wait-window class="#32770" caption="$caption - cancel.exe"
press kIdUnzip
wait-box caption="$caption"
press cancel
wait-exit 1
EOF
e2e_check "after a Cancel nothing starts" '[ ! -e "$work/cancel.txt" ]'

e2e_finish
