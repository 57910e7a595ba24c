#!/bin/sh
# SHIFT held while Run Marlup is pressed, on the PE32+ build under wine64 as
# on the product (ui-wine.sh): the key state is the part of the user interface
# that the 64-bit Wine keeps by its own code. Everything else about Run
# Marlup is proved on the product.
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
E2E_ARCH=pe32+
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup
ui=$E2E_WORK/ui
uw='C:\e2e\ui'
uq='C:\\e2e\\ui'
mkdir -p "$ui/src" "$ui/tool-shift"
cp "$E2E_TEST_BIN/wintest-tool.exe" "$ui/tool-shift/" || e2e_die "missing wintest-tool.exe: build first (make build)"
printf 'Hello from the SHIFT test.\n' >"$ui/src/readme.txt"
(cd "$ui/src" && zip -q ../ui.zip readme.txt)
"$E2E_BIN/marlup-sfx" build --stub "$E2E_STUB" --zip "$ui/ui.zip" -o "$ui/ui.exe" >/dev/null ||
    e2e_die "marlup-sfx build failed"

not_found='Marlup not found on your system.\n\nMarlup is the full archive tool for Zip files: it opens, creates, tests and manages archives of any size. It can be obtained from its maker.'
e2e_scenario "SHIFT held keeps the dialog as if no tool were registered; released, Run Marlup hands over" <<EOF
set-registry marlup\\\\shell\\\\open\\\\command "\"$uq\\\\tool-shift\\\\wintest-tool.exe\" \"%1\""
start $uw\\ui.exe
wait-window class="#32770" caption="$caption - ui.exe"
hold shift
press kIdRunTool
wait-box text="$not_found"
press ok
wait-window class="#32770" caption="$caption - ui.exe"
release shift
press kIdRunTool
wait-exit 0 no-window
delete-registry marlup
EOF
e2e_check "the tool got its own path and the self-extractor's, quoted" \
    '[ "$(e2e_tool_saw "$ui/tool-shift")" = "\"$uw\\tool-shift\\wintest-tool.exe\" \"$uw\\ui.exe\"" ]'
e2e_finish
