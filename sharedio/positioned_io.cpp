#include "sharedio/positioned_io.h"

#include "platform/console.h"
#include "platform/machine.h"
#include "sharedio/region_lock.h"
#include "tasking/delay.h"

#include <algorithm>
#include <string>

bool HandlesHoldStaleSize = false;

namespace {

constexpr size_t MaxNameTaken = 255;

enum class Direction { Read, Write };

// Another node holding the bytes (33), or the file itself for a moment (5).
bool IsWaitableError(DosError error) {
    return error == ErrAccessDenied || error == ErrLockViolation;
}

DosError TransferOnce(DosFile& file, Direction direction, void* buffer, int32_t position,
                      uint16_t count) {
    if (direction == Direction::Write && position < 0) {
        // DOS takes the position as unsigned: a negative one (a record
        // number that a 16-bit count made negative) lies beyond 2 GiB, where
        // no write of a DOS file reaches. It moves nothing, as on a full
        // disk, and nothing in the file changes.
        return ErrShortWrite;
    }
    DosError error = SeekFile(file, position);
    if (error != ErrNone || count == 0) {
        return error;
    }
    if (direction == Direction::Read) {
        return ReadFile(file, buffer, count);
    }
    return WriteFile(file, buffer, count);
}

void TransferAt(DosFile& file, Direction direction, void* buffer, int32_t position,
                uint16_t count) {
    int waits = 0;
    std::string outerStep; // what the run was doing before the first wait
    bool firstAttempt = true;
    bool repeat = false;
    DosError error = ErrNone;
    do {
        repeat = false;
        error = TransferOnce(file, direction, buffer, position, count);
        if (error == ErrShortRead && firstAttempt) {
            // The file may have grown since this handle learned its size.
            ResyncFileSize(file);
            repeat = true;
        }
        if (IsWaitableError(error)) {
            if (waits == 0) {
                outerStep = RunStep();
                SetRunStep(std::string(direction == Direction::Read ? "waiting to read "
                                                                    : "waiting to write ") +
                           FileNameOf(file));
            }
            DelayTicks(RetryDelayTicks);
            ++waits;
        }
        firstAttempt = false;
    } while (repeat || (IsWaitableError(error) && waits <= IoWaitLimit));
    if (waits > 0) {
        SetRunStep(outerStep);
    }
    if (error != ErrNone) {
        ReportFileError(file, direction == Direction::Read ? FileOpRead : FileOpWrite, error);
    }
}

const char* OperationWord(FileOp op) {
    switch (op) {
    case FileOpLock:
        return "LOCK";
    case FileOpUnlock:
        return "UNLOCK";
    case FileOpRead:
        return "READ";
    case FileOpWrite:
        return "WRITE";
    }
    return "";
}

} // namespace

void ReadAt(DosFile& file, void* buffer, int32_t position, uint16_t count) {
    TransferAt(file, Direction::Read, buffer, position, count);
}

void WriteAt(DosFile& file, const void* buffer, int32_t position, uint16_t count) {
    // The write direction only reads from the buffer.
    TransferAt(file, Direction::Write, const_cast<void*>(buffer), position, count);
}

std::string FileNameOf(const DosFile& file) {
    return file.Name.substr(0, MaxNameTaken);
}

void ReportFileError(DosFile& file, FileOp op, DosError error) {
    WriteReportLine(std::string(OperationWord(op)) + " Error " + std::to_string(error) +
                        " on file " + FileNameOf(file),
                    error);
    if (op == FileOpRead || op == FileOpWrite) {
        Halt(ExitSharingFailed);
    }
}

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
