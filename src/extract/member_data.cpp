#include "extract/member_data.h"

#include "common/text.h"
#include "container/archive_state.h"
#include "container/dialog_state.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "container/zone_mark.h"
#include "decode/inflate.h"
#include "decode/zip_crypto.h"
#include "extract/disk_set.h"
#include "extract/record_walk.h"
#include "format/crc32.h"
#include "format/member_names.h"
#include "resources/resource_pack.h"
#include "ui/meter.h"  // the meter's messages and control ids: constants only

namespace {

constexpr uint32_t kMeterStep = 65536;  // decoded bytes between two meter moves

void WriteOutput(const uint8_t* from, uint32_t count) {
    // Output past the local header's uncompressed size is damage (or a
    // bomb: a few kilobytes of Deflate can claim gigabytes); nothing of it
    // is written. The sum is checked for wrapping, too.
    uint32_t before = Archive.MemberOutput;
    Archive.MemberOutput += count;
    if (Archive.MemberOutput < before || Archive.MemberOutput > LocalHeader32(kLhUncompressedSize))
        FatalError(MessageText(kMsgDamaged));
    UpdateCrc(from, count);
    CheckWrite(PlatWriteFile(Archive.OutputFile, from, count), count);
}

// A stored member goes through the byte source unchanged. Whole runs of the
// InputBuffer are moved at once; the pieces written, and the refills, are
// the same as taking one byte at a time. A whole piece that lies in the
// InputBuffer (every one, when the refills keep step with the pieces) is
// written from there, without a copy.
void CopyStored() {
    InflateState& s = Inflate;
    for (;;) {
        if (s.InLeft <= 0) {
            // The refill's bytes are a run like any other (the byte source
            // would hand the first one out alone, and every piece after it
            // would straddle two refills).
            const uint32_t n = s.Refill();
            if (n == 0) return;
            s.InLeft = int32_t(n);
        } else {
            uint32_t piece = kIoPieceSize - s.OutFill;
            if (piece > uint32_t(s.InLeft)) piece = uint32_t(s.InLeft);
            const uint8_t* from = s.InCursor;
            s.InCursor += piece;
            s.InLeft -= int32_t(piece);
            s.OutFill += piece;
            if (piece == kIoPieceSize) {
                FlushOutputBuffer(from);
            } else {
                CopyBytes(s.OutCursor, from, piece);
                s.OutCursor += piece;
            }
        }
        if (s.OutFill == kIoPieceSize) FlushOutputBuffer(Archive.OutputBuffer);
    }
}

}  // namespace

uint32_t MeterPercentage() {
    // No total gives no measure of progress: the meter stays at 0 rather
    // than claim anything.
    uint32_t total = ConfigField(kCfgTotalSize);
    if (total == 0) return 0;
    uint32_t decoded = Archive.BytesDecoded;
    // decoded * 100 / total without a 64-bit division: the whole part from
    // the quotient, the rest by adding the remainder 100 times. The product
    // may pass 32 bits (a total below the bytes decoded); the meter takes
    // the low 16 bits, which wrapping keeps.
    uint32_t quotient = decoded / total;
    uint32_t remainder = decoded % total;
    uint32_t extra = 0;
    uint32_t partial = 0;  // always below total
    for (int i = 0; i < 100; ++i) {
        if (partial >= total - remainder) {
            partial -= total - remainder;
            ++extra;
        } else {
            partial += remainder;
        }
    }
    return quotient * 100 + extra;
}

void UpdateMeter() {
    if (!Dialog.Window) return;
    PlatWindow meter = PlatDialogItem(Dialog.Window, kIdMeter);
    // Without a meter control there is nothing to move or repaint; a null
    // window would have the system repaint every window instead.
    if (!meter) return;
    if (Dialog.MeterShown)
        PlatSendMessage(meter, METER_SETPOS, MeterPercentage() & 0xFFFF, 0);
    PlatInvalidate(meter, 0);
    PlatUpdateWindow(Dialog.Window);
}

void ShowUnzippingStatus() {
    if (Dialog.MeterShown) return;
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgUnzippingName),
               NameFilePart(Archive.CurrentMemberName, PlatCharNext));
    PlatWindow status = PlatDialogItem(Dialog.Window, kIdStatus);
    PlatSetWindowText(status, Startup.MessageBuffer);
    PlatInvalidate(status, 0);
}

uint32_t RefillInputBuffer() {
    InflateState& s = Inflate;
    if (Archive.CompressedLeft == 0) {
        s.InLeft = 0;
        return 0;
    }
    uint32_t want = Archive.CompressedLeft < kIoPieceSize ? Archive.CompressedLeft : kIoPieceSize;
    int32_t n = PlatReadFile(Archive.ArchiveFile, Archive.InputBuffer, want);
    if (n != int32_t(want)) {
        if (!Archive.DiskSetMode || n < 0) ReadError(kReadErrorMemberData);
        // The current disk ends here: the next one goes on from its start.
        // What came is delivered now; nothing came, the piece is read again
        // from the new disk, and whatever arrives there is delivered.
        RequestNextDisk();
        if (n == 0) {
            n = PlatReadFile(Archive.ArchiveFile, Archive.InputBuffer, want);
            if (n < 0) ReadError(kReadErrorMemberData);
        }
    }
    Archive.CompressedLeft -= uint32_t(n);
    s.InCursor = Archive.InputBuffer;
    if (Startup.EncryptedFlag) DecryptChunk(Archive.InputBuffer, uint32_t(n));
    s.InLeft = n > 0 ? n - 1 : 0;
    return uint32_t(n);
}

void FlushOutputBuffer(const uint8_t* piece) {
    InflateState& s = Inflate;
    if (s.MemoryMode) {
        s.OutFill = 0;
        return;
    }
    Archive.BytesDecoded += s.OutFill;
    if (Archive.BytesDecoded >= Archive.LastMeterUpdate + kMeterStep) {
        Archive.LastMeterUpdate = Archive.BytesDecoded;
        UpdateMeter();
    }
    WriteOutput(piece, s.OutFill);
    s.OutCursor = Archive.OutputBuffer;
    s.OutFill = 0;
}

void CreateOutputFile() {
    CopyText(Archive.CurrentMemberName, Archive.MemberPath, kMemberPathSize);
    PlatFile file = PlatCreateFile(Archive.MemberPath);
    if (file == kFileError) {
        FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgCantCreate),
                   Archive.CurrentMemberName);
        FatalError(Startup.MessageBuffer);
    }
    Archive.OutputFile = file;
    PassZoneMark(file, Archive.MemberPath);
}

uint16_t ClampDosTime(uint16_t time) {
    uint32_t halfSeconds = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    if (halfSeconds > 29) halfSeconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    return uint16_t(hours << 11 | minutes << 5 | halfSeconds);
}

uint16_t ClampDosDate(uint16_t date) {
    uint32_t day = date & 0x1F, month = (date >> 5) & 0x0F, year = date >> 9;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    return uint16_t(year << 9 | month << 5 | day);
}

void StampOutputFile() {
    PlatStampFile(Archive.OutputFile, ClampDosDate(LocalHeader16(kLhDate)),
                  ClampDosTime(LocalHeader16(kLhTime)));
}

void ExtractMemberData() {
    InflateState& s = Inflate;
    Crc.Register = 0xFFFFFFFFu;
    s.Refill = RefillInputBuffer;
    s.Flush = FlushOutputBuffer;
    s.MemoryMode = 0;
    s.InCursor = Archive.InputBuffer;
    s.InLeft = 0;
    s.OutFill = 0;
    s.OutCursor = Archive.OutputBuffer;

    Archive.MemberOutput = 0;
    // The size left after the encryption header: an encrypted member with
    // nothing after its header is as empty as a member without data.
    const uint16_t method = LocalHeader16(kLhMethod);
    const int hasData = Archive.CompressedLeft > 0;
    // The method is tested before the file is made, so that no empty file
    // is left behind. (The walk has refused such a member already, naming
    // it; this is the member data path's own guard.)
    if (hasData && method != kZipMethodStored && method != kZipMethodDeflated)
        FatalError(MessageText(kMsgUnsupportedMethod));
    CreateOutputFile();
    int streamSound = 1;
    if (hasData) {
        ShowUnzippingStatus();
        if (method == kZipMethodStored) {
            CopyStored();
        } else {
            // A stream that fails to decode just ends the member: the CRC
            // test below reports the damage.
            InflateResult result = InflateStream();
            // The next record starts right after the member's compressed
            // bytes; a stream that ends before them, or needs more, leaves
            // bytes that no other reader of the archive would see as the
            // member's. Whole bytes the decoder fetched ahead but did not
            // use count as left over.
            streamSound = result == kInflateOk && Archive.CompressedLeft == 0 && InflateUsedAllInput();
        }
    }
    ++Archive.FilesUnzipped;
    // The tail: not counted as progress, and the meter does not move for it.
    if (s.OutFill > 0) WriteOutput(Archive.OutputBuffer, s.OutFill);
    StampOutputFile();
    PlatCloseFile(Archive.OutputFile);
    Archive.OutputFile = kNoFile;
    Archive.MemberCrc = ~Crc.Register;
    uint32_t expected = LocalHeader32(kLhCrc);
    if (Archive.MemberCrc != expected) {
        FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgBadCrc),
                   Archive.CurrentMemberName, Archive.MemberCrc, expected);
        FatalError(Startup.MessageBuffer);
    }
    if (!streamSound) FatalError(MessageText(kMsgDamaged));
}
