// A program run in a real terminal: a detached tmux session of 80 x 25 on a
// private server, its screen captured as text and colours, keys sent to it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PaneCell {
    std::string Glyph = " "; // the character as UTF-8
    int Foreground = -1;     // ANSI colour 0-7, -1 the terminal's default
    bool Bold = false;
    bool Blink = false;
    int Background = -1;
};

// The glyphs of length cells of a captured screen from column and row
// (both counted from 1).
std::string PaneText(const std::vector<std::vector<PaneCell>>& screen, int column, int row,
                     size_t length);

// A PC text colour as the terminal shows it.
struct ShownColour {
    int Foreground; // ANSI colour 0-7, -1 the terminal's default
    bool Bright;
};

// PC colour value 0-15 (as SetTextColor takes it) as the console draws it:
// 7, the start colour, in the terminal's default colours.
ShownColour ShownPcColour(int value);

struct TmuxPane {
    std::string Server;     // private tmux socket name
    std::string Directory;  // working directory of the program
    std::string StatusFile; // receives the program's exit status
};

bool TmuxAvailable();

// Starts `command` (a shell command line) in a new 80 x 25 pane with the
// given working directory and environment assignments ("LANG=C.UTF-8").
TmuxPane StartInPane(const std::string& command, const std::string& directory,
                     const std::vector<std::string>& environment = {});

// Sends tmux key names ("Enter", "x", "C-c") to the pane.
void SendKeys(const TmuxPane& pane, const std::string& keys);

// The screen as 25 rows of 80 cells.
std::vector<std::vector<PaneCell>> CapturePane(const TmuxPane& pane);
// The screen's rows as text (trailing blanks kept to 80 columns).
std::vector<std::string> CaptureText(const TmuxPane& pane);

// Waits (at most about `seconds`) until the screen shows `text` somewhere.
bool WaitForText(const TmuxPane& pane, const std::string& text, int seconds = 10);

// Waits (at most about `seconds`) for the program to end; its exit status,
// or -1.
int WaitForExit(const TmuxPane& pane, int seconds = 10);

void StopPane(const TmuxPane& pane);
