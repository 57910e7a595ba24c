#!/bin/sh
# Where the stub's bytes go: the image's sections as the file holds them
# (raw size, which is what every self-extractor carries), then what each
# object file and library puts into the image after the linker has dropped
# unused code, and the largest functions, from the link map.
#   sh bench/stub_sizes.sh [STUB] [MAP]
# (defaults: build/bin/marlupsfx.exe and build/i686/marlupsfx.map)
set -e
cd "$(dirname "$0")/.."
exe=${1:-build/bin/marlupsfx.exe}
map=${2:-build/i686/marlupsfx.map}
[ -f "$exe" ] || { echo "no $exe: build first (make build)" >&2; exit 1; }
objdump=i686-w64-mingw32-objdump
command -v "$objdump" >/dev/null || objdump=objdump

echo "$exe: $(stat -c %s "$exe") bytes"
echo
echo "section    virtual     file"
# objdump -h: Idx Name Size VMA LMA FileOff Algn; the raw size is the gap to
# the next section's file offset (or the end of the file).
"$objdump" -h "$exe" | awk -v total="$(stat -c %s "$exe")" '
    function hex(x,   i, c, v) { sub(/^0x/, "", x); v = 0; for (i = 1; i <= length(x); i++) { c = index("0123456789abcdef", tolower(substr(x, i, 1))) - 1; v = v * 16 + c }; return v }
    $1 ~ /^[0-9]+$/ { n++; name[n] = $2; size[n] = hex($3); off[n] = hex($6) }
    END {
        for (i = 1; i <= n; i++) {
            next_off = total
            for (j = 1; j <= n; j++) if (off[j] > off[i] && off[j] < next_off) next_off = off[j]
            raw = off[i] ? next_off - off[i] : 0
            printf "%-9s %8d %8d\n", name[i], size[i], raw
            sum += raw
            if (off[i] && (first == 0 || off[i] < first)) first = off[i]
        }
        printf "%-9s %8s %8d\n", "headers", "", first
        printf "%-9s %8s %8d\n", "total", "", first + sum
    }' 2>/dev/null || "$objdump" -h "$exe"

# Tables that the product's layout keeps inside other sections, by their
# directories: their bytes are counted in those sections above.
"$objdump" -p "$exe" | awk '
    function hex(x,   i, c, v) { v = 0; for (i = 1; i <= length(x); i++) { c = index("0123456789abcdef", tolower(substr(x, i, 1))) - 1; v = v * 16 + c }; return v }
    $1 == "Entry" && ($2 == "0" || $2 == "1" || $2 == "2" || $2 == "5" || $2 == "c") {
        name = $2 == "0" ? "exports" : $2 == "1" ? "import descriptors" : $2 == "2" ? "resources" : $2 == "5" ? "relocations" : "import addresses"
        printf "  %-20s %8d bytes\n", name, hex($4)
    }' 2>/dev/null || true

[ -f "$map" ] || { echo; echo "(no link map $map)"; exit 0; }
# The map lists each input section under its output section, with address,
# size and object; a long section name puts the rest on the next line.
# Input sections are classed by their own names, wherever the layout puts
# them (the product's layout keeps read-only data in .text and the import
# tables in .data).
sections() {
    awk '
        function hex(x,   i, c, v) { sub(/^0x/, "", x); v = 0; for (i = 1; i <= length(x); i++) { c = index("0123456789abcdef", tolower(substr(x, i, 1))) - 1; v = v * 16 + c }; return v }
        /^[._A-Za-z]/ { out = $1 }
        /^ [._A-Za-z$]/ && NF == 1 { pending = $1; next }
        {
            line = $0
            if (pending != "") { line = " " pending " " $0; pending = "" }
            split(line, f, " ")
            if (f[2] !~ /^0x/ || f[3] !~ /^0x/ || f[4] == "" || out == "/DISCARD/") next
            if (hex(f[2]) == 0) next    # not placed: dropped as unused
            size = hex(f[3])
            if (size == 0) next
            obj = f[4]
            sub(/.*CMakeFiles\/[^\/]*\.dir\//, "", obj)
            sub(/\.obj$/, "", obj)
            sub(/.*\/lib/, "lib", obj)
            if (obj ~ /^lib/) sub(/\.a\(.*\)$/, ".a", obj)    # a library: one line for it all
            print f[1], size, obj
        }' "$map"
}

echo
echo "object (after unused code is dropped)          text    rdata     data  imports      bss    total"
sections | awk '
    {
        kind = $1 ~ /^\.text/ ? "text" : $1 ~ /^\.(rdata|edata)/ ? "rdata" : $1 ~ /^\.data/ ? "data" : \
               $1 ~ /^\.idata/ ? "imports" : $1 ~ /^(\.bss|COMMON)/ ? "bss" : ""
        if (kind == "") next
        s[$3, kind] += $2; if (kind != "bss") s[$3, "all"] += $2; objs[$3] = 1; t[kind] += $2
    }
    END {
        for (o in objs) printf "%-44s %8d %8d %8d %8d %8d %8d\n", o, s[o, "text"], s[o, "rdata"], s[o, "data"], s[o, "imports"], s[o, "bss"], s[o, "all"] | "sort -k7 -n -r"
        close("sort -k7 -n -r")
        printf "%-44s %8d %8d %8d %8d %8d %8d\n", "(all; bss takes no file space)", t["text"], t["rdata"], t["data"], t["imports"], t["bss"], t["text"] + t["rdata"] + t["data"] + t["imports"]
    }'

# The stub is compiled as one unit, so the object table says little about
# where its code goes; each function has a section of its own, though.
filt=i686-w64-mingw32-c++filt
command -v "$filt" >/dev/null || filt=c++filt
echo
echo "largest functions                                                    bytes"
sections | awk '$1 ~ /^\.text\$/ { name = substr($1, 7); print $2, name }' | sort -n -r | head -${FUNCTIONS:-30} |
    while read -r size name; do printf "%-64s %8d\n" "$(echo "$name" | "$filt" -n | cut -c1-64)" "$size"; done
