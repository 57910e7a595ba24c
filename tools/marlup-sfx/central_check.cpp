/*
 * Reads the central directory that ZIP tools list and compares it with the members that the
 * self-extractor's own walk of local headers found. ReadCentralDirectory starts at the end record
 * whose offset the configuration block gives and follows the directory one header at a time. For
 * each entry it keeps the name, the local-header offset and the fields that decide how the
 * member's data is read. WalkDisagreements takes those entries and a WalkResult, matches them by
 * local-header offset, and returns one text line per mismatch, so ReadCentralDirectory must
 * succeed before it is called.
 */
#include "marlup-sfx/central_check.h"

#include <cstdio>
#include <map>
#include <set>

#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

bool ReadCentralDirectory(const InputFile& file, const ConfigBlock& config, std::vector<CentralEntry>* entries,
                          std::string* why) {
    // Entries read before a failure stay in the vector, so only a true return means the list is
    // whole.
    entries->clear();
    uint8_t end[kEndRecordSize];
    // An offset of zero or less counts as no end record, as does a read that falls short or a
    // wrong signature.
    if (config.endRecordOffset <= 0 || !file.ReadAt(uint64_t(config.endRecordOffset), end, sizeof end) ||
        ReadLe32(end) != kEndRecordSignature) {
        *why = "no end-of-central-directory record at the offset the configuration block gives";
        return false;
    }
    const ZipEndRecord record = DecodeEndRecord(FixedPart(end));
    // The entry count comes from the end record and is at most 65535; entries are read in order
    // from the directory's stated start.
    const uint16_t count = record.totalEntries;
    uint64_t at = record.centralOffset;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t header[kCentralHeaderSize];
        // Each header must begin with the central signature; otherwise the lengths of the previous
        // entry led somewhere other than the next header.
        if (!file.ReadAt(at, header, sizeof header) || ReadLe32(header) != kCentralHeaderSignature) {
            *why = "central directory entry " + std::to_string(i + 1) + " is not where the directory goes on";
            return false;
        }
        const ZipCentralHeader h = DecodeCentralHeader(FixedPart(header));
        CentralEntry entry;
        entry.localOffset = h.localHeaderOffset;
        entry.flags = h.flags;
        entry.method = h.method;
        entry.crc = h.crc;
        entry.packedSize = h.compressedSize;
        entry.size = h.uncompressedSize;
        // The name is read straight after the fixed part, its length taken from the header.
        entry.name.resize(h.nameLength);
        if (!file.ReadAt(at + kCentralHeaderSize, entry.name.data(), entry.name.size())) {
            *why = "central directory entry " + std::to_string(i + 1) + " is cut short";
            return false;
        }
        // The next header starts after the fixed part plus the variable tail that
        // CentralHeaderTail computes from this header.
        at += kCentralHeaderSize + uint64_t(CentralHeaderTail(h));
        entries->push_back(std::move(entry));
    }
    return true;
}

namespace {

// The fields by which the two headers of one member would have its data
// read differently, as "compressed size (local 100, central 116), ...";
// "" when they agree.
std::string HeaderDifferences(const WalkedMember& local, const CentralEntry& central) {
    std::string text;
    // Appends "what (local a, central b)" only when the values differ, separating items with ", ";
    // for example, methods 8 and 0 give "method (local 8, central 0)".
    auto compare = [&text](const char* what, uint32_t a, uint32_t b, bool hex) {
        if (a == b) return;
        char line[96];
        std::snprintf(line, sizeof line, hex ? "%s (local 0x%X, central 0x%X)" : "%s (local %u, central %u)", what, a, b);
        text += (text.empty() ? "" : ", ") + std::string(line);
    };
    compare("method", local.method, central.method, false);
    // Flags and CRC are shown in hex because they are bit patterns rather than counts.
    compare("flags", local.flags, central.flags, true);
    compare("CRC", local.crc, central.crc, true);
    compare("compressed size", local.packedSize, central.packedSize, false);
    compare("size", local.size, central.size, false);
    return text;
}

}  // namespace

std::vector<std::string> WalkDisagreements(const WalkResult& walk, const std::vector<CentralEntry>& central,
                                           const std::function<std::string(const std::string&)>& show,
                                           uint64_t fileSize) {
    std::vector<std::string> lines;
    // Keyed by local-header offset, so when two directory entries share an offset the later one
    // overwrites the earlier and only it is compared.
    std::map<uint64_t, const CentralEntry*> listed;
    for (const CentralEntry& e : central) listed[e.localOffset] = &e;
    std::set<uint64_t> met;
    for (const WalkedMember& m : walk.members) {
        // Every walked offset is recorded before the checks, so the second pass can skip each
        // directory entry that the walk reached.
        met.insert(m.offset);
        // The self-extractor keeps names as zero-terminated texts: it meets
        // only what stands before the zero, which may end in a separator.
        if (const size_t zero = m.name.find('\0'); zero != std::string::npos)
            lines.push_back("'" + show(m.name) + "' holds a zero byte: the self-extractor takes it as '" +
                            show(m.name.substr(0, zero)) + "'");
        // The three reports are exclusive: a missing listing, then a name mismatch, and only when
        // the names match the field differences.
        const auto found = listed.find(m.offset);
        if (found == listed.end())
            lines.push_back("'" + show(m.name) + "' (local header at " + std::to_string(m.offset) +
                            ") is unpacked but not in the central directory that ZIP tools list");
        else if (found->second->name != m.name)
            lines.push_back("'" + show(m.name) + "' (local header at " + std::to_string(m.offset) +
                            ") is listed by ZIP tools as '" + show(found->second->name) + "'");
        else if (const std::string fields = HeaderDifferences(m, *found->second); !fields.empty())
            lines.push_back("'" + show(m.name) + "' (local header at " + std::to_string(m.offset) +
                            "): ZIP tools read its data by the central directory, the self-extractor by the local "
                            "header, and they differ in " + fields);
    }
    // Second pass: directory entries at an offset where no walked member began; the wording
    // depends on fileSize, so an offset of 5000 in a 4000-byte file is reported as past the end.
    for (const CentralEntry& e : central) {
        if (met.count(e.localOffset)) continue;
        lines.push_back("'" + show(e.name) + "' is listed by ZIP tools but never met by the self-extractor's walk " +
                        (e.localOffset >= fileSize
                             ? std::string("(the directory places its local header past the end of the file)")
                             : "(its local header at " + std::to_string(e.localOffset) + " lies off the walk)"));
    }
    return lines;
}

}  // namespace sfxtool
