// Planned faults in the host platform layer. Every operation the program
// can see fail counts its calls here, and any one call can be made to fail
// (or a read or a write to come short) by its number, so that a test can run
// a self-extractor once to count what it does and then once per call with
// that call failing.
//
// Each host operation starts with one line that asks whether this call
// fails; the registry keeps nothing of the imitated machine, so HostReset
// leaves it alone and a plan can be made before a run resets the machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

enum HostOperation : int {
    kHostOpen,          // PlatOpenFile
    kHostRead,          // PlatReadFile
    kHostSeek,          // PlatSeekFile
    kHostCreate,        // PlatCreateFile
    kHostWrite,         // PlatWriteFile
    kHostClose,         // PlatCloseFile
    kHostCreateFolder,  // PlatCreateFolder
    kHostAlloc,         // PlatAlloc
    kHostDriveType,     // PlatDriveType
    kHostVolumeLabel,   // PlatVolumeLabel
    kHostMessageBox,    // PlatMessageBox
    kHostStamp,         // PlatStampFile
    kHostZoneMark,      // PlatWriteZoneMark
    kHostOperationCount
};
const char* HostOperationName(HostOperation op);

enum class HostFaultKind {
    kFail,   // the call fails as the system's call would: an error value
    kShort,  // a read or a write moves fewer bytes than asked (half, rounded down)
};

// One call as it was made: its operation, its number among the calls of that
// operation (from 1), and what it was given.
struct HostCall {
    HostOperation op;
    uint64_t number;
    PlatFile file;       // reads, writes, seeks, closes, stamps
    int64_t amount;      // bytes asked for; the seek's offset; the block's size
    int origin;          // the seek's origin
    std::string text;    // the path, drive root or box text
};

// Plan one fault: the call-th call of op fails, or comes short. A short
// fault on any other operation than a read or a write is a failure.
void HostPlanFault(HostOperation op, uint64_t call, HostFaultKind kind);
// Forget the plan and the counts; calls are counted from here on.
void HostResetFaults();
// The calls of op counted since the last reset.
uint64_t HostCalls(HostOperation op);
// Whether the planned fault has happened.
bool HostFaultHappened();
// Told of every call, before its fault (if any) applies.
void HostObserveCalls(std::function<void(const HostCall&)> observer);

// Looks at the file system that cannot fail (a missing name is an answer)
// but cost a system call each on Windows (FindFirstFileA): counted only, to
// measure how many a run makes.
enum HostLookup : int {
    kHostPathInfo,  // PlatPathInfo
    kHostLinkStep,  // one step of PlatPathHasLink's walk
    kHostLookupCount
};
void HostCountLookup(HostLookup look);
// The looks of that kind counted since the last reset.
uint64_t HostLookups(HostLookup look);

// The hooks at the top of each operation: true when this call is to fail.
// A read or a write planned to come short gets a smaller count instead.
bool HostFaultOnOpen(const char* path);
bool HostFaultOnCreate(const char* path);
bool HostFaultOnRead(PlatFile file, uint32_t* count);
bool HostFaultOnWrite(PlatFile file, uint32_t* count);
bool HostFaultOnSeek(PlatFile file, int32_t offset, int origin);
bool HostFaultOnClose(PlatFile file);
bool HostFaultOnCreateFolder(const char* path);
bool HostFaultOnAlloc(uint32_t size);
bool HostFaultOnDriveType(const char* root);
bool HostFaultOnVolumeLabel(const char* root);
bool HostFaultOnMessageBox(const char* text);
bool HostFaultOnStamp(PlatFile file);
bool HostFaultOnZoneMark(PlatFile file, const char* path);

// Files the program holds open on the host (host_files.cpp): a run that
// ends leaves none but the ones the texts leave to the process end.
size_t HostOpenFiles();
