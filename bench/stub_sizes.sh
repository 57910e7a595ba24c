#!/bin/sh
# Where the stub's bytes go: the image's sections as the file holds them
# (raw size, which is what every self-extractor carries), then what each
# object file puts into the image after the linker has dropped unused code,
# from the link map.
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

[ -f "$map" ] || { echo; echo "(no link map $map)"; exit 0; }
echo
echo "object (after unused code is dropped)          text    rdata     data      bss    total"
# The map lists each input section under its output section, with address,
# size and object; a long section name puts the rest on the next line.
awk '
    function hex(x,   i, c, v) { sub(/^0x/, "", x); v = 0; for (i = 1; i <= length(x); i++) { c = index("0123456789abcdef", tolower(substr(x, i, 1))) - 1; v = v * 16 + c }; return v }
    /^[._A-Za-z]/ { out = $1 }
    /^ [._A-Za-z$]/ && NF == 1 { pending = $1; next }
    {
        line = $0
        if (pending != "") { line = " " pending " " $0; pending = "" }
        split(line, f, " ")
        if (f[2] !~ /^0x/ || f[3] !~ /^0x/ || f[4] == "") next
        size = hex(f[3])
        if (size == 0) next
        obj = f[4]
        sub(/.*CMakeFiles\/[^\/]*\.dir\//, "", obj)
        sub(/\.obj$/, "", obj)
        sub(/.*\/lib/, "lib", obj)
        # Initialised data counts as data wherever the link puts it (the
        # stub keeps it at the end of its import section).
        kind = out == ".text" ? "text" : out == ".rdata" ? "rdata" : out == ".bss" ? "bss" : ""
        if (f[1] ~ /^\.data/) kind = "data"
        if (kind == "") next
        s[obj, kind] += size; s[obj, "all"] += size - (kind == "bss" ? size : 0); objs[obj] = 1
        t[kind] += size
    }
    END {
        for (o in objs) printf "%-44s %8d %8d %8d %8d %8d\n", o, s[o, "text"], s[o, "rdata"], s[o, "data"], s[o, "bss"], s[o, "all"] | "sort -k6 -n -r"
        close("sort -k6 -n -r")
        printf "%-44s %8d %8d %8d %8d %8d\n", "(all objects; bss takes no file space)", t["text"], t["rdata"], t["data"], t["bss"], t["text"] + t["rdata"] + t["data"]
    }' "$map"
