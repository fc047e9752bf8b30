#include "sharedio/file_size_resync.h"

#include "platform/machine/exit_chain.h"
#include "sharedio/positioned_io.h"
#include "sharedio/region_lock.h"
#include "tasking/delay.h"

#include <algorithm>

bool HandlesHoldStaleSize = false;

namespace {

constexpr uint32_t MaxCopyBlock = 0xFFFF;

int32_t SizeOrEnd(DosFile& file) {
    int32_t size = 0;
    StopOnError(FileSize(file, size));
    return size;
}

// Holds the tail against other processes while it is copied, so that a change
// they make to it cannot be overwritten by the write-back of older bytes.
bool LockTail(DosFile& file, uint32_t offset, uint32_t length) {
    for (int attempt = 1;; ++attempt) {
        DosError error = LockFileRegion(file.Handle, LockAction, offset, length);
        if (error == ErrNone) {
            return true;
        }
        if (error != ErrLockViolation || attempt == LockAttempts) {
            return false;
        }
        DelayTicks(RetryDelayTicks);
    }
}

// Writes back through `file` what `other` reads at the same positions, so
// that `file`'s handle learns the size up to `end`.
void CopyTail(DosFile& file, DosFile& other, int32_t start, int32_t end) {
    uint32_t tail = uint32_t(end) - uint32_t(start);
    uint32_t blockSize = std::min(tail, MaxCopyBlock);
    void* block = nullptr;
    StopOnError(AllocateBlock(block, blockSize));
    for (uint32_t done = 0; done < tail;) {
        uint16_t count = uint16_t(std::min(tail - done, blockSize));
        int32_t position = int32_t(uint32_t(start) + done);
        ReadAt(other, block, position, count);
        WriteAt(file, block, position, count);
        done += count;
    }
    FreeBlock(block);
}

} // namespace

void ResyncFileSize(DosFile& file) {
    if (!HandlesHoldStaleSize) {
        return;
    }
    int32_t oldSize = SizeOrEnd(file);
    DosFile other;
    AssignFile(other, FileNameOf(file));
    if (OpenFile(other, 1) != ErrNone) {
        return;
    }
    if (SizeOrEnd(other) > oldSize) {
        int32_t newSize = SizeOrEnd(other);
        uint32_t tail = uint32_t(newSize) - uint32_t(oldSize);
        if (LockTail(other, uint32_t(oldSize), tail)) {
            CopyTail(file, other, oldSize, newSize);
            LockFileRegion(other.Handle, UnlockAction, uint32_t(oldSize), tail);
        }
    }
    StopOnError(CloseFile(other));
}
