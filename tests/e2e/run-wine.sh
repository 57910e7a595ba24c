#!/bin/sh
# The Windows end-to-end tests: self-extractors built from the product,
# marlupsfx.exe (E2E_ARCH=pe32+ for marlupsfx64.exe), run under Wine on a
# private X display, and the test driver (wintest-driver.exe)
# reads their boxes and presses their buttons as a person would. These are for
# what only the real Win32 layer shows; the rules themselves are tested on the
# host.
#
# Prints "ok - NAME" or "not ok - NAME: why" per scenario; exits non-zero when
# any failed. Needs a finished build (make build).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup

# The info text keeps its line feed and its double blank in the box.
info='Marlup test files, version 1.0.
Two  blanks stay two.'
info_escaped='Marlup test files, version 1.0.\nTwo  blanks stay two.'

mkdir -p "$work/files/docs"
printf 'Hello from the end-to-end tests.\n' >"$work/files/readme.txt"
seq 1 2000 >"$work/files/docs/numbers.txt"
(cd "$work/files" && zip -qr ../files.zip .)

"$sfx" build --stub "$stub" --zip "$work/files.zip" -o "$work/plain.exe" --info "$info" >/dev/null ||
    e2e_die "marlup-sfx build failed"
"$sfx" build --stub "$stub" --zip "$work/files.zip" -o "$work/notice.exe" \
    --notice 'Continue?' --notice-buttons yesno >/dev/null || e2e_die "marlup-sfx build failed"
# The DOS stub's text lies inside the header region when the header CRC
# covers the file from its start, and Windows never reads it: the file still
# loads.
"$sfx" build --stub "$stub" --zip "$work/files.zip" -o "$work/damaged.exe" --info "$info" --crc-from-start \
    >/dev/null || e2e_die "marlup-sfx build failed"
e2e_flip_byte "$work/damaged.exe" 80
cp "$stub" "$work/$E2E_STUB_NAME"

e2e_scenario "-info shows the info text in a plain OK box" <<EOF
start $win\\plain.exe -info
wait-box caption="$caption" text="$info_escaped" icon=none buttons=ok owner=none
press ok
wait-exit 0 no-window
EOF

e2e_scenario "a damaged header region gets the header-corrupt box, before -info" <<EOF
start $win\\damaged.exe -info
wait-box caption="$caption" text="Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error" icon=error buttons=ok owner=none
press ok
wait-exit 0 no-window
EOF

e2e_scenario "the unbuilt stub says it is incomplete" <<EOF
start $win\\$E2E_STUB_NAME
wait-box caption="$caption" text="This is an incomplete self-extractor;\\nplease re-create the file and try again." icon=error buttons=ok owner=none
press ok
wait-exit 0 no-window
EOF

e2e_scenario "without arguments the main dialog names the file, and Close ends the program" <<EOF
start $win\\plain.exe
wait-window class="#32770" caption="$caption - plain.exe"
expect-control kIdDescription text="To unzip all files in plain.exe to the specified folder press the Unzip button."
# the dialog's Close button
press kIdClose
wait-exit 0 no-window
EOF

e2e_scenario "No on a yes/no notice ends the program" <<EOF
start $win\\notice.exe
wait-box caption="$caption" text="Continue?" icon=none buttons=yes,no default=yes owner=none
press no
wait-exit 0 no-window
EOF

e2e_scenario "Yes on a yes/no notice goes on to the main dialog" <<EOF
start $win\\notice.exe
wait-box caption="$caption" text="Continue?" buttons=yes,no
press yes
wait-window class="#32770" caption="$caption - notice.exe"
press kIdClose
wait-exit 0 no-window
EOF

e2e_finish
