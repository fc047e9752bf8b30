// Time stamps of open files, from the host's own records.
#include "platform/files/host_files.h"

#include <cerrno>
#include <sys/stat.h>

DosError FileModifiedTime(const DosFile& file, int64_t& seconds) {
    if (!file.IsOpen) {
        return ErrFileNotOpen;
    }
    struct stat info;
    if (fstat(file.Handle, &info) != 0) {
        return DosErrorFromErrno(errno);
    }
    seconds = int64_t(info.st_mtim.tv_sec);
    return ErrNone;
}
