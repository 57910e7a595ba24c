#!/bin/sh
# One table: extraction by `marlup-sfx run FILE /AUTO FOLDER` (the
# self-extractor's own logic on the host file layer) against unzip, bsdtar
# and 7z, on four shapes of archive, and the builder against zip and 7z for
# time and size.
#
# Shapes: one large Deflate member (programs and documents of this machine,
# zip -6); 5,000 small files in 1,797 folders (C headers of this machine);
# a real jar (Debian's guava, or any jar under /usr/share/java); the large
# data stored (zip -0). The extractors run in turn, A B C D A B C D ..., into
# fresh folders, ROUNDS times (the small files and the jar three times as
# many); each round gives the ratio peer / marlup for
# elapsed time, and the table shows the median of those paired ratios (above
# 1: marlup-sfx is faster). The output of the first round is checked against
# the source. The load average before and after is printed: on a shared
# machine a ratio is only as good as the quiet it was taken in.
#
# Builder: `build --from` at its default level and at 12, `zip -6`, `zip -9`
# and `7z a -tzip -mx=9` over one corpus (the small files and the jar's
# contents, every file under the 16 MiB that libdeflate takes whole), the
# median of ROUNDS elapsed times and the archive's size.
#   sh bench/compare_bench.sh [ROUNDS, default 5] [MB of the large member, default 105]
set -e
cd "$(dirname "$0")/.."
rounds=${1:-5}
megabytes=${2:-105}
tool=build/bin/marlup-sfx
stub=build/bin/marlupsfx.exe
[ -x "$tool" ] && [ -f "$stub" ] || { echo "build first (make host stubs)" >&2; exit 1; }
for p in zip unzip bsdtar 7z; do
    command -v "$p" >/dev/null || { echo "missing $p (packages zip, unzip, libarchive-tools, p7zip-full)" >&2; exit 1; }
done
jar=$(ls /usr/share/java/guava.jar 2>/dev/null || ls /usr/share/java/*.jar 2>/dev/null | head -1 || true)
[ -n "$jar" ] || { echo "no jar under /usr/share/java (any Debian Java package brings some)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marlup-compare-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The sources.
mkdir -p "$work/large" "$work/small"
find /usr/lib /usr/share/doc -type f -size +16k 2>/dev/null | sort | xargs cat 2>/dev/null |
    head -c $((megabytes * 1000000)) >"$work/large/member.bin" || true
# 1,797 folders three deep (12 x 12 x ~12.5), 5,000 files spread over them
# in turn. Names that differ only in case would be one file on Windows: the
# first of each is kept.
(cd /usr/include && find . -type f -size -64k | sort | awk '!seen[tolower($0)]++' | head -5000) >"$work/small.list"
awk -v root="$work/small" '{ f = NR - 1; d = f % 1797; n = split($0, part, "/")
       printf "%s/a%02d/b%02d/c%04d/%d-%s\n", root, int(d / 144), int(d % 144 / 12), d, f, part[n] }' \
    "$work/small.list" >"$work/small.targets"
paste -d' ' "$work/small.list" "$work/small.targets" | while read -r from to; do
    mkdir -p "${to%/*}"
    cp "/usr/include/$from" "$to"
done
files=$(find "$work/small" -type f | wc -l)
folders=$(find "$work/small" -mindepth 1 -type d | wc -l)

(cd "$work/large" && zip -q -6 ../large.zip member.bin && zip -q -0 ../stored.zip member.bin)
(cd "$work/small" && zip -q -r -6 ../small.zip .)
cp "$jar" "$work/jar.zip"
for shape in large small jar stored; do
    "$tool" build --stub "$stub" --zip "$work/$shape.zip" -o "$work/$shape.exe" >/dev/null
done
mkdir -p "$work/jar"
unzip -q "$work/jar.zip" -d "$work/jar"

# Elapsed seconds of one command, its output thrown away.
elapsed() {
    # Nanoseconds of the clock, not time(1)'s hundredths: a jar is unpacked
    # in a few of those, and ratios of whole hundredths say little.
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 </dev/null || {
        echo "failed: $*" >&2
        exit 1
    }
    end=$(date +%s%N)
    echo "$start $end" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }'
}
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '\n%-34s %9s %9s %9s %9s\n' "extraction (peer / marlup, elapsed)" "marlup s" "unzip" "bsdtar" "7z"
for shape in large small jar stored; do
    : >"$work/rounds"
    source="$work/$shape"
    [ "$shape" = stored ] && source="$work/large"
    # The quick shapes, a few hundredths each, take three times the rounds:
    # their noise is that much larger against their time.
    shapeRounds=$rounds
    case $shape in small | jar) shapeRounds=$((rounds * 3)) ;; esac
    round=1
    while [ "$round" -le "$shapeRounds" ]; do
        line=""
        for who in marlup unzip bsdtar 7z; do
            out="$work/out-$who"
            rm -rf "$out"
            mkdir -p "$out"
            case $who in
                marlup) t=$(elapsed "$tool" run "$work/$shape.exe" /AUTO "$(winpath "$out")") ;;
                unzip) t=$(elapsed unzip -q -o "$work/$shape.zip" -d "$out") ;;
                bsdtar) t=$(elapsed bsdtar -x -f "$work/$shape.zip" -C "$out") ;;
                7z) t=$(elapsed 7z x -y -bd -bso0 "-o$out" "$work/$shape.zip") ;;
            esac
            line="$line $t"
            if [ "$round" = 1 ]; then
                diff -r -q "$source" "$out" >/dev/null || { echo "$who: $shape: wrong output" >&2; exit 1; }
            fi
        done
        echo "$line" >>"$work/rounds"
        round=$((round + 1))
    done
    m=$(awk '{ print $1 }' "$work/rounds" | median)
    for col in 2 3 4; do
        awk -v c="$col" '{ a = $1 > 0 ? $1 : 0.005; print $c / a }' "$work/rounds" | median >"$work/ratio$col"
    done
    case $shape in
        large) label="one ${megabytes} MB Deflate member" ;;
        small) label="$files files in $folders folders" ;;
        jar) label="$(basename "$jar"), $(unzip -Z1 "$jar" | wc -l) members" ;;
        stored) label="${megabytes} MB stored (zip -0)" ;;
    esac
    printf '%-34s %9.3f %9.2f %9.2f %9.2f\n' "$label" "$m" "$(cat "$work/ratio2")" "$(cat "$work/ratio3")" "$(cat "$work/ratio4")"
done

# The builder over the corpus.
mkdir -p "$work/corpus"
cp -r "$work/small" "$work/corpus/small"
cp -r "$work/jar" "$work/corpus/jar"
corpus=$(du -sb "$work/corpus" | cut -f1)
printf '\n%-34s %9s %9s %11s %9s\n' "builder ($((corpus / 1000000)) MB corpus)" "median s" "size MB" "size/zip-9" "s/zip-6"
: >"$work/builders"
for who in marlup-6 marlup-12 zip-6 zip-9 7z-mx9; do
    : >"$work/times"
    round=1
    while [ "$round" -le "$rounds" ]; do
        rm -f "$work/built.exe" "$work/built.zip"
        case $who in
            marlup-6) t=$(elapsed "$tool" build --stub "$stub" --from "$work/corpus" -o "$work/built.exe"); f="$work/built.exe" ;;
            marlup-12) t=$(elapsed "$tool" build --stub "$stub" --from "$work/corpus" -o "$work/built.exe" --level 12); f="$work/built.exe" ;;
            zip-6) t=$(elapsed sh -c "cd '$work/corpus' && zip -q -r -6 '$work/built.zip' ."); f="$work/built.zip" ;;
            zip-9) t=$(elapsed sh -c "cd '$work/corpus' && zip -q -r -9 '$work/built.zip' ."); f="$work/built.zip" ;;
            7z-mx9) t=$(elapsed sh -c "cd '$work/corpus' && 7z a -tzip -mx=9 -bd -bso0 '$work/built.zip' ."); f="$work/built.zip" ;;
        esac
        echo "$t" >>"$work/times"
        round=$((round + 1))
    done
    size=$(stat -c %s "$f")
    # The self-extractor's size less its stub, so that archives are compared.
    case $who in marlup*) size=$((size - $(stat -c %s "$stub"))) ;; esac
    echo "$who $(median <"$work/times") $size" >>"$work/builders"
done
awk '{ t[$1] = $2; s[$1] = $3; order[NR] = $1 }
     END { for (i = 1; i <= NR; i++) { w = order[i]
               printf "%-34s %9.2f %9.2f %11.4f %9.2f\n", w, t[w], s[w] / 1e6, s[w] / s["zip-9"], t[w] / t["zip-6"] } }' \
    "$work/builders"
echo "(marlup sizes: the self-extractor less its stub's bytes; 7z-mx9 is 7z a -tzip -mx=9)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
