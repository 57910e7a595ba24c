#!/bin/sh
# marlup-sfx build --from against Info-ZIP's zip -r -q on the same tree at
# the same Deflate level, in the same run: each is timed three times,
# alternating, and the best of each is compared. zip follows symbolic links
# by default, so the builder is given --follow-symlinks.
#   sh bench/build_bench.sh [TREE] [LEVEL]     (defaults: /usr/share/doc, 6)
set -e
cd "$(dirname "$0")/.."
tree=${1:-/usr/share/doc}
level=${2:-6}
tool=build/bin/marlup-sfx
[ -x "$tool" ] || { echo "build first (make build)" >&2; exit 1; }
command -v zip >/dev/null || { echo "no zip: install the zip package" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marlup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Seconds taken by the command, with a fraction.
timed() {
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

for round in 1 2 3; do
    rm -f "$work/tree.zip" "$work/tree.exe"
    z=$(timed zip -r -q "-$level" "$work/tree.zip" "$tree")
    s=$(timed "$tool" build --from "$tree" -o "$work/tree.exe" --level "$level" --follow-symlinks)
    echo "$z $s" >>"$work/times"
    echo "round $round: zip -r -q -$level $z s, marlup-sfx build --from $s s"
done >&2
echo "$tree, level $level: zip archive $(stat -c %s "$work/tree.zip") bytes," \
    "self-extractor $(stat -c %s "$work/tree.exe") bytes"
awk 'NR == 1 || $1 < z { z = $1 } NR == 1 || $2 < s { s = $2 }
     END { printf "best of 3: marlup-sfx %.2f s, zip %.2f s, ratio %.2f (target: at most 1.20)\n", s, z, s / z }' \
    "$work/times"
