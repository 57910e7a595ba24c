#!/bin/sh
# The user interface under Wine: the main dialog and its commands, the meter
# and the abort question during a run, the password dialog, the default
# folder, the folder browser and the hand-over to the archive tool. The
# driver works the windows; the shell then checks the files on disk.
#
# Prints "ok - NAME" or "not ok - NAME: why" per scenario; exits non-zero when
# any failed. Needs a finished build (make build).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup

ui=$work/ui
uw='C:\e2e\ui'        # as a command line writes it
uq='C:\\e2e\\ui'      # as a driver text writes it
mkdir -p "$ui/src/docs" "$ui/big" "$ui/tool-shift" "$ui/tool-plain" "$ui/tool-set" "$ui/tool-exe-set" \
    "$ui/tool-bare" "$ui/my tool"
tool=$E2E_TEST_BIN/wintest-tool.exe
[ -e "$tool" ] || e2e_die "missing $tool: build first (make build)"
for d in tool-shift tool-plain tool-set tool-exe-set tool-bare "my tool"; do cp "$tool" "$ui/$d/"; done

# Members in a known order: a file at the root, a folder, a file inside it.
printf 'Hello from the user interface tests.\n' >"$ui/src/readme.txt"
seq 1 3000 >"$ui/src/docs/numbers.txt"
(cd "$ui/src" && zip -q -r ../ui.zip readme.txt docs)
(cd "$ui/src" && zip -q -r -P 'open sesame' ../secret.zip readme.txt docs)
# A run that lasts: 8 MB that do not compress, between two small members.
printf 'first member\n' >"$ui/big/a.txt"
head -c 8000000 /dev/urandom >"$ui/big/big.bin"
printf 'last member\n' >"$ui/big/z.txt"
(cd "$ui/big" && zip -q ../big.zip a.txt big.bin z.txt)


ui_build() {  # NAME ZIP [options]: a self-extractor C:\e2e\ui\NAME
    name=$1 zip=$2
    shift 2
    "$sfx" build --stub "$stub" --zip "$ui/$zip" -o "$ui/$name" "$@" >/dev/null ||
        e2e_die "marlup-sfx build $name failed"
}
long=a-rather-long-self-extractor.exe
ui_build ui.exe ui.zip
ui_build "$long" ui.zip
ui_build big.exe big.zip
ui_build secret.exe secret.zip --password-prompt
ui_build set.exe ui.zip --flags 1000
ui_build exe-set.exe ui.zip --flags 9000

main="class=\"#32770\" caption=\"$caption - ui.exe\""
not_found='Marlup not found on your system.\n\nMarlup is the full archive tool for Zip files: it opens, creates, tests and manages archives of any size. It can be obtained from its maker.'
tool_key='marlup\\shell\\open\\command'

# ------------------------------------------------------------ main dialog, overwrite, /AUTO

e2e_scenario "the main dialog: texts, folder from TMP, Unzip, the overwrite question, the overwrite option" <<EOF
setenv TMP "$uq\\\\from-tmp\\\\"
start $uw\\ui.exe
wait-window $main
expect-control kIdDescription text="To unzip all files in ui.exe to the specified folder press the Unzip button."
expect-control kIdFolder text="$uq\\\\from-tmp"
expect-control kIdOverwrite checked=0
expect-control kIdHiddenCheck visible=0
expect-control kIdMeter visible=0
expect-control kIdStatus text=""
expect-control kIdBrowse visible=1
expect-control kIdUnzip default=1
expect-control kIdClose default=0
screenshot "$uq\\\\main-dialog.png"
set-text kIdFolder "$uq\\\\out"
press kIdUnzip
wait-box caption="$caption" text="2 file(s) unzipped successfully" icon=none buttons=ok owner="$caption - ui.exe"
press ok
wait-window $main
expect-control kIdStatus visible=1 text="2 file(s) unzipped successfully"
# Close became the default button at the first Unzip, and stays so.
expect-control kIdUnzip enabled=1 default=0
expect-control kIdClose default=1
# A second Unzip meets the files of the first.
press kIdUnzip
wait-box text="File $uq\\\\out\\\\readme.txt already exists.  Overwrite file?" icon=none buttons=yes,no,cancel owner="$caption - ui.exe"
press no
wait-box text="File $uq\\\\out\\\\docs\\\\numbers.txt already exists.  Overwrite file?"
press yes
wait-box text="1 file(s) unzipped successfully"
press ok
wait-window $main
# With the option ticked nothing is asked.
press kIdOverwrite
expect-control kIdOverwrite checked=1
press kIdUnzip
wait-box text="2 file(s) unzipped successfully"
press ok
wait-window $main
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "the unzipped files are the archive's" \
    'cmp -s "$ui/src/readme.txt" "$ui/out/readme.txt" && cmp -s "$ui/src/docs/numbers.txt" "$ui/out/docs/numbers.txt"'

e2e_scenario "/AUTO unzips into its folder and closes without a box" <<EOF
start $uw\\ui.exe /AUTO $uw\\auto-out
wait-exit 0
EOF
e2e_check "/AUTO wrote every file" \
    'cmp -s "$ui/src/readme.txt" "$ui/auto-out/readme.txt" && cmp -s "$ui/src/docs/numbers.txt" "$ui/auto-out/docs/numbers.txt"'

e2e_scenario "an empty folder and an invalid drive are refused" <<EOF
start $uw\\ui.exe
wait-window $main
set-text kIdFolder ""
press kIdUnzip
wait-box text="No folder specified." icon=error buttons=ok owner="$caption - ui.exe"
press ok
wait-window $main
expect-control kIdUnzip enabled=1
set-text kIdFolder "Q:\\\\nowhere"
press kIdUnzip
wait-box text="Drive Q is not a valid drive, unzip operation cancelled." icon=error buttons=ok
press ok
wait-exit 0 no-window
EOF

e2e_scenario "Help names the whole file, About credits the tool" <<EOF
start $uw\\$long
wait-window class="#32770" caption="$caption - $long"
expect-control kIdDescription text="To unzip all files in this self-extractor file to the specified folder press the Unzip button."
press kIdHelp
wait-box text="To unzip all files in $long press the \"Unzip\" button. Files will be unzipped to the folder specified in the \"Unzip To Folder\" field. This folder will be created if it does not exist.\n\nYou can also unzip this file with a standard zip utility like Marlup or PKUNZIP." icon=none buttons=ok owner="$caption - $long"
press ok
wait-window class="#32770" caption="$caption - $long"
press kIdAbout
wait-box text="This self-extracting Zip file was created with\nMarlup Self-Extractor.\n\nMarlup Self-Extractor makes small self-extracting\narchives from ordinary Zip files." icon=none buttons=ok
press ok
wait-window class="#32770" caption="$caption - $long"
press kIdClose
wait-exit 0 no-window
EOF

# ------------------------------------------------------------ the run: meter, pump, abort question

big="class=\"#32770\" caption=\"$caption - big.exe\""
e2e_scenario "clicks during a run ask whether to abort: No goes on, Yes ends the program" <<EOF
start $uw\\big.exe
wait-window $big
set-text kIdFolder "$uq\\\\big-aborted"
press kIdUnzip
click kIdClose
wait-box text="Abort unzip operation?" icon=question buttons=yes,no default=no owner="$caption - big.exe"
press no
wait-window $big
# The box stops the run, so the meter is looked at below with what it showed
# when the box opened: on a busy machine the run may not have filled a pixel
# of it before the first box.
expect-control kIdMeter filled=part
click kIdClose
wait-box text="Abort unzip operation?"
wait-window $big behind-box
# The archive is large: the meter shows from the start, in the status line's place.
expect-control kIdMeter visible=1 range=100 filled=position
expect-control kIdMeter filled=part
expect-control kIdStatus visible=0
screenshot "$uq\\\\meter.png"
wait-box text="Abort unzip operation?"
press yes
wait-exit 0 no-window
EOF
partial=$(wc -c <"$ui/big-aborted/big.bin" 2>/dev/null || echo 0)
e2e_check "after Yes the members before stay whole and the one being written is cut at a piece" \
    'cmp -s "$ui/big/a.txt" "$ui/big-aborted/a.txt" && [ "$partial" -gt 0 ] && [ "$partial" -lt 8000000 ] &&
    [ $((partial % 2048)) -eq 0 ] && cmp -s -n "$partial" "$ui/big/big.bin" "$ui/big-aborted/big.bin" &&
    [ ! -e "$ui/big-aborted/z.txt" ]'

e2e_scenario "Enter, Esc and the close box during a run ask too, and do not press a button" <<EOF
start $uw\\big.exe
wait-window $big
set-text kIdFolder "$uq\\\\big-whole"
press kIdUnzip
key return
wait-box text="Abort unzip operation?" default=no
press no
wait-window $big
key escape
wait-box text="Abort unzip operation?"
press no
wait-window $big
click close-box
wait-box text="Abort unzip operation?"
press no
wait-window $big
wait-box text="3 file(s) unzipped successfully"
press ok
wait-window $big
expect-control kIdMeter visible=0
expect-control kIdStatus visible=0
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "a run answered No throughout writes every member whole" \
    'cmp -s "$ui/big/a.txt" "$ui/big-whole/a.txt" && cmp -s "$ui/big/big.bin" "$ui/big-whole/big.bin" &&
    cmp -s "$ui/big/z.txt" "$ui/big-whole/z.txt"'

# ------------------------------------------------------------ password dialog

secret="class=\"#32770\" caption=\"$caption - secret.exe\""
password="class=\"#32770\" caption=\"$caption - Password\""
e2e_scenario "the password dialog: OK without a password stays, Cancel gives Unzip back, the password unzips" <<EOF
start $uw\\secret.exe
wait-window $secret
set-text kIdFolder "$uq\\\\secret-out"
press kIdUnzip
wait-window $password
expect-control kIdPasswordPrompt text="This self-extracting Zip file is password protected.\n\nPlease type the &password:"
expect-control kIdPasswordField text=""
press ok
sync
wait-window $password
press cancel
sync
wait-window $secret
expect-control kIdUnzip enabled=1
press kIdUnzip
wait-window $password
set-text kIdPasswordField "open sesame"
press ok
wait-box text="2 file(s) unzipped successfully" owner="$caption - secret.exe"
press ok
wait-window $secret
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "the password's files are the archive's" \
    'cmp -s "$ui/src/readme.txt" "$ui/secret-out/readme.txt" && cmp -s "$ui/src/docs/numbers.txt" "$ui/secret-out/docs/numbers.txt"'

e2e_scenario "a wrong password ends the run before anything is written" <<EOF
start $uw\\secret.exe
wait-window $secret
set-text kIdFolder "$uq\\\\secret-wrong"
press kIdUnzip
wait-window $password
set-text kIdPasswordField "open sesame?"
press ok
wait-box text="Incorrect password specified" icon=error buttons=ok owner="$caption - secret.exe"
press ok
wait-exit 0 no-window
EOF
e2e_check "no file of the wrong password" '[ ! -e "$ui/secret-wrong/readme.txt" ]'

# ------------------------------------------------------------ default folder

e2e_scenario "without TMP the folder comes from TEMP" <<EOF
unsetenv TMP
setenv TEMP "$uq\\\\from-temp"
start $uw\\ui.exe
wait-window $main
expect-control kIdFolder text="$uq\\\\from-temp"
press kIdClose
wait-exit 0 no-window
EOF

# The Windows folder's TEMP: moved aside for these two, and put back.
wintemp=$WINEPREFIX/drive_c/windows/temp
mv "$wintemp" "$wintemp.kept"
e2e_scenario "without TMP and TEMP the Windows folder's TEMP is made and taken" <<EOF
unsetenv TMP
unsetenv TEMP
start $uw\\ui.exe
wait-window $main
expect-control kIdFolder text="C:\\\\windows\\\\TEMP"
press kIdClose
wait-exit 0 no-window
EOF
e2e_check "the Windows folder's TEMP was made" '[ -d "$WINEPREFIX/drive_c/windows/TEMP" ]'
rm -rf "$WINEPREFIX/drive_c/windows/TEMP"
printf 'not a folder\n' >"$WINEPREFIX/drive_c/windows/TEMP"
e2e_scenario "a file in the Windows TEMP folder's place leaves the field empty, and Unzip asks for a folder" <<EOF
unsetenv TMP
unsetenv TEMP
start $uw\\ui.exe
wait-window $main
expect-control kIdFolder text=""
press kIdUnzip
wait-box text="No folder specified." icon=error
press ok
wait-window $main
expect-control kIdUnzip enabled=1
press kIdClose
wait-exit 0 no-window
EOF
rm -f "$WINEPREFIX/drive_c/windows/TEMP"
mv "$wintemp.kept" "$wintemp"

# A double-byte character whose second byte is a backslash (code page 932):
# the driver and the program run with a Japanese locale, made for the run.
# (Wine's GetEnvironmentVariableA cuts such a value short, so TMP and TEMP
# holding one are left to the host tests.)
if ui_locale=$(e2e_japanese_locale); then
    E2E_DRIVER_ENV="LOCPATH=$ui_locale LANG=ja_JP.UTF-8"
    e2e_scenario "on code page 932 a folder with a backslash inside a character is refused" <<EOF
start $uw\\ui.exe
wait-window $main
set-text kIdFolder "$uq\\\\\\x83\\x5Cdir"
press kIdUnzip
wait-box text="The selected folder contains unsupported\ncharacters, please choose a different folder." icon=error
press ok
wait-window $main
expect-control kIdUnzip enabled=1
press kIdClose
wait-exit 0 no-window
EOF
    E2E_DRIVER_ENV=
else
    echo "ok - on code page 932 a folder with a backslash inside a character is refused # skip: no ja_JP locale sources (Debian package locales)"
fi

# ------------------------------------------------------------ Browse

e2e_scenario "Browse: OK puts the chosen folder in the field, Cancel leaves it" <<EOF
start $uw\\ui.exe
wait-window $main
set-text kIdFolder "$uq\\\\typed"
press kIdBrowse
wait-window class="#32770" caption="Browse for Folder"
expect-control 14146 text="Unzip to Folder:"
press cancel
wait-window $main
expect-control kIdFolder text="$uq\\\\typed"
press kIdBrowse
wait-window class="#32770" caption="Browse for Folder"
press ok
wait-window $main
expect-control kIdFolder text="C:\\\\users\\\\$(id -un)\\\\Desktop"
press kIdClose
wait-exit 0 no-window
EOF

# ------------------------------------------------------------ Run Marlup

e2e_scenario "Run Marlup without a registered tool says so, and the dialog stays" <<EOF
delete-registry marlup
start $uw\\ui.exe
wait-window $main
press kIdRunTool
wait-box text="$not_found" icon=none buttons=ok owner="$caption - ui.exe"
press ok
wait-window $main
press kIdClose
wait-exit 0 no-window
EOF

# ui_tool_saw FOLDER: the command line the tool in FOLDER was started with.
ui_tool_saw() { e2e_tool_saw "$ui/$1"; }

e2e_scenario "SHIFT held keeps the dialog; Run Marlup hands the file to the registered tool" <<EOF
set-registry $tool_key "\"$uq\\\\tool-shift\\\\wintest-tool.exe\" \"%1\""
start $uw\\ui.exe
wait-window $main
hold shift
press kIdRunTool
wait-box text="$not_found"
press ok
wait-window $main
release shift
press kIdRunTool
wait-exit 0 no-window
EOF
e2e_check "the tool got its own path and the self-extractor's, quoted" \
    '[ "$(ui_tool_saw tool-shift)" = "\"$uw\\tool-shift\\wintest-tool.exe\" \"$uw\\ui.exe\"" ]'

e2e_scenario "disk sets: .ZIP disk files hand over the Zip file, .EXE ones the self-extractor" <<EOF
set-registry $tool_key "\"$uq\\\\tool-set\\\\wintest-tool.exe\" \"%1\""
start $uw\\set.exe
wait-window class="#32770" caption="$caption - set.exe"
press kIdRunTool
wait-exit 0 no-window
set-registry $tool_key "\"$uq\\\\tool-exe-set\\\\wintest-tool.exe\" \"%1\""
start $uw\\exe-set.exe
wait-window class="#32770" caption="$caption - exe-set.exe"
press kIdRunTool
wait-exit 0 no-window
EOF
e2e_check "a .ZIP disk set hands over set.zip" \
    '[ "$(ui_tool_saw tool-set)" = "\"$uw\\tool-set\\wintest-tool.exe\" \"$uw\\set.zip\"" ]'
e2e_check "an .EXE disk set hands over itself" \
    '[ "$(ui_tool_saw tool-exe-set)" = "\"$uw\\tool-exe-set\\wintest-tool.exe\" \"$uw\\exe-set.exe\"" ]'

long_value="$uq\\\\tool-bare\\\\wintest-tool.exe $(printf '%0250d' 0)"
e2e_scenario "registry values: no blank, a blank inside quotes, longer than 260 characters" <<EOF
set-registry $tool_key "$uq\\\\tool-bare\\\\wintest-tool.exe"
start $uw\\ui.exe
wait-window $main
press kIdRunTool
wait-exit 0 no-window
# A program path in quotes is taken whole, blank and all.
set-registry $tool_key "\"$uq\\\\my tool\\\\wintest-tool.exe\" \"%1\""
start $uw\\ui.exe
wait-window $main
press kIdRunTool
wait-exit 0 no-window
set-registry $tool_key "$long_value"
start $uw\\ui.exe
wait-window $main
press kIdRunTool
wait-box text="$not_found"
press ok
wait-window $main
press kIdClose
wait-exit 0 no-window
delete-registry marlup
EOF
e2e_check "a value without a blank gets the file after a blank" \
    '[ "$(ui_tool_saw tool-bare)" = "$uw\\tool-bare\\wintest-tool.exe \"$uw\\ui.exe\"" ]'
e2e_check "a quoted program path with a blank is started whole" \
    '[ "$(ui_tool_saw "my tool")" = "\"$uw\\my tool\\wintest-tool.exe\" \"$uw\\ui.exe\"" ]'

# The pictures for the README.
mkdir -p "$E2E_ROOT/build/screenshots"
cp "$ui/main-dialog.png" "$ui/meter.png" "$E2E_ROOT/build/screenshots/" 2>/dev/null || true

e2e_finish
