// The host BBS's node file NODES.SL2 (one 128-byte record per node) and chat
// file CHAT.SL2 (one 512-byte record per node), both without a header: record
// n lies at byte n x record size. OpenHostData grows both to hold records 0 to
// NodeCount with zero records and reads this node's record.
#pragma once

#include "platform/files.h"

#include <cstdint>

constexpr int NodeRecordSize = 128;
constexpr int ChatRecordSize = 512;

struct NodeFilesState {
    DosFile NodesFile;
    DosFile ChatFile;
    // This node's record once the node step has run (its contents are the host's).
    uint8_t NodeRecord[NodeRecordSize] = {};
    uint8_t ChatRecord[ChatRecordSize] = {}; // the zero record the chat file grows by
};

// Reset by InitHostData.
extern NodeFilesState NodeFiles;

// Whole records the file holds as its handle sees it; the remainder is dropped.
int16_t NodeRecordCount();
int16_t ChatRecordCount();

// Positioned transfers of one record; a failure that the retries cannot
// overcome is reported and ends the program with exit status 2.
void ReadNodeRecord(uint8_t* buffer, int16_t node);
void WriteNodeRecord(const uint8_t* buffer, int16_t node);
void WriteChatRecord(const uint8_t* buffer, int16_t node);

// The node and chat steps of OpenHostData, run after the configuration has
// been loaded; false when the file can be neither opened (nor, for CHAT.SL2,
// created).
bool OpenNodesStep();
bool OpenChatStep();
