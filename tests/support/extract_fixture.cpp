/*
 * Builds ZIP archives byte by byte for the extraction tests and runs the core's archive walk on
 * one inside a fresh host folder. Encode lays out one member's local record (header, name, extra,
 * body, optional data descriptor) and its central directory entry. MakeZip joins all local
 * records, then all central entries, then the end record and the comment; LocalRecords keeps only
 * the local part. Extract writes the archive into a new folder mapped as drive C: and sets the
 * process-wide core state: config block, buffers, paths, password, and a dialog whose meter logs
 * its positions. It then calls WalkArchive under an abort point, closes the files and copies the
 * counters and message boxes into its result, and the remaining helpers read back files, trees and
 * times for the tests' checks.
 */
#include "support/extract_fixture.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/text.h"
#include "container/fatal_errors.h"
#include "container/config_block.h"
#include "container/installer_config.h"
#include "container/container_checks.h"
#include "container/startup.h"
#include "decode/crc32.h"
#include "decode/zip_crypto.h"
#include "container/archive_state.h"
#include "extract/record_walk.h"
#include "container/dialog_state.h"
#include "ui/meter.h"
#include "support/sfx_fixture.h"

namespace fs = std::filesystem;

namespace extract_test {

namespace {

// Little-endian: Put16(s, 0x1234) appends 0x34 then 0x12; bits above 16 are dropped, so callers
// may pass 32-bit values.
void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
// The low half goes first, so all four bytes are written least significant first, as every ZIP
// field here is stored.
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Plain CRC-32 from zlib over the whole string, starting from 0.
uint32_t Crc(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// The two pieces one member contributes, kept apart because all local records come before all
// central entries.
struct Encoded {
    std::string local;  // header, name, extra, body, descriptor
    std::string central;
};

// offset is where this member's local header starts in the archive and is stored only in the
// central entry. Each optional field set in Member replaces the value computed from data, so a
// test can plant a wrong CRC, size or body while the rest stays consistent.
Encoded Encode(const Member& m, uint32_t offset) {
    uint32_t crc = m.crc ? *m.crc : Crc(m.data);
    // A password forces bit 0 into the flags whatever the test set.
    uint16_t flags = m.flags | (m.password.empty() ? 0 : 1);
    std::string body;
    if (m.body) {
        body = *m.body;
    } else {
        // Any method other than 8, stored (0) included, keeps the data as it is; an explicit body
        // skips both compression and encryption.
        body = m.method == 8 ? RawDeflate(m.data) : m.data;
        if (!m.password.empty()) {
            // The check byte that ends the encryption header is the high byte of the DOS time when
            // bit 3 is set, else the high byte of the CRC.
            uint8_t check = (flags & 8) ? uint8_t(m.time >> 8) : uint8_t(crc >> 24);
            body = Encrypt(body, m.password, check);
        }
    }
    // Overrides change only the header fields; the bytes written are always the body itself.
    uint32_t csize = m.compressedSize ? *m.compressedSize : uint32_t(body.size());
    uint32_t usize = m.uncompressedSize ? *m.uncompressedSize : uint32_t(m.data.size());
    // The 26 bytes from version needed (20) through extra length, shared by the local header and,
    // without the last field, the central entry.
    std::string fixed;
    Put16(fixed, 20);
    Put16(fixed, flags);
    Put16(fixed, m.method);
    Put16(fixed, m.time);
    Put16(fixed, m.date);
    Put32(fixed, crc);
    Put32(fixed, csize);
    Put32(fixed, usize);
    Put16(fixed, uint32_t(m.name.size()));
    Put16(fixed, uint32_t(m.extra.size()));

    Encoded e;
    e.local = "PK\x03\x04" + fixed + m.name + m.extra + body;
    // With bit 3 the CRC and sizes are repeated after the body under their own signature, 16 bytes
    // in all; the local header still carries them as well.
    if (flags & 8) {
        e.local += "PK\x07\x08";
        Put32(e.local, crc);
        Put32(e.local, csize);
        Put32(e.local, usize);
    }
    // Central entry: version made by 20, then the first 24 local bytes, then zero extra, comment,
    // disk and attribute fields, so the member's extra field never appears in the central
    // directory.
    e.central = std::string("PK\x01\x02", 4);
    Put16(e.central, 20);
    e.central += fixed.substr(0, 24);  // version needed .. name length
    Put16(e.central, 0);               // extra
    Put16(e.central, 0);               // comment
    Put16(e.central, 0);               // disk
    Put16(e.central, 0);               // internal attributes
    Put32(e.central, 0);               // external attributes
    // Counted from the archive's first byte, since nothing precedes the first local record.
    Put32(e.central, offset);
    e.central += m.name;
    return e;
}

}  // namespace

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Negative window bits give a raw Deflate stream without zlib header or trailer, at level 9; the
// buffer is sized from deflateBound plus slack so one Z_FINISH call can finish the stream.
std::string RawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Written from the ZIP format's description of the traditional encryption.
std::string Encrypt(const std::string& plain, const std::string& password, uint8_t check) {
    // CRC-32 table from the reflected polynomial, used by the key update below.
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    // The three key registers start at the format's fixed initial values and are then updated with
    // every password byte.
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    auto update = [&](uint8_t c) {
        k0 = table[(k0 ^ c) & 0xFF] ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
    };
    // Each keystream byte depends only on the low 16 bits of k2, with bit 1 forced on.
    auto stream = [&]() {
        uint16_t t = uint16_t(k2 | 2);
        return uint8_t((uint32_t(t) * (t ^ 1)) >> 8);
    };
    for (unsigned char c : password) update(c);
    std::string header(12, '\0');
    // Eleven filler bytes computed from their index keep the output reproducible; the twelfth is
    // the check byte.
    for (int i = 0; i < 11; ++i) header[i] = char(i * 37 + 5);
    header[11] = char(check);
    std::string out;
    // Header and data are encrypted as one stream, so the result is 12 bytes longer than plain;
    // the keys take each plain byte after it has been encrypted.
    for (unsigned char c : header + plain) {
        out += char(c ^ stream());
        update(c);
    }
    return out;
}

// Offsets are computed as in MakeZip but only the local parts are kept.
std::vector<uint8_t> LocalRecords(const std::vector<Member>& members) {
    std::string out;
    for (const Member& m : members) out += Encode(m, uint32_t(out.size())).local;
    return Bytes(out);
}

// The central directory follows the last local record, so its offset equals the local part's size;
// the end record gives disk numbers 0, the member count twice (this disk and total), the central
// size and offset and the comment length, with the comment last.
std::vector<uint8_t> MakeZip(const std::vector<Member>& members, const std::string& comment) {
    std::string local, central;
    for (const Member& m : members) {
        Encoded e = Encode(m, uint32_t(local.size()));
        local += e.local;
        central += e.central;
    }
    std::string end("PK\x05\x06", 4);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, uint32_t(members.size()));
    Put16(end, uint32_t(members.size()));
    Put32(end, uint32_t(central.size()));
    Put32(end, uint32_t(local.size()));
    Put16(end, uint32_t(comment.size()));
    return Bytes(local + central + end + comment);
}

// The static counter gives each call in one process its own folder (extract1, extract2, ...);
// remove_all clears whatever an earlier process left under that name.
std::string FreshFolder() {
    static int counter = 0;
    std::string dir = TempDir() + "/extract" + std::to_string(++counter);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat does not follow links, so a link counts as present even when its target is missing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs from inside folder with all output discarded; the result is std::system's raw status, not
// decoded.
int Shell(const std::string& folder, const std::string& command) {
    std::string line = "cd '" + folder + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str());
}

namespace {

// Points at the running Extract's meterPositions so the plain-function window procedure can record
// into it; null outside Extract.
std::vector<intptr_t>* meterLog;

// Only METER_SETPOS is recorded, its wParam being the position; every message returns 0.
intptr_t RecordingMeter(PlatWindow, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == METER_SETPOS && meterLog) meterLog->push_back(intptr_t(wParam));
    return 0;
}

}  // namespace

Extraction Extract(const std::vector<uint8_t>& archive, const Options& options) {
    Extraction result;
    result.root = FreshFolder();
    std::string archivePath = result.root + "/archive.exe";
    // The archive lands at root/archive.exe, which the core opens as C:\archive.exe through the
    // drive mapping below.
    WriteFile(archivePath, std::string(archive.begin(), archive.end()));

    // Runs before any core state is set, so it can plant entries the walk will meet.
    if (options.before) options.before(result.root);
    PrepareCore(options.answers);
    HostMachine& host = Host();
    host.files.driveRoots['C'] = result.root;
    host.files.uncRoots = options.uncRoots;
    Crypto = CryptoState{};

    // Static so LoadedConfigBlock stays valid after Extract returns; it is zeroed on every call so
    // an earlier test's settings do not carry over, then only the total size and, in Unicode mode,
    // the flags word are set.
    static uint8_t block[kConfigBlockSize];
    std::memset(block, 0, sizeof block);
    WriteLe32(block + kCfgTotalSize, options.totalSize);
    if (options.unicode) WriteLe32(block + kCfgFlags, kSfxUnicode);
    LoadedConfigBlock = block;
    host.process.unicode = options.unicode;
    host.process.codePage = options.codePage;

    BuildSignatures();
    Archive.InputBuffer = static_cast<uint8_t*>(PlatAlloc(kIoBufferBlockSize));
    Archive.OutputBuffer = static_cast<uint8_t*>(PlatAlloc(kIoBufferBlockSize));
    Archive.DiskSetMode = options.diskSet;
    result.modulePath = "C:\\archive.exe";
    CopyText(Startup.ModulePath, result.modulePath.c_str(), kModulePathSize);
    // Opened through the module path just copied, so the C: mapping must already be in place.
    Archive.ArchiveFile = PlatOpenFile(Startup.ModulePath, kOpenReadDenyWrite);
    CopyText(Startup.TargetFolder, options.target.c_str(), kTargetFolderSize);
    Startup.OverwriteWithoutPrompting = options.overwrite;
    // Copied with its terminator into a PlatAlloc block; without the option StoredPassword stays
    // as the CryptoState reset left it.
    if (options.password) {
        Crypto.StoredPassword = static_cast<char*>(PlatAlloc(uint32_t(options.password->size() + 1)));
        CopyText(Crypto.StoredPassword, options.password->c_str(),
                 uint32_t(options.password->size() + 1));
    }

    // A main dialog of the tests' own: a window with a meter that records
    // where it is moved to.
    HostWindow dialog;
    dialog.isDialog = true;
    // The meter lives among the dialog's children, found by kIdMeter, and records through
    // meterLog.
    auto meter = std::make_unique<HostWindow>();
    meter->id = kIdMeter;
    meter->parent = &dialog;
    meter->proc = RecordingMeter;
    dialog.children.push_back(std::move(meter));
    meterLog = &result.meterPositions;
    // Dialog.Window points at this stack dialog only for the meter option or for queued messages,
    // and it is cleared before returning because the dialog ends with this call.
    if (options.withMeter) {
        Dialog.Window = &dialog;
        Dialog.MeterShown = 1;
    }
    for (PlatMessage m : options.queued) {
        // Queued messages with no window are addressed to the dialog.
        if (!m.window) m.window = &dialog;
        host.windows.queue.push_back(m);
    }
    if (!options.queued.empty()) Dialog.Window = &dialog;

    // code is what the unwind passed to the abort point, 0 when WalkArchive returned normally.
    result.code = CallWithAbortPoint([] { WalkArchive(); });
    // As the run does when it resumes: the member being written is closed.
    if (Archive.OutputFile != kNoFile) {
        PlatCloseFile(Archive.OutputFile);
        Archive.OutputFile = kNoFile;
    }
    // Every handle and every pointer into this call's locals is cleared, so the next test starts
    // without them.
    PlatCloseFile(Archive.ArchiveFile);
    Archive.ArchiveFile = kNoFile;
    Dialog.Window = nullptr;
    meterLog = nullptr;
    host.windows.queue.clear();

    result.boxes = host.windows.boxes;
    result.filesUnzipped = Archive.FilesUnzipped;
    result.bytesDecoded = Archive.BytesDecoded;
    result.lastMeterUpdate = Archive.LastMeterUpdate;
    return result;
}

// Empty when root does not exist; keys are paths relative to root, folders map to "d" and files to
// their full content, sorted by the map.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        tree[relative] = entry.is_directory() ? "d" : ReadFile(entry.path().string());
    }
    return tree;
}

// stat follows links; -1 when the path cannot be stat'ed.
int64_t ModificationTime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtime);
}

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies on that day, as local file times do.
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

// The exact read-error text a message box is expected to show, including the double space after
// the first sentence.
std::string ReadErrorText(const std::string& modulePath, int code) {
    return "Error reading " + modulePath + ".  Possible cause: bad disk or file transfer error. <" +
           std::to_string(code) + ">";
}

}  // namespace extract_test
