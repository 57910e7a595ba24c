#include "marlup-sfx/central_check.h"

#include <map>
#include <set>

#include "marlup-sfx/zip_archive.h"

namespace sfxtool {

bool ReadCentralDirectory(const InputFile& file, const ConfigBlock& config, std::vector<CentralEntry>* entries,
                          std::string* why) {
    entries->clear();
    uint8_t end[kEndRecordSize];
    if (config.endRecordOffset <= 0 || !file.ReadAt(uint64_t(config.endRecordOffset), end, sizeof end) ||
        ReadLe32(end) != kEndRecordSignature) {
        *why = "no end-of-central-directory record at the offset the configuration block gives";
        return false;
    }
    const uint16_t count = ReadLe16(end + 10);
    uint64_t at = ReadLe32(end + kEndCentralOffset);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t header[kCentralHeaderSize];
        if (!file.ReadAt(at, header, sizeof header) || ReadLe32(header) != kCentralHeaderSignature) {
            *why = "central directory entry " + std::to_string(i + 1) + " is not where the directory goes on";
            return false;
        }
        CentralEntry entry;
        entry.localOffset = ReadLe32(header + kCentralLocalOffset);
        entry.name.resize(ReadLe16(header + 28));
        if (!file.ReadAt(at + kCentralHeaderSize, entry.name.data(), entry.name.size())) {
            *why = "central directory entry " + std::to_string(i + 1) + " is cut short";
            return false;
        }
        at += kCentralHeaderSize + entry.name.size() + uint64_t(ReadLe16(header + 30)) + ReadLe16(header + 32);
        entries->push_back(std::move(entry));
    }
    return true;
}

std::vector<std::string> WalkDisagreements(const WalkResult& walk, const std::vector<CentralEntry>& central,
                                           const std::function<std::string(const std::string&)>& show,
                                           uint64_t fileSize) {
    std::vector<std::string> lines;
    std::map<uint64_t, const CentralEntry*> listed;
    for (const CentralEntry& e : central) listed[e.localOffset] = &e;
    std::set<uint64_t> met;
    for (const WalkedMember& m : walk.members) {
        met.insert(m.offset);
        // The self-extractor keeps names as zero-terminated texts: it meets
        // only what stands before the zero, which may end in a separator.
        if (const size_t zero = m.name.find('\0'); zero != std::string::npos)
            lines.push_back("'" + show(m.name) + "' holds a zero byte: the self-extractor takes it as '" +
                            show(m.name.substr(0, zero)) + "'");
        const auto found = listed.find(m.offset);
        if (found == listed.end())
            lines.push_back("'" + show(m.name) + "' (local header at " + std::to_string(m.offset) +
                            ") is unpacked but not in the central directory that ZIP tools list");
        else if (found->second->name != m.name)
            lines.push_back("'" + show(m.name) + "' (local header at " + std::to_string(m.offset) +
                            ") is listed by ZIP tools as '" + show(found->second->name) + "'");
    }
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
