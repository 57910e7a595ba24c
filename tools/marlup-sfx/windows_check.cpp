/*
 * Builds the lines that verify prints under "Windows:". CheckWindows first checks the signature
 * and image flags on the whole file. It then parses the stub's part (the bytes before the strings
 * or the archive) as a separate image for the manifest and imports, and measures the longest path
 * unpacking would make under the default folder. Each check returns one WindowsLine with a topic,
 * a verdict and a text: verify stops at the first kFails line and only prints kNote lines.
 * FormatWindowsBlock lines those texts up in one column. The signature check walks the certificate
 * table, follows DER down to the signed digest and compares it with a SHA-256 digest of the file.
 */
#include "marlup-sfx/windows_check.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <optional>
#include <tuple>

#include "common/terminal_text.h"
#include "container/installer_config.h"
#include "marlup-sfx/manifest.h"
#include "marlup-sfx/pe_checksum.h"
#include "marlup-sfx/sha256.h"
#include "marlup-sfx/signature.h"

namespace sfxtool {

namespace {

// A certificate table larger than this is not a signature any signing
// tool makes; it is not read whole.
constexpr uint32_t kMaxCertificateTable = 16 * 1024 * 1024;

// The DLLs Windows always loads from its own folder (the KnownDLLs list of
// Windows 10 and 11, with ntdll and kernelbase, which are loaded first):
// a program that imports only these cannot be made to load a DLL planted
// beside it, in a downloads folder.
const char* const kKnownDlls[] = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll",   "difxapi.dll", "gdi32.dll",
    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",  "kernel32.dll", "msctf.dll",   "msvcrt.dll",  "normaliz.dll",
    "nsi.dll",      "ole32.dll",   "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",  "sechost.dll", "setupapi.dll",
    "shcore.dll",   "shell32.dll", "shlwapi.dll", "user32.dll",   "wldap32.dll", "ws2_32.dll",  "ntdll.dll",
    "kernelbase.dll",
};

// Converts through uint8_t because std::tolower given a negative char (any byte above 0x7F) is
// undefined. Import names are matched in lower case against kKnownDlls.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Text from the file, safe for a terminal.
std::string Printable(const std::string& text) { return terminal_text::Escape(text); }

// The stub's part of the file (headers, sections before the payload), where
// the import table and the resources lie; empty when it is not of a stub's size.
std::vector<uint8_t> StubPart(const SelfExtractor& sfx) {
    const ConfigBlock& c = sfx.Config();
    // The stub ends where the strings begin, or where the archive begins when no strings are
    // recorded (stringsOffset 0). The end is capped at the file's size, so offsets pointing past
    // the end read only what exists.
    const uint64_t end = std::min<uint64_t>(c.stringsOffset ? c.stringsOffset : c.archiveOffset, sfx.File().Size());
    // An empty result makes CheckWindows report the manifest and imports as unreadable notes
    // instead of reading a large region into memory.
    if (end > 4 * 1024 * 1024) return {};
    return sfx.File().ReadUpTo(0, size_t(end));
}

// A zero-terminated text at rva, at most 256 bytes.
std::optional<std::string> TextAt(std::span<const uint8_t> file, const PeImage& image, uint32_t rva) {
    // The length grows one byte at a time, so each span asked of RvaToOffset covers exactly the
    // bytes looked at so far. The first zero byte ends the text. No zero within 256 bytes, or a
    // span that cannot be mapped, gives nullopt.
    for (uint32_t length = 1; length <= 256; ++length) {
        const auto at = image.RvaToOffset(rva, length);
        if (!at) return std::nullopt;
        if (file[*at + length - 1] == 0) return std::string(file.begin() + *at, file.begin() + *at + length - 1);
    }
    return std::nullopt;
}

WindowsLine CheckImage(const SelfExtractor& sfx) {
    const PeImage& image = sfx.Block().image;
    WindowsLine line{"image", Verdict::kOk, ""};
    uint8_t fields[2], characteristics[2];
    // Reads the DllCharacteristics and Characteristics words straight from the file. If either
    // read fails, the line becomes a note rather than a failure.
    if (!sfx.File().ReadAt(image.OptionalHeaderOffset() + kOhDllCharacteristics, fields, 2) ||
        !sfx.File().ReadAt(image.FileHeaderOffset() + kFhCharacteristics, characteristics, 2))
        return {"image", Verdict::kNote, "its headers cannot be read"};
    const uint16_t dll = ReadLe16(fields);
    // Relocations count only when a base-relocation directory exists and the file header does not
    // mark them as stripped. A dynamic-base flag without them gets its own wording below.
    const bool relocations =
        image.Directory(kDirBaseRelocation).size != 0 && !(ReadLe16(characteristics) & kFileRelocsStripped);
    std::vector<std::string> has, lacks;
    // Each property lands in exactly one list: its "yes" text in has when present, its "no" text
    // in lacks otherwise.
    auto item = [&](bool present, const std::string& yes, const std::string& no) { (present ? has : lacks).push_back(present ? yes : no); };
    item((dll & kDllDynamicBase) && relocations, "ASLR with relocations",
         (dll & kDllDynamicBase) ? "ASLR asked for but no relocations (Windows loads it at a fixed address)"
                                 : "no ASLR (it always loads at one address)");
    // Only PE32+ images get a high-entropy line; a 32-bit image has no place for that flag to
    // matter.
    if (image.Pe32Plus()) item(dll & kDllHighEntropyVa, "high-entropy ASLR", "no high-entropy ASLR");
    item(dll & kDllNxCompat, "DEP", "no DEP (data pages may run as code)");
    std::string writableCode;
    // If several sections are both writable and executable, the last one in the table is the one
    // named.
    for (const PeSection& s : image.sections)
        if ((s.characteristics & kScnMemWrite) && (s.characteristics & kScnMemExecute)) writableCode = s.name;
    item(writableCode.empty(), "no writable and executable section",
         "section " + Printable(writableCode) + " is writable and executable");
    // The SEH wording applies only to 32-bit images, so a PE32+ image gets no line for it.
    if (!image.Pe32Plus()) {
        // Without NO_SEH, a SafeSEH table in the load configuration names
        // the only handlers Windows will call.
        uint32_t handlers = 0;
        const PeDirectory config = image.Directory(kDirLoadConfig);
        uint8_t load[kLoadConfigThroughSafeSeh];
        // The handler count is used only when the directory size, the mapped span and the
        // structure's own size field all reach past the SafeSEH fields, and the table address is
        // non-zero. Otherwise handlers stays 0 and the image counts as lacking both.
        if (config.rva && config.size >= sizeof load)
            if (const auto at = image.RvaToOffset(config.rva, sizeof load))
                if (sfx.File().ReadAt(*at, load, sizeof load) && ReadLe32(load + kLoadConfigSize) >= sizeof load &&
                    ReadLe32(load + kLoadConfigSeHandlerTable))
                    handlers = ReadLe32(load + kLoadConfigSeHandlerCount);
        if (dll & kDllNoSeh) has.push_back("no SEH handlers (NO_SEH)");
        else if (handlers) has.push_back("a SafeSEH table of " + std::to_string(handlers) + " handlers");
        else lacks.push_back("neither NO_SEH nor a SafeSEH table (any handler address on the stack is taken)");
    }
    item(dll & kDllTerminalServerAware, "terminal-server aware", "not terminal-server aware (a terminal server redirects its Windows folder)");
    auto join = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
        return out;
    };
    // A single lacking property turns the whole line into a note, listing what is lacking first
    // and what is present after it.
    if (lacks.empty()) {
        line.text = join(has) + ": what Windows and scanners expect of a current program";
    } else {
        // A weaker image runs all the same: these are notes for its maker.
        line.verdict = Verdict::kNote;
        line.text = join(lacks) + (has.empty() ? "" : "; has " + join(has));
    }
    return line;
}

WindowsLine CheckManifest(std::span<const uint8_t> part, const PeImage& image) {
    std::vector<PeResource> resources;
    std::string error;
    // An empty part means StubPart refused the file. A resource tree that will not parse gives a
    // note carrying the parser's error, when there is one.
    if (part.empty() || !ReadResources(part, image, &resources, &error))
        return {"manifest", Verdict::kNote, "its resources cannot be read" + (error.empty() ? "" : ": " + error)};
    for (const PeResource& r : resources) {
        // Only resources with a numeric type equal to the manifest type count; a type given as a
        // name is skipped.
        if (r.typeIsString || r.type != kRtManifest) continue;
        // part starts at file offset 0, so the file offset RvaToOffset returns indexes part
        // directly.
        const auto at = image.RvaToOffset(r.dataRva, r.size);
        if (!at) return {"manifest", Verdict::kNote, "its manifest lies outside the image's data"};
        // Only the first manifest resource found is described; the function returns from inside
        // the loop.
        const ManifestSettings m = ReadManifestSettings(std::string(part.begin() + *at, part.begin() + *at + r.size));
        WindowsLine line{"manifest", Verdict::kOk, Printable(DescribeManifest(m))};
        std::vector<std::string> notes;
        // An empty level means the manifest names none. Any level other than asInvoker leads to an
        // elevation prompt.
        if (m.level.empty()) notes.push_back("without an execution level Windows may elevate a file named setup.exe");
        else if (m.level != "asInvoker") notes.push_back("Windows asks for administrator rights before it starts");
        if (!DpiAware(m)) notes.push_back("Windows stretches its dialogs as a bitmap at high DPI");
        if (m.supportedOs.empty()) notes.push_back("without supportedOS Windows runs it as a Vista program");
        // With no notes the line stays ok. Otherwise every note is appended after the manifest's
        // description, separated by semicolons.
        if (notes.empty()) {
            line.text += ": Windows runs it as a current program";
        } else {
            line.verdict = Verdict::kNote;
            for (const std::string& n : notes) line.text += "; " + n;
        }
        return line;
    }
    return {"manifest", Verdict::kNote,
            "none: Windows runs it as a legacy program (a file named setup.exe is elevated, a refused write goes to "
            "VirtualStore, the dialogs are stretched at high DPI)"};
}

WindowsLine CheckImports(std::span<const uint8_t> part, const PeImage& image) {
    std::vector<std::string> names, foreign;
    bool damaged = false;
    // Walks the ordinary and the delay-load import tables the same way; only the descriptor size
    // and the offset of its name field differ.
    for (const auto& [dir, entrySize, nameField] :
         {std::tuple{kDirImport, kImportDescriptorSize, kImportName},
          std::tuple{kDirDelayImport, kDelayImportDescriptorSize, kDelayImportName}}) {
        const PeDirectory d = image.Directory(dir);
        if (!d.rva || !d.size) continue;
        // At most 1024 descriptors per table. A descriptor whose name RVA is zero ends the table.
        for (uint32_t i = 0; i < 1024; ++i) {
            const auto at = image.RvaToOffset(d.rva + i * entrySize, entrySize);
            // A descriptor outside the stub part, or a name that cannot be read, marks the imports
            // damaged and stops that table. Damage outranks any foreign DLL when the verdict is
            // chosen.
            if (!at || *at + entrySize > part.size()) {
                damaged = true;
                break;
            }
            const uint32_t nameRva = ReadLe32(&part[*at + nameField]);
            if (nameRva == 0) break;
            const auto name = TextAt(part, image, nameRva);
            if (!name) {
                damaged = true;
                break;
            }
            names.push_back(*name);
            // Compared in lower case, so KERNEL32.DLL matches kernel32.dll. Every unmatched name
            // is collected, but only the first is reported.
            if (std::find(std::begin(kKnownDlls), std::end(kKnownDlls), Lower(*name)) == std::end(kKnownDlls))
                foreign.push_back(*name);
        }
    }
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + Printable(n);
    if (damaged) return {"imports", Verdict::kFails, "its import table cannot be read: Windows would refuse to start it"};
    if (!foreign.empty())
        return {"imports", Verdict::kFails,
                Printable(foreign.front()) + " is not one of Windows' known DLLs: Windows looks for it in the program's "
                "own folder first, where a DLL planted beside a download would run"};
    // A stub with no import table at all is still ok.
    if (names.empty()) return {"imports", Verdict::kOk, "none"};
    return {"imports", Verdict::kOk, list + ": only Windows' known DLLs, which it loads from its own folder"};
}

// The DER element at `at`: its full length (header and contents), or 0 when
// it does not fit in `size` bytes.
uint64_t DerLength(std::span<const uint8_t> b, uint64_t at) {
    // Short form: a length byte below 0x80 is the contents length itself, so 30 05 gives 2 + 5 =
    // 7. Long form: the low seven bits count the big-endian length bytes that follow, so 30 82 01
    // 00 gives 2 + 2 + 256 = 260.
    if (at + 2 > b.size()) return 0;
    const uint8_t first = b[at + 1];
    if (first < 0x80) return 2 + uint64_t(first);
    const uint32_t count = first & 0x7F;
    // A count of zero (the indefinite form) or more than four is refused, as is a header that runs
    // past b.
    if (count == 0 || count > 4 || at + 2 + count > b.size()) return 0;
    uint64_t length = 0;
    for (uint32_t i = 0; i < count; ++i) length = length << 8 | b[at + 2 + i];
    return 2 + count + length;
}

// One DER element: its tag and where its contents lie.
struct Der {
    uint8_t tag = 0;
    uint64_t begin = 0, end = 0;  // the contents
};
std::optional<Der> DerAt(std::span<const uint8_t> b, uint64_t at, uint64_t limit) {
    // DerLength sees only the first limit bytes, and the total must end at or before limit. Called
    // from Children, that keeps a child inside its parent.
    const uint64_t total = DerLength(b.subspan(0, size_t(limit)), at);
    if (total == 0 || at + total > limit) return std::nullopt;
    const uint8_t first = b[at + 1];
    Der d;
    d.tag = b[at];
    // Contents start after the tag, the length byte and, in long form, the extra length bytes.
    d.begin = at + 2 + (first < 0x80 ? 0 : (first & 0x7F));
    d.end = at + total;
    return d;
}
// The children of a constructed element, in order.
std::vector<Der> Children(std::span<const uint8_t> b, const Der& parent) {
    std::vector<Der> out;
    for (uint64_t at = parent.begin; at < parent.end;) {
        const auto d = DerAt(b, at, parent.end);
        // Children must tile the parent exactly. Any child that does not fit empties the whole
        // list, which every caller treats as the wrong structure.
        if (!d) return {};
        out.push_back(*d);
        at = d->end;
    }
    return out;
}

// The digest the signature holds (SpcIndirectDataContent's DigestInfo) and
// its algorithm's OID, from a PKCS#7 SignedData; false when the structure is
// not that.
bool SignedDigest(std::span<const uint8_t> b, std::vector<uint8_t>* oid, std::vector<uint8_t>* digest) {
    // Descends from ContentInfo to SignedData, then to its contentInfo and that element's [0]
    // content, then to SpcIndirectDataContent and its DigestInfo. At each step it takes children
    // by position and checks the tag: 0x30 SEQUENCE, 0xA0 context [0], 0x04 OCTET STRING, 0x06
    // OID.
    const auto top = DerAt(b, 0, b.size());
    if (!top || top->tag != 0x30) return false;
    auto c = Children(b, *top);  // contentType, [0] content
    if (c.size() < 2 || c[1].tag != 0xA0) return false;
    c = Children(b, c[1]);  // SignedData
    if (c.empty() || c[0].tag != 0x30) return false;
    c = Children(b, c[0]);  // version, digestAlgorithms, contentInfo, ...
    if (c.size() < 3 || c[2].tag != 0x30) return false;
    c = Children(b, c[2]);  // contentType (SPC_INDIRECT_DATA), [0] content
    if (c.size() < 2 || c[1].tag != 0xA0) return false;
    c = Children(b, c[1]);
    if (c.empty() || c[0].tag != 0x30) return false;
    c = Children(b, c[0]);  // SpcAttributeTypeAndOptionalValue, DigestInfo
    if (c.size() < 2 || c[1].tag != 0x30) return false;
    c = Children(b, c[1]);  // AlgorithmIdentifier, OCTET STRING
    if (c.size() < 2 || c[0].tag != 0x30 || c[1].tag != 0x04) return false;
    const auto algorithm = Children(b, c[0]);
    if (algorithm.empty() || algorithm[0].tag != 0x06) return false;
    // The OID is returned as its raw content bytes, which CheckSignature compares with kSha256Oid
    // byte for byte.
    oid->assign(b.begin() + long(algorithm[0].begin), b.begin() + long(algorithm[0].end));
    digest->assign(b.begin() + long(c[1].begin), b.begin() + long(c[1].end));
    return true;
}

// The Authenticode digest of the file: every byte before the certificate
// table but the CheckSum field and the certificate table's directory entry
// (as signing tools hash a file whose sections follow each other).
std::optional<std::array<uint8_t, 32>> FileDigest(const InputFile& file, const PeImage& image, uint32_t tableOffset) {
    // The three ranges leave out the four-byte CheckSum and the security directory entry. The last
    // range ends at the table's offset, so neither the table nor anything after it is hashed.
    const uint64_t checksum = ChecksumOffset(image);
    const uint64_t entry = image.DirectoryEntryOffset(kDirSecurity);
    Sha256 hash;
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {0, checksum}, {checksum + sizeof(uint32_t), entry}, {entry + kDirectoryEntrySize, tableOffset}};
    // A range that runs backwards, or a stream read that fails, gives nullopt, which
    // CheckSignature reports as a digest that does not match.
    for (const auto& [from, to] : ranges)
        if (to < from || !file.Stream(from, to - from, [&hash](uint64_t, std::span<const uint8_t> b) { hash.Add(b); }))
            return std::nullopt;
    return hash.Finish();
}

// 2.16.840.1.101.3.4.2.1
const uint8_t kSha256Oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

WindowsLine CheckSignature(const SelfExtractor& sfx) {
    const InputFile& file = sfx.File();
    const PeImage& image = sfx.Block().image;
    // The checks run in order: present, placed after the sections, inside the file, ending exactly
    // at the file's end, and of a plausible size. Only then is the table read.
    const SignatureInfo s = FindSignature(file.Size(), image);
    if (!s.present)
        return {"signature", Verdict::kNote, "not signed: Windows warns of an unknown publisher before it runs it"};
    if (!s.afterSections)
        return {"signature", Verdict::kFails,
                "its certificate table entry points into the image, not after it: no signing tool makes that"};
    if (!s.inFile)
        return {"signature", Verdict::kFails, "its certificate table runs past the end of the file: the file is cut short"};
    // The table must end at the file's last byte. A 12,000-byte file whose table starts at 10,000
    // and is 1,500 bytes long leaves 500 bytes, and fails.
    if (uint64_t(s.offset) + s.size < file.Size())
        return {"signature", Verdict::kFails,
                std::to_string(file.Size() - s.offset - s.size) +
                    " bytes after the certificate table, which the signature does not cover: added after signing"};
    // The size is capped before ReadUpTo, so a forged entry cannot make it read an arbitrarily
    // large region.
    if (s.size > kMaxCertificateTable)
        return {"signature", Verdict::kFails, "a certificate table of " + std::to_string(s.size) + " bytes: far more than a signature"};
    const std::vector<uint8_t> table = file.ReadUpTo(s.offset, s.size);
    const std::span<const uint8_t> t(table);
    uint32_t signatures = 0;
    bool digestChecked = false;
    // Entries follow one another from one aligned boundary to the next. Each begins with a header
    // of length, revision and type, and the length includes that header.
    for (uint64_t at = 0; at < t.size();) {
        if (at + kCertHeaderSize > t.size())
            return {"signature", Verdict::kFails, "the certificate table ends inside an entry's header"};
        const uint32_t length = ReadLe32(&t[at + kCertLength]);
        const uint16_t revision = ReadLe16(&t[at + kCertRevision]), type = ReadLe16(&t[at + kCertType]);
        if (length < kCertHeaderSize || at + length > t.size())
            return {"signature", Verdict::kFails, "a certificate entry's length does not fit the certificate table"};
        if (revision != kCertRevision2 || type != kCertTypePkcs7)
            return {"signature", Verdict::kFails, "a certificate entry that is not an Authenticode (PKCS#7) signature"};
        // The signature is one DER element; what follows it, up to the next
        // 8-byte boundary, is padding, which the signature's digest does not
        // cover. Anything there but a few zero bytes is data hidden in a
        // signed file (the CVE-2013-3900 case), which Windows does not look at.
        const uint64_t der = DerLength(t.subspan(0, at + length), at + kCertHeaderSize);
        if (der == 0 || t[at + kCertHeaderSize] != 0x30)
            return {"signature", Verdict::kFails, "a certificate entry whose signature is not one DER structure"};
        const uint64_t signatureEnd = at + kCertHeaderSize + der;
        // next is the entry's end rounded up to the alignment and clipped to the table. With an
        // alignment of 8, an entry at 0 of length 1,001 gives next 1,008.
        const uint64_t next = std::min<uint64_t>((at + length + kCertAlignment - 1) & ~uint64_t(kCertAlignment - 1), t.size());
        const bool zeros = std::all_of(t.begin() + long(signatureEnd), t.begin() + long(next), [](uint8_t b) { return b == 0; });
        // Only zero bytes may lie between the DER's end and next, and fewer than one alignment
        // unit of them. A signature ending at 1,003 with next at 1,008 passes with five zeros; one
        // ending at 1,000 has eight and fails.
        if (next - signatureEnd >= kCertAlignment || !zeros)
            return {"signature", Verdict::kFails,
                    std::to_string(next - signatureEnd) +
                        " bytes of data after the signature inside the certificate table, which the signature does "
                        "not cover (CVE-2013-3900)"};
        // Only the first entry's digest is compared, and only when its algorithm is SHA-256. Later
        // entries are checked for form and padding alone.
        if (signatures == 0) {
            const std::span<const uint8_t> pkcs7 = t.subspan(size_t(at + kCertHeaderSize), size_t(der));
            std::vector<uint8_t> oid, digest;
            if (!SignedDigest(pkcs7, &oid, &digest))
                return {"signature", Verdict::kFails, "its PKCS#7 structure holds no Authenticode digest"};
            if (oid == std::vector<uint8_t>(std::begin(kSha256Oid), std::end(kSha256Oid))) {
                const auto own = FileDigest(file, image, s.offset);
                if (!own || digest.size() != own->size() || !std::equal(digest.begin(), digest.end(), own->begin()))
                    return {"signature", Verdict::kFails,
                            "its SHA-256 digest does not match the file: the file was changed after it was signed"};
                digestChecked = true;
            }
        }
        ++signatures;
        // The walk ends when next reaches the table's end; with a single entry that is usually
        // after one pass.
        at = next;
    }
    // Reached only when every entry passed. The text says whether the digest was compared and
    // counts the signatures.
    return {"signature", Verdict::kOk,
            "Authenticode, " + std::string(signatures == 1 ? "one signature" : std::to_string(signatures) + " signatures") +
                (digestChecked ? ", its SHA-256 digest matching the file," : ", its digest (not SHA-256) not compared here,") +
                " with nothing after it or in its padding (the certificate is for osslsigncode verify or Windows to "
                "check)"};
}

// UTF-16 code units of UTF-8 text.
size_t Utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char c : text) {
        // Windows limits paths in UTF-16 units. Each ASCII or lead byte is one unit, and a
        // four-byte lead (11110xxx) adds a second for its surrogate pair. "é" (two bytes) counts
        // 1; a four-byte character counts 2.
        if ((c & 0xC0) != 0x80) ++units;  // a lead byte or ASCII
        if ((c & 0xF8) == 0xF0) ++units;  // a character beyond the BMP: a surrogate pair
    }
    return units;
}

}  // namespace

LongestPath FindLongestPath(const std::string& folder, const std::vector<std::pair<std::string, bool>>& members) {
    LongestPath longest;
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    for (const auto& [raw, isFolder] : members) {
        std::string name = raw;
        // Slashes become backslashes so the joined path and the parent search below use Windows'
        // separator.
        std::replace(name.begin(), name.end(), '/', '\\');
        // The self-extractor drops one leading separator, and a folder
        // entry's final one.
        if (!name.empty() && name.front() == '\\') name.erase(0, 1);
        while (!name.empty() && name.back() == '\\') name.pop_back();
        // A name made only of separators adds no path.
        if (name.empty()) continue;
        // With base C:\Games and member data/levels/one.pak this gives
        // C:\Games\data\levels\one.pak, 28 units.
        const std::string path = base + "\\" + name;
        const size_t length = Utf16Length(path);
        if (length > longest.length) longest.length = length, longest.path = path;
        // Every folder above the member is made too.
        const size_t lastStep = isFolder ? path.size() : path.rfind('\\');
        const std::string parent = path.substr(0, lastStep);
        // Only the first problem, in member order, is kept, and it quotes the member's raw name. A
        // file is measured against kMaxFilePath first. Only when it passes that is its parent
        // measured against kMaxFolderPath.
        if (longest.problem.empty() && !isFolder && length > kMaxFilePath)
            longest.problem = raw + ": its path takes " + std::to_string(length) +
                              " characters, and Windows creates no file whose path passes " + std::to_string(kMaxFilePath);
        else if (longest.problem.empty() && Utf16Length(parent) > kMaxFolderPath)
            longest.problem = raw + ": its folder's path takes " + std::to_string(Utf16Length(parent)) +
                              " characters, and Windows creates no folder whose path passes " + std::to_string(kMaxFolderPath);
    }
    return longest;
}

std::vector<WindowsLine> CheckWindows(const SelfExtractor& sfx, const CodePage& page) {
    std::vector<WindowsLine> lines;
    // Lines are pushed in the order the block prints them: signature, image, manifest, imports,
    // longest path.
    lines.push_back(CheckSignature(sfx));
    lines.push_back(CheckImage(sfx));
    const std::vector<uint8_t> part = StubPart(sfx);
    PeImage image;
    std::string error;
    // The stub's part is parsed as an image of its own, so the manifest and import checks read
    // only bytes held in part.
    if (!part.empty() && ReadPeHeaders(std::span<const uint8_t>(part), sfx.File().Size(), &image, &error, false)) {
        // The size is set to part's length, and sections whose raw data reaches past part are
        // dropped, so the image describes only what part holds.
        image.fileSize = uint32_t(part.size());
        std::erase_if(image.sections, [&](const PeSection& s) { return uint64_t(s.rawOffset) + s.rawSize > part.size(); });
        lines.push_back(CheckManifest(part, image));
        lines.push_back(CheckImports(part, image));
    } else {
        lines.push_back({"manifest", Verdict::kNote, "the stub's part of the file cannot be read"});
        lines.push_back({"imports", Verdict::kNote, "the stub's part of the file cannot be read"});
    }

    const bool unicode = sfx.Config().flags & kSfxUnicode;
    // In Unicode mode the names and folder are already UTF-8. Otherwise they are converted from
    // the code page verify chose.
    auto utf8 = [&](const std::string& bytes) { return unicode ? bytes : page.ToUtf8(bytes); };
    std::string folder;
    // The folder text is cut to one byte less than kTargetFolderSize before it is measured.
    if (const auto strings = sfx.Strings()) folder = utf8(strings->text[kStrFolder].substr(0, kTargetFolderSize - 1));
    std::vector<std::pair<std::string, bool>> members;
    for (const WalkedMember& m : sfx.Walk().members) members.emplace_back(utf8(m.name), m.folder);
    // Where the default folder is only known on the user's machine (the
    // temporary folder, the self-extractor's own, one relative to it), the
    // paths are measured from a drive's root: the shortest it can be.
    const bool absolute = (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
                          (folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') && (folder[1] == '\\' || folder[1] == '/'));
    std::string base = folder;
    std::string where = "under " + folder;
    if (!absolute) {
        // An empty folder or "." measures from C: itself, so a member lands at C:\name. Any other
        // relative folder is placed under C:\, so Setup measures from C:\Setup.
        base = folder.empty() || folder == "." ? "C:" : "C:\\" + folder;
        where = folder.empty() ? "under the user's temporary folder, counted from C:\\ (at least)"
                               : "under a folder known only where it runs, counted from C:\\ (at least)";
    }
    const LongestPath longest = FindLongestPath(base, members);
    // A path problem outranks the length. With no members, or only names made of separators, the
    // length stays 0.
    if (!longest.problem.empty())
        lines.push_back({"longest path", Verdict::kFails, Printable(longest.problem) + " (" + where + ")"});
    else if (longest.length == 0)
        lines.push_back({"longest path", Verdict::kOk, "no member"});
    else
        lines.push_back({"longest path", Verdict::kOk,
                         std::to_string(longest.length) + " characters, " + Printable(longest.path) + " " + where +
                             ": within the " + std::to_string(kMaxFilePath) + " Windows allows"});
    return lines;
}

std::string FormatWindowsBlock(const std::vector<WindowsLine>& lines) {
    std::string out = "Windows:\n";
    for (const WindowsLine& l : lines) {
        std::string topic = l.topic;
        // Topics are padded to 13 columns and always followed by at least one space: signature (9
        // characters) and longest path (12) both become 13.
        topic.resize(std::max<size_t>(topic.size() + 1, 13), ' ');
        const char* verdict = l.verdict == Verdict::kOk ? "ok" : l.verdict == Verdict::kNote ? "note" : "FAILS";
        out += "  " + topic + verdict + ": " + l.text + "\n";
    }
    return out;
}

}  // namespace sfxtool
