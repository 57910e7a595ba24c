// marlup-sfx build: a folder or a ZIP archive, a stub and options -> a
// self-extractor.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "marlup-sfx/assemble.h"
#include "marlup-sfx/codepage.h"
#include "marlup-sfx/command_line.h"
#include "marlup-sfx/commands.h"
#include "marlup-sfx/disk_set_writer.h"
#include "marlup-sfx/dos_time.h"
#include "marlup-sfx/folder_scan.h"
#include "marlup-sfx/installer_options.h"
#include "marlup-sfx/output_file.h"
#include "marlup-sfx/pe_checksum.h"
#include "marlup-sfx/password.h"
#include "marlup-sfx/progress.h"
#include "marlup-sfx/sfx_input.h"
#include "marlup-sfx/short_names.h"
#include "marlup-sfx/tool_error.h"
#include "marlup-sfx/zip_archive.h"
#include "marlup-sfx/zip_intake.h"
#include "marlup-sfx/zip_streamed.h"
#include "marlup-sfx/zip_writer.h"

namespace sfxtool {

namespace {

// BuildHelp appends the disk set and installer usages to this text.
const char kBuildHelp[] =
    "\n"
    "What goes in:\n"
    "  --from DIR             make the archive from the files and folders under DIR\n"
    "  --zip IN.zip           take a ready ZIP archive: every member is checked; names\n"
    "                         marked UTF-8 (flag bit 11) or valid UTF-8 are UTF-8, names\n"
    "                         from DOS, OS/2 and Windows writers code page 437; any\n"
    "                         other name with bytes above 127 is refused as ambiguous\n"
    "  --name-encoding CP     with --zip: the archive's names that are not marked UTF-8\n"
    "                         are in code page CP (1252, 866, 932, ...)\n"
    "  --keep-names           with --zip: the names are already in --codepage (1252\n"
    "                         when not given) and are passed through as they are\n"
    "  --codepage N           the code-page form: names, texts and password in the ANSI\n"
    "                         code page of the machines that will run it, one of\n"
    "                         " CODEPAGE_LIST_TEXT ";\n"
    "                         a character the page lacks is refused. Without it:\n"
    "                         names, texts and password that are all ASCII give the\n"
    "                         same file as ever; anything else is built in Unicode\n"
    "                         mode (UTF-8 names with flag bit 11, UTF-8 texts and\n"
    "                         password, right on every Windows whatever its code page).\n"
    "                         The file records its mode and code page for info, list,\n"
    "                         verify and run\n"
    "  --recompress           with --zip: decode every member that is not encrypted\n"
    "                         and deflate it again (--level, --encoder), keeping the\n"
    "                         new form where it is smaller (default: members' bytes\n"
    "                         are kept as they are)\n"
    "  --stub STUB            the stub (default: marlupsfx.exe beside marlup-sfx, or\n"
    "                         in ../share/marlup-sfx/ from it, where make install puts it)\n"
    "  -o, --output OUT.exe   the self-extractor to write\n"
    "\n"
    "Making the archive (with --from):\n"
    "  --level N              Deflate level, 0 (store) to 12; default 6. A file that\n"
    "                         does not get smaller is stored. Files above 16 MiB go\n"
    "                         through zlib in pieces, at level 9 for levels above it\n"
    "  --encoder NAME         libdeflate (default: smaller archives at the same time)\n"
    "                         or zlib (levels 0 to 9; the bytes earlier versions of\n"
    "                         marlup-sfx made)\n"
    "  --follow-symlinks      store what symbolic links point to (default: refuse links)\n"
    "  --mtime TIME           give every member TIME: YYYY-MM-DD[ HH:MM[:SS]] as the\n"
    "                         DOS time itself, or @SECONDS since 1970 in UTC. Without\n"
    "                         it, SOURCE_DATE_EPOCH (when set) caps every time and all\n"
    "                         are taken in UTC; otherwise files' times in local time\n"
    "  --encrypt              encrypt every file with the traditional ZIP cipher; the\n"
    "                         self-extractor asks for the password at the first Unzip\n"
    "  --password-file FILE   the password is FILE's first line (default: asked twice\n"
    "                         on the terminal, without echo)\n"
    "\n"
    "What the self-extractor shows and does:\n"
    "  --folder TEXT          default target folder (at most 260 bytes)\n"
    "  --notice TEXT          start-up notice (at most 513 bytes)\n"
    "  --notice-buttons ok|yesno|okcancel\n"
    "                         the notice only informs (ok) or asks a question\n"
    "  --caption TEXT         custom caption of the notice (at most 64 bytes)\n"
    "  --caption-title        the custom caption is also the dialog's title\n"
    "  --info TEXT            text shown by the -info switch (at most 511 bytes)\n"
    "  --overwrite            the overwrite check box starts ticked\n"
    "  --password-prompt      ask for a password before the first extraction\n"
    "  --unattended           extract without waiting for the user, then close\n"
    "\n"
    "Header check:\n"
    "  (default)              the header CRC starts at the section table, so the file\n"
    "                         stays valid when it is signed afterwards\n"
    "  --crc-from-start       the header CRC covers the file from offset 0 (a signature\n"
    "                         added later then makes it refuse itself)\n"
    "  --crc-from-sections    the default; accepted for older scripts\n"
    "  --no-crc               no header CRC (the self-extractor skips the check)\n"
    "  --flags HEX            raw option bits, OR-ed into the others\n"
    "\n"
    "Examples:\n"
    "  marlup-sfx build --from dist -o demo.exe --folder 'C:\\Demo' --info 'Demo 1.0'\n"
    "  marlup-sfx build --zip demo.zip -o demo.exe --unattended --overwrite\n"
    "  marlup-sfx build --from dist -o secret.exe --encrypt --password-file pw.txt\n"
    "  SOURCE_DATE_EPOCH=1700000000 marlup-sfx build --from dist -o demo.exe --level 9\n"
    "  marlup-sfx build --from dist -o demo.exe --codepage 1251   # names for Cyrillic Windows\n"
    "  marlup-sfx build --zip legacy.zip -o demo.exe --name-encoding 1252\n";

// Filled by ParseOptions, which also checks how the options combine. ConvertTexts later rewrites
// strings in the build's form, and the build functions only read the result.
struct BuildOptions {
    std::string stubPath;
    std::string zipPath;
    std::string fromPath;
    std::string outPath;
    std::string strings[kConfigStringCount];
    bool anyString = false;
    uint32_t flags = 0;
    bool crcFromStart = false;
    bool noCrc = false;
    bool captionTitle = false;  // --caption-title given
    // The output file as named, before a disk set redirects outPath to its
    // intermediate file: --from leaves both out of the scan.
    std::string finalOutPath;
    // The file written is an intermediate one (a disk set is laid out from
    // it): its own summary line would only confuse.
    bool quiet = false;
    // --from only.
    int level = -1;  // the encoder's default
    DeflateEncoder encoder = DeflateEncoder::kLibdeflate;
    int codePage = kDefaultCodePage;
    bool codePageGiven = false;  // --codepage: the code-page form, whatever the names
    int nameEncoding = 0;        // --zip --name-encoding: the archive's own code page
    bool followSymlinks = false;
    bool keepNames = false;  // --zip: the names are already in the code page
    bool recompress = false;  // --zip: members deflated again
    std::string mtime;
    bool encrypt = false;
    std::string passwordFile;
    std::vector<std::string> archiveOnly;  // --from options given, to refuse them with --zip
    InstallerBuild installer;
    DiskSetBuild diskSet;
};

// errno is reset before strtol so that an out-of-range value is caught. An empty text, trailing
// characters such as "7x", or a value outside [low, high] such as 13 for --level all fail with the
// same message.
int Number(const std::string& option, const std::string& text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || value < low || value > high)
        Fail(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not '" + text + "'");
    return int(value);
}

// The stub that ships with the tool: marlupsfx.exe beside it (the build
// tree), or in ../share/marlup-sfx/ from the tool's own folder (installed).
std::string DefaultStub() {
    // readlink writes no terminator, so at most sizeof self - 1 bytes are read and the path is
    // built from the returned length; this path exists only on Linux.
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) Fail("cannot tell where marlup-sfx itself is, to find its stub; --stub STUB names one");
    const std::filesystem::path folder = std::filesystem::path(std::string(self, size_t(n))).parent_path();
    const std::filesystem::path beside = folder / "marlupsfx.exe";
    const std::filesystem::path shared = (folder / ".." / "share" / "marlup-sfx" / "marlupsfx.exe").lexically_normal();
    // The copy beside the tool is tried first, then the installed one; the first that exists is
    // used.
    for (const std::filesystem::path& stub : {beside, shared})
        if (access(stub.c_str(), F_OK) == 0) return stub.string();
    Fail("no stub: marlupsfx.exe is neither in " + folder.string() + " nor in " + shared.parent_path().string() +
         "; --stub STUB names one");
}

// The installer and disk set options are offered each argument first; only what they decline
// reaches the general options here.
void ParseOptions(Arguments& args, BuildOptions& o) {
    while (args.Next()) {
        const std::string arg = args.Current();
        auto value = [&args] { return args.Value(); };
        auto text = [&](int index) {
            o.strings[index] = value();
            o.anyString = true;
        };
        // Records the option as typed, so the --zip check below can name the first option that
        // only --from can use.
        auto archiveOption = [&] { o.archiveOnly.push_back(arg); };
        if (!args.IsOption()) args.Unexpected();
        else if (o.installer.Take(args) || o.diskSet.Take(args)) continue;
        else if (arg == "--stub") o.stubPath = value();
        else if (arg == "--zip") o.zipPath = value();
        else if (arg == "--from") o.fromPath = value();
        else if (arg == "-o" || arg == "--output") o.outPath = value();
        else if (arg == "--folder") text(kStrFolder);
        else if (arg == "--notice") text(kStrNotice);
        else if (arg == "--caption") { text(kStrCaption); o.flags |= kSfxCustomCaption; }
        else if (arg == "--info") text(kStrInfo);
        else if (arg == "--caption-title") { o.flags |= kSfxCaptionAsTitle; o.captionTitle = true; }
        else if (arg == "--overwrite") o.flags |= kSfxOverwrite;
        else if (arg == "--password-prompt") o.flags |= kSfxPasswordPrompt;
        else if (arg == "--unattended") o.flags |= kSfxUnattended;
        else if (arg == "--crc-from-sections") o.crcFromStart = false;
        else if (arg == "--crc-from-start") o.crcFromStart = true;
        else if (arg == "--no-crc") o.noCrc = true;
        else if (arg == "--level") { archiveOption(); o.level = Number(arg, value(), 0, 12); }
        else if (arg == "--encoder") {
            archiveOption();
            const std::string name = value();
            if (name == "libdeflate") o.encoder = DeflateEncoder::kLibdeflate;
            else if (name == "zlib") o.encoder = DeflateEncoder::kZlib;
            else Fail("--encoder takes libdeflate or zlib, not '" + name + "'");
        }
        else if (arg == "--codepage") { o.codePage = CodePageOption(value()); o.codePageGiven = true; }
        else if (arg == "--name-encoding") o.nameEncoding = NameEncodingOption(value());
        else if (arg == "--keep-names") o.keepNames = true;
        else if (arg == "--recompress") o.recompress = true;
        else if (arg == "--follow-symlinks") { archiveOption(); o.followSymlinks = true; }
        else if (arg == "--mtime") { archiveOption(); o.mtime = value(); }
        else if (arg == "--encrypt") { archiveOption(); o.encrypt = true; }
        else if (arg == "--password-file") { archiveOption(); o.passwordFile = value(); }
        else if (arg == "--notice-buttons") {
            const std::string kind = value();
            // Both notice bits are cleared first, so the last --notice-buttons given wins;
            // okcancel sets both bits, and ok leaves both clear.
            o.flags &= ~(kSfxNoticeQuestion | kSfxNoticeOkCancel);
            if (kind == "yesno") o.flags |= kSfxNoticeQuestion;
            else if (kind == "okcancel") o.flags |= kSfxNoticeQuestion | kSfxNoticeOkCancel;
            else if (kind != "ok") Fail("--notice-buttons takes ok, yesno or okcancel, not '" + kind + "'");
        } else if (arg == "--flags") {
            const std::string hex = value();
            char* end = nullptr;
            errno = 0;
            const unsigned long bits = std::strtoul(hex.c_str(), &end, 16);
            // strtoul accepts a leading minus and negates the value, so that form is refused by
            // hand; bits above UINT32_MAX can come back where unsigned long is 64 bits wide.
            if (hex.empty() || *end || errno || bits > UINT32_MAX || hex[0] == '-')
                Fail("--flags takes a hexadecimal number, not '" + hex + "'");
            o.flags |= uint32_t(bits);
        } else {
            args.Unexpected();
        }
    }
    // Exactly one source is required: giving both fails outright, and giving neither fails with
    // the usage text.
    if (!o.zipPath.empty() && !o.fromPath.empty()) Fail("give one of --from DIR and --zip IN.zip, not both");
    if (o.zipPath.empty() && o.fromPath.empty()) FailUsage("give one of --from DIR and --zip IN.zip");
    if (o.outPath.empty()) FailUsage("-o OUT.exe is needed");
    if (o.recompress && o.zipPath.empty()) Fail("--recompress goes with --zip");
    // With --recompress, --level and --encoder say how the members are deflated again, so they are
    // taken off the list of --from-only options before the --zip check.
    if (o.recompress)  // the encoder's options say how the members are deflated again
        std::erase_if(o.archiveOnly, [](const std::string& option) { return option == "--level" || option == "--encoder"; });
    if (!o.zipPath.empty() && !o.archiveOnly.empty())
        Fail(o.archiveOnly.front() + " is for making the archive with --from" +
             (o.archiveOnly.front() == "--level" || o.archiveOnly.front() == "--encoder" ? " or with --zip --recompress" : "") +
             "; --zip takes an archive as it is");
    if (!o.passwordFile.empty() && !o.encrypt) Fail("--password-file goes with --encrypt");
    // 6 for both: libdeflate's 6 makes archives smaller than zip -9's in
    // less time than zip -6 takes.
    if (o.level < 0) o.level = 6;
    // Checked only after the default is filled in, so zlib with no --level passes, while zlib with
    // --level 10 to 12 fails.
    if (o.encoder == DeflateEncoder::kZlib && o.level > 9)
        Fail("--level takes a number from 0 to 9 with --encoder zlib, not " + std::to_string(o.level));
    // Alone it would title the dialog "Setup", which nobody asked for by
    // name; --caption '' --caption-title still says so on purpose.
    if (o.captionTitle && !(o.flags & kSfxCustomCaption))
        Fail("--caption-title goes with --caption TEXT: without a caption the dialog's title is \"Setup\" "
             "(--caption '' --caption-title asks for that)");
    // --keep-names and --name-encoding both say how the input archive's names are read, so each
    // needs --zip, and they cannot be combined.
    if (o.keepNames && o.zipPath.empty()) Fail("--keep-names goes with --zip");
    if (o.nameEncoding && o.zipPath.empty()) Fail("--name-encoding goes with --zip");
    if (o.nameEncoding && o.keepNames)
        Fail("--name-encoding and --keep-names together: --keep-names passes the names through unread");
    // The disk set and installer options check their own combinations once every argument has been
    // seen.
    o.diskSet.Check();
    o.installer.Check();
    // Taking the CRC from the sections is the default: the flag is set unless --crc-from-start was
    // given, and the last of the two options wins.
    if (!o.crcFromStart) o.flags |= kSfxCrcFromSections;
    // An encrypted build always asks for the password, whether or not --password-prompt was given.
    if (o.encrypt) o.flags |= kSfxPasswordPrompt;

    // The default stub is looked up only when --stub is absent, so its failure message shows up
    // only then.
    if (o.stubPath.empty()) o.stubPath = DefaultStub();
}

// The texts in the form of the build (the code page, or UTF-8), checked
// against the room the self-extractor has for them, in bytes of that form.
void ConvertTexts(BuildOptions& o, const CodePage& page) {
    // Index 1 has no option here, so its text is neither converted nor length-checked in this
    // loop.
    static const char* const optionOf[kConfigStringCount] = {"--folder", nullptr, "--notice", "--caption", "--info"};
    for (int i = 0; i < kConfigStringCount; ++i) {
        if (!optionOf[i]) continue;
        std::string converted, why;
        if (!page.FromUtf8(o.strings[i], &converted, &why))
            Fail(std::string(optionOf[i]) + " text " + WithUnicodeHint(why));
        o.strings[i] = converted;
        // One byte of each destination is kept for the terminator, so a destination of N bytes
        // takes texts of at most N - 1 bytes in the build's form, which can be longer than the
        // UTF-8 the user typed.
        const size_t room = kConfigStringDestination[i] - 1;
        if (o.strings[i].size() > room)
            Fail(std::string(optionOf[i]) + " text is " + std::to_string(o.strings[i].size()) +
                 " bytes; the self-extractor holds at most " + std::to_string(room));
    }
    if (SeparatorsOnly(o.strings[kStrFolder]))
        Fail("--folder '" + o.strings[kStrFolder] + "' " + kSeparatorsOnlyText);
    if (o.anyString) {
        // The joined strings, with their terminators, must also fit the self-extractor's whole
        // string area. They are checked only when some text was given, since only then are they
        // written.
        const size_t total = JoinConfigStrings(o.strings).size();
        if (total > kConfigStringsMax)
            Fail("the texts take " + std::to_string(total) + " bytes with their terminators; the self-extractor reads at most " +
                 std::to_string(kConfigStringsMax));
    }
}

// Any byte of 0x80 or more counts as non-ASCII, whether it belongs to UTF-8 or to a code page.
bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Whether the texts (the program to run among them) are ASCII.
bool TextsAscii(const BuildOptions& o) {
    for (const std::string& text : o.strings)
        if (!IsAscii(text)) return false;
    return true;
}

// The form a build ends in: Unicode mode (kSfxUnicode, code page 65001
// recorded) when it was not refused with --codepage and something is not
// ASCII; otherwise the code-page form, recording the code page only when
// something needs it. A build whose names, texts and password are all
// ASCII is thus the very file it has always been.
struct BuildForm {
    bool unicode = false;
    uint16_t recordedCodePage = 0;
};
// All ASCII gives the default form: no Unicode flag and code page 0 recorded. Otherwise the page
// decides, and that page is Unicode unless --codepage or --keep-names opened a code page.
BuildForm DecideForm(const CodePage& page, bool allAscii) {
    BuildForm form;
    if (allAscii) return form;
    form.unicode = page.Unicode();
    form.recordedCodePage = uint16_t(page.Number());
    return form;
}

// How members get their times: --mtime, else SOURCE_DATE_EPOCH, else their own.
void ChooseTimes(const BuildOptions& o, ZipWriteOptions* w) {
    // --mtime wins over SOURCE_DATE_EPOCH: a fixed time for every member, and the environment is
    // then not read.
    if (!o.mtime.empty()) {
        const auto fixed = ParseMtime(o.mtime);
        if (!fixed)
            Fail("--mtime takes YYYY-MM-DD[ HH:MM[:SS]] (1980 to 2107) or @SECONDS, not '" + o.mtime + "'");
        w->fixedTime = true;
        w->fixed = *fixed;
        return;
    }
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch) return;
    const std::string text = epoch;
    // At most 18 digits keeps stoll in range, since 10^18 - 1 is below the 64-bit maximum; an
    // empty or signed value is refused as well.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        Fail("SOURCE_DATE_EPOCH is '" + text + "', not a number of seconds");
    // With SOURCE_DATE_EPOCH, files keep their own times but none is later than the given epoch.
    w->clampTime = true;
    w->clampEpoch = std::stoll(text);
}

// The bytes after the header region, written as they are made; the region
// itself is written last, over the zeros that hold its place.
void BuildFromFolder(const BuildOptions& o, const CodePage& page, const Stub& stub, const SfxPlan& plan) {
    ZipWriteOptions w;
    w.level = o.level;
    w.encoder = o.encoder;
    ChooseTimes(o, &w);
    // A file being written into the folder being packed would be packed by
    // the next build: the output (and a disk set's intermediate file) is
    // left out wherever the scan meets it, and the build says so.
    std::vector<LeftOutFile> leaveOut;
    // Both the named output and a disk set's intermediate file are left out. Each is matched by
    // its folder's device and inode plus its file name. A name whose folder cannot be stat'ed, or
    // an empty name, is skipped.
    for (const std::string& written : {o.finalOutPath, o.outPath}) {
        const std::filesystem::path out(written);
        const std::filesystem::path folder = out.has_parent_path() ? out.parent_path() : std::filesystem::path(".");
        struct stat st;
        if (written.empty() || stat(folder.c_str(), &st) != 0) continue;
        leaveOut.push_back(LeftOutFile{uint64_t(st.st_dev), uint64_t(st.st_ino), out.filename().string(), written, false});
    }
    const std::vector<SourceEntry> entries = ScanFolder(o.fromPath, ScanOptions{&page, o.followSymlinks}, leaveOut);
    // Only the named output is reported when the scan met it; the intermediate file is left out
    // without a note.
    for (const LeftOutFile& left : leaveOut)
        if (left.met && left.shown == o.finalOutPath)
            std::printf("marlup-sfx: note: %s, the file being written, lies in %s: it is left out of the archive\n",
                        terminal_text::Escape(left.shown).c_str(), terminal_text::Escape(o.fromPath).c_str());
    uint64_t total = 0;
    for (const SourceEntry& e : entries) total += e.size;
    // The total is checked before any password is asked or any byte written.
    if (total > UINT32_MAX)
        Fail(o.fromPath + ": the files take more than 4 GiB together; the self-extractor counts in 32 bits");

    if (o.encrypt) {
        const std::string typed =
            o.passwordFile.empty() ? PromptPassword(true, "--encrypt") : ReadPasswordFile(o.passwordFile);
        const std::string where = o.passwordFile.empty() ? std::string("the password") : o.passwordFile + ": the password";
        std::string why;
        // The self-extractor compares the bytes typed in its ANSI code page,
        // or in Unicode mode the typed text as UTF-8.
        if (!page.FromUtf8(typed, &w.password, &why)) Fail(where + " " + WithUnicodeHint(why));
        // Checked in bytes of the build's form, which is what the self-extractor's password box
        // compares.
        if (w.password.size() > 254)
            Fail(where + " takes " + std::to_string(w.password.size()) +
                 " bytes; the self-extractor's password box takes at most 254");
    }

    // The form depends on the texts, the password and every member name together; a single
    // non-ASCII byte in any of them switches the build out of the default form.
    bool allAscii = TextsAscii(o) && IsAscii(w.password);
    for (const SourceEntry& e : entries) allAscii &= IsAscii(e.zipName);
    const BuildForm form = DecideForm(page, allAscii);
    w.utf8Names = form.unicode;
    // The Unicode flag joins the user's flags only here, once the form is known.
    const uint32_t flags = o.flags | (form.unicode ? uint32_t(kSfxUnicode) : 0u);

    OutputFile out(o.outPath);
    // The header region cannot be made until the archive's size is known, so zeros hold its place
    // and the archive is written straight after them.
    out.WriteZeros(plan.archiveOffset);
    Progress progress("build");
    w.progress = [&](uint64_t bytes, uint64_t members) { progress.Update(bytes, total, members, entries.size()); };
    ZipSink sink;
    sink.write = [&](std::span<const uint8_t> bytes) { out.Write(bytes); };
    // The writer counts from the archive's start; writeAt and cut add archiveOffset to reach
    // positions in the file.
    sink.writeAt = [&](uint64_t offset, std::span<const uint8_t> bytes) { out.WriteAt(plan.archiveOffset + offset, bytes); };
    sink.cut = [&](uint64_t size) { out.Cut(plan.archiveOffset + size); };
    // plan.archiveOffset is passed so the writer's records give offsets from the start of the
    // final file.
    const ZipWritten zip = WriteZip(entries, w, sink, plan.archiveOffset);
    progress.Finish();
    const HeaderRegion region =
        MakeHeaderRegion(stub, plan,
                         ArchiveFacts{zip.size, zip.endRecord, zip.totalUncompressed, form.recordedCodePage}, flags,
                         o.noCrc, o.fromPath);
    // The padding completes the section. The header region then overwrites the zeros at offset 0,
    // so the region's CRC is over its final bytes.
    out.WriteZeros(region.padding);
    out.WriteAt(0, region.bytes);
    // The checksum is summed by reading back the whole file, after the region is written.
    // MakeHeaderRegion left the checksum field at 0, so it does not count toward its own value.
    if (ChecksumOutsideCrc(o.flags, !o.noCrc)) {
        PeChecksum sum;
        out.ReadBack([&sum](std::span<const uint8_t> bytes) { sum.Add(bytes); });
        uint8_t field[4];
        WriteLe32(field, sum.Value());
        out.WriteAt(ChecksumOffset(stub.image), field);
    }
    // Commit comes only after the header region and the checksum are written.
    out.Commit();
    if (!o.quiet)
        std::printf("marlup-sfx: wrote %s: %s, %llu bytes, archive at %u\n", terminal_text::Escape(o.outPath).c_str(),
                    Count(zip.members, "member", "members").c_str(), (unsigned long long)out.Size(), plan.archiveOffset);
}

void BuildFromZip(const BuildOptions& o, const CodePage& page, const Stub& stub) {
    AssembleInput input;
    input.archiveName = o.zipPath;
    std::string error;
    // The whole archive is held in memory; it is moved into the assembly later, not copied.
    if (!ReadWholeFile(o.zipPath, &input.archive, &error)) Fail(o.zipPath + ": cannot read: " + error);
    DropRedundantZip64End(input.archive);
    CodePage nameEncoding;
    // The name encoding's page is opened only when --name-encoding was given, and the intake gets
    // a null pointer otherwise.
    if (o.nameEncoding) nameEncoding.Open(o.nameEncoding, &error, true);
    const bool textsAscii = TextsAscii(o);
    const IntakeResult intake = TakeInArchive(
        input.archive, o.zipPath, IntakeOptions{&page, o.keepNames, o.nameEncoding ? &nameEncoding : nullptr, textsAscii});
    // The form follows the texts and the archive's names; the archive's own encryption adds no
    // password of the builder's to check.
    const BuildForm form = DecideForm(page, textsAscii && intake.asciiNames);
    if (o.recompress) {
        ZipArchive zip;
        ZipError zipError;
        bool rewritten = false;
        // Before recompressing, the archive is read and its streamed members rewritten, and a
        // failure of either is reported as a damaged archive.
        if (!ReadZip(input.archive, &zip, &zipError) || !RewriteStreamedMembers(input.archive, zip, &rewritten, &error))
            Fail(o.zipPath + ": damaged ZIP archive: " + (error.empty() ? zipError.text : error));
        ZipWriteOptions w;
        w.level = o.level;
        w.encoder = o.encoder;
        RecompressArchive(input.archive, w);
    }
    for (int i = 0; i < kConfigStringCount; ++i) input.strings[i] = o.strings[i];
    input.anyString = o.anyString;
    // As in the folder build, the Unicode flag and the recorded code page come from the form
    // decided above.
    input.flags = o.flags | (form.unicode ? uint32_t(kSfxUnicode) : 0u);
    input.codePage = form.recordedCodePage;
    // Without the prompt the self-extractor never asks, and an encrypted
    // member could then never be unpacked.
    if (intake.encrypted && !(input.flags & kSfxPasswordPrompt)) {
        input.flags |= kSfxPasswordPrompt;
        std::printf("marlup-sfx: %s: its members are encrypted: the self-extractor will ask for the password "
                    "(--password-prompt is set)\n",
                    terminal_text::Escape(o.zipPath).c_str());
    }
    input.noCrc = o.noCrc;
    // input is moved in, so the archive buffer becomes the Assembled's archive piece;
    // WriteOutputFile writes the pieces in order.
    const Assembled out = AssembleSelfExtractor(stub, std::move(input));
    WriteOutputFile(o.outPath, out.Pieces());
    // PlaceArchive's notes are printed after the file is written, one line each, with the
    // archive's name escaped for the terminal.
    for (const std::string& note : out.notes)
        std::printf("marlup-sfx: %s: %s\n", terminal_text::Escape(o.zipPath).c_str(), note.c_str());
    if (!o.quiet)
        std::printf("marlup-sfx: wrote %s: %s, %zu bytes, archive at %u\n", terminal_text::Escape(o.outPath).c_str(),
                    Count(out.members, "member", "members").c_str(), out.Size(), out.archiveOffset);
}

// Names that Windows may take for another member's short (8.3) name, read
// back from the file as the self-extractor meets them: a note, the file is
// made all the same.
void NoteShortNameAliases(const std::string& path, int codePage) {
    // The written file is read back, and its members are walked as the self-extractor meets them,
    // so the names checked are the bytes it will use.
    const SelfExtractor sfx(path);
    CodePage page;
    page.OpenOption(codePage);
    std::vector<std::string> names;
    for (const WalkedMember& m : sfx.Walk().members) names.push_back(m.name);
    // Each alias pair indexes names. The names are turned to UTF-8 with the build's page only to
    // print them, and the file is kept as it is.
    for (const ShortNameAlias& a : FindShortNameAliases(names))
        std::fprintf(stderr, "marlup-sfx: %s: %s\n", terminal_text::Escape(path).c_str(),
                     ShortNameAliasNote(terminal_text::Escape(page.ToUtf8(names[a.alias])),
                                        terminal_text::Escape(page.ToUtf8(names[a.owner])))
                         .c_str());
}

}  // namespace

std::string BuildHelp() { return std::string(kBuildHelp) + kDiskSetUsage + kInstallerUsage; }

int CommandBuild(Arguments& args) {
    BuildOptions o;
    ParseOptions(args, o);
    // The form asked for: the code page with --codepage (or --keep-names,
    // whose names are in one), else Unicode mode, which DecideForm gives up
    // for the form of old when everything turns out to be ASCII.
    CodePage page;
    // --keep-names opens the given code page (1252 by default) because its names already lie in
    // one; without either option the page is Unicode, which DecideForm may still drop for the
    // default form.
    page.OpenOption(o.codePageGiven || o.keepNames ? o.codePage : kUnicodeCodePage);
    ConvertTexts(o, page);
    // The installer options are applied after the texts are converted, and they get the page's
    // number.
    o.installer.Apply(&o.flags, o.strings, &o.anyString, o.fromPath, o.zipPath, page.Number(), o.followSymlinks);
    // The output name as given is saved before Redirect may point outPath at the disk set's
    // intermediate file.
    o.finalOutPath = o.outPath;
    // A disk set is built whole first, then laid out over the disks
    // (disk_set_writer.h).
    o.diskSet.Redirect(&o.outPath);
    // For a disk set, the intermediate file's own summary line is suppressed.
    o.quiet = o.diskSet.Active();
    Stub stub = ReadStub(o.stubPath);
    // Resources are changed in the stub's bytes before any plan is made from the stub.
    o.installer.ApplyResources(&stub);
    // The TimeDateStamp a rebuild can give again; without SOURCE_DATE_EPOCH
    // the stub's own, which its link leaves fixed.
    uint32_t stamp;
    // Only the stub's copy in memory is stamped, so the TimeDateStamp is fixed by
    // SOURCE_DATE_EPOCH when it is set and stays the stub's own otherwise.
    if (SourceDateEpochStamp(&stamp)) WriteLe32(&stub.bytes[stub.image.FileHeaderOffset() + kFhTimeDateStamp], stamp);
    // The folder build writes as it goes and needs the plan before the archive exists; the ZIP
    // build makes its plan inside AssembleSelfExtractor.
    if (!o.fromPath.empty())
        BuildFromFolder(o, page, stub, PlanSelfExtractor(stub, o.strings, o.anyString));
    else
        BuildFromZip(o, page, stub);
    // Aliases are checked only when outPath is the finished file; for a disk set it names the
    // intermediate file.
    if (!o.diskSet.Active()) NoteShortNameAliases(o.outPath, page.Number());
    // For a disk set, Finish lays the intermediate file out over the disks.
    o.diskSet.Finish();
    return 0;
}

}  // namespace sfxtool
