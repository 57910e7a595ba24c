#!/bin/sh
# Signed self-extractors under Wine: a self-extractor built from the stub
# ($E2E_STUB: marlupsfx.exe, or marlupsfx64.exe with E2E_ARCH=pe32+) and then
# signed with osslsigncode (a throwaway self-signed
# certificate) must still extract unattended through the real Win32 layer;
# one whose header CRC covers the NT headers must refuse itself once signed.
#
# Prints "ok - NAME" or "not ok - NAME: why" per scenario; exits non-zero when
# any failed. Needs a finished build (make build), openssl and osslsigncode.
set -eu
E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$E2E_ROOT/tests/e2e/lib.sh"

for tool in openssl osslsigncode; do
    command -v "$tool" >/dev/null || e2e_die "no $tool: install the $tool package (make build does)"
done
e2e_setup

# A check made here rather than by the driver, reported the same way.
e2e_check() {
    e2e_count=$((e2e_count + 1))
    if [ "$2" -eq 0 ]; then
        printf 'ok - %s\n' "$1"
    else
        e2e_failures=$((e2e_failures + 1))
        printf 'not ok - %s: %s\n' "$1" "$3"
    fi
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$e2e_tmp/key.pem" -out "$e2e_tmp/cert.pem" \
    -days 2 -subj "/CN=Marlup test signer" >/dev/null 2>&1 || e2e_die "openssl could not make a certificate"
sign() {
    osslsigncode sign -certs "$e2e_tmp/cert.pem" -key "$e2e_tmp/key.pem" -n "Marlup test" \
        -in "$1" -out "$2" >/dev/null || e2e_die "osslsigncode could not sign $1"
}

mkdir -p "$work/files/docs"
printf 'Signed and still sound.\n' >"$work/files/readme.txt"
seq 1 20000 >"$work/files/docs/numbers.txt"
"$sfx" build --stub "$stub" --from "$work/files" -o "$work/built.exe" >/dev/null || e2e_die "marlup-sfx build failed"
sign "$work/built.exe" "$work/signed.exe"
"$sfx" build --stub "$stub" --from "$work/files" -o "$work/fromstart.exe" --crc-from-start >/dev/null ||
    e2e_die "marlup-sfx build failed"
sign "$work/fromstart.exe" "$work/fromstart-signed.exe"

status=0
osslsigncode verify -CAfile "$e2e_tmp/cert.pem" -in "$work/signed.exe" >"$e2e_tmp/verify.log" 2>&1 || status=$?
e2e_check "osslsigncode verifies the signed self-extractor" "$status" "$(tail -n 1 "$e2e_tmp/verify.log")"

e2e_scenario "a signed self-extractor extracts unattended with /AUTO and closes by itself" <<SCRIPT
start $win\\signed.exe /AUTO $win\\out
wait-exit 0
SCRIPT

status=0
diff -r "$work/files" "$work/out" >"$e2e_tmp/diff.log" 2>&1 || status=$?
e2e_check "the signed self-extractor's files are the folder it was built from" "$status" \
    "$(head -n 1 "$e2e_tmp/diff.log")"

e2e_scenario "signed after --crc-from-start, it refuses itself as header corrupt" <<SCRIPT
start $win\\fromstart-signed.exe /AUTO $win\\out2
wait-box caption="$caption" text="Marlup Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error" icon=error buttons=ok owner=none
press ok
wait-exit 0 no-window
SCRIPT

status=0
[ ! -e "$work/out2" ] || status=1
e2e_check "the refused self-extractor wrote nothing" "$status" "$work/out2 exists"

e2e_finish
