#include "platform/console/keyboard.h"

#include "platform/console/standard_looks.h"
#include "platform/console/telnet_input.h"
#include "platform/console/terminal_mode.h"
#include "platform/console/terminal_renderer.h"
#include "platform/machine/break_signals.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <deque>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint8_t Enter = 0x0D;
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Escape = 0x1B;
constexpr int EscapePauseMs = 50; // a lone Esc is told from a sequence by this pause
constexpr size_t LongestSequence = 16;
constexpr size_t ReadChunk = 256;

// BIOS scan codes of the keys the terminal's sequences stand for.
constexpr uint8_t ScanEscape = 0x01;
constexpr uint8_t ScanCtrlAt = 0x03; // Ctrl-@, as the BIOS gives it
constexpr uint8_t ScanBackspace = 0x0E;
constexpr uint8_t ScanF1 = 0x3B; // F1 to F10 follow on
constexpr uint8_t ScanF6 = 0x40;
constexpr uint8_t ScanHome = 0x47;
constexpr uint8_t ScanUp = 0x48;
constexpr uint8_t ScanPageUp = 0x49;
constexpr uint8_t ScanLeft = 0x4B;
constexpr uint8_t ScanRight = 0x4D;
constexpr uint8_t ScanEnd = 0x4F;
constexpr uint8_t ScanDown = 0x50;
constexpr uint8_t ScanPageDown = 0x51;
constexpr uint8_t ScanInsert = 0x52;
constexpr uint8_t ScanDelete = 0x53;
constexpr uint8_t ScanF11 = 0x85;
constexpr uint8_t ScanF12 = 0x86;
constexpr uint8_t CtrlC = 0x03;

// A BIOS key: the character code, and the scan code of an extended key
// (Char 0).
struct Key {
    uint8_t Char = 0;
    uint8_t Scan = 0;
};

enum class Decoded { Key, Incomplete, Discarded };

struct KeyboardState {
    int Input = -1;
    bool InputEnded = true;
    bool RawMode = false;
    TerminalMode SavedMode;
    std::string RawBytes; // read but not yet decoded
    std::deque<Key> Keys;
    bool ScanPending = false;
    uint8_t PendingScan = 0;
    long LastByteMs = 0;
    bool EndIsHangUp = false; // the input is a caller's line
    bool Telnet = false;
    TelnetInput TelnetState;
    bool CtrlCRead = false; // Ctrl-C comes as a byte, the caller's interrupt
};

KeyboardState Keyboard;

long NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Key Extended(uint8_t scan) {
    return Key{0, scan};
}

// ESC [ n ~ forms.
bool TildeKey(int number, Key& key) {
    switch (number) {
    case 1:
    case 7:
        key = Extended(ScanHome);
        return true;
    case 2:
        key = Extended(ScanInsert);
        return true;
    case 3:
        key = Extended(ScanDelete);
        return true;
    case 4:
    case 8:
        key = Extended(ScanEnd);
        return true;
    case 5:
        key = Extended(ScanPageUp);
        return true;
    case 6:
        key = Extended(ScanPageDown);
        return true;
    case 23:
        key = Extended(ScanF11);
        return true;
    case 24:
        key = Extended(ScanF12);
        return true;
    }
    if (number >= 11 && number <= 15) {
        key = Extended(uint8_t(ScanF1 + number - 11)); // F1-F5
        return true;
    }
    if (number >= 17 && number <= 21) {
        key = Extended(uint8_t(ScanF6 + number - 17)); // F6-F10
        return true;
    }
    return false;
}

// Final letters of ESC [ and ESC O forms (xterm, the Linux console, SyncTERM).
bool LetterKey(char final, Key& key) {
    switch (final) {
    case 'A':
        key = Extended(ScanUp);
        return true;
    case 'B':
        key = Extended(ScanDown);
        return true;
    case 'C':
        key = Extended(ScanRight);
        return true;
    case 'D':
        key = Extended(ScanLeft);
        return true;
    case 'H':
        key = Extended(ScanHome);
        return true;
    case 'F':
    case 'K':
        key = Extended(ScanEnd);
        return true;
    case 'V':
        key = Extended(ScanPageUp);
        return true;
    case 'U':
        key = Extended(ScanPageDown);
        return true;
    case '@':
        key = Extended(ScanInsert);
        return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        key = Extended(uint8_t(ScanF1 + final - 'P'));
        return true;
    }
    return false;
}

// ESC [ parameters intermediates final. Modifiers (ESC [ 1 ; 5 A) are ignored.
Decoded DecodeCsi(const std::string& bytes, size_t& used, Key& key) {
    if (bytes.size() < 3) {
        return Decoded::Incomplete;
    }
    if (bytes[2] == '[') { // Linux console F1-F5: ESC [ [ A..E
        if (bytes.size() < 4) {
            return Decoded::Incomplete;
        }
        used = 4;
        if (bytes[3] >= 'A' && bytes[3] <= 'E') {
            key = Extended(uint8_t(ScanF1 + bytes[3] - 'A'));
            return Decoded::Key;
        }
        return Decoded::Discarded;
    }
    size_t end = 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) {
        ++end;
    }
    if (end == bytes.size()) {
        return end < LongestSequence ? Decoded::Incomplete : Decoded::Discarded;
    }
    char final = bytes[end];
    if (final < 0x40 || final > 0x7E) {
        return Decoded::Discarded; // not a sequence: the caller takes a lone Esc
    }
    used = end + 1;
    int number = 0;
    for (size_t i = 2; i < end && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        number = number * 10 + (bytes[i] - '0');
        if (number > 999) {
            return Decoded::Discarded;
        }
    }
    bool known = final == '~' ? TildeKey(number, key) : LetterKey(final, key);
    return known ? Decoded::Key : Decoded::Discarded;
}

// ESC O [modifier digits] final.
Decoded DecodeSs3(const std::string& bytes, size_t& used, Key& key) {
    size_t end = 2;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9' && end < LongestSequence) {
        ++end;
    }
    if (end == bytes.size()) {
        return Decoded::Incomplete;
    }
    used = end + 1;
    return LetterKey(bytes[end], key) ? Decoded::Key : Decoded::Discarded;
}

// Decodes the key at the front of bytes; sets used to the bytes it takes.
Decoded DecodeFront(const std::string& bytes, bool pauseOver, size_t& used, Key& key) {
    uint8_t first = uint8_t(bytes[0]);
    used = 1;
    if (first != Escape) {
        if (first == 0x7F) {
            key = Key{Backspace, ScanBackspace};
        } else if (first == 0x00) {
            key = Extended(ScanCtrlAt);
        } else {
            key = Key{first, 0};
        }
        return Decoded::Key;
    }
    Decoded result = Decoded::Incomplete;
    if (bytes.size() >= 2 && (bytes[1] == '[' || bytes[1] == 'O')) {
        result = bytes[1] == '[' ? DecodeCsi(bytes, used, key) : DecodeSs3(bytes, used, key);
        if (result == Decoded::Discarded && used == 1) {
            result = Decoded::Key; // ESC followed by what no sequence has: a lone Esc
        }
    } else if (bytes.size() >= 2) {
        result = Decoded::Key;
    }
    if (result == Decoded::Incomplete && pauseOver) {
        result = Decoded::Key;
        used = 1;
    }
    if (result == Decoded::Key && used == 1) {
        key = Key{Escape, ScanEscape};
    }
    return result;
}

// Moves every complete key out of Keyboard.RawBytes into Keyboard.Keys.
void DecodeRawBytes() {
    bool pauseOver = Keyboard.InputEnded || NowMs() - Keyboard.LastByteMs >= EscapePauseMs;
    while (!Keyboard.RawBytes.empty()) {
        size_t used = 0;
        Key key;
        Decoded result = DecodeFront(Keyboard.RawBytes, pauseOver, used, key);
        if (result == Decoded::Incomplete) {
            return;
        }
        if (result == Decoded::Key) {
            Keyboard.Keys.push_back(key);
        }
        Keyboard.RawBytes.erase(0, used);
    }
}

// Whether the input that ended is a socket: a caller's connection given
// as standard input. Asked only then, once a run.
bool EndedInputIsSocket() {
    struct stat info;
    return Keyboard.Input >= 0 && fstat(Keyboard.Input, &info) == 0 && S_ISSOCK(info.st_mode);
}

// The caller who closes the line has hung up; a local input that ends only
// stops holding the key waits. On the console's own terminal the input
// ends in raw mode only when the terminal hangs up (poll tells it), or on a
// read that fails without one (a background read of an orphaned process
// group), which is no hang-up.
void EndInput(short seen) {
    Keyboard.InputEnded = true;
    bool terminalHungUp = Keyboard.RawMode && (seen & POLLHUP) != 0;
    if (Keyboard.EndIsHangUp || terminalHungUp || EndedInputIsSocket()) {
        NoteHangUp();
    }
}

// Waits up to timeoutMs (-1: without limit) for input or a break, and reads
// what has come. A closed input (EOF, EIO, a reset socket) ends the input.
void ReadInput(int timeoutMs) {
    if (Keyboard.InputEnded) {
        return;
    }
    // A look without a wait needs no wake: a break is noted by then.
    pollfd watched[2] = {{Keyboard.Input, POLLIN, 0},
                         {timeoutMs != 0 ? BreakWakeDescriptor() : -1, POLLIN, 0}};
    int count = watched[1].fd >= 0 ? 2 : 1;
    if (poll(watched, nfds_t(count), timeoutMs) <= 0) {
        return;
    }
    if (watched[1].revents != 0 && !BreakPending()) {
        DrainBreakWake(); // left from a break already acted on: no reason to wake
    }
    if (watched[0].revents == 0) {
        return;
    }
    if (watched[0].revents & POLLNVAL) {
        EndInput(watched[0].revents);
        return;
    }
    uint8_t chunk[ReadChunk];
    ssize_t got = read(Keyboard.Input, chunk, sizeof chunk);
    if (got > 0 && Keyboard.Telnet) {
        if (FilterTelnetInput(Keyboard.TelnetState, chunk, size_t(got), Keyboard.RawBytes)) {
            NoteCallerInterrupt(); // as the terminal's Ctrl-C signal does
        }
        Keyboard.LastByteMs = NowMs();
    } else if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (Keyboard.CtrlCRead && chunk[i] == CtrlC) {
                NoteCallerInterrupt(); // as the terminal's Ctrl-C signal does
            } else {
                Keyboard.RawBytes += char(chunk[i]);
            }
        }
        Keyboard.LastByteMs = NowMs();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        EndInput(watched[0].revents);
    }
}

// A key read and decoded, or the second code of an extended key, waits.
bool KeyHeld() {
    return Keyboard.ScanPending || !Keyboard.Keys.empty();
}

bool KeyReady() {
    if (KeyHeld()) {
        return true;
    }
    ReadInput(0);
    DecodeRawBytes();
    return !Keyboard.Keys.empty();
}

int PauseLeftMs() {
    long left = EscapePauseMs - (NowMs() - Keyboard.LastByteMs);
    return left > 0 ? int(left) : 0;
}

// The C library's indices of the control characters are the kernel's.
static_assert(VQUIT < sizeof(TerminalMode::Chars) && VSUSP < sizeof(TerminalMode::Chars) &&
              VMIN < sizeof(TerminalMode::Chars) && VTIME < sizeof(TerminalMode::Chars));

void EnterRawMode() {
    bool read = false;
    if (!(Keyboard.Input == 0 && TakeStandardInputMode(read, Keyboard.SavedMode))) {
        read = ReadTerminalMode(Keyboard.Input, Keyboard.SavedMode);
    }
    if (!read) {
        return;
    }
    TerminalMode raw = Keyboard.SavedMode;
    // ICRNL, INLCR, IGNCR off: Enter arrives as the CR the BIOS gives, and
    // Ctrl-J as the LF it is. IXON off: Ctrl-S and Ctrl-Q are keys, not a
    // stop of the output. ISTRIP off: 8-bit characters keep their high bit.
    raw.InputFlags &= ~uint32_t(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    // ICANON off: every key comes at once, not a line at a time, and the
    // erase and kill keys are keys. ECHO, ECHONL off: the program draws what
    // is typed itself. IEXTEN off: Ctrl-V and Ctrl-O are keys too.
    raw.LocalFlags &= ~uint32_t(ICANON | ECHO | ECHONL | IEXTEN);
    // OPOST stays on: the renderer ends its lines with CR LF and places the
    // cursor by sequences, so output processing changes nothing of its own,
    // while a report written to the same terminal keeps its line ends.
    // ISIG stays on: Ctrl-C stays a signal (the break); Ctrl-\ and Ctrl-Z
    // become keys.
    raw.Chars[VQUIT] = _POSIX_VDISABLE;
    raw.Chars[VSUSP] = _POSIX_VDISABLE;
    raw.Chars[VMIN] = 1;
    raw.Chars[VTIME] = 0;
    Keyboard.RawMode = WriteTerminalMode(Keyboard.Input, raw);
}

} // namespace

void InitKeyboard(int inputDescriptor) {
    RestoreKeyboard();
    Keyboard = {};
    Keyboard.Input = inputDescriptor;
    Keyboard.InputEnded = inputDescriptor < 0;
    Keyboard.LastByteMs = NowMs();
    if (Keyboard.Input >= 0) {
        EnterRawMode(); // on anything but a terminal, its first request fails
    }
}

void AttachKeyboardLine(bool telnet) {
    Keyboard.EndIsHangUp = true;
    Keyboard.Telnet = telnet;
    InitTelnetInput(Keyboard.TelnetState);
    // A serial terminal is seldom the program's controlling terminal, and
    // its Ctrl-C signal would then reach nobody: the line gives Ctrl-C as a
    // byte, which is read as the break.
    TerminalMode mode;
    if (Keyboard.RawMode && ReadTerminalMode(Keyboard.Input, mode)) {
        mode.LocalFlags &= ~uint32_t(ISIG);
        Keyboard.CtrlCRead = WriteTerminalMode(Keyboard.Input, mode);
    }
}

void RestoreKeyboard() {
    if (Keyboard.RawMode) {
        WriteTerminalMode(Keyboard.Input, Keyboard.SavedMode);
        Keyboard.RawMode = false;
    }
}

void EmptyKeyboardBuffer() {
    Keyboard.RawBytes.clear();
    Keyboard.Keys.clear();
    Keyboard.ScanPending = false;
    if (Keyboard.RawMode) {
        tcflush(Keyboard.Input, TCIFLUSH);
    }
}

// A noted break counts as a waiting key, as the BIOS puts one into its
// buffer for Ctrl-Break: the key loops then reach TakeKey, which acts on it.
bool KeyWaiting() {
    FlushConsole();
    bool ready = KeyReady(); // may read the caller's interrupt from the line
    return BreakPending() || ready;
}

uint8_t TakeKey() {
    ActOnBreak();
    if (Keyboard.ScanPending) {
        Keyboard.ScanPending = false;
        return Keyboard.PendingScan;
    }
    while (!KeyReady()) {
        if (Keyboard.InputEnded) {
            ActOnBreak(); // a hang-up that ended the input ends the program
            return Enter;
        }
        FlushConsole();
        ReadInput(Keyboard.RawBytes.empty() ? -1 : PauseLeftMs());
        ActOnBreak();
    }
    ActOnBreak(); // the caller's interrupt read with these keys comes before them
    Key key = Keyboard.Keys.front();
    Keyboard.Keys.pop_front();
    if (key.Char == 0) {
        Keyboard.ScanPending = true;
        Keyboard.PendingScan = key.Scan;
    }
    return key.Char;
}

// The wait's own poll sees whatever has come as a look without a wait
// would: none is taken before it, nor after what it read.
void WaitForKeyPress() {
    FlushConsole();
    for (;;) {
        if (BreakPending()) {
            return;
        }
        if (!KeyHeld()) {
            DecodeRawBytes();
        }
        if (KeyHeld() || Keyboard.InputEnded) {
            return;
        }
        ReadInput(Keyboard.RawBytes.empty() ? -1 : PauseLeftMs());
    }
}
