// Text files as DOS programs read and write them: lines ended by CR LF.
//
// Reading rules: a line ends at CR; an LF directly after that CR belongs to
// the line end and is skipped with it; an LF anywhere else is an ordinary
// character. Ctrl-Z (1Ah) ends the text: it is never consumed, so it and
// everything behind it are never read and every later line reads as empty.
// Reading beyond the last line yields empty lines and is no error.
//
// Bytes move TextBufferSize at a time, so that a list file takes one
// transfer: written at the close (or at a commit, or when the buffer is
// full), read in one piece. A read that meets another holder's lock on that
// piece is tried again with a DOS record of 128 bytes (TextPieceSize), so a
// lock behind the bytes read refuses only what DOS would refuse too.
#pragma once

#include "platform/files/dos_file.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr int TextBufferSize = 1024;
constexpr int TextPieceSize = 128;

struct TextFile {
    DosFile File;
    bool Writing = false;
    uint8_t Buffer[TextBufferSize] = {};
    int BufferEnd = 0;  // bytes held in Buffer
    int BufferNext = 0; // next byte to read from Buffer
    bool AtEnd = false; // the file has no more bytes
};

// Opens an existing file for reading, read-only access, compatibility mode;
// extraMode adds OpenPlainFile where the name must be a regular file itself.
DosError OpenTextForReading(TextFile& text, std::string_view name, uint8_t extraMode = 0);

// Creates the file, or truncates it to length 0, for writing.
DosError CreateTextForWriting(TextFile& text, std::string_view name);

// Creates the file as a new one that stands for model (CreateNewFile), for
// writing.
DosError CreateNewTextForWriting(TextFile& text, std::string_view name, std::string_view model);

// Reads the characters of the current line, up to the line end or up to
// maxLength characters, whichever comes first. Leaves the position there.
DosError ReadTextLine(TextFile& text, std::string& line, size_t maxLength);

// Discards the rest of the current line together with its line end.
DosError SkipTextLine(TextFile& text);

DosError WriteTextString(TextFile& text, std::string_view characters);
DosError WriteTextLineEnd(TextFile& text);

// Writes out the buffer and asks the system to put the file on the disk.
DosError CommitText(TextFile& text);

// Writes out what is buffered (when writing) and closes.
DosError CloseText(TextFile& text);

// Closes without writing out what is buffered (when giving up on a file).
void AbandonText(TextFile& text);
