#!/bin/sh
# Extraction end to end: `marlup-sfx run FILE /AUTO FOLDER` (the
# self-extractor's own logic, host file layer) against unzip and bsdtar on
# the same archive, in the same run, on two shapes: one large member, and
# many small files. Each extractor runs three times, in turn, into a fresh
# folder; the best time and the largest peak memory (resident set) of each
# are compared. The output is checked against the source tree.
#   sh bench/extract_bench.sh [MB of the large member, default 64]
set -e
cd "$(dirname "$0")/.."
megabytes=${1:-64}
tool=build/bin/marlup-sfx
stub=build/bin/marlupsfx.exe
[ -x "$tool" ] && [ -f "$stub" ] || { echo "build first (make build)" >&2; exit 1; }
for p in zip unzip bsdtar /usr/bin/time; do
    command -v "$p" >/dev/null || { echo "missing $p (packages zip, unzip, libarchive-tools, time)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/marlup-extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One large member: program binaries and documentation of this machine
# (Deflate level 6, as archivers make them).
mkdir -p "$work/large"
find /usr/lib /usr/share/doc -type f -size +16k 2>/dev/null | sort | xargs cat 2>/dev/null |
    head -c $((megabytes << 20)) >"$work/large/member.bin" || true
# Many small files: 3000 C headers of this machine (text, a few KiB each).
# Names that differ only in case would be one file on Windows, and the
# builder refuses such an archive: the first of each is kept.
mkdir -p "$work/small"
(cd /usr/include && find . -type f | sort | awk '!seen[tolower($0)]++' | head -3000) >"$work/small.list"
tar -C /usr/include -cf - -T "$work/small.list" | tar -C "$work/small" -xf -

for shape in large small; do
    (cd "$work/$shape" && zip -q -r -6 "../$shape.zip" .)
    "$tool" build --stub "$stub" --zip "$work/$shape.zip" -o "$work/$shape.exe" >/dev/null
done

# Seconds and peak kilobytes of one command, its output thrown away.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 </dev/null || {
        echo "failed: $*" >&2
        exit 1
    }
    cat "$work/time"
}

for shape in large small; do
    files=$(find "$work/$shape" -type f | wc -l)
    bytes=$(du -sb "$work/$shape" | cut -f1)
    : >"$work/results"
    for round in 1 2 3; do
        for who in marlup unzip bsdtar; do
            out="$work/out-$who"
            rm -rf "$out"
            mkdir -p "$out"
            case $who in
                marlup)
                    winout="Z:$(printf '%s' "$out" | tr / '\\')"
                    r=$(measure "$tool" run "$work/$shape.exe" /AUTO "$winout") ;;
                unzip) r=$(measure unzip -q -o "$work/$shape.zip" -d "$out") ;;
                bsdtar) r=$(measure bsdtar -x -f "$work/$shape.zip" -C "$out") ;;
            esac
            echo "$who $r" >>"$work/results"
            if [ "$round" = 1 ]; then
                diff -r -q "$work/$shape" "$out" >/dev/null || { echo "$who: $shape: wrong output" >&2; exit 1; }
            fi
        done
    done
    printf '%s: %d files, %.1f MB, archive %.1f MB\n' "$shape" "$files" "$(echo "$bytes" | awk '{print $1 / 1e6}')" \
        "$(stat -c %s "$work/$shape.zip" | awk '{print $1 / 1e6}')"
    awk '{ if (!($1 in t) || $2 < t[$1]) t[$1] = $2; if ($3 > m[$1]) m[$1] = $3 }
         END {
             for (w in t) if (t[w] <= 0) t[w] = 0.005
             printf "  marlup-sfx run /AUTO %6.2f s %7.1f MiB peak\n", t["marlup"], m["marlup"] / 1024
             printf "  unzip                %6.2f s %7.1f MiB peak   unzip/marlup %5.2f\n", t["unzip"], m["unzip"] / 1024, t["unzip"] / t["marlup"]
             printf "  bsdtar               %6.2f s %7.1f MiB peak   bsdtar/marlup %5.2f\n", t["bsdtar"], m["bsdtar"] / 1024, t["bsdtar"] / t["marlup"]
         }' "$work/results"
done
echo "(ratios above 1: marlup-sfx is faster; best of 3 rounds each, the same run)"
