#include "hostdata/host_config.h"

#include "hostdata/config_record.h"
#include "hostdata/node_files.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/run_time.h"

#include <memory>
#include <new>

namespace {

constexpr const char* ConfigFileName = "CONFIG.SL2";
constexpr size_t HomeDirectoryMax = 60;
// Read-only and archive: plain files only, never hidden, system or directories.
constexpr uint8_t ConfigSearchMask = AttrReadOnly | AttrArchive;

// Any error of the search counts as not found; a device's failure is kept.
bool FindConfig(FindResult& found) {
    DosError error = FindFirst(HostData.HomeDirectory + ConfigFileName, ConfigSearchMask, found);
    NoteHostOpenError(error);
    return error == ErrNone;
}

// Looks in the home directory (the current one while it is empty), then, for
// an empty home directory, in the directory that DUZEV names.
bool LocateAndOpenConfig() {
    AddBackslash(HostData.HomeDirectory);
    FindResult found;
    bool isFound = FindConfig(found);
    if (!isFound && HostData.HomeDirectory.empty()) {
        HostData.HomeDirectory = GetEnvironment("DUZEV").substr(0, HomeDirectoryMax);
        AddBackslash(HostData.HomeDirectory);
        isFound = FindConfig(found);
    }
    if (!isFound) {
        return false;
    }
    if (found.Size != uint32_t(ConfigRecordSize)) {
        VersionMismatch(ConfigMismatch::Size, found.Size);
    }
    AssignFile(HostData.ConfigFile, HostData.HomeDirectory + ConfigFileName);
    if (DosError error = OpenFile(HostData.ConfigFile, ConfigRecordSize); error != ErrNone) {
        NoteHostOpenError(error);
        return false;
    }
    HostData.HostFileOpen[HostConfig] = true;
    return true;
}

bool Requested(HostFileSet files, HostFile file) {
    return (files & HostFileBit(file)) != 0;
}

} // namespace

void InitHostData() {
    // Made anew in place: an assignment would build the whole state (the
    // 6858 bytes of the record) on the stack first and copy it over.
    std::destroy_at(&HostData);
    ::new (&HostData) HostDataState;
    NodeFiles = {};
    FileOpenMode = AccessReadWrite | ShareDenyNone;
}

bool OpenHostData(HostFileSet files) {
    bool ok = true;
    if (Requested(files, HostConfig)) {
        ok = LocateAndOpenConfig();
    }
    // Also without config in the set: reloads from the file an earlier call opened.
    if (ok && !LoadConfigRecord()) {
        VersionMismatch(ConfigMismatch::Version, ConfigVersion());
    }
    if (ok && Requested(files, HostNodes)) {
        ok = OpenNodesStep();
    }
    if (ok && Requested(files, HostChat)) {
        ok = OpenChatStep();
    }
    if (!ok) {
        CloseHostData();
    }
    return ok;
}

void CloseHostData() {
    DosFile* files[] = {&HostData.ConfigFile, &NodeFiles.NodesFile, &NodeFiles.ChatFile};
    for (int file = HostConfig; file <= HostChat; ++file) {
        if (HostData.HostFileOpen[file]) {
            CloseFile(*files[file]); // nothing to be done about a failed close
            HostData.HostFileOpen[file] = false;
        }
    }
}

void VersionMismatch(ConfigMismatch mismatch, int64_t found) {
    {
        // The program's end does not come back through this frame (the fuzz
        // harness jumps out of it): its texts are freed before it.
        std::string why = mismatch == ConfigMismatch::Size
                              ? "is " + std::to_string(found) + " bytes long, not " +
                                    std::to_string(ConfigRecordSize)
                              : "holds format version " + std::to_string(found) + ", older than " +
                                    std::to_string(MinConfigVersion);
        WriteReportLineSaying("Version mismatch -- Please run CONFIG program",
                              WholeHostPath(HostData.HomeDirectory + ConfigFileName) + " " + why);
    }
    CloseHostData();
    Halt(ExitVersionMismatch);
}

void AddBackslash(std::string& directory) {
    if (directory.empty() || directory.back() == ':' || directory.back() == '\\') {
        return;
    }
    directory += '\\';
}
