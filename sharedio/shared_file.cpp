/*
 * Reads fixed-size records from a file that other processes may hold open, taking their size and
 * starting offset from the file's own header. Opening caches both values in the SharedFile, and
 * later record positions are worked out from that cache without reading the header again. The
 * header lock is counted per SharedFile, so only the first level taken and the last one given up
 * reach the region lock.
 */
#include "sharedio/shared_file.h"

#include "platform/console.h"
#include "platform/machine.h"
#include "sharedio/region_lock.h"

#include <algorithm>

SharedFile SharedFileTemplate;

namespace {

constexpr uint32_t HeaderRegionOffset = 0;
constexpr uint32_t HeaderRegionLength = SharedHeaderSize;

uint16_t HeaderWord(const uint8_t* header, int at) {
    return uint16_t(header[at] | (header[at + 1] << 8));
}

// Bytes are gathered from the highest address down, so the one at the lowest address ends up least
// significant: 0C 01 00 00 gives 268.
int32_t HeaderLong(const uint8_t* header, int at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | header[at + i];
    }
    return int32_t(value);
}

} // namespace

void InitSharedIO() {
    InitRegionLock();
    // A header that was never read stays all zeros, so its record size is 0.
    SharedFileTemplate = SharedFile{};
}

bool OpenShared(SharedFile& shared) {
    shared.IsOpen = false;
    shared.OpenError = OpenFile(shared.File, 1);
    if (shared.OpenError != ErrNone) {
        return false;
    }
    shared.IsOpen = true;
    shared.LockDepth = 0;
    // When the lock is not obtained, Header keeps its earlier bytes and the two fields below are
    // decoded from those.
    ReadSharedHeader(shared, shared.Header);
    shared.RecordSize = HeaderWord(shared.Header, 2);
    shared.DataOffset = HeaderLong(shared.Header, 4);
    return true;
}

void CloseShared(SharedFile& shared) {
    if (!shared.IsOpen) {
        return;
    }
    if (shared.LockDepth > 0) {
        shared.LockDepth = 1; // one unlock releases every level
        UnlockShared(shared);
    }
    CloseFile(shared.File);
    shared.IsOpen = false;
}

bool LockShared(SharedFile& shared) {
    if (shared.LockDepth > 0) {
        ++shared.LockDepth;
        return true;
    }
    std::string outer = RunStep();
    SetRunStep("waiting for the header lock of " + FileNameOf(shared.File));
    DosError result = LockRegionWithRetries(LockAction, shared.File.Handle, HeaderRegionOffset,
                                            HeaderRegionLength);
    // Put back before the result is tested, so success and failure both leave the caller's step in
    // place.
    SetRunStep(outer);
    if (result != ErrNone) {
        ReportFileError(shared.File, FileOpLock, result);
        return false;
    }
    shared.LockDepth = 1;
    return true;
}

void UnlockShared(SharedFile& shared) {
    if (shared.LockDepth <= 0) {
        return;
    }
    // The count reaches 0 before the region is released, so a failed release is reported but the
    // level still counts as given up.
    if (--shared.LockDepth > 0) {
        return;
    }
    DosError result = LockRegionWithRetries(UnlockAction, shared.File.Handle, HeaderRegionOffset,
                                            HeaderRegionLength);
    if (result != ErrNone) {
        ReportFileError(shared.File, FileOpUnlock, result);
    }
}

void ReadSharedHeader(SharedFile& shared, uint8_t* header) {
    if (!LockShared(shared)) {
        return;
    }
    ReadAt(shared.File, header, 0, SharedHeaderSize);
    UnlockShared(shared);
}

int32_t RecordPosition(const SharedFile& shared, int32_t record) {
    // Unsigned arithmetic wraps where signed would overflow. With RecordSize 128 and DataOffset
    // 12, record 3 starts at 2 * 128 + 12 = 268.
    uint32_t index = uint32_t(record) - 1u;
    uint32_t start = index * uint32_t(shared.RecordSize) + uint32_t(shared.DataOffset);
    return int32_t(start);
}

void ReadSharedRecord(SharedFile& shared, int32_t record, void* buffer, uint16_t bufferSize) {
    // A record longer than the buffer is cut short. No lock is taken here.
    uint16_t count = std::min(shared.RecordSize, bufferSize);
    ReadAt(shared.File, buffer, RecordPosition(shared, record), count);
}
