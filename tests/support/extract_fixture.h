// Archives for the extraction tests, made by hand (every field under the
// test's control) or by the system's zip, and a harness that walks one with
// the core as the Unzip command's run would, into a fresh host folder.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"

// Members and options are written with designated initializers, naming only
// what a case changes; the rest keeps its default on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace extract_test {

// One local header and its data. The central directory and the end record
// are made from the same list.
struct Member {
    std::string name;
    std::string data;         // the member's plain content
    uint16_t method = 8;      // 0 stored, 8 deflated; any other: the data stored as it is
    uint16_t flags = 0;       // bit 3 adds a 16-byte data descriptor after the data
    uint16_t time = 0x7A8F;   // 15:20:30
    uint16_t date = 0x5A2C;   // 2025-01-12
    std::string extra;
    std::string password;     // non-empty: encrypted (bit 0) with this password
    std::optional<uint32_t> crc;               // header CRC instead of the data's
    std::optional<std::string> body;           // compressed bytes instead of the encoded data
    std::optional<uint32_t> compressedSize;    // header field instead of the body's size
    std::optional<uint32_t> uncompressedSize;
};

// Local headers, central directory, end record with the comment.
std::vector<uint8_t> MakeZip(const std::vector<Member>& members, const std::string& comment = "");
// The local-header part alone (no central directory, no end record).
std::vector<uint8_t> LocalRecords(const std::vector<Member>& members);
std::vector<uint8_t> Bytes(const std::string& s);
std::string RawDeflate(const std::string& data);
// The traditional encryption of data with the password and the check byte.
std::string Encrypt(const std::string& plain, const std::string& password, uint8_t check);

// A fresh host folder for one test; C: is mapped onto it by Extract.
std::string FreshFolder();
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Run a shell command in a folder; its exit status.
int Shell(const std::string& folder, const std::string& command);

struct Options {
    std::string target = "C:\\out";     // TargetFolder
    int overwrite = 0;                  // OverwriteWithoutPrompting
    std::vector<int> answers;           // message boxes, in order; then the safe answer
    std::optional<std::string> password;  // StoredPassword
    uint32_t totalSize = 0;             // the ConfigBlock's total uncompressed size
    int diskSet = 0;
    std::map<std::string, std::string> uncRoots;
    bool withMeter = false;             // a main dialog with a meter, the meter shown
    bool unicode = false;               // Unicode mode: kSfxUnicode in the block, the host told so
    uint32_t codePage = 1252;           // the machine's ANSI code page
    std::vector<PlatMessage> queued;    // messages waiting when the walk starts
    // Called with the host folder C: stands for before the walk: entries to
    // find there (links planted in the target folder, say).
    std::function<void(const std::string& root)> before;
};

struct Extraction {
    int code = -1;                      // the unwind code, 0 when the walk ended
    std::vector<HostMessageBoxRecord> boxes;
    std::string root;                   // the host folder C: stands for
    std::string modulePath;             // the archive's Windows path (read errors quote it)
    uint32_t filesUnzipped = 0;
    uint32_t bytesDecoded = 0;
    uint32_t lastMeterUpdate = 0;
    std::vector<intptr_t> meterPositions;  // METER_SETPOS values the meter got
    std::string host(const std::string& relative) const { return root + "/" + relative; }
};

// Walk the archive as a run does: the archive file positioned at its start,
// the run's abort point in force, the output file closed after an unwind.
Extraction Extract(const std::vector<uint8_t>& archive, const Options& options = {});

// Every file and folder under root, by relative path: "d" for a folder,
// else the content.
std::map<std::string, std::string> Tree(const std::string& root);
// Modification time of a host file, in seconds.
int64_t ModificationTime(const std::string& path);
// A DOS date and time as local time, in seconds.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second);

std::string ReadErrorText(const std::string& modulePath, int code);

}  // namespace extract_test
