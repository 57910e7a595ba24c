/*
 * Turns a checked stub and a ZIP archive into a self-extractor image with one more section.
 * ReadStub checks the stub once. PlanSelfExtractor then fixes where the section, strings and
 * archive go from the stub alone, so PlaceArchive can move the archive's offsets to
 * plan.archiveOffset before any header byte exists. MakeHeaderRegion then builds the stub's bytes,
 * the strings, the new section header and the configuration block once the archive's size is
 * known, and ResealBlock writes the header CRC last. AssembleSelfExtractor runs these steps in
 * that order over an archive held in memory, then stores the PE checksum over all three pieces
 * when the flags call for it.
 */
#include "marlup-sfx/assemble.h"

#include <algorithm>
#include <cstring>

#include "marlup-sfx/block_place.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/pe_checksum.h"
#include "marlup-sfx/pe_image.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/zip_archive.h"
#include "marlup-sfx/zip_streamed.h"

namespace sfxtool {

namespace {

// Characteristics of the appended section: initialised data, readable, and
// nothing more. The archive is data the program reads from its file; mapped
// writable and executable, a crafted archive would be code in memory for any
// flaw to jump to.
constexpr uint32_t kPayloadCharacteristics = kScnInitializedData | kScnMemRead;
// The name fills the section header's name field with no terminator, so the check in ReadStub
// compares it as a string of exactly kShNameSize bytes.
const char kPayloadSectionName[kShNameSize] = {'_', 'm', 'a', 'r', 'l', 'u', 'p', '_'};

// Fail throws, so this returns only with the whole file read.
std::vector<uint8_t> ReadInput(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, &bytes, &error)) Fail(path + ": cannot read: " + error);
    return bytes;
}

}  // namespace

Stub ReadStub(const std::string& path) {
    Stub stub;
    stub.path = path;
    stub.bytes = ReadInput(path);
    std::string error;
    if (!ReadPeImage(stub.bytes, &stub.image, &error)) Fail(path + ": " + error);
    const PeImage& image = stub.image;
    // Only two machine and magic pairs pass; a mixed pair such as AMD64 with a PE32 optional
    // header is refused as well.
    const bool known = (image.machine == kMachineI386 && image.magic == kMagicPe32) ||
                       (image.machine == kMachineAmd64 && image.magic == kMagicPe32Plus);
    if (!known) Fail(path + ": not an i386 PE32 or x86-64 PE32+ image");
    // v & (v - 1) clears the lowest set bit: 0x200 & 0x1FF is 0, so it passes; 0x300 & 0x2FF is
    // 0x200, so it fails. The leading v refuses zero.
    auto powerOfTwo = [](uint32_t v) { return v && !(v & (v - 1)); };
    if (!powerOfTwo(image.fileAlignment) || !powerOfTwo(image.sectionAlignment))
        Fail(path + ": PE alignments are not powers of two");

    // Exactly one marker is allowed: with none this is no stub, and with two the block's place
    // would be ambiguous.
    const std::vector<size_t> markers = FindMarkers(stub.bytes);
    if (markers.empty()) Fail(path + ": no configuration block (marker not found); not a self-extractor stub");
    if (markers.size() > 1)
        Fail(path + ": the configuration block's marker occurs " + std::to_string(markers.size()) +
             " times; the self-extractor could not tell its block");
    stub.blockOffset = markers[0];
    // The stub reads its block by address, from the first bytes of its data
    // as the loader maps them; the readers of a self-extractor take it from
    // there, so the builder's bytes must be those.
    BlockPlace place;
    if (!FindBlockPlace(image, stub.bytes.size(), &place, &error))
        Fail(path + ": the configuration block is not where the loader maps the stub's data: " + error);
    // The marker found by scanning must be the very bytes the loader maps at the data section's
    // start, or the builder would fill in a block the stub never reads.
    if (place.offset != stub.blockOffset)
        Fail(path + ": the configuration block is not at the start of section " + place.section->name +
             ", where the stub takes it");
    // An already built file is refused by its appended section's name, and below by its
    // completeness word, which MakeHeaderRegion sets to 0xFFFF.
    for (const PeSection& s : image.sections)
        if (s.name == std::string(kPayloadSectionName, kShNameSize))
            Fail(path + ": already a self-extractor (it has a _marlup_ section); build from the bare stub");
    if (ConfigBlock16(&stub.bytes[stub.blockOffset], kCfgCompleteness) != 0)
        Fail(path + ": already a self-extractor (its completeness word is set); build from the bare stub");

    // The new section header goes right after the table, in bytes the stub
    // does not use: they must be free and below every section's raw data.
    const uint32_t headerEnd = image.SectionTableEnd() + kSectionHeaderSize;
    const uint32_t firstRaw = image.FirstRawData(uint32_t(stub.bytes.size()));
    // The new header must end by the first section's raw data and within the file, and every byte
    // it takes must be zero.
    bool room = headerEnd <= firstRaw && headerEnd <= stub.bytes.size();
    for (uint32_t i = image.SectionTableEnd(); room && i < headerEnd; ++i) room = stub.bytes[i] == 0;
    // When the new header crosses SizeOfHeaders, MakeHeaderRegion rounds SizeOfHeaders up to the
    // file alignment. That rounded value must not reach into section data either: a table ending
    // at 0x1F0 gives a header end of 0x218, which with SizeOfHeaders 0x200 and an alignment of
    // 0x200 needs the first raw data at 0x400 or later.
    if (room && headerEnd > image.sizeOfHeaders) room = AlignUp(headerEnd, image.fileAlignment) <= firstRaw;
    if (!room) Fail(path + ": no room for one more section header before the first section's data");
    return stub;
}

namespace {

// Every failure throws through Fail, so no case of the switch falls through to the next one, and
// the function never ends without a result.
ZipArchive ReadArchive(const std::string& name, const std::vector<uint8_t>& bytes) {
    ZipArchive zip;
    ZipError error;
    if (ReadZip(bytes, &zip, &error)) {
        // The self-extractor keeps the total uncompressed size in 32 bits, so a larger sum is
        // refused here. MakeHeaderRegion checks it again for archives written from a folder.
        if (zip.totalUncompressed > UINT32_MAX)
            Fail(name + ": the members take more than 4 GiB together; the self-extractor counts in 32 bits");
        return zip;
    }
    switch (error.problem) {
        case ZipProblem::kZip64:
            Fail(name + ": " + error.text + "; the self-extractor reads only 32-bit ZIP records");
        case ZipProblem::kMultiDisk:
            Fail(name + ": " + error.text + "; make the archive as one file");
        case ZipProblem::kDamaged:
            Fail(name + ": damaged ZIP archive: " + error.text);
        default:
            Fail(name + ": " + error.text);
    }
}

}  // namespace

SfxPlan PlanSelfExtractor(const Stub& stub, const std::string (&strings)[kConfigStringCount], bool anyString) {
    const PeImage& image = stub.image;
    SfxPlan plan;
    if (anyString) plan.strings = JoinConfigStrings(strings);
    // The new section's data follows the last section's data; any bytes the
    // stub carried after it (a symbol table, a signature) are left out,
    // since they would no longer describe the file.
    plan.stubEnd = image.RawDataEnd() ? image.RawDataEnd() : AlignUp(image.sizeOfHeaders, image.fileAlignment);
    // For example, a stubEnd of 0x5A10 with an alignment of 0x200 gives a sectionStart of 0x5C00.
    // 40 bytes of strings then put the archive at 0x5C28, and with no strings the archive starts
    // at 0x5C00 and stringsOffset stays 0.
    plan.sectionStart = AlignUp(plan.stubEnd, image.fileAlignment);
    plan.stringsOffset = plan.strings.empty() ? 0 : plan.sectionStart;
    plan.archiveOffset = plan.sectionStart + uint32_t(plan.strings.size());
    return plan;
}

std::span<const uint8_t> PlaceArchive(const SfxPlan& plan, std::vector<uint8_t>& zipBytes, const std::string& name,
                                      ArchiveFacts* facts, size_t* members, std::vector<std::string>* notes) {
    ZipArchive zip = ReadArchive(name, zipBytes);
    if (zip.commentShortfall) {
        // The copy says what it holds: ZIP tools reading the self-extractor
        // then meet an end record whose comment ends where the archive does.
        const uint32_t comment = uint32_t(zip.end - zip.endRecordOffset - kEndRecordSize);
        WriteLe16(&zipBytes[zip.endRecordOffset + kZipSignatureSize + kErCommentLength], uint16_t(comment));
        if (notes)
            notes->push_back("its end record gives a comment of " +
                             Count(comment + zip.commentShortfall, "byte", "bytes") + ", but the file ends after " +
                             std::to_string(comment) + "; taken as the comment there is, as ZIP tools take it");
    }
    if (zip.spanningMarker && notes)
        notes->push_back("it starts with a spanning marker, though it is one file; the marker is left out");
    std::string error;
    bool rewritten = false;
    // Rewriting streamed members can change the bytes and their offsets, so the archive is read
    // again before it is relocated.
    if (!RewriteStreamedMembers(zipBytes, zip, &rewritten, &error)) Fail(name + ": damaged ZIP archive: " + error);
    if (rewritten) zip = ReadArchive(name, zipBytes);
    // The placed archive runs from zip.start to zip.end. Bytes before zip.start, such as a
    // spanning marker, are dropped from the output.
    const uint64_t size = zip.end - zip.start;
    // Relocation changes zipBytes in place, within the archive's own span.
    if (!RelocateZip(std::span(zipBytes).subspan(zip.start, size), zip, plan.archiveOffset, &error))
        Fail(name + ": " + error);
    facts->size = size;
    facts->endRecord = zip.endRecordOffset - zip.start;
    facts->totalUncompressed = zip.totalUncompressed;
    *members = zip.entries.size();
    // The span points into zipBytes and stays valid only while that vector is not resized or
    // freed.
    return std::span<const uint8_t>(zipBytes).subspan(zip.start, size);
}

HeaderRegion MakeHeaderRegion(const Stub& stub, const SfxPlan& plan, const ArchiveFacts& archive, uint32_t flags,
                              bool noCrc, const std::string& archiveName) {
    const PeImage& image = stub.image;
    if (archive.totalUncompressed > UINT32_MAX)
        Fail(archiveName + ": the members take more than 4 GiB together; the self-extractor counts in 32 bits");
    const uint64_t payloadSize = plan.strings.size() + archive.size;
    // rawSize rounds the payload up to the file alignment: 40 bytes of strings and a 0x13A0-byte
    // archive make 0x13C8, which rounds up to 0x1400.
    const uint64_t rawSize = (payloadSize + image.fileAlignment - 1) / image.fileAlignment * image.fileAlignment;
    const uint64_t fileSize = plan.sectionStart + rawSize;
    // Refused above INT32_MAX because the end record's offset is stored as an int32_t in the
    // configuration block.
    if (fileSize > INT32_MAX) Fail(archiveName + ": the self-extractor would be larger than 2 GiB");
    const uint32_t archiveOffset = plan.archiveOffset;
    // The new section's address follows the image's last mapped byte, rounded up to the section
    // alignment, and its mapped end must fit in 32 bits.
    const uint32_t virtualAddress = AlignUp(image.VirtualEnd(), image.sectionAlignment);
    const uint64_t imageEnd = uint64_t(virtualAddress) + AlignUp(uint32_t(payloadSize), image.sectionAlignment);
    if (imageEnd > UINT32_MAX) Fail(stub.path + ": the image would not fit in 4 GiB of address space");

    HeaderRegion region;
    // The padding is the zero fill from the archive's end to the section's raw end: with
    // sectionStart 0x5C00 and rawSize 0x1400, fileSize is 0x7000, and an archive of 0x13A0 bytes
    // at 0x5C28 leaves 0x38 bytes.
    region.padding = fileSize - archiveOffset - archive.size;
    std::vector<uint8_t>& out = region.bytes;
    // The region is zero-filled up to archiveOffset. The stub is then copied only up to stubEnd,
    // so any bytes it had past that are dropped, and the gap up to sectionStart stays zero.
    out.assign(archiveOffset, 0);
    std::copy_n(stub.bytes.begin(), std::min<size_t>(plan.stubEnd, stub.bytes.size()), out.begin());
    std::copy(plan.strings.begin(), plan.strings.end(), out.begin() + plan.sectionStart);
    const uint32_t stubEnd = plan.stubEnd;
    const uint32_t sectionStart = plan.sectionStart;

    // PE headers: the new section, its place in the image, and the
    // references to bytes that were left out.
    uint8_t* fh = &out[image.FileHeaderOffset()];
    uint8_t* oh = &out[image.OptionalHeaderOffset()];
    // The new header goes at the old table's end, the spot ReadStub checked to be free and zero.
    uint8_t* sh = &out[image.SectionTableEnd()];
    std::memcpy(sh + kShName, kPayloadSectionName, kShNameSize);
    WriteLe32(sh + kShVirtualAddress, virtualAddress);
    WriteLe32(sh + kShPointerToRawData, sectionStart);
    WriteLe32(sh + kShCharacteristics, kPayloadCharacteristics);
    WriteLe16(fh + kFhNumberOfSections, uint16_t(image.sections.size() + 1));
    // previousRawSize is 0 because the whole raw size is new, so SizeOfInitializedData grows by
    // all of rawSize.
    ResealSection(out, image, image.SectionTableEnd(), virtualAddress, uint32_t(payloadSize), 0, uint32_t(rawSize));
    const uint32_t headerEnd = image.SectionTableEnd() + kSectionHeaderSize;
    // SizeOfHeaders changes only when the new header crosses it, and it is then rounded up to the
    // file alignment.
    if (headerEnd > image.sizeOfHeaders) WriteLe32(oh + kOhSizeOfHeaders, AlignUp(headerEnd, image.fileAlignment));
    ForgetTablesPast(out, image, stubEnd);
    // The stub's checksum no longer describes the file; the builder fills
    // in the new one once every byte is known, where it may.
    WriteLe32(&out[ChecksumOffset(image)], 0);

    // The configuration block, header CRC last.
    ConfigBlock config = DecodeConfigBlock(&out[stub.blockOffset]);
    config.archiveOffset = archiveOffset;
    config.stringsOffset = plan.stringsOffset;
    config.endRecordOffset = int32_t(archiveOffset + archive.endRecord);
    config.totalSize = uint32_t(archive.totalUncompressed);
    config.flags = flags;
    // A nonzero completeness word is what ReadStub refuses as an already built self-extractor.
    config.completeness = 0xFFFF;
    config.entryPoint = image.entryPoint;
    config.codePage = archive.codePage;
    ResealBlock(out, stub.blockOffset, config, !noCrc, stub.path);
    return region;
}

void ResealSection(std::vector<uint8_t>& head, const PeImage& image, uint32_t sectionHeader, uint32_t virtualAddress,
                   uint32_t virtualSize, uint32_t previousRawSize, uint32_t rawSize) {
    uint8_t* sh = &head[sectionHeader];
    uint8_t* oh = &head[image.OptionalHeaderOffset()];
    WriteLe32(sh + kShVirtualSize, virtualSize);
    WriteLe32(sh + kShSizeOfRawData, rawSize);
    // SizeOfImage ends at this section: a section at 0x9000 with a virtual size of 0x13C8 and an
    // alignment of 0x1000 gives 0xB000.
    WriteLe32(oh + kOhSizeOfImage, virtualAddress + AlignUp(virtualSize, image.sectionAlignment));
    // Only the change in raw size is applied, so a section that is sealed again adds or removes
    // just the difference.
    WriteLe32(oh + kOhSizeOfInitializedData, ReadLe32(oh + kOhSizeOfInitializedData) - previousRawSize + rawSize);
}

void ResealBlock(std::vector<uint8_t>& head, size_t blockOffset, ConfigBlock config, bool withCrc,
                 const std::string& who) {
    uint8_t* block = &head[blockOffset];
    // The CRC field is zero while the block is encoded, so the CRC is computed over a block whose
    // CRC field is zero, and with no CRC the field stays 0.
    config.headerCrc = 0;
    EncodeConfigBlock(config, block);
    if (!withCrc) return;
    // The CRC covers head, which ends at the archive offset; config.flags tells ComputeHeaderCrc
    // where the covered bytes begin.
    const auto crc = ComputeHeaderCrc(head, uint32_t(head.size()), config.flags);
    if (!crc) Fail(who + ": the header CRC cannot be computed (NT headers past the archive)");
    WriteLe32(block + kCfgHeaderCrc, *crc);
}

std::vector<std::span<const uint8_t>> Assembled::Pieces() const {
    // The pieces are in file order, header region then archive then zero fill, which both writing
    // and checksumming rely on.
    return {std::span(head), std::span(archive).subspan(archiveBegin, archiveEnd - archiveBegin), std::span(padding)};
}

Assembled AssembleSelfExtractor(const Stub& stub, AssembleInput input) {
    const SfxPlan plan = PlanSelfExtractor(stub, input.strings, input.anyString);
    Assembled result;
    result.archive = std::move(input.archive);
    ArchiveFacts facts;
    facts.codePage = input.codePage;
    const std::span<const uint8_t> placed =
        PlaceArchive(plan, result.archive, input.archiveName, &facts, &result.members, &result.notes);
    // The archive's place within the moved buffer comes from the span PlaceArchive returned, so
    // bytes before zip.start stay in the buffer but are left out of every piece.
    result.archiveBegin = size_t(placed.data() - result.archive.data());
    result.archiveEnd = result.archiveBegin + placed.size();
    HeaderRegion region = MakeHeaderRegion(stub, plan, facts, input.flags, input.noCrc, input.archiveName);
    result.head = std::move(region.bytes);
    result.padding.assign(region.padding, 0);
    result.archiveOffset = plan.archiveOffset;
    // The checksum is stored last, over all three pieces, and only when ChecksumOutsideCrc says
    // the checksum field lies outside what the header CRC covers.
    if (ChecksumOutsideCrc(input.flags, !input.noCrc)) StoreChecksum(result.head, stub.image, result.Pieces());
    return result;
}

}  // namespace sfxtool
