#include "hostdata/node_files.h"

#include "hostdata/host_config.h"
#include "platform/exit_chain.h"
#include "sharedio/shared_file.h"

#include <cstring>
#include <string>

DosFile NodesFile;
DosFile ChatFile;
uint8_t NodeRecord[NodeRecordSize];

namespace {

uint8_t ChatRecord[ChatRecordSize];

// Positions are computed in 32 bits for every record number.
int32_t RecordStart(int16_t record, int recordSize) {
    return int32_t(record) * recordSize;
}

int16_t RecordCount(DosFile& file, int recordSize) {
    int32_t size = 0;
    DosError error = FileSize(file, size);
    if (error != ErrNone) {
        RunError(error);
    }
    return int16_t(size / recordSize);
}

bool OpenRecordFile(DosFile& file, const std::string& name) {
    AssignFile(file, name);
    return OpenFile(file, 1) == ErrNone;
}

// Appends zero records from the count found up to NodeCount, both included;
// records that exist are left as they are. The loop counts in 32 bits so that
// a NodeCount of 32767 ends.
template <typename WriteRecord> void GrowToNodeCount(int16_t found, WriteRecord write) {
    for (int32_t record = found; record <= NodeCount; ++record) {
        write(int16_t(record));
    }
}

} // namespace

int16_t NodeRecordCount() {
    return RecordCount(NodesFile, NodeRecordSize);
}

int16_t ChatRecordCount() {
    return RecordCount(ChatFile, ChatRecordSize);
}

void ReadNodeRecord(uint8_t* buffer, int16_t node) {
    ReadAt(NodesFile, buffer, RecordStart(node, NodeRecordSize), NodeRecordSize);
}

void WriteNodeRecord(const uint8_t* buffer, int16_t node) {
    WriteAt(NodesFile, buffer, RecordStart(node, NodeRecordSize), NodeRecordSize);
}

void WriteChatRecord(const uint8_t* buffer, int16_t node) {
    WriteAt(ChatFile, buffer, RecordStart(node, ChatRecordSize), ChatRecordSize);
}

bool OpenNodesStep() {
    const char* name = "NODES.SL2";
    if (!OpenRecordFile(NodesFile, ConfigDataDirectory() + name) &&
        !OpenRecordFile(NodesFile, HomeDirectory + name)) {
        return false;
    }
    HostFileOpen[HostNodes] = true;
    if (NodeRecordCount() <= NodeCount) {
        std::memset(NodeRecord, 0, sizeof NodeRecord);
        GrowToNodeCount(NodeRecordCount(),
                        [](int16_t record) { WriteNodeRecord(NodeRecord, record); });
    }
    ReadNodeRecord(NodeRecord, NodeNumber);
    return true;
}

bool OpenChatStep() {
    std::string directory = ConfigChatDirectory();
    if (directory.empty()) {
        directory = ConfigDataDirectory();
    }
    AssignFile(ChatFile, directory + "CHAT.SL2");
    DosError error = OpenFile(ChatFile, 1);
    // Only a missing file is created: an existing one is never truncated.
    if (error == ErrFileNotFound) {
        error = CreateFile(ChatFile, 1);
    }
    if (error != ErrNone) {
        return false;
    }
    if (ChatRecordCount() <= NodeCount) {
        std::memset(ChatRecord, 0, sizeof ChatRecord);
        GrowToNodeCount(ChatRecordCount(),
                        [](int16_t record) { WriteChatRecord(ChatRecord, record); });
    }
    HostFileOpen[HostChat] = true;
    return true;
}
