#!/bin/sh
# The main job, as a newcomer meets it: make a self-extractor from a folder
# of sample files, list it, check it, and run it on this machine.
set -e
cd "$(dirname "$0")/.."
tool=build/bin/marlup-sfx
work=build/demo
rm -rf "$work"
mkdir -p "$work/samples/docs"
printf 'Hello from Marlup Self-Extractor.\n' > "$work/samples/readme.txt"
seq 1 20000 > "$work/samples/docs/numbers.txt"
head -c 65536 /dev/urandom > "$work/samples/docs/random.bin"

say() { printf '\n== %s\n' "$*"; }

say "marlup-sfx build --from samples -o samples.exe --folder 'C:\\Samples' --info 'Sample files for the Marlup demo.'"
"$tool" build --from "$work/samples" -o "$work/samples.exe" --folder 'C:\Samples' \
  --info 'Sample files for the Marlup demo.'
say "marlup-sfx list samples.exe   (the members, as the self-extractor will meet them)"
"$tool" list "$work/samples.exe"
say "marlup-sfx verify samples.exe   (its own checks and a whole extraction, nothing written)"
"$tool" verify "$work/samples.exe"
say "marlup-sfx run samples.exe -info   (the self-extractor's own logic, on this machine)"
"$tool" run "$work/samples.exe" -info </dev/null
# Z: is this machine's root, so a host folder is a folder the program can
# reach; the default C:\Samples would need MARLUP_DRIVE_C.
out="$(pwd)/$work/out"
say "marlup-sfx run samples.exe /AUTO $out"
"$tool" run "$work/samples.exe" /AUTO "$out" </dev/null
diff -r "$work/samples" "$out" >/dev/null && echo "The extracted files equal the samples."
echo
echo "The self-extractor is $(pwd)/$work/samples.exe: copy it to a Windows machine and open it."
echo "Its files, unpacked here, are in $out."
