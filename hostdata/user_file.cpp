#include "hostdata/user_file.h"

#include "hostdata/host_config.h"
#include "platform/machine.h"

#include <cstring>

UserFileState UserFileData;

namespace {

// Runs at every end of the program, so that USER.SL2 is never left open with
// its header region locked.
void UserFileExit() {
    RestoreExitHandler(UserFileData.PreviousExitHandler);
    if (UserFileData.UserFile.IsOpen) {
        CloseUserFile();
    }
}

} // namespace

void InitUserFile() {
    UserFileData = {.UserFile = SharedFileTemplate,
                    .PreviousExitHandler = InstallExitHandler(UserFileExit)};
}

bool OpenUserFile() {
    AssignFile(UserFileData.UserFile.File, ConfigDataDirectory() + "USER.SL2");
    if (!OpenShared(UserFileData.UserFile)) {
        NoteHostOpenError(UserFileData.UserFile.OpenError);
        return false;
    }
    return true;
}

void CloseUserFile() {
    CloseShared(UserFileData.UserFile);
}

void ReadUserRecord(uint8_t* buffer, uint16_t bufferSize, int32_t record) {
    // A record shorter than the buffer leaves zeros behind it, never the
    // bytes of an earlier read.
    std::memset(buffer, 0, bufferSize);
    ReadSharedRecord(UserFileData.UserFile, record, buffer, bufferSize);
}
