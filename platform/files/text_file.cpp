#include "platform/files/text_file.h"

#include "platform/machine/break_signals.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t EndOfText = 0x1A; // Ctrl-Z

constexpr int NoCharacter = -1;

void ResetBuffer(TextFile& text, bool writing) {
    text.Writing = writing;
    text.BufferEnd = 0;
    text.BufferNext = 0;
    text.AtEnd = false;
}

// Opening a text that is open closes it first, writing out what it holds.
void CloseIfOpen(TextFile& text) {
    if (text.File.IsOpen) {
        CloseText(text);
    }
}

// Every refill acts on a pending Ctrl-Break, hang-up or termination, so
// that reading a long text (a list of one huge line) cannot outlast one.
DosError FillBuffer(TextFile& text) {
    ActOnBreak();
    uint16_t moved = 0;
    uint16_t wanted = TextBufferSize;
    DosError result = ReadFile(text.File, text.Buffer, wanted, &moved);
    if (result == ErrLockViolation) {
        // Nothing was read: try the piece that DOS would have read.
        wanted = TextPieceSize;
        result = ReadFile(text.File, text.Buffer, wanted, &moved);
    }
    if (result != ErrNone && result != ErrShortRead) {
        return result;
    }
    text.BufferNext = 0;
    text.BufferEnd = moved;
    // A short read has met the end of the file: no read for nothing after it.
    text.AtEnd = moved < wanted;
    return ErrNone;
}

// The next character without taking it; NoCharacter at the end of the
// text, which a Ctrl-Z marks as well as the end of the file.
DosError PeekCharacter(TextFile& text, int& character) {
    character = NoCharacter;
    if (!text.File.IsOpen || text.Writing) {
        return ErrFileNotOpen;
    }
    if (text.BufferNext == text.BufferEnd && !text.AtEnd) {
        if (DosError result = FillBuffer(text); result != ErrNone) {
            return result;
        }
    }
    if (text.BufferNext < text.BufferEnd && text.Buffer[text.BufferNext] != EndOfText) {
        character = text.Buffer[text.BufferNext];
    }
    return ErrNone;
}

DosError FlushBuffer(TextFile& text) {
    if (text.BufferEnd == 0) {
        return ErrNone;
    }
    uint16_t count = uint16_t(text.BufferEnd);
    text.BufferEnd = 0;
    return WriteFile(text.File, text.Buffer, count);
}

} // namespace

DosError OpenTextForReading(TextFile& text, std::string_view name, uint8_t extraMode) {
    CloseIfOpen(text);
    AssignFile(text.File, name);
    ResetBuffer(text, false);
    return OpenFileWithMode(text.File, 1, AccessRead | ShareCompatibility | extraMode);
}

DosError CreateTextForWriting(TextFile& text, std::string_view name) {
    CloseIfOpen(text);
    AssignFile(text.File, name);
    ResetBuffer(text, true);
    return CreateFile(text.File, 1);
}

DosError CreateNewTextForWriting(TextFile& text, std::string_view name, std::string_view model) {
    CloseIfOpen(text);
    AssignFile(text.File, name);
    ResetBuffer(text, true);
    return CreateNewFile(text.File, 1, model);
}

DosError ReadTextLine(TextFile& text, std::string& line, size_t maxLength) {
    line.clear();
    while (line.size() < maxLength) {
        int character;
        if (DosError result = PeekCharacter(text, character); result != ErrNone) {
            return result;
        }
        if (character == NoCharacter || character == CarriageReturn) {
            break;
        }
        // The run of the line's characters held in the buffer, at once.
        size_t room = maxLength - line.size();
        int held = text.BufferEnd - text.BufferNext;
        int end = text.BufferNext + (room < size_t(held) ? int(room) : held);
        // The line's end first, then a Ctrl-Z before it: two searches of
        // the library's own instead of a test of two bytes per byte.
        const uint8_t* start = text.Buffer + text.BufferNext;
        size_t length = size_t(end - text.BufferNext);
        if (const void* lineEnd = std::memchr(start, CarriageReturn, length)) {
            length = size_t(static_cast<const uint8_t*>(lineEnd) - start);
        }
        if (const void* textEnd = std::memchr(start, EndOfText, length)) {
            length = size_t(static_cast<const uint8_t*>(textEnd) - start);
        }
        line.append(reinterpret_cast<const char*>(start), length);
        text.BufferNext += int(length);
        if (text.BufferNext < end) {
            break; // at the line's end or the text's
        }
    }
    return ErrNone;
}

DosError SkipTextLine(TextFile& text) {
    int character;
    do {
        if (DosError result = PeekCharacter(text, character); result != ErrNone) {
            return result;
        }
        if (character == NoCharacter) {
            return ErrNone;
        }
        ++text.BufferNext;
    } while (character != CarriageReturn);
    if (DosError result = PeekCharacter(text, character); result != ErrNone) {
        return result;
    }
    if (character == LineFeed) {
        ++text.BufferNext;
    }
    return ErrNone;
}

DosError WriteTextString(TextFile& text, std::string_view characters) {
    if (!text.File.IsOpen || !text.Writing) {
        return ErrFileNotOpen;
    }
    // As much as the buffer has room for at once; a full buffer goes out
    // at once, as it fills.
    while (!characters.empty()) {
        size_t count = std::min(characters.size(), size_t(TextBufferSize - text.BufferEnd));
        std::memcpy(text.Buffer + text.BufferEnd, characters.data(), count);
        text.BufferEnd += int(count);
        characters.remove_prefix(count);
        if (text.BufferEnd == TextBufferSize) {
            if (DosError result = FlushBuffer(text); result != ErrNone) {
                return result;
            }
        }
    }
    return ErrNone;
}

DosError WriteTextLineEnd(TextFile& text) {
    return WriteTextString(text, "\r\n");
}

DosError CommitText(TextFile& text) {
    if (!text.File.IsOpen) {
        return ErrFileNotOpen;
    }
    if (text.Writing) {
        if (DosError result = FlushBuffer(text); result != ErrNone) {
            return result;
        }
    }
    return CommitFile(text.File);
}

DosError CloseText(TextFile& text) {
    if (!text.File.IsOpen) {
        return ErrFileNotOpen;
    }
    DosError flushed = text.Writing ? FlushBuffer(text) : ErrNone;
    DosError closed = CloseFile(text.File);
    ResetBuffer(text, false);
    return flushed != ErrNone ? flushed : closed;
}

void AbandonText(TextFile& text) {
    if (text.File.IsOpen) {
        CloseFile(text.File);
    }
    ResetBuffer(text, false);
}
