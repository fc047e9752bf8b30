// How long a name the file objects take: DOS's own limit, or a host path's
// for a run whose names all come from its sysop. Below every service that
// checks a name's length, so that none of them asks the file objects.
#include "platform/files/dos_file.h"

namespace {

struct FileNameState {
    size_t Limit = MaxFileName;
};

FileNameState FileNames;

} // namespace

void TakeLongFileNames(bool whole) {
    FileNames.Limit = whole ? MaxHostFileName : MaxFileName;
}

size_t FileNameLimit() {
    return FileNames.Limit;
}
