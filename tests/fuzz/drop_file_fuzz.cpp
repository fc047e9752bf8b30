// Drop files of arbitrary bytes: every input gives a caller or a fault that
// names what is wrong, never a crash, a hang or a read past the file. The
// first byte chooses the kind, the use and the name; the rest is the file,
// read from a disk in memory as the programs read it and parsed from the
// bytes directly, which must agree.
#include "hostdata/drop_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/memory_disk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr const char* FileNames[] = {"DOOR.SYS", "door32.sys", "DORINFO1.DEF", "CHAIN.TXT"};

bool IsSpeedText(const std::string& speed) {
    if (speed == "Local") {
        return true;
    }
    if (speed.empty() || speed.size() > 10 || speed[0] == '0') {
        return false;
    }
    for (char c : speed) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void CheckCaller(const DropFileCaller& caller, DropFileUse use) {
    if (use == DropFileUse::Caller) {
        Require(!caller.Name.empty(), "a caller has a name");
        Require(caller.Level >= 0, "a level of 0 or more");
        Require(IsSpeedText(caller.Speed), "the speed is Local or the rate's digits");
        Require(caller.Kind != DropFileKind::Door32Sys || caller.City.empty(),
                "DOOR32.SYS gives no city");
    }
    bool linked = caller.Link != DropFileLink::Console;
    Require(linked == (caller.Descriptor >= 0), "a descriptor for a link only");
}

void CheckFault(const DropFileFault& fault) {
    Require(!fault.Problem.empty(), "a fault says what is wrong");
    Require(fault.Line >= 0 && fault.Line <= 36, "the line is one the kinds use");
    Require((fault.Line == 0) == fault.Field.empty(), "a line at fault is named with its field");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint8_t choice = data[0];
    const char* fileName = FileNames[choice & 3];
    DropFileUse use = (choice & 4) != 0 ? DropFileUse::Terminal : DropFileUse::Caller;
    DropFileName name = DropFileName((choice >> 3) % 3);
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    UseMemoryDisk();
    PutDiskFile(fileName, data + 1, size - 1);
    DropFileCaller caller;
    DropFileFault fault;
    bool read = ReadDropFile(fileName, use, name, caller, fault);
    Require(OpenDiskHandles() == 0, "the drop file closed");
    if (read) {
        CheckCaller(caller, use);
    } else {
        CheckFault(fault);
    }

    // The bytes themselves, as far as the read goes, give the same answer.
    if (bytes.size() < DropFileReadLimit) {
        DropFileCaller parsed;
        DropFileFault parsedFault;
        bool parsedOk =
            ParseDropFile(DropFileKindOf(fileName), bytes, use, name, parsed, parsedFault);
        Require(parsedOk == read, "the file and its bytes agree");
        Require(parsed.Name == caller.Name && parsed.Speed == caller.Speed &&
                    parsedFault.Line == fault.Line,
                "the file and its bytes give the same caller");
    }
    ReleaseMemoryDisk();
    return 0;
}
