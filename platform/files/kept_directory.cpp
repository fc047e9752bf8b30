// The one directory kept open: that of the latest guarded file, or the one
// the latest scan listed. The names taken there, the scan and the sync of
// the rename that follows there use its descriptor: no second opening of
// it, and no walk of its path again.
#include "platform/files/host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct KeptDirectoryState {
    std::string Path;
    int Descriptor = -1;
    bool Listed = false; // its entries read: a scan opens it anew
};

KeptDirectoryState Kept;

// Where the name of hostPath starts when hostPath lies in the kept
// directory; 0 otherwise.
size_t NameInKept(const std::string& hostPath) {
    const std::string& directory = Kept.Path;
    size_t nameAt = directory == "/" ? 1 : directory.size() + 1;
    if (Kept.Descriptor < 0 || hostPath.size() <= nameAt || hostPath[nameAt - 1] != '/' ||
        hostPath.compare(0, directory.size(), directory) != 0 ||
        hostPath.find('/', nameAt) != std::string::npos) {
        return 0;
    }
    return nameAt;
}

} // namespace

int OpenDirectory(const std::string& directory) {
    int descriptor;
    do {
        descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor == -1 && errno == EINTR);
    return descriptor;
}

void KeepScannedDirectory(const std::string& directory, int descriptor, bool listed) {
    if (Kept.Descriptor >= 0) {
        close(Kept.Descriptor);
    }
    Kept.Path = directory;
    Kept.Descriptor = descriptor;
    Kept.Listed = listed;
}

PathAt InScannedDirectory(const std::string& hostPath) {
    if (size_t nameAt = NameInKept(hostPath); nameAt != 0) {
        return {Kept.Descriptor, hostPath.c_str() + nameAt};
    }
    return {AT_FDCWD, hostPath.c_str()};
}

int TakeScannedDirectory(const std::string& directory) {
    if (Kept.Descriptor < 0 || Kept.Path != directory) {
        return -1;
    }
    int descriptor = Kept.Descriptor;
    Kept = {};
    return descriptor;
}

int TakeUnlistedDirectory(const std::string& directory) {
    return Kept.Listed ? -1 : TakeScannedDirectory(directory);
}
