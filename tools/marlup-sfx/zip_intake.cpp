#include "marlup-sfx/zip_intake.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "common/terminal_text.h"
#include "format/zip_records.h"
#include "marlup-sfx/member_names.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

namespace {

constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixSymlink = 0120000;

// Code page 437's upper half, as Unicode: the names of DOS-era writers.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

bool ValidUtf8(const std::string& text, bool* beyondAscii) {
    *beyondAscii = false;
    for (size_t at = 0; at < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[at]);
        const size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (!n || at + n > text.size()) return false;
        for (size_t i = 1; i < n; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        if (n == 3) {
            const unsigned char next = static_cast<unsigned char>(text[at + 1]);
            if ((b == 0xE0 && next < 0xA0) || (b == 0xED && next >= 0xA0)) return false;
        }
        if (n == 4) {
            const unsigned char next = static_cast<unsigned char>(text[at + 1]);
            if ((b == 0xF0 && next < 0x90) || (b == 0xF4 && next >= 0x90)) return false;
        }
        if (n > 1) *beyondAscii = true;
        at += n;
    }
    return true;
}

std::string MethodName(uint16_t method) {
    switch (method) {
        case 1: return "Shrink";
        case 6: return "Implode";
        case 9: return "Deflate64";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 93: return "Zstandard";
        case 95: return "XZ";
        case 98: return "PPMd";
        default: return "method " + std::to_string(method);
    }
}

// Whether a local header's Zip64 fields say what the central directory
// does: each 32-bit size is the mark kZip64Mark32 (or the size itself), and
// each 8-bit size in the record is the size, or 0 where a data descriptor
// follows. `record` is the Zip64 record's data, or the header itself when
// the header has the marks but no record (which agrees with nothing).
bool Zip64FieldsAgree(const uint8_t* record, uint16_t size, const uint8_t* local, const ZipEntry& e, bool streamed) {
    if (record == local) return false;
    const ZipLocalHeader h = DecodeLocalHeader(FixedPart(local));
    const uint32_t packed32 = h.compressedSize;
    const uint32_t plain32 = h.uncompressedSize;
    auto agrees32 = [&](uint32_t value, uint32_t size32) {
        return value == kZip64Mark32 || value == size32 || (streamed && value == 0);
    };
    if (!agrees32(plain32, e.uncompressedSize) || !agrees32(packed32, e.compressedSize)) return false;
    // The record holds the sizes marked, in the order uncompressed, compressed.
    uint32_t at = 0;
    for (auto [value32, size32] : {std::pair{plain32, e.uncompressedSize}, std::pair{packed32, e.compressedSize}}) {
        if (value32 != kZip64Mark32) continue;
        if (at + kZip64ExtraValueSize > size) return false;
        const uint64_t value = ReadLe64(record + at);
        if (value != size32 && !(streamed && value == 0)) return false;
        at += kZip64ExtraValueSize;
    }
    return true;
}

// Decodes a member's data as the self-extractor will, and says why it does
// not give what the headers promise ("" when it does).
std::string CheckData(const uint8_t* data, const ZipEntry& e) {
    if (e.method == 0) {
        if (e.compressedSize != e.uncompressedSize)
            return "it is stored, but its sizes differ (" + std::to_string(e.compressedSize) + " bytes packed, " +
                   std::to_string(e.uncompressedSize) + " unpacked)";
        if (uint32_t(crc32(crc32(0, nullptr, 0), data, e.compressedSize)) != e.crc) return "its data does not match its CRC";
        return "";
    }
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) ThrowToolError("zlib: cannot start Inflate");
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = e.compressedSize;
    uint8_t out[65536];
    uint64_t produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    int status = Z_OK;
    // A member that decodes to more than its size is refused as soon as it
    // does: a bomb is not decoded to its end.
    while (status == Z_OK && produced <= e.uncompressedSize) {
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof out - z.avail_out;
        crc = crc32(crc, out, uInt(got));
        produced += got;
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const uint32_t left = z.avail_in;
    inflateEnd(&z);
    if (produced > e.uncompressedSize)
        return "its data decodes to more than the " + std::to_string(e.uncompressedSize) + " bytes its headers give";
    if (status != Z_STREAM_END)
        return status == Z_BUF_ERROR ? "its Deflate data runs past its compressed size"
                                     : "its Deflate data is damaged";
    if (left != 0)
        return "its Deflate data ends " + std::to_string(left) +
               " bytes before its compressed size; something else could hide in the gap";
    if (produced != e.uncompressedSize)
        return "its data decodes to " + std::to_string(produced) + " bytes, not the " +
               std::to_string(e.uncompressedSize) + " its headers give";
    if (uint32_t(crc) != e.crc) return "its data does not match its CRC";
    return "";
}

struct Member {
    const ZipEntry* entry;
    std::string name;   // the bytes the self-extractor gets
    uint16_t flags;     // the central header's, then as written: bit 11 set in Unicode mode, else cleared
};

}  // namespace

bool MadeByCodePage437(uint8_t host) { return host == 0 || host == 6 || host == 11; }

std::string NameToUtf8(const std::string& bytes, bool utf8Flag, uint8_t madeByHost, const CodePage* nameEncoding,
                       std::string* utf8) {
    bool beyondAscii = false;
    const bool valid = ValidUtf8(bytes, &beyondAscii);
    bool ascii = true;
    for (unsigned char c : bytes) ascii &= c < 0x80;
    if (utf8Flag || ascii) {
        if (!valid) return "its name is marked as UTF-8 but is not";
        *utf8 = bytes;
        return "";
    }
    if (nameEncoding) {
        *utf8 = nameEncoding->ToUtf8(bytes);
        if (utf8->find("\xEF\xBF\xBD") != std::string::npos)
            return "its name has bytes that code page " + std::to_string(nameEncoding->Number()) +
                   " (--name-encoding) gives no character";
        return "";
    }
    if (valid) {
        *utf8 = bytes;
        return "";
    }
    if (!MadeByCodePage437(madeByHost))
        return "its name has bytes above 127, is not UTF-8 and is not marked as such, and its writer (made by "
               "system " + std::to_string(madeByHost) +
               ") does not say which code page it is in; --name-encoding CP names the archive's code page "
               "(1252 for names from a Western Windows, 437 for DOS, ...)";
    utf8->clear();
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            *utf8 += char(c);
            continue;
        }
        const uint16_t cp = kCp437High[c - 0x80];
        if (cp < 0x800) {
            *utf8 += char(0xC0 | cp >> 6);
            *utf8 += char(0x80 | (cp & 0x3F));
        } else {
            *utf8 += char(0xE0 | cp >> 12);
            *utf8 += char(0x80 | (cp >> 6 & 0x3F));
            *utf8 += char(0x80 | (cp & 0x3F));
        }
    }
    return "";
}

IntakeResult TakeInArchive(std::vector<uint8_t>& bytes, const std::string& archiveName, const IntakeOptions& options) {
    IntakeResult result;
    ZipArchive zip;
    ZipError zipError;
    if (!ReadZip(bytes, &zip, &zipError)) return result;  // the builder says why

    std::vector<std::string> refusals;
    auto refuse = [&](const std::string& member, const std::string& why) {
        refusals.push_back(archiveName + ": " + member + ": " + why);
    };

    // Members in the order of their data, which the self-extractor follows.
    std::vector<const ZipEntry*> order;
    for (const ZipEntry& e : zip.entries) order.push_back(&e);
    std::sort(order.begin(), order.end(), [](const ZipEntry* a, const ZipEntry* b) { return a->localOffset < b->localOffset; });

    std::vector<Member> members;
    MemberNameSet names;
    uint64_t expected = zip.start;
    for (const ZipEntry* e : order) {
        // A member without a name is told by where it stands.
        const std::string shown = e->name.empty() ? "the member without a name at offset " + std::to_string(e->localOffset)
                                                  : terminal_text::Escape(options.page->ToUtf8(e->name));
        const uint8_t* central = &bytes[e->centralOffset];
        const uint8_t* local = &bytes[e->localOffset];
        const ZipCentralHeader c = DecodeCentralHeader(FixedPart(central));
        const ZipLocalHeader h = DecodeLocalHeader(FixedPart(local));
        const uint16_t centralFlags = c.flags;

        // Where the walk meets it: right after the member before.
        if (e->localOffset != expected) {
            refuse(shown, e->localOffset > expected
                              ? std::to_string(e->localOffset - expected) +
                                    " bytes before its local header belong to no member; the self-extractor would "
                                    "read them as records"
                              : "its local header lies inside the member before it");
            break;
        }
        const uint32_t nameLength = h.nameLength;
        const uint32_t extraLength = h.extraLength;
        const uint64_t dataAt = e->localOffset + kLocalHeaderSize + LocalHeaderTail(h);
        if (dataAt > zip.centralOffset || e->compressedSize > zip.centralOffset - dataAt) {
            refuse(shown, "its data runs into the central directory");
            break;
        }
        const uint16_t localFlags = h.flags;
        const std::string localName(reinterpret_cast<const char*>(local + kLocalHeaderSize), nameLength);
        const bool streamed = localFlags & kZipFlagDescriptor;
        // Zip64 fields in a local header whose sizes all fit 32 bits (the
        // central directory's are 32-bit): zip writes them when it reads a
        // pipe. The build rewrites the header without them.
        uint16_t zip64Size = 0;
        const uint8_t* zip64 = FindExtraRecord(local + kLocalHeaderSize + nameLength, extraLength, kZipExtraZip64, &zip64Size);
        if (!zip64 && (h.compressedSize == kZip64Mark32 || h.uncompressedSize == kZip64Mark32))
            zip64 = local;  // the marks without their record: sizes that agree with nothing

        // The local header against the central directory's entry.
        std::string why;
        uint16_t size = 0;
        if (localName != e->name) why = "its local header names it '" + terminal_text::Escape(options.page->ToUtf8(localName)) + "'";
        else if (h.method != e->method) why = "its local header gives another compression method";
        else if ((localFlags ^ centralFlags) & (kZipFlagEncrypted | kZipFlagDescriptor)) why = "its local header's flags differ from the central directory's";
        else if (zip64 && !Zip64FieldsAgree(zip64, zip64Size, local, *e, streamed))
            why = "its local header's Zip64 fields give other sizes than the central directory";
        else if (!streamed && (h.crc != e->crc ||
                               (!zip64 && (h.compressedSize != e->compressedSize || h.uncompressedSize != e->uncompressedSize))))
            why = "its local header gives other sizes or another CRC than the central directory";
        else if (e->method == kZipMethodAes) why = "it is encrypted with AES, which the self-extractor cannot decrypt (only the traditional ZIP encryption)";
        else if (centralFlags & kZipFlagStrongEncryption) why = "it uses strong encryption, which the self-extractor cannot decrypt";
        else if (e->method != kZipMethodStored && e->method != kZipMethodDeflated)
            why = "it is compressed with " + MethodName(e->method) + "; the self-extractor unpacks only stored and Deflate members";
        else if (c.versionMadeBy >> 8 == kZipHostUnix && (c.externalAttributes >> 16 & kUnixTypeMask) == kUnixSymlink)
            why = "it is a symbolic link, which would become a small file holding the link's target; "
                  "marlup-sfx build --from DIR --follow-symlinks stores what a link points to";

        // The stored name read as its writer meant it: a separator is one
        // only where it stands as a character (UTF-8 and code page 437 never
        // put one inside a character; a double-byte page may).
        const CodePage* source = options.keepNames ? options.page : options.nameEncoding;
        const NameCharStep sourceStep = source ? source->Step() : NameStepUtf8;
        const bool folder = IsFolderEntryName(e->name.data(), uint32_t(e->name.size()), sourceStep);
        const bool encrypted = centralFlags & kZipFlagEncrypted;
        if (why.empty() && folder && e->uncompressedSize != 0)
            why = "it is a folder entry that carries " + std::to_string(e->uncompressedSize) + " bytes of data";
        if (why.empty() && encrypted && e->compressedSize < kZipEncryptionHeaderSize)
            why = "it is encrypted but too short to hold its encryption header";
        if (why.empty() && !encrypted) why = CheckData(&bytes[dataAt], *e);

        // Its name, as the target's code page will hold it.
        std::string utf8, target;
        if (why.empty()) {
            // An Info-ZIP Unicode path record, when it matches the stored name, says it in UTF-8.
            const uint8_t* unicode =
                FindExtraRecord(central + kCentralHeaderSize + e->name.size(), c.extraLength, kZipExtraUnicodePath, &size);
            bool beyond = false;
            if (unicode && size > kUpName && unicode[kUpVersion] == kUnicodePathVersion &&
                ReadLe32(unicode + kUpNameCrc) == uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(e->name.data()), uInt(e->name.size()))) &&
                ValidUtf8(std::string(reinterpret_cast<const char*>(unicode + kUpName), size - kUpName), &beyond))
                utf8.assign(reinterpret_cast<const char*>(unicode + kUpName), size - kUpName);
            else if (!options.keepNames)
                why = NameToUtf8(e->name, centralFlags & kZipFlagUtf8, uint8_t(c.versionMadeBy >> 8), options.nameEncoding,
                                 &utf8);
        }
        if (why.empty()) {
            std::string conversion;
            if (options.keepNames) {
                target = e->name;
                utf8 = options.page->ToUtf8(e->name);
            } else if (!options.page->FromUtf8(utf8, &target, &conversion, true)) {
                why = "the name " + WithUnicodeHint(conversion);
            }
        }
        if (why.empty()) why = MemberNameProblem(target, options.page->Step());
        if (why.empty()) why = names.Add(utf8);
        const std::string label = utf8.empty() ? shown : terminal_text::Escape(utf8);
        if (!why.empty()) refuse(label, why);

        result.encrypted |= encrypted;
        for (unsigned char c : target) result.asciiNames &= c < 0x80;
        members.push_back(Member{e, target, centralFlags});

        // The next record follows the data and its descriptor.
        expected = dataAt + e->compressedSize;
        if (streamed) {
            const bool signedForm =
                expected + kZipSignatureSize <= bytes.size() && ReadLe32(&bytes[expected]) == kSpanningSignature;
            // A Zip64 member's descriptor gives its sizes in 8 bytes each.
            expected += (signedForm ? kDdSize : kDdUnsignedSize) + (zip64 ? kDdZip64Growth : 0);
        }
    }
    if (refusals.empty() && expected != zip.centralOffset && !order.empty())
        refusals.push_back(archiveName + ": " + std::to_string(zip.centralOffset > expected ? zip.centralOffset - expected : 0) +
                           " bytes between the last member and the central directory belong to no member; the "
                           "self-extractor would read them as records");

    if (!refusals.empty())
        throw ToolError(archiveName + ": " + Count(refusals.size(), "problem", "problems") + " above; nothing was written",
                        refusals);

    // Unicode mode, unless nothing needs it: an archive of ASCII names whose
    // texts and password are ASCII too is built exactly as before.
    result.unicode = options.page->Unicode() && !(result.asciiNames && options.othersAscii);
    for (Member& m : members) {
        const uint16_t flags = result.unicode ? uint16_t(m.flags | kZipFlagUtf8) : uint16_t(m.flags & ~kZipFlagUtf8);
        if (m.name != m.entry->name || flags != m.flags) ++result.renamed;
        m.flags = flags;
    }
    if (result.renamed == 0) return result;

    // The same archive with the converted names in both headers and bit 11
    // set in Unicode mode (the names are UTF-8), cleared otherwise (they are
    // the code page's bytes). Member data, encrypted or not, is copied as it
    // is.
    std::vector<uint8_t> out;
    std::vector<uint32_t> newOffsets;
    for (const Member& m : members) {
        const ZipEntry& e = *m.entry;
        const uint8_t* local = &bytes[e.localOffset];
        ZipLocalHeader h = DecodeLocalHeader(FixedPart(local));
        const uint32_t nameLength = h.nameLength;
        const uint32_t extraLength = h.extraLength;
        newOffsets.push_back(uint32_t(out.size()));
        out.insert(out.end(), local, local + kLocalHeaderSize);
        h.flags = uint16_t((h.flags & ~kZipFlagUtf8) | (m.flags & kZipFlagUtf8));
        h.nameLength = uint16_t(m.name.size());
        EncodeLocalHeader(h, FixedPart(&out[out.size() - kLocalHeaderSize]));
        out.insert(out.end(), m.name.begin(), m.name.end());
        const uint64_t extraAt = e.localOffset + kLocalHeaderSize + nameLength;
        const uint64_t next = &m == &members.back() ? zip.centralOffset : (&m + 1)->entry->localOffset;
        // The extra field, the data and any descriptor, as they are.
        out.insert(out.end(), bytes.begin() + long(extraAt), bytes.begin() + long(extraAt + extraLength));
        out.insert(out.end(), bytes.begin() + long(extraAt + extraLength), bytes.begin() + long(next));
    }
    const uint32_t centralStart = uint32_t(out.size());
    for (const ZipEntry& e : zip.entries) {
        const Member& m = *std::find_if(members.begin(), members.end(), [&](const Member& x) { return x.entry == &e; });
        const size_t index = size_t(&m - members.data());
        const uint8_t* c = &bytes[e.centralOffset];
        ZipCentralHeader h = DecodeCentralHeader(FixedPart(c));
        // The extra field and the comment after the old name stay as they are.
        const uint8_t* after = c + kCentralHeaderSize + h.nameLength;
        const uint32_t rest = CentralHeaderAfterName(h);
        out.insert(out.end(), c, c + kCentralHeaderSize);
        h.flags = m.flags;
        h.nameLength = uint16_t(m.name.size());
        h.localHeaderOffset = newOffsets[index];
        EncodeCentralHeader(h, FixedPart(&out[out.size() - kCentralHeaderSize]));
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), after, after + rest);
    }
    AppendEndRecord(out, bytes, zip, centralStart);
    bytes = std::move(out);
    return result;
}

}  // namespace sfxtool
