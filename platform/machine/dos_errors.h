// Error numbers of DOS and of the platform's file layer. Every file, lock and
// memory operation of the platform answers with one of these (0 = success);
// the numbers are passed through unchanged by the modules above.
#pragma once

#include <cstdint>

using DosError = uint16_t;

constexpr DosError ErrNone = 0;
constexpr DosError ErrInvalidFunction = 1; // file sharing not available
constexpr DosError ErrFileNotFound = 2;
constexpr DosError ErrPathNotFound = 3;
constexpr DosError ErrTooManyOpenFiles = 4;
constexpr DosError ErrAccessDenied = 5;
constexpr DosError ErrInvalidHandle = 6;
constexpr DosError ErrWriteFault = 29;            // the device failed a write
constexpr DosError ErrReadFault = 30;             // the device failed a read
constexpr DosError ErrGeneralFailure = 31;        // the device failed otherwise
constexpr DosError ErrLockViolation = 33;         // another process holds the bytes
constexpr DosError ErrSharingBufferOverflow = 36; // no lock records left
constexpr DosError ErrFileExists = 80;            // a new file's name is taken
constexpr DosError ErrBrokenPipe = 109;           // no one reads the pipe any more
constexpr DosError ErrShortRead = 100;            // a read moved fewer bytes than asked
constexpr DosError ErrShortWrite = 101;           // a write moved fewer bytes than asked
constexpr DosError ErrFileNotOpen = 103;
constexpr DosError ErrNoMemory = 203; // a memory block cannot be allocated

// Whether error is a failure of the device or the file system itself (an
// I/O error, a server that cannot be reached), not of the file or its
// access.
constexpr bool IsDeviceError(DosError error) {
    return error == ErrWriteFault || error == ErrReadFault || error == ErrGeneralFailure;
}

// A few words for an error number, for messages meant for people.
constexpr const char* DosErrorText(DosError error) {
    switch (error) {
    case ErrInvalidFunction:
        return "invalid function";
    case ErrFileNotFound:
        return "file not found";
    case ErrPathNotFound:
        return "path not found";
    case ErrTooManyOpenFiles:
        return "too many open files";
    case ErrAccessDenied:
        return "access denied";
    case ErrInvalidHandle:
        return "invalid handle";
    case ErrWriteFault:
        return "write fault";
    case ErrReadFault:
        return "read fault";
    case ErrGeneralFailure:
        return "general failure";
    case ErrLockViolation:
        return "lock violation";
    case ErrSharingBufferOverflow:
        return "sharing buffer overflow";
    case ErrBrokenPipe:
        return "broken pipe";
    case ErrShortRead:
        return "read fell short";
    case ErrShortWrite:
        return "write fell short";
    case ErrFileNotOpen:
        return "file not open";
    case ErrNoMemory:
        return "not enough memory";
    default:
        return "error";
    }
}
