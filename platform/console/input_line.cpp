// ReadInputLine: a line typed at the keyboard, with DOS-style editing.
#include "platform/console/input_line.h"

#include "platform/console/console.h"

#include <string>

namespace {

constexpr size_t MaxInputLine = 126;

constexpr uint8_t CtrlA = 0x01;
constexpr uint8_t CtrlD = 0x04;
constexpr uint8_t CtrlF = 0x06;
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Enter = 0x0D;
constexpr uint8_t CtrlS = 0x13;
constexpr uint8_t Escape = 0x1B;

struct InputLineState {
    std::string PreviousLine; // what Ctrl-D and Ctrl-F bring back
};

InputLineState InputLine;

// Past 126 characters a key is neither stored nor echoed, so the screen keeps matching the line.
void Store(std::string& line, char c) {
    if (line.size() < MaxInputLine) {
        line += c;
        WriteText(std::string_view(&c, 1));
    }
}

void EraseLast(std::string& line) {
    if (!line.empty()) {
        line.pop_back();
        WriteText("\b \b");
    }
}

// Copies from the column the line has reached: after "HELLO", with "JE" typed, Ctrl-D adds the
// first 'L'. The previous line never exceeds MaxInputLine, so Store takes each character and the
// loop moves on.
void BringBack(std::string& line, size_t count) {
    while (count-- > 0 && line.size() < InputLine.PreviousLine.size()) {
        Store(line, InputLine.PreviousLine[line.size()]);
    }
}

} // namespace

void InitInputLine() {
    InputLine = {};
}

std::string ReadInputLine() {
    std::string line;
    for (;;) {
        uint8_t key = TakeKey();
        if (key == 0) {
            // Left unread, the scan code would pass for a typed character: Up's 48h would enter
            // 'H'.
            TakeKey(); // an extended key (arrows, F-keys) types nothing
        } else if (key == Enter) {
            WriteLineEnd();
            // An empty line replaces the previous one too, leaving Ctrl-D and Ctrl-F nothing to
            // copy.
            InputLine.PreviousLine = line;
            return line;
        } else if (key >= 32) {
            Store(line, char(key));
        } else if (key == Backspace || key == CtrlS) {
            EraseLast(line);
        } else if (key == Escape || key == CtrlA) {
            while (!line.empty()) {
                EraseLast(line);
            }
        } else if (key == CtrlD) {
            BringBack(line, 1);
        } else if (key == CtrlF) {
            // No previous line is longer than this count, so its whole remainder comes back.
            BringBack(line, MaxInputLine);
        }
    }
}
