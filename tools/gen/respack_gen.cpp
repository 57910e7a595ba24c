// Build-time generator of the resource pack: the message texts and the two
// dialog templates, compressed as raw Deflate streams and written out as a
// C++ source file with the offsets table.
//
//   respack-gen OUTPUT.cpp
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The generator stands outside the stub's sources; the one table of
// indices and identifiers is theirs.
#include "../../src/common/resource_ids.h"

namespace {

// The message table by index; the slots not named here hold empty texts,
// which nothing shows.
struct Message {
    // Must be below kMsgMainTemplate and appear only once; main rejects the whole table otherwise.
    MessageIndex index;
    const char* text;
};
// The order of entries here does not matter: main places each text in the slot its index names.
const Message kMessages[] = {
    {kMsgIncomplete,
     "This is an incomplete self-extractor;\nplease re-create the file and try again."},
    {kMsgInsertDisk,
     "Please insert disk %d in drive %s."},
    {kMsgUnsafeName,
     "Zip contains an unsafe file name: %s.  Marlup Self-Extractor cannot process this Zip file."},
    {kMsgUnsupportedFolder,
     "The selected folder contains unsupported\ncharacters, please choose a different folder."},
    {kMsgDiskMissingOrWrongLabel,
     "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d."},
    {kMsgNoPassword,
     "No password specified"},
    {kMsgIncorrectPassword,
     "Incorrect password specified"},
    {kMsgSwitchNoAuto,
     "NOAUTO"},
    {kMsgSetup,
     "Setup"},
    {kMsgSwitchAuto,
     "AUTO"},
    {kMsgRequiresWindows95,
     "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {kMsgAbortQuestion,
     "Abort unzip operation?"},
    {kMsgMethodNotSupported,
     "Cannot unzip %s: compression method %d is not supported."},
    {kMsgUnzipAborted,
     "Unzip Aborted"},
    {kMsgAesNotSupported,
     "Cannot unzip %s: it is encrypted with AES, which Marlup Self-Extractor cannot decrypt."},
    {kMsgOverwriteQuestion,
     "File %s already exists.  Overwrite file?"},
    {kMsgNoFolder,
     "No folder specified."},
    {kMsgFilesUnzipped,
     "%d file(s) unzipped successfully"},
    {kMsgDescription,
     "To unzip all files in %s to the specified folder press the Unzip button."},
    {kMsgToolNotFound,
     "Marlup not found on your system.\n\n"
     "Marlup is the full archive tool for Zip files: it opens, creates, tests and "
     "manages archives of any size. It can be obtained from its maker."},
    {kMsgCantCreate,
     "Can't create output file: %s"},
    {kMsgUnsupportedMethod,
     "Unsupported compression method"},
    {kMsgBadCrc,
     "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
    {kMsgInvalidHeader,
     "Invalid ZIP header.  Possible cause: file transfer error."},
    {kMsgCouldNotCreateFolder,
     "Could not create \"%s\" - unzip operation cancelled."},
    {kMsgUnzippingName,
     "Unzipping %s"},
    {kMsgErrorWriting,
     "Error writing to %s.  Possible cause: disk full."},
    {kMsgErrorReading,
     "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {kMsgIoError,
     "I/O error on file.  Possible cause: file transfer error."},
    {kMsgHelp,
     "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
     "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
     "exist.\n\nYou can also unzip this file with a standard zip utility like Marlup or PKUNZIP."},
    {kMsgDamaged,
     "Zip file is damaged, truncated, or has been changed since it was created.   If you "
     "downloaded this file, try downloading again."},
    {kMsgAbout,
     "This self-extracting Zip file was created with\nMarlup Self-Extractor.\n\n"
     "Marlup Self-Extractor makes small self-extracting\narchives from ordinary Zip files."},
    {kMsgInvalidDrive,
     "Drive %s is not a valid drive, unzip operation cancelled."},
    {kMsgUnzipToFolder,
     "Unzip to Folder:"},
    {kMsgTempFolderName,
     "TEMP"},
    {kMsgNameTooLong,
     "Zip contains filenames longer than are allowed by\nWindows. Marlup Self-Extractor cannot "
     "process this\nZip file."},
    {kMsgThisFile,
     "this self-extractor file"},
};

// Writer of the platform's in-memory dialog template format.
class Template {
public:
    // The template as it grows, with every value written little-endian.
    std::vector<uint8_t> bytes;

    // Low byte first, so 0x1234 is written as 0x34 then 0x12.
    void Word(uint16_t w) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    void Dword(uint32_t d) {
        Word(uint16_t(d));
        Word(uint16_t(d >> 16));
    }
    // Texts are 7-bit here, so widening each byte is the UTF-16 form.
    void Text(const char* s) {
        // Each byte is written as a 16-bit unit, followed by a zero unit that ends the text.
        for (; *s; ++s) Word(uint8_t(*s));
        Word(0);
    }
    // Pads with zeros up to a four-byte boundary, where each item of this format must start.
    void Align() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // Position and size are in dialog units. The point size and face come after the title because
    // kDialogStyle carries the set-font bit 0x40.
    void Header(uint32_t style, uint16_t count, int x, int y, int cx, int cy, const char* title) {
        Dword(style);
        Dword(0);  // extended style
        // Must equal the number of Item calls that follow: 14 for the main template and 4 for the
        // password one.
        Word(count);
        Word(uint16_t(x)); Word(uint16_t(y)); Word(uint16_t(cx)); Word(uint16_t(cy));
        Word(0);  // no menu
        Word(0);  // the standard dialog class
        Text(title);
        Word(8);  // point size
        Text("MS Sans Serif");
    }
    // atom: 0x80 button, 0x81 edit, 0x82 static; 0 means className is used.
    void Item(uint16_t id, uint16_t atom, const char* className, const char* text, uint32_t style,
              int x, int y, int cx, int cy) {
        // The previous item ends on a 16-bit boundary, so padding may be needed before this one.
        Align();
        Dword(style);
        Dword(0);
        Word(uint16_t(x)); Word(uint16_t(y)); Word(uint16_t(cx)); Word(uint16_t(cy));
        Word(id);
        // 0xFFFF marks the class as a predefined ordinal rather than a name.
        if (atom) {
            Word(0xFFFF);
            Word(atom);
        } else {
            Text(className);
        }
        Text(text);
        // A zero length, so the item carries no creation data.
        Word(0);  // no creation data
    }
};

enum : uint16_t { kButton = 0x80, kEdit = 0x81, kStatic = 0x82 };
// Includes the set-font bit 0x40 that Header relies on to write the point size and face.
const uint32_t kDialogStyle = 0x90C800C4;

std::vector<uint8_t> MainTemplate() {
    Template t;
    // The count of 14 matches the Item calls below.
    t.Header(kDialogStyle, 14, 94, 23, 230, 114, "");
    t.Item(kIdDescription, kStatic, nullptr, "", 0x50020080, 6, 6, 162, 24);
    t.Item(kIdFolderLabel, kStatic, nullptr, "Unzip to &folder: ", 0x50020000, 6, 32, 74, 8);
    t.Item(kIdFolder, kEdit, nullptr, "", 0x50810080, 6, 40, 108, 12);
    t.Item(kIdBrowse, kButton, nullptr, "&Browse...", 0x50010000, 118, 39, 50, 14);
    t.Item(kIdOverwrite, kButton, nullptr, "&Overwrite files without prompting", 0x50010003, 6, 56, 161, 10);
    t.Item(kIdHiddenCheck, kButton, nullptr, "", 0x50010003, 6, 70, 166, 10);
    t.Item(kIdUnzip, kButton, nullptr, "&Unzip", 0x50010001, 174, 6, 50, 14);
    t.Item(kIdRunTool, kButton, nullptr, "Run &Marlup", 0x50010000, 174, 24, 50, 14);
    t.Item(kIdClose, kButton, nullptr, "&Close", 0x50010000, 174, 42, 50, 14);
    t.Item(kIdAbout, kButton, nullptr, "&About", 0x50010000, 174, 60, 50, 14);
    t.Item(kIdHelp, kButton, nullptr, "&Help", 0x50010000, 174, 78, 50, 14);
    t.Item(kIdBlankLine, kStatic, nullptr, "", 0x50020080, 17, 82, 153, 8);
    // The status line and the meter share the bottom strip of the dialog. The meter tests expect
    // only one of them to be visible at the end of a run.
    t.Item(kIdStatus, kStatic, nullptr, "", 0x50020081, 0, 101, 230, 8);
    // Given by the class name "meter" rather than an atom, so Item writes the name as text.
    t.Item(kIdMeter, 0, "meter", "", 0x50800000, 6, 98, 218, 12);
    return t.bytes;
}

std::vector<uint8_t> PasswordTemplate() {
    Template t;
    t.Header(kDialogStyle, 4, 71, 71, 186, 76, "Marlup Self-Extractor - Password");
    t.Item(kIdPasswordPrompt, kStatic, nullptr,
           "This self-extracting Zip file is password protected.\n\nPlease type the &password:",
           0x50020000, 6, 6, 174, 24);
    t.Item(kIdPasswordField, kEdit, nullptr, "", 0x508100A0, 6, 38, 174, 12);
    t.Item(kIdPasswordOk, kButton, nullptr, "OK", 0x50010001, 35, 56, 50, 14);
    t.Item(kIdPasswordCancel, kButton, nullptr, "Cancel", 0x50010000, 101, 56, 50, 14);
    return t.bytes;
}

// One raw Deflate stream, as small as zlib makes it.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& in) {
    z_stream z{};
    // A window of -15 means a raw Deflate stream with no zlib header or checksum. Level 9 and
    // memLevel 9 aim for the smallest output.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // The bound plus slack lets a single Z_FINISH call finish the stream.
    std::vector<uint8_t> out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = unsigned(in.size());
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    // Anything short of a finished stream returns empty, which main treats as failure.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return {};
    // Trims the buffer from its bound down to the bytes actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes 16 bytes to a line and starts a new line before each group. It also emits a NameSize
// constant holding the byte count.
void WriteArray(FILE* f, const char* name, const std::vector<uint8_t>& data) {
    std::fprintf(f, "const uint8_t %s[] = {", name);
    for (size_t i = 0; i < data.size(); ++i)
        std::fprintf(f, "%s0x%02x,", i % 16 ? "" : "\n    ", data[i]);
    std::fprintf(f, "\n};\nconst uint32_t %sSize = %zu;\n\n", name, data.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: respack-gen OUTPUT.cpp\n");
        return 1;
    }
    // Every index before the template's position has a text, empty or not.
    std::vector<const char*> texts(kMsgMainTemplate, "");
    for (const Message& m : kMessages) {
        // A slot that already holds text means the index was given twice.
        if (m.index >= texts.size() || *texts[m.index]) {
            std::fprintf(stderr, "respack-gen: message %u is out of range or given twice\n", unsigned(m.index));
            return 1;
        }
        texts[m.index] = m.text;
    }
    std::vector<uint8_t> block;
    std::vector<uint32_t> offsets;
    // Each text is stored with its terminating zero, and its offset is where it starts. For
    // example, "" then "AUTO" gives offsets 0 and 1, and the next text starts at 6.
    for (const char* text : texts) {
        offsets.push_back(uint32_t(block.size()));
        block.insert(block.end(), text, text + std::string(text).size() + 1);
    }
    // The last offset is where the main template starts, which also equals the total size of the
    // texts.
    offsets.push_back(uint32_t(block.size()));  // kMsgMainTemplate
    std::vector<uint8_t> mainTemplate = MainTemplate();
    block.insert(block.end(), mainTemplate.begin(), mainTemplate.end());
    // Eight zero bytes follow the template inside the block.
    block.insert(block.end(), 8, 0);
    std::vector<uint8_t> password = PasswordTemplate();
    // The password template gets the same eight zero bytes, but it is compressed as a stream of
    // its own.
    password.insert(password.end(), 8, 0);

    // The block is 5619 bytes with guard bytes at 5617; start-up copies
    // 1024 bytes from the template, which must therefore start by 4595.
    if (block.size() > 5617 || offsets.back() + 1024 > 5619 || mainTemplate.size() > 1024 ||
        password.size() > 600) {
        std::fprintf(stderr, "respack-gen: the texts or templates no longer fit their blocks\n");
        return 1;
    }
    std::vector<uint8_t> packed = Compress(block);
    std::vector<uint8_t> packedPassword = Compress(password);
    if (packed.empty() || packedPassword.empty()) {
        std::fprintf(stderr, "respack-gen: compression failed\n");
        return 1;
    }
    // Each stream must be one dynamic block: its first header has the
    // last-block flag and block type 2.
    for (const auto* s : {&packed, &packedPassword})
        if (((*s)[0] & 7) != 5) {
            std::fprintf(stderr, "respack-gen: a stream is not a single dynamic block\n");
            return 1;
        }

    // Opened in text mode, since the output is C++ source.
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    // A comment at the top of the generated file records the sizes checked above.
    std::fprintf(f,
                 "// Generated by respack-gen: texts %u bytes, main template %zu bytes, "
                 "inflated %zu bytes; password template %zu bytes.\n"
                 "#include \"resources/resource_pack.h\"\n\n",
                 offsets.back(), mainTemplate.size(), block.size(), password.size());
    std::fprintf(f, "const uint32_t kMessageOffsets[kMessageTableEntries] = {");
    // Writes eight offsets to a line.
    for (size_t i = 0; i < offsets.size(); ++i)
        std::fprintf(f, "%s%u,", i % 8 ? " " : "\n    ", offsets[i]);
    std::fprintf(f, "\n};\n\n");
    WriteArray(f, "kResourcePackStream", packed);
    WriteArray(f, "kPasswordTemplateStream", packedPassword);
    // A failed close, such as a delayed write error, also makes the exit status nonzero.
    return std::fclose(f) == 0 ? 0 : 1;
}
