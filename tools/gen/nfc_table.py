#!/usr/bin/env python3
"""Writes tools/marlup-sfx/nfc_table.inc: the Unicode data that marlup-sfx
needs to bring a name to its composed form (NFC) before it converts the name
to a Windows code page. Run by hand when the Unicode version should change:

    python3 tools/gen/nfc_table.py > tools/marlup-sfx/nfc_table.inc

The tables come from the Python that runs this (its unicodedata module), so
the tool needs no Unicode library of its own. Hangul syllables are composed
by their formula in the tool and are not listed."""
import sys
import unicodedata as ud

decompositions = []   # (code point, first, second or 0): canonical only
compositions = []     # (first, second, composite): the pairs NFC composes
for cp in range(0x110000):
    if 0xAC00 <= cp <= 0xD7A3:
        continue
    d = ud.decomposition(chr(cp))
    if not d or d.startswith('<'):
        continue
    parts = [int(x, 16) for x in d.split()]
    first, second = parts[0], parts[1] if len(parts) > 1 else 0
    decompositions.append((cp, first, second))
    if second and ud.normalize('NFC', chr(first) + chr(second)) == chr(cp):
        compositions.append((first, second, cp))

ranges = []  # (first, last, combining class) for every class other than 0
for cp in range(0x110000):
    c = ud.combining(chr(cp))
    if not c:
        continue
    if ranges and ranges[-1][1] == cp - 1 and ranges[-1][2] == c:
        ranges[-1][1] = cp
    else:
        ranges.append([cp, cp, c])

out = sys.stdout
out.write('// Made by tools/gen/nfc_table.py from Unicode %s; do not edit.\n' % ud.unidata_version)
out.write('const NfcDecomposition kNfcDecompositions[] = {\n')
for cp, a, b in decompositions:
    out.write('    {0x%X, 0x%X, 0x%X},\n' % (cp, a, b))
out.write('};\n')
compositions.sort()
out.write('const NfcComposition kNfcCompositions[] = {\n')
for a, b, cp in compositions:
    out.write('    {0x%X, 0x%X, 0x%X},\n' % (a, b, cp))
out.write('};\n')
out.write('const NfcClassRange kNfcClasses[] = {\n')
for a, b, c in ranges:
    out.write('    {0x%X, 0x%X, %d},\n' % (a, b, c))
out.write('};\n')
