#include "hostdata/node_files.h"

#include "hostdata/config_record.h"
#include "hostdata/host_data.h"
#include "platform/machine.h"
#include "sharedio/shared_file.h"

#include <cstring>
#include <string>

NodeFilesState NodeFiles;

namespace {

// Positions are computed in 32 bits for every record number.
int32_t RecordStart(int16_t record, int recordSize) {
    return int32_t(record) * recordSize;
}

int16_t RecordCount(DosFile& file, int recordSize) {
    int32_t size = 0;
    StopOnError(FileSize(file, size));
    return int16_t(size / recordSize);
}

bool OpenRecordFile(DosFile& file, const std::string& name) {
    AssignFile(file, name);
    DosError error = OpenFile(file, 1);
    NoteHostOpenError(error);
    return error == ErrNone;
}

// Appends zero records from the count found up to NodeCount, both included;
// records that exist are left as they are. The loop counts in 32 bits so that
// a NodeCount of 32767 ends.
template <typename WriteRecord> void GrowToNodeCount(int16_t found, WriteRecord write) {
    for (int32_t record = found; record <= HostData.NodeCount; ++record) {
        write(int16_t(record));
    }
}

} // namespace

int16_t NodeRecordCount() {
    return RecordCount(NodeFiles.NodesFile, NodeRecordSize);
}

int16_t ChatRecordCount() {
    return RecordCount(NodeFiles.ChatFile, ChatRecordSize);
}

void ReadNodeRecord(uint8_t* buffer, int16_t node) {
    ReadAt(NodeFiles.NodesFile, buffer, RecordStart(node, NodeRecordSize), NodeRecordSize);
}

void WriteNodeRecord(const uint8_t* buffer, int16_t node) {
    WriteAt(NodeFiles.NodesFile, buffer, RecordStart(node, NodeRecordSize), NodeRecordSize);
}

void WriteChatRecord(const uint8_t* buffer, int16_t node) {
    WriteAt(NodeFiles.ChatFile, buffer, RecordStart(node, ChatRecordSize), ChatRecordSize);
}

bool OpenNodesStep() {
    const char* name = "NODES.SL2";
    if (!OpenRecordFile(NodeFiles.NodesFile, ConfigDataDirectory() + name)) {
        // The home directory is only a fallback: where it holds no NODES.SL2
        // either, the data directory's answer is the one that says why (a
        // refused file there, or where the file belongs).
        DosError dataError = HostData.OpenError;
        std::string dataFailure = HostData.OpenFailure;
        if (!OpenRecordFile(NodeFiles.NodesFile, HostData.HomeDirectory + name)) {
            if (HostData.OpenError == ErrFileNotFound || HostData.OpenError == ErrPathNotFound) {
                HostData.OpenError = dataError;
                HostData.OpenFailure = dataFailure;
            }
            return false;
        }
    }
    HostData.HostFileOpen[HostNodes] = true;
    if (NodeRecordCount() <= HostData.NodeCount) {
        std::memset(NodeFiles.NodeRecord, 0, sizeof NodeFiles.NodeRecord);
        GrowToNodeCount(NodeRecordCount(),
                        [](int16_t record) { WriteNodeRecord(NodeFiles.NodeRecord, record); });
    }
    ReadNodeRecord(NodeFiles.NodeRecord, HostData.NodeNumber);
    return true;
}

bool OpenChatStep() {
    std::string directory = ConfigChatDirectory();
    if (directory.empty()) {
        directory = ConfigDataDirectory();
    }
    AssignFile(NodeFiles.ChatFile, directory + "CHAT.SL2");
    DosError error = OpenFile(NodeFiles.ChatFile, 1);
    // Only a missing file is created: an existing one is never truncated.
    if (error == ErrFileNotFound) {
        error = CreateFile(NodeFiles.ChatFile, 1);
    }
    if (error != ErrNone) {
        NoteHostOpenError(error);
        return false;
    }
    if (ChatRecordCount() <= HostData.NodeCount) {
        std::memset(NodeFiles.ChatRecord, 0, sizeof NodeFiles.ChatRecord);
        GrowToNodeCount(ChatRecordCount(),
                        [](int16_t record) { WriteChatRecord(NodeFiles.ChatRecord, record); });
    }
    HostData.HostFileOpen[HostChat] = true;
    return true;
}
