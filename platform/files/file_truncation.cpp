// Cutting an open file short, as DOS does with a write of no bytes.
#include "platform/files/host_files.h"

#include <cerrno>
#include <unistd.h>

DosError TruncateFile(DosFile& file) {
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    off_t position = HandleOffset(file.Handle);
    if (position == -1) {
        return DosErrorFromErrno(errno);
    }
    int result;
    do {
        result = ftruncate(file.Handle, position);
    } while (result == -1 && errno == EINTR);
    return result == -1 ? DosErrorFromErrno(errno) : ErrNone;
}
