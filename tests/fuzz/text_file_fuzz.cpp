// LAST.CFG and LAST.DAT of arbitrary bytes: the text reader, LoadListConfig
// and ReadCallerLines must read exactly what the reading rules give, for
// every line length and wherever the text buffer happens to end.
#include "list/list_files.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/memory_disk.h"
#include "tests/fuzz/program_end.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t EndOfText = 0x1A;

// The reading rules on the bytes themselves: a line ends at CR, an LF right
// after it belongs to the line end, Ctrl-Z ends the text for good.
class ModelText {
  public:
    ModelText(const uint8_t* data, size_t size) : Data(data), End(size) {
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == EndOfText) {
                End = i;
                break;
            }
        }
    }

    std::string ReadLine(size_t maxLength) {
        std::string line;
        while (line.size() < maxLength && Next < End && Data[Next] != CarriageReturn) {
            line += char(Data[Next++]);
        }
        return line;
    }

    void SkipLine() {
        while (Next < End && Data[Next] != CarriageReturn) {
            ++Next;
        }
        if (Next < End) {
            ++Next;
            if (Next < End && Data[Next] == LineFeed) {
                ++Next;
            }
        }
    }

  private:
    const uint8_t* Data;
    size_t End;
    size_t Next = 0;
};

const uint8_t* InputData = nullptr;
size_t InputSize = 0;

// Reads the whole file as lines of one length, taken from the first byte;
// every second line is read in two pieces before the skip.
void ReadLinesOfOneLength() {
    size_t maxLength = InputSize > 0 ? InputData[0] : 0;
    size_t lines = 2;
    for (size_t i = 0; i < InputSize; ++i) {
        lines += InputData[i] == CarriageReturn;
    }
    ModelText model(InputData, InputSize);
    TextFile text;
    Require(OpenTextForReading(text, "LAST.DAT") == ErrNone, "open for reading");
    std::string line;
    for (size_t n = 0; n < lines; ++n) {
        for (int piece = 0; piece < 1 + int(n % 2); ++piece) {
            Require(ReadTextLine(text, line, maxLength) == ErrNone, "read a line");
            Require(line == model.ReadLine(maxLength), "line as the reading rules give it");
        }
        Require(SkipTextLine(text) == ErrNone, "skip a line");
        model.SkipLine();
    }
    Require(CloseText(text) == ErrNone, "close");
}

void ReadListFiles() {
    ModelText config(InputData, InputSize);
    Require(LoadListConfig(), "LAST.CFG found");
    // In LAST.CFG an LF ends the first line too, and a CR before it ends it
    // already.
    std::string first = config.ReadLine(SIZE_MAX);
    first.resize(std::min(first.size(), first.find('\n')));
    Require(ListDirectory == first.substr(0, ListDirectoryMax), "ListDirectory is the first line");

    ModelText list(InputData, InputSize);
    CallerLines lines = ReadCallerLines();
    for (const CallerLine& line : lines) {
        Require(line == list.ReadLine(CallerLineMax), "caller line as the reading rules give it");
        list.SkipLine();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitConsole(-1, -1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputData = data;
    InputSize = size;
    UseMemoryDisk();
    PutDiskFile("LAST.CFG", data, size);
    PutDiskFile("LAST.DAT", data, size);
    ListDirectory.clear();

    Require(RunToProgramEnd(ReadLinesOfOneLength) == NoProgramEnd,
            "reading never ends the program");
    Require(RunToProgramEnd(ReadListFiles) == NoProgramEnd, "reading never ends the program");
    Require(OpenDiskHandles() == 0, "every file closed");
    const DiskBytes* list = DiskFile("LAST.DAT");
    Require(list != nullptr && *list == DiskBytes(data, data + size), "LAST.DAT unchanged");
    // Each run frees what it took, so libFuzzer has no cause to look for leaks.
    ListDirectory = std::string();
    ListDirectory.shrink_to_fit();
    ReleaseMemoryDisk();
    return 0;
}
