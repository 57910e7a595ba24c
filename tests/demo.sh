#!/bin/sh
# The main job: make a self-extractor from a folder of sample files and run it.
set -e
cd "$(dirname "$0")/.."
work=build/demo
rm -rf "$work"
mkdir -p "$work/samples/docs"
printf 'Hello from Marlup Self-Extractor.\n' > "$work/samples/readme.txt"
seq 1 20000 > "$work/samples/docs/numbers.txt"
head -c 65536 /dev/urandom > "$work/samples/docs/random.bin"
(cd "$work/samples" && zip -qr ../samples.zip .)

build/bin/marlup-sfx build --stub build/bin/marlupsfx.exe --zip "$work/samples.zip" \
  -o "$work/samples.exe" --folder 'C:\Samples' --info 'Sample files for the Marlup demo.'
echo "== marlup-sfx info"
build/bin/marlup-sfx info "$work/samples.exe"
echo "== unzip -l (ordinary ZIP tools read a self-extractor too)"
unzip -l "$work/samples.exe"
echo "== marlup-sfx run samples.exe -info"
build/bin/marlup-sfx run "$work/samples.exe" -info </dev/null
