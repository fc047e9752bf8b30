// What a telnet client sends, of arbitrary bytes: the input filter keeps no
// more than it was given, reads nothing past the bytes it was handed, gives
// the same keys however the bytes are split between reads, and leaves a
// stream without IAC as it came but for the CR NUL and CR LF line ends and
// the Ctrl-C bytes, which are the caller's break.
#include "platform/console/telnet_input.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The line ends on the bytes themselves: after CR, one NUL or LF is dropped;
// a Ctrl-C is the break, not a key.
std::string WithoutLineEndTails(const uint8_t* data, size_t size) {
    std::string kept;
    bool afterCr = false;
    for (size_t i = 0; i < size; ++i) {
        bool tail = afterCr && (data[i] == 0x00 || data[i] == 0x0A);
        afterCr = !tail && data[i] == 0x0D;
        if (!tail && data[i] != 0x03) {
            kept += char(data[i]);
        }
    }
    return kept;
}

std::string FilteredInPieces(const uint8_t* data, size_t size, size_t pieceLength) {
    TelnetInput input;
    InitTelnetInput(input);
    std::string typed;
    for (size_t at = 0; at < size; at += pieceLength) {
        size_t length = size - at < pieceLength ? size - at : pieceLength;
        // Each piece in a buffer of its own size, so that a read past it is seen.
        std::vector<uint8_t> piece(data + at, data + at + length);
        FilterTelnetInput(input, piece.data(), piece.size(), typed);
    }
    return typed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t pieceLength = size_t(data[0] % 16) + 1;
    ++data;
    --size;
    std::string whole = FilteredInPieces(data, size, size == 0 ? 1 : size);
    Require(whole.size() <= size, "the filter gave more bytes than it was given");
    Require(FilteredInPieces(data, size, pieceLength) == whole,
            "the keys depend on how the bytes were split between reads");
    bool anyIac = false;
    for (size_t i = 0; i < size; ++i) {
        anyIac = anyIac || data[i] == 0xFF;
    }
    if (!anyIac) {
        Require(whole == WithoutLineEndTails(data, size),
                "bytes without IAC were changed beyond the line ends and breaks");
    }
    return 0;
}
