#!/bin/sh
# The product at 96, 120, 144 and 192 DPI under Wine: the display's
# LogPixels set in the prefix's registry before each run, then the main
# dialog, the password dialog, the meter with the abort question, each
# pictured (build/screenshots/dpi-N-*.png), and at 144 DPI the meter's bar
# set to its end must fill the control to its right edge. The default
# manifest makes the stub DPI aware, so Windows (and Wine) hand it the
# display's own DPI rather than stretching a 96-DPI bitmap of it.
#
# Prints "ok - NAME" or "not ok - NAME: why" per scenario; exits non-zero when
# any failed. Needs a finished build (make build).
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

e2e_setup
work=$E2E_WORK
sfx=$E2E_BIN/marlup-sfx
caption='Marlup Self-Extractor'
dw='C:\e2e\dpi'
dq='C:\\e2e\\dpi'
dpi_dir=$work/dpi
mkdir -p "$dpi_dir/big"

# A run that lasts (8 MB that do not compress), behind a password, so that
# one run shows the password dialog and then the meter.
printf 'first member\n' >"$dpi_dir/big/a.txt"
head -c 8000000 /dev/urandom >"$dpi_dir/big/big.bin"
(cd "$dpi_dir/big" && zip -q -P 'open sesame' ../big.zip a.txt big.bin)
"$sfx" build --stub "$E2E_STUB" --zip "$dpi_dir/big.zip" -o "$dpi_dir/dpi.exe" >/dev/null ||
    e2e_die "marlup-sfx build failed"

main="class=\"#32770\" caption=\"$caption - dpi.exe\""
password="class=\"#32770\" caption=\"$caption - Password\""
for dpi in ${E2E_DPIS:-96 120 144 192}; do
    # Wine reads the display's DPI when a process starts: each program
    # started from now on sees this one.
    for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
        "$WINE" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$e2e_tmp/reg.log" 2>&1 ||
            e2e_die "cannot set LogPixels to $dpi"
    done
    full=
    if [ "$dpi" = 144 ]; then
        # The bar at its end reaches the control's right edge.
        full="set-meter kIdMeter 100
expect-control kIdMeter range=100 position=100 filled=full"
    fi
    e2e_scenario "at $dpi DPI: the main dialog, the password dialog and the meter are pictured${full:+; the full bar reaches the meter's right edge}" <<EOF
start $dw\\dpi.exe
wait-window $main
expect-control kIdMeter visible=0
screenshot "$dq\\\\dpi-$dpi-main.png"
set-text kIdFolder "$dq\\\\out-$dpi"
press kIdUnzip
wait-window $password
set-text kIdPasswordField "open sesame"
screenshot "$dq\\\\dpi-$dpi-password.png"
press ok
wait-window $main
click kIdClose
wait-box text="Abort unzip operation?"
wait-window $main behind-box
expect-control kIdMeter visible=1 range=100 filled=position
expect-control kIdStatus visible=0
screenshot "$dq\\\\dpi-$dpi-meter.png"
$full
wait-box text="Abort unzip operation?"
press yes
wait-exit 0 no-window
EOF
done

mkdir -p "$E2E_ROOT/build/screenshots"
cp "$dpi_dir"/dpi-*.png "$E2E_ROOT/build/screenshots/" 2>/dev/null || true
e2e_finish
