/*
 * Brings UTF-8 text to Unicode NFC in four passes. Decode turns the text into code points, keeping
 * each invalid byte tagged with the high bit. Decompose expands every character with the generated
 * table or the Hangul formula, and combining marks are then put in class order. Finally each
 * character is composed onto the last starter through Compose, and the result is encoded back. The
 * tables in nfc_table.inc are binary-searched, so they must stay sorted: decompositions by code,
 * compositions by (first, second), class ranges by first.
 */
#include "marlup-sfx/nfc.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sfxtool {

namespace {

// One canonical decomposition, into one or two code points, each of which is decomposed again.
struct NfcDecomposition {
    uint32_t code, first, second;  // second 0: a single code point
};
struct NfcComposition {
    uint32_t first, second, composite;
};
// An inclusive range of code points sharing one nonzero combining class; code points outside every
// range have class 0.
struct NfcClassRange {
    uint32_t first, last;
    uint8_t combiningClass;
};

#include "marlup-sfx/nfc_table.inc"

// Hangul syllables decompose and compose by formula.
constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// The derived counts are kNCount = 21 × 28 = 588 syllables per leading consonant and kSCount = 19
// × 588 = 11172 syllables in all.
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// upper_bound finds the first range starting after c. The range before it holds c only when c is
// at most its last code point.
uint8_t CombiningClass(uint32_t c) {
    auto it = std::upper_bound(std::begin(kNfcClasses), std::end(kNfcClasses), c,
                               [](uint32_t v, const NfcClassRange& r) { return v < r.first; });
    if (it == std::begin(kNfcClasses)) return 0;
    --it;
    return c <= it->last ? it->combiningClass : 0;
}

void Decompose(uint32_t c, std::vector<uint32_t>* out) {
    if (c >= kSBase && c < kSBase + kSCount) {
        // Example: 0xAC01 gives s = 1, L = 0x1100, V = 0x1161 + 1 % 588 / 28 = 0x1161 and T =
        // 0x11A7 + 1 = 0x11A8. A syllable with T index 0 yields only L and V.
        const uint32_t s = c - kSBase;
        out->push_back(kLBase + s / kNCount);
        out->push_back(kVBase + s % kNCount / kTCount);
        if (s % kTCount) out->push_back(kTBase + s % kTCount);
        return;
    }
    auto it = std::lower_bound(std::begin(kNfcDecompositions), std::end(kNfcDecompositions), c,
                               [](const NfcDecomposition& d, uint32_t v) { return d.code < v; });
    if (it == std::end(kNfcDecompositions) || it->code != c) {
        out->push_back(c);
        return;
    }
    // Decomposition is recursive, so the output holds only code points with no table entry.
    Decompose(it->first, out);
    if (it->second) Decompose(it->second, out);
}

// The composite of a starter and the character after it, or 0.
uint32_t Compose(uint32_t first, uint32_t second) {
    // A leading consonant followed by a vowel gives an LV syllable: 0x1100 and 0x1161 give 0xAC00.
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    // An LV syllable (T index 0) takes a trailing consonant. second must exceed kTBase because T
    // index 0 means no trailing consonant.
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount)
        return first + (second - kTBase);
    const NfcComposition key{first, second, 0};
    auto it = std::lower_bound(std::begin(kNfcCompositions), std::end(kNfcCompositions), key,
                               [](const NfcComposition& a, const NfcComposition& b) {
                                   return a.first != b.first ? a.first < b.first : a.second < b.second;
                               });
    // 0 means the pair has no composite.
    return it != std::end(kNfcCompositions) && it->first == first && it->second == second ? it->composite : 0;
}

// Code points of valid UTF-8; a byte that starts no valid sequence is kept
// as 0x80000000 | byte, a character of its own that nothing composes with.
std::vector<uint32_t> Decode(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t at = 0; at < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[at]);
        // The lead byte gives the sequence length, as in FoldCase; 0 marks a byte that starts no
        // sequence.
        const size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool valid = n && at + n <= s.size();
        for (size_t i = 1; valid && i < n; ++i) valid = (static_cast<unsigned char>(s[at + i]) & 0xC0) == 0x80;
        uint32_t cp = 0;
        if (valid) {
            cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
            for (size_t i = 1; i < n; ++i) cp = cp << 6 | (static_cast<unsigned char>(s[at + i]) & 0x3F);
            // The minimums reject overlong forms: E0 80 80 decodes to 0, which is below 0x800.
            // Surrogates and values past 0x10FFFF are rejected as well.
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= least[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!valid) {
            // Only the one byte is consumed, so the continuation bytes after it are each tagged on
            // their own.
            out.push_back(0x80000000u | b);
            ++at;
            continue;
        }
        out.push_back(cp);
        at += n;
    }
    return out;
}

void Encode(uint32_t cp, std::string* out) {
    // A tagged byte is written back as the single raw byte it was.
    if (cp & 0x80000000u) {
        *out += char(cp & 0xFF);
    } else if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | cp >> 6);
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | cp >> 12);
        *out += char(0x80 | (cp >> 6 & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | cp >> 18);
        *out += char(0x80 | (cp >> 12 & 0x3F));
        *out += char(0x80 | (cp >> 6 & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ComposeNfc(const std::string& utf8) {
    // Pure ASCII is already NFC and is returned unchanged.
    bool ascii = true;
    for (char c : utf8) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) return utf8;

    // Canonical decomposition, then the combining marks after each starter
    // in the order of their classes (a stable sort keeps equal classes as
    // they came).
    std::vector<uint32_t> chars;
    for (uint32_t c : Decode(utf8)) {
        if (c & 0x80000000u) chars.push_back(c);
        else Decompose(c, &chars);
    }
    for (size_t i = 0; i < chars.size();) {
        // A tagged byte counts as class 0, so it ends any run of marks.
        if (CombiningClass(chars[i] & 0x80000000u ? 0 : chars[i]) == 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < chars.size() && !(chars[end] & 0x80000000u) && CombiningClass(chars[end]) != 0) ++end;
        std::stable_sort(chars.begin() + long(i), chars.begin() + long(end),
                         [](uint32_t a, uint32_t b) { return CombiningClass(a) < CombiningClass(b); });
        i = end;
    }

    // Canonical composition: each character joins the last starter unless a
    // character between them with a class of 0 or of its own class or more
    // blocks it.
    std::vector<uint32_t> out;
    // SIZE_MAX means no starter has been seen yet, so nothing can compose.
    size_t starter = SIZE_MAX;
    uint8_t lastClass = 0;
    for (uint32_t c : chars) {
        const uint8_t cc = c & 0x80000000u ? 0 : CombiningClass(c);
        // Tagged bytes neither compose nor take part as starters.
        if (starter != SIZE_MAX && !(c & 0x80000000u) && !(out[starter] & 0x80000000u)) {
            const bool adjacent = starter == out.size() - 1;
            // A mark directly after the starter is never blocked. Otherwise, a mark in between
            // blocks when its class is 0 or at least this character's class.
            const bool blocked = !adjacent && (lastClass == 0 || lastClass >= cc);
            if (!blocked) {
                if (const uint32_t composite = Compose(out[starter], c)) {
                    // The starter becomes the composite and c is dropped; lastClass keeps its
                    // value, since nothing was added between.
                    out[starter] = composite;
                    continue;
                }
            }
        }
        // A class-0 character that did not compose becomes the new starter.
        if (cc == 0) {
            starter = out.size();
            lastClass = 0;
        } else {
            lastClass = cc;
        }
        out.push_back(c);
    }
    std::string result;
    for (uint32_t c : out) Encode(c, &result);
    return result;
}

}  // namespace sfxtool
