// CONFIG.SL2, NODES.SL2 and USER.SL2 of arbitrary bytes, run through the
// recorder's host-data steps: OpenHostData, OpenUserFile, ReadUserRecord of
// the current caller and the caller's city. Every header field of every
// value (record sizes 0 to 65535, negative and huge offsets and record
// numbers, any node number and count) must lead to the outcome that the
// file formats give: the right end of the program, or the right bytes.
//
// Input: one flag byte, then the CONFIG.SL2 part and the NODES.SL2 part, each
// behind its length (16 bits, little-endian), then USER.SL2 to the end.
//   flags bits 0-2: the set of host files asked for (bit 0 config, 1 nodes, 2 chat)
//   bit 3: CONFIG.SL2 is the part as it stands (any size); else the part
//          padded with zeros or cut to the 6858 bytes of a record
//   bit 4: NODES.SL2 exists; bit 5: USER.SL2 exists;
//   bit 6: CHAT.SL2 exists, holding the NODES.SL2 part
//   bit 7: the node count as it stands; else a count above 511 keeps its low
//          9 bits, so that most runs do not spend their time growing the
//          node and chat files to tens of thousands of records
#include "hostdata/host_config.h"
#include "hostdata/node_files.h"
#include "hostdata/user_file.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "recorder/recorder.h"
#include "sharedio/shared_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/memory_disk.h"
#include "tests/fuzz/program_end.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint8_t ConfigAsGiven = 0x08;
constexpr uint8_t NodesPresent = 0x10;
constexpr uint8_t UserPresent = 0x20;
constexpr uint8_t ChatPresent = 0x40;
constexpr uint8_t AnyNodeCount = 0x80;
constexpr int16_t SmallNodeCountMask = 0x1FF;

constexpr int FileNotOpenStatus = ErrFileNotOpen;

struct Part {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

// Takes a part behind its 16-bit length; a length past the input's end is cut.
Part TakePart(const uint8_t*& data, size_t& size) {
    size_t length = 0;
    if (size >= 2) {
        length = data[0] | (data[1] << 8);
        data += 2;
        size -= 2;
    } else {
        data += size;
        size = 0;
    }
    Part part{data, std::min(length, size)};
    data += part.Size;
    size -= part.Size;
    return part;
}

int32_t Int32At(const DiskBytes& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes[at + size_t(i)];
    }
    return int32_t(value);
}

int16_t Int16At(const DiskBytes& bytes, size_t at) {
    return int16_t(bytes[at] | (bytes[at + 1] << 8));
}

std::string TextAt(const DiskBytes& bytes, size_t at, size_t maxLength) {
    size_t length = std::min<size_t>(bytes[at], maxLength);
    return std::string(reinterpret_cast<const char*>(&bytes[at + 1]), length);
}

std::string NameOf(const std::string& directory, const char* name) {
    return (directory + name).substr(0, MaxFileName);
}

// What the run found, kept where the way back from a program end leaves it.
struct RunState {
    HostFileSet Files = 0;
    bool HostOpened = false;
    int HandlesAfterFailedOpen = 0;
    bool UserOpened = false;
    bool RecordRead = false;
    std::unique_ptr<uint8_t[]> Record; // exactly the recorder's buffer, so overruns show
};

RunState Run;

void RunHostSteps() {
    Run.HostOpened = OpenHostData(Run.Files);
    if (!Run.HostOpened) {
        Run.HandlesAfterFailedOpen = OpenDiskHandles();
        return;
    }
    Run.UserOpened = OpenUserFile();
    if (!Run.UserOpened) {
        return;
    }
    ReadUserRecord(Run.Record.get(), UserRecordBufferSize, ConfigCurrentUserRecord());
    Run.RecordRead = true;
}

int32_t ExpectedPosition(int32_t record, uint16_t recordSize, int32_t dataOffset) {
    int64_t position = (int64_t(record) - 1) * recordSize + dataOffset;
    return int32_t(uint32_t(uint64_t(position) & 0xFFFFFFFFu));
}

// Byte comparisons through memcmp: the harness's own loops would be
// instrumented for coverage and make a run on a grown file slow.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
    return size == 0 || std::memcmp(a, b, size) == 0;
}

bool AllZero(const uint8_t* bytes, size_t size) {
    static const uint8_t Zeros[4096] = {};
    for (size_t done = 0; done < size; done += sizeof Zeros) {
        if (!SameBytes(bytes + done, Zeros, std::min(size - done, sizeof Zeros))) {
            return false;
        }
    }
    return true;
}

// Gives back what a run allocated, so that each run frees what it took and
// libFuzzer has no cause to look for leaks after it.
void ReleaseRunMemory() {
    for (DosFile* file : {&HostData.ConfigFile, &NodeFiles.NodesFile, &NodeFiles.ChatFile,
                          &UserFileData.UserFile.File}) {
        file->Name = std::string();
        file->Name.shrink_to_fit();
    }
    HostData.HomeDirectory = std::string();
    HostData.HomeDirectory.shrink_to_fit();
    Run.Record.reset();
    ReleaseMemoryDisk();
}

// A file grown with zero records of recordSize up to record count, both
// included, from the whole records it held: those stay as they were.
void CheckGrowth(const Part& old, const DiskBytes* now, size_t recordSize, int16_t count,
                 const char* what) {
    Require(now != nullptr, what);
    size_t kept = old.Size / recordSize * recordSize;
    Require(now->size() >= kept && SameBytes(old.Data, now->data(), kept), what);
    int64_t needed = (int64_t(count) + 1) * int64_t(recordSize);
    if (int64_t(old.Size / recordSize) <= count) {
        Require(int64_t(now->size()) == std::max<int64_t>(needed, int64_t(kept)), what);
        Require(AllZero(now->data() + kept, now->size() - kept), what);
    } else {
        Require(now->size() == old.Size && SameBytes(old.Data, now->data(), old.Size), what);
    }
}

void CheckUserRecord(const Part& user) {
    DiskBytes bytes(user.Data, user.Data + user.Size);
    uint16_t recordSize = uint16_t(bytes[2] | (bytes[3] << 8));
    int32_t dataOffset = Int32At(bytes, 4);
    Require(UserFileData.UserFile.RecordSize == recordSize &&
                UserFileData.UserFile.DataOffset == dataOffset,
            "record size and data offset from the header");
    Require(UserFileData.UserFile.LockDepth == 0, "no header lock held after the open");
    for (int32_t record : {ConfigCurrentUserRecord(), 0, 1, INT32_MIN, INT32_MAX}) {
        Require(RecordPosition(UserFileData.UserFile, record) ==
                    ExpectedPosition(record, recordSize, dataOffset),
                "record position in 32 bits");
    }
    int64_t position = RecordPosition(UserFileData.UserFile, ConfigCurrentUserRecord());
    size_t count = std::min<size_t>(recordSize, UserRecordBufferSize);
    // A record of no bytes is read anywhere a seek can go.
    bool inFile = position >= 0 && (count == 0 || size_t(position) + count <= bytes.size());
    Require(Run.RecordRead == inFile, "a record read when the file holds it, else a READ stop");
    if (!Run.RecordRead) {
        return;
    }
    const uint8_t* record = Run.Record.get();
    Require(std::equal(record, record + count, bytes.begin() + position), "the record's bytes");
    Require(std::all_of(record + count, record + UserRecordBufferSize,
                        [](uint8_t b) { return b == 0; }),
            "zeros behind a short record");
    uint8_t cityRecord[UserRecordBufferSize];
    std::copy(record, record + UserRecordBufferSize, cityRecord);
    std::string city = CallerCityOf(cityRecord);
    size_t length = std::min<size_t>(
        {record[CityStateOffset], CallerCityMax, UserRecordBufferSize - CityStateOffset - 1});
    Require(city ==
                std::string(reinterpret_cast<const char*>(record) + CityStateOffset + 1, length),
            "the city is the first 20 characters of CityState");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitConsole(-1, -1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t* rest = data + (size > 0);
    size_t restSize = size > 0 ? size - 1 : 0;
    Part configPart = TakePart(rest, restSize);
    Part nodes = TakePart(rest, restSize);
    Part user{rest, restSize};

    DiskBytes config(configPart.Data, configPart.Data + configPart.Size);
    if ((flags & ConfigAsGiven) == 0) {
        config.resize(ConfigRecordSize, 0);
    }
    if ((flags & AnyNodeCount) == 0 && config.size() >= size_t(ConfigNodeCountOffset) + 2) {
        int16_t nodeCount = Int16At(config, ConfigNodeCountOffset);
        if (nodeCount > SmallNodeCountMask) {
            config[ConfigNodeCountOffset + 1] &= uint8_t(SmallNodeCountMask >> 8);
        }
    }
    UseMemoryDisk();
    PutDiskFile("CONFIG.SL2", config.data(), config.size());
    if (flags & NodesPresent) {
        PutDiskFile("NODES.SL2", nodes.Data, nodes.Size);
    }
    if (flags & UserPresent) {
        PutDiskFile("USER.SL2", user.Data, user.Size);
    }
    if (flags & ChatPresent) {
        PutDiskFile("CHAT.SL2", nodes.Data, nodes.Size);
    }

    Run = RunState{};
    Run.Files = flags & 0x07;
    Run.Record = std::make_unique<uint8_t[]>(UserRecordBufferSize);
    InitSharedIO();
    InitHostData();
    RestoreExitHandler(nullptr);
    InitUserFile();

    int status = RunToProgramEnd(RunHostSteps);

    // The outcome the files call for.
    bool withConfig = (Run.Files & HostFileBit(HostConfig)) != 0;
    bool withNodes = (Run.Files & HostFileBit(HostNodes)) != 0;
    bool withChat = (Run.Files & HostFileBit(HostChat)) != 0;
    bool sizeOk = config.size() == size_t(ConfigRecordSize);
    bool versionOk = sizeOk && Int16At(config, ConfigVersionOffset) >= MinConfigVersion;
    if (status != NoProgramEnd) {
        Require(!UserFileData.UserFile.IsOpen, "USER.SL2 closed at every end");
    }
    if (!withConfig) {
        Require(status == FileNotOpenStatus, "a load without CONFIG.SL2 open ends with 103");
    } else if (!versionOk) {
        Require(status == ExitVersionMismatch, "wrong size or version ends with 1");
        Require(!HostData.HostFileOpen[HostConfig] && !HostData.HostFileOpen[HostNodes],
                "host files closed");
    } else {
        Require(status == NoProgramEnd || status == ExitSharingFailed, "end of a host file run");
        Require(std::equal(config.begin(), config.end(), HostData.ConfigRecord),
                "ConfigRecord loaded");
        int16_t nodeCount = Int16At(config, ConfigNodeCountOffset);
        int16_t nodeNumber = Int16At(config, ConfigNodeNumberOffset);
        Require(HostData.NodeCount == nodeCount && HostData.NodeNumber == nodeNumber,
                "node number and count");
        // Directories are prefixes as stored, the name cut to what a file
        // object holds: a name without a separator before the file's own
        // names another file, and a long chat directory may name any file.
        std::string dataDirectory =
            TextAt(config, ConfigDataDirectoryOffset, ConfigDataDirectoryMax);
        std::string chatDirectory = TextAt(config, ConfigChatDirectoryOffset, 255);
        if (chatDirectory.empty()) {
            chatDirectory = dataDirectory;
        }
        bool userFound =
            (flags & UserPresent) && DiskKey(NameOf(dataDirectory, "USER.SL2")) == "USER.SL2";
        std::string chatKey = DiskKey(NameOf(chatDirectory, "CHAT.SL2"));
        bool chatIsAnother =
            chatKey == "CONFIG.SL2" || chatKey == "NODES.SL2" || chatKey == "USER.SL2";
        bool exact = !(withChat && chatIsAnother);

        bool nodesOk = !withNodes;
        if (withNodes && (flags & NodesPresent)) {
            const DiskBytes* now = DiskFile("NODES.SL2");
            Require(now != nullptr, "NODES.SL2 kept");
            int64_t end = (int64_t(nodeNumber) + 1) * NodeRecordSize;
            nodesOk = nodeNumber >= 0 && end <= int64_t(now->size());
            if (exact) {
                CheckGrowth(nodes, now, NodeRecordSize, nodeCount,
                            "NODES.SL2 grown with zero records only");
                if (!nodesOk) {
                    Require(status == ExitSharingFailed,
                            "READ stop for a node record not in the file");
                } else {
                    Require(std::equal(NodeFiles.NodeRecord, NodeFiles.NodeRecord + NodeRecordSize,
                                       now->begin() + (end - NodeRecordSize)),
                            "this node's record");
                }
            }
        }
        if (withChat && nodesOk && exact) {
            Part oldChat = (chatKey == "CHAT.SL2" && (flags & ChatPresent)) ? nodes : Part{};
            CheckGrowth(oldChat, DiskFile(chatKey), ChatRecordSize, nodeCount,
                        "CHAT.SL2 created when missing and grown with zero records only");
        }
        bool hostOk = withNodes ? nodesOk && (flags & NodesPresent) : true;
        if (status == NoProgramEnd && exact) {
            Require(Run.HostOpened == hostOk, "OpenHostData succeeds when every file is there");
        }
        if (Run.HostOpened && exact) {
            if (!userFound) {
                Require(status == NoProgramEnd && !Run.UserOpened, "no USER.SL2, no user record");
            } else if (user.Size < SharedHeaderSize) {
                Require(status == ExitSharingFailed, "READ stop for a header not in the file");
            } else {
                Require(Run.UserOpened, "USER.SL2 opened");
                Require(Run.RecordRead == (status == NoProgramEnd), "record read or READ stop");
                CheckUserRecord(user);
            }
        }
    }
    if (status == NoProgramEnd && !Run.HostOpened) {
        Require(Run.HandlesAfterFailedOpen == 0, "a failed OpenHostData closes what it opened");
    }

    CloseUserFile();
    CloseHostData();
    Require(OpenDiskHandles() == 0, "every host file known to be open");
    ReleaseRunMemory();
    return 0;
}
