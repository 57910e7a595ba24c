#!/bin/sh
# Extraction end to end: `marlup-sfx run FILE /AUTO FOLDER` (the
# self-extractor's own logic, host file layer) against unzip and bsdtar on
# the same archive, in the same run, on two shapes: one large member, and
# many small files. Each extractor runs five times, in turn, into a fresh
# folder; the best of each is compared, both as elapsed time and as processor
# time (user + system): on a machine that others share, elapsed time mostly
# measures their jobs, processor time the work each extractor does. All three
# write the same files and stamp each with its time; none of them syncs. The
# output is checked against the source tree. Then the peak memory (resident
# set) of `run /AUTO`, `verify` and `info` on each shape.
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

# Elapsed seconds, user seconds, system seconds and peak kilobytes of one
# command, its output thrown away.
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>&1 </dev/null || {
        echo "failed: $*" >&2
        exit 1
    }
    cat "$work/time"
}

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

: >"$work/memory"
for shape in large small; do
    files=$(find "$work/$shape" -type f | wc -l)
    bytes=$(du -sb "$work/$shape" | cut -f1)
    : >"$work/results"
    for round in 1 2 3 4 5; do
        for who in marlup unzip bsdtar; do
            out="$work/out-$who"
            rm -rf "$out"
            mkdir -p "$out"
            case $who in
                marlup) r=$(measure "$tool" run "$work/$shape.exe" /AUTO "$(winpath "$out")") ;;
                unzip) r=$(measure unzip -q -o "$work/$shape.zip" -d "$out") ;;
                bsdtar) r=$(measure bsdtar -x -f "$work/$shape.zip" -C "$out") ;;
            esac
            echo "$who $r" >>"$work/results"
            if [ "$round" = 1 ]; then
                diff -r -q "$work/$shape" "$out" >/dev/null || { echo "$who: $shape: wrong output" >&2; exit 1; }
            fi
        done
    done
    for command in verify info; do
        echo "$shape $command $(measure "$tool" "$command" "$work/$shape.exe")" >>"$work/memory"
    done
    awk -v shape="$shape" '$1 == "marlup" { if ($5 > m) m = $5 } END { print shape, "run", 0, 0, 0, m }' "$work/results" >>"$work/memory"
    printf '%s: %d files, %.1f MB, archive %.1f MB\n' "$shape" "$files" "$(echo "$bytes" | awk '{print $1 / 1e6}')" \
        "$(stat -c %s "$work/$shape.zip" | awk '{print $1 / 1e6}')"
    awk '{ cpu = $3 + $4
           if (!($1 in t) || $2 < t[$1]) t[$1] = $2
           if (!($1 in c) || cpu < c[$1]) c[$1] = cpu
           if ($5 > m[$1]) m[$1] = $5 }
         END {
             for (w in t) { if (t[w] <= 0) t[w] = 0.005; if (c[w] <= 0) c[w] = 0.005 }
             printf "  %-20s %7s %7s %9s   %-14s %s\n", "", "elapsed", "cpu", "peak", "ratio", "elapsed  cpu"
             printf "  %-20s %6.2fs %6.2fs %6.1f MiB\n", "marlup-sfx run /AUTO", t["marlup"], c["marlup"], m["marlup"] / 1024
             printf "  %-20s %6.2fs %6.2fs %6.1f MiB   %-14s %5.2f  %5.2f\n", "unzip", t["unzip"], c["unzip"], m["unzip"] / 1024, "unzip/marlup", t["unzip"] / t["marlup"], c["unzip"] / c["marlup"]
             printf "  %-20s %6.2fs %6.2fs %6.1f MiB   %-14s %5.2f  %5.2f\n", "bsdtar", t["bsdtar"], c["bsdtar"], m["bsdtar"] / 1024, "bsdtar/marlup", t["bsdtar"] / t["marlup"], c["bsdtar"] / c["marlup"]
         }' "$work/results"
done
echo "(ratios above 1: marlup-sfx is faster; best of 5 rounds each, the same run)"
echo "peak memory of marlup-sfx (resident set, limit 8 MiB):"
awk '{ m[$2] = m[$2] " " sprintf("%s %.1f MiB", $1, $6 / 1024); if ($6 > top) top = $6 }
     END {
         for (c in m) printf "  %-7s %s\n", c, m[c]
         printf "  largest %.1f MiB: %s\n", top / 1024, top <= 8192 ? "under 8 MiB" : "OVER 8 MiB"
     }' "$work/memory" | sort
