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
# The host maps the drive Z: to its root, as Wine does: the folder is named
# the Windows way.
out="$(pwd)/$work/out"
winout="Z:$(printf '%s' "$out" | tr / '\\')"
printf "== marlup-sfx run samples.exe /AUTO %s\n" "$winout"
build/bin/marlup-sfx run "$work/samples.exe" /AUTO "$winout" </dev/null
echo "== what was extracted"
(cd "$out" && find . -type f | sort | xargs ls -l)
diff -r "$work/samples" "$out" && echo "The extracted files equal the samples."
