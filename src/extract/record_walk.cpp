#include "extract/record_walk.h"

#include "common/text.h"
#include "container/archive_state.h"
#include "container/fatal_errors.h"
#include "container/startup.h"
#include "decode/zip_crypto.h"
#include "extract/disk_set.h"
#include "extract/member_data.h"
#include "extract/output_paths.h"
#include "resources/resource_pack.h"

namespace {

// Read exactly count bytes from the archive file; 1 when they all came.
int ReadExactly(void* buffer, uint32_t count) {
    return PlatReadFile(Archive.ArchiveFile, buffer, count) == int32_t(count);
}

// The fixed part of a record. In a disk set a short read means the record
// starts on the next disk: it is read again, whole, from that disk's start.
void ReadFixedPart(void* buffer, uint32_t count, int codeNextDisk, int code) {
    if (ReadExactly(buffer, count)) return;
    if (!Archive.DiskSetMode) ReadError(code);
    RequestNextDisk();
    if (!ReadExactly(buffer, count)) ReadError(codeNextDisk);
}

void CheckNameLength(uint32_t length) {
    if (length > kMaxNameLength) FatalError(MessageText(kMsgNameTooLong));
}

int SignatureIs(const uint8_t* bytes, int which) {
    return TextsEqual(reinterpret_cast<const char*>(bytes),
                      reinterpret_cast<const char*>(Archive.Signatures[which]), 4);
}

}  // namespace

void SkipArchiveBytes(uint32_t count) {
    // In a disk set a move that runs past the end of the current disk goes
    // on from the start of the next one. A member the user chose not to
    // overwrite may span disks; a plain seek past the end would have the
    // walk read on from the start of the next disk, inside that member's
    // data, where it finds no record and every member after it is lost.
    while (Archive.DiskSetMode && count > 0) {
        int32_t here = PlatSeekFile(Archive.ArchiveFile, 0, kSeekCur);
        int32_t end = here < 0 ? -1 : PlatSeekFile(Archive.ArchiveFile, 0, kSeekEnd);
        if (end < 0) {
            // Where the disk ends is unknown: the move is made as it stands.
            if (here >= 0) PlatSeekFile(Archive.ArchiveFile, here, kSeekSet);
            break;
        }
        uint32_t left = end > here ? uint32_t(end - here) : 0;
        if (count <= left) {
            PlatSeekFile(Archive.ArchiveFile, here + int32_t(count), kSeekSet);
            return;
        }
        count -= left;
        RequestNextDisk();
    }
    // The seek takes a signed offset: a size of 2 GiB or more goes in two
    // moves, so that it never turns into a move backwards (which a crafted
    // size could use to make the walk go round for ever).
    while (count > 0) {
        uint32_t step = count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count;
        PlatSeekFile(Archive.ArchiveFile, int32_t(step), kSeekCur);
        count -= step;
    }
}

void ReadName(uint32_t count, char* buffer) {
    if (count > 0 && !ReadExactly(buffer, count)) ReadError(kReadErrorName);
    buffer[count] = 0;
}

// In Unicode mode a name that is not UTF-8 has no wide form that names
// what the archive says: it is refused with the unsafe names.
bool IsUnsafeMemberName(const char* name, uint32_t length) {
    if (!PlatValidName(name, length)) return 1;
    return IsUnsafeNameCode(CheckMemberName(name, length, PlatCharNext));
}

bool CheckEncryptionHeader() {
    if (!Crypto.StoredPassword) return 0;
    uint8_t header[kZipEncryptionHeaderSize];
    if (PlatReadFile(Archive.ArchiveFile, header, kZipEncryptionHeaderSize) !=
        int32_t(kZipEncryptionHeaderSize))
        ReadError(kReadErrorEncryptionHeader);
    // A member too short to hold its own encryption header has no data left
    // after it, rather than a count that wraps round and would have the data
    // path read on into the records that follow; its CRC test then reports
    // the damage by the member's name.
    Archive.CompressedLeft = Archive.CompressedLeft > kZipEncryptionHeaderSize
                                 ? Archive.CompressedLeft - kZipEncryptionHeaderSize
                                 : 0;
    KeysFromPassword(Crypto.StoredPassword);
    DecryptChunk(header, kZipEncryptionHeaderSize);
    uint8_t check = Crypto.DescriptorFlag ? uint8_t(LocalHeader16(kLhTime) >> 8)
                                          : uint8_t(LocalHeader32(kLhCrc) >> 24);
    return header[kZipEncryptionCheckByte] == check;
}

namespace {

void FatalWithName(uint32_t message) {
    FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(message), Archive.MemberPath);
    FatalError(Startup.MessageBuffer);
}

}  // namespace

void ReadLocalHeaderRecord() {
    ReadFixedPart(Archive.LocalHeader, kLhSize, kReadErrorLocalHeaderNextDisk,
                  kReadErrorLocalHeader);
    uint16_t flags = LocalHeader16(kLhFlags);
    Startup.EncryptedFlag = flags & kZipFlagEncrypted;
    Crypto.DescriptorFlag = (flags & kZipFlagDescriptor) != 0;
    Archive.CompressedLeft = LocalHeader32(kLhCompressedSize);

    uint32_t nameLength = LocalHeader16(kLhNameLength);
    CheckNameLength(nameLength);
    ReadName(nameLength, Archive.MemberPath);
    SkipArchiveBytes(LocalHeader16(kLhExtraLength));

    // Nothing is created for a member whose name would lead out of the
    // target folder or to a device; the members before it stay. A zero byte
    // inside the stored name is refused too: the name as a text would be
    // another member than the one other readers of the archive see. So is a
    // file entry that names no file (an empty name, a last step "."): its
    // target would be the folder it stands in, and its bytes would go
    // nowhere while the run reports success.
    if (IsUnsafeMemberName(Archive.MemberPath, nameLength)) FatalWithName(kMsgUnsafeName);

    CopyText(Archive.CurrentMemberName, Archive.MemberPath, kMemberPathSize);
    const int folderEntry = IsFolderEntryName(Archive.MemberPath, nameLength, PlatCharNext);
    if (int problem = CheckMemberData(DecodeLocalHeader(Archive.LocalHeader), folderEntry)) {
        // A method the stub cannot decode, a folder entry that claims
        // content, or an encrypted member too short for its encryption
        // header stops the run before anything of the member is created.
        if (problem >= kMemberDataInFolder) FatalError(MessageText(kMsgDamaged));
        if (problem == kMemberDataAes) FatalWithName(kMsgAesNotSupported);
        FormatText(Startup.MessageBuffer, kMessageBufferSize, MessageText(kMsgMethodNotSupported),
                   Archive.MemberPath, uint32_t(LocalHeader16(kLhMethod)));
        FatalError(Startup.MessageBuffer);
    } else if (folderEntry) {
        MakeFolders();
        // The empty body of a folder entry is passed over.
        SkipArchiveBytes(LocalHeader32(kLhCompressedSize));
    } else {
        BuildTargetPath();
        MakeFolders();
        if (!DecideOverwrite()) {
            SkipArchiveBytes(LocalHeader32(kLhCompressedSize));
        } else {
            if (Startup.EncryptedFlag && !CheckEncryptionHeader())
                FatalWithName(Crypto.StoredPassword ? kMsgIncorrectPassword : kMsgNoPassword);
            ExtractMemberData();
        }
    }
    if (Crypto.DescriptorFlag) SkipArchiveBytes(kDdSize);
}

void ReadCentralHeaderRecord() {
    uint8_t record[kChSize];
    if (!ReadExactly(record, kChSize)) ReadError(kReadErrorCentralHeader);
    uint32_t nameLength = ReadLe16(record + kChNameLength);
    CheckNameLength(nameLength);
    ReadName(nameLength, Archive.MemberPath);
    // The extra field and the comment in one move: a disk set's walk never
    // comes here, so the move never crosses disks.
    SkipArchiveBytes(ReadLe16(record + kChExtraLength) + uint32_t(ReadLe16(record + kChCommentLength)));
}

void ReadEndRecord() {
    uint8_t record[kErSize];
    if (!ReadExactly(record, kErSize)) ReadError(kReadErrorEndRecord);
    SkipArchiveBytes(DecodeEndRecord(record).commentLength);
}

void WalkArchive() {
    for (;;) {
        uint8_t signature[4];
        ReadFixedPart(signature, 4, kReadErrorSignatureNextDisk, kReadErrorSignature);
        if (SignatureIs(signature, kSigLocalHeader)) {
            ReadLocalHeaderRecord();
        } else if (SignatureIs(signature, kSigCentralHeader)) {
            if (Archive.DiskSetMode) return;
            ReadCentralHeaderRecord();
        } else if (SignatureIs(signature, kSigEndRecord)) {
            ReadEndRecord();
            return;
        } else if (SignatureIs(signature, kSigOneDiskSpanning)) {
            // A marker of an archive that was meant to span disks but fits
            // on one: nothing follows it.
        } else if (!Archive.DiskSetMode) {
            // PK 7 8 included: a spanning signature is only looked for in a
            // disk set, where every unknown value is passed over.
            FatalError(MessageText(kMsgInvalidHeader));
        }
    }
}
