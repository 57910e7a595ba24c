/*
 * Keeps one process-wide registry of per-operation call counts, lookup counts, at most one planned
 * fault and an optional observer. Every HostFaultOn hook goes through Count, which numbers the
 * call from 1, reports it to the observer and answers true only when both the operation and the
 * number match the plan. The read and write hooks go through CountTransfer instead, so that a
 * short fault shrinks the count rather than failing the call. HostPlanFault arms the plan, and
 * HostResetFaults replaces the whole registry, dropping the counts, the plan and the observer
 * together.
 */
#include "platform/host/host_faults.h"

namespace {

struct FaultRegistry {
    uint64_t calls[kHostOperationCount] = {};
    uint64_t looks[kHostLookupCount] = {};
    bool planned = false;
    // The fields op, call and kind take effect only while planned is set.
    HostOperation op = kHostOpen;
    uint64_t call = 0;
    HostFaultKind kind = HostFaultKind::kFail;
    bool happened = false;
    std::function<void(const HostCall&)> observer;
};

FaultRegistry registry;

// Counts the call and tells the observer; true when it is the planned one.
bool Count(HostOperation op, PlatFile file, int64_t amount, int origin, const char* text) {
    // The pre-increment numbers calls from 1, so a plan for call 0 never matches.
    uint64_t number = ++registry.calls[op];
    // The observer hears every call, faulted or not, before the decision is made. A null text
    // reaches it as an empty string.
    if (registry.observer) registry.observer(HostCall{op, number, file, amount, origin, text ? text : ""});
    // The plan stays armed after it fires, but the count has already moved past its number, so it
    // fires once per plan.
    if (!registry.planned || registry.op != op || registry.call != number) return false;
    registry.happened = true;
    return true;
}

// Reads and writes: a short fault halves the count and lets the call go on.
bool CountTransfer(HostOperation op, PlatFile file, uint32_t* count) {
    if (!Count(op, file, *count, 0, nullptr)) return false;
    // Any kind other than short makes the read or write fail outright. A short one turns 2048 into
    // 1024 (and 1 into 0) and returns false, so the call goes on with that smaller count.
    if (registry.kind != HostFaultKind::kShort) return true;
    *count /= 2;
    return false;
}

}  // namespace

const char* HostOperationName(HostOperation op) {
    static const char* const kNames[kHostOperationCount] = {
        "open",          "read",  "seek",       "create",       "write",       "close",
        "create folder", "alloc", "drive type", "volume label", "message box", "stamp", "zone mark",
    };
    return op >= 0 && op < kHostOperationCount ? kNames[op] : "?";
}

void HostPlanFault(HostOperation op, uint64_t call, HostFaultKind kind) {
    registry.planned = true;
    registry.op = op;
    registry.call = call;
    registry.kind = kind;
    // Call counts are kept, so a plan for a number this run has already passed never fires.
    registry.happened = false;
}

void HostResetFaults() { registry = FaultRegistry(); }

uint64_t HostCalls(HostOperation op) { return registry.calls[op]; }
void HostCountLookup(HostLookup look) { ++registry.looks[look]; }
uint64_t HostLookups(HostLookup look) { return registry.looks[look]; }
bool HostFaultHappened() { return registry.happened; }
void HostObserveCalls(std::function<void(const HostCall&)> observer) { registry.observer = std::move(observer); }

bool HostFaultOnOpen(const char* path) { return Count(kHostOpen, kNoFile, 0, 0, path); }
bool HostFaultOnCreate(const char* path) { return Count(kHostCreate, kNoFile, 0, 0, path); }
bool HostFaultOnRead(PlatFile file, uint32_t* count) { return CountTransfer(kHostRead, file, count); }
bool HostFaultOnWrite(PlatFile file, uint32_t* count) { return CountTransfer(kHostWrite, file, count); }
bool HostFaultOnSeek(PlatFile file, int32_t offset, int origin) {
    return Count(kHostSeek, file, offset, origin, nullptr);
}
bool HostFaultOnClose(PlatFile file) { return Count(kHostClose, file, 0, 0, nullptr); }
bool HostFaultOnCreateFolder(const char* path) { return Count(kHostCreateFolder, kNoFile, 0, 0, path); }
bool HostFaultOnAlloc(uint32_t size) { return Count(kHostAlloc, kNoFile, size, 0, nullptr); }
bool HostFaultOnDriveType(const char* root) { return Count(kHostDriveType, kNoFile, 0, 0, root); }
bool HostFaultOnVolumeLabel(const char* root) { return Count(kHostVolumeLabel, kNoFile, 0, 0, root); }
bool HostFaultOnMessageBox(const char* text) { return Count(kHostMessageBox, kNoFile, 0, 0, text); }
bool HostFaultOnStamp(PlatFile file) { return Count(kHostStamp, file, 0, 0, nullptr); }
bool HostFaultOnZoneMark(PlatFile file, const char* path) { return Count(kHostZoneMark, file, 0, 0, path); }
