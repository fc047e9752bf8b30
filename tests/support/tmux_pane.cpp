#include "tests/support/tmux_pane.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr int PaneColumns = 80;
constexpr int PaneRows = 25;
constexpr int PollsPerSecond = 20;
constexpr auto PollInterval = std::chrono::milliseconds(1000 / PollsPerSecond);

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string RunCapturing(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), got);
    }
    pclose(pipe);
    return output;
}

std::string Tmux(const TmuxPane& pane) {
    return "tmux -L " + pane.Server + " ";
}

size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

void ApplySgr(const std::string& parameters, PaneCell& pen) {
    std::stringstream list(parameters);
    std::string item;
    std::vector<int> codes;
    while (std::getline(list, item, ';')) {
        codes.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
    }
    if (codes.empty()) {
        codes.push_back(0);
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        int code = codes[i];
        if (code == 0) {
            pen = PaneCell{};
        } else if (code == 1) {
            pen.Bold = true;
        } else if (code == 22) {
            pen.Bold = false;
        } else if (code == 5) {
            pen.Blink = true;
        } else if (code == 25) {
            pen.Blink = false;
        } else if (code >= 30 && code <= 37) {
            pen.Foreground = code - 30;
        } else if (code == 39) {
            pen.Foreground = -1;
        } else if (code >= 90 && code <= 97) {
            pen.Foreground = code - 90;
            pen.Bold = true;
        } else if (code >= 40 && code <= 47) {
            pen.Background = code - 40;
        } else if (code == 49) {
            pen.Background = -1;
        } else if (code == 38 || code == 48) {
            // 256-colour or RGB forms: skip their arguments.
            i += (i + 1 < codes.size() && codes[i + 1] == 5) ? 2 : 4;
        }
    }
}

// tmux carries the pen from one captured line to the next.
std::vector<PaneCell> ParseRow(const std::string& line, PaneCell& pen) {
    std::vector<PaneCell> row;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = i + 2;
            while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) {
                ++end;
            }
            if (end < line.size() && line[end] == 'm') {
                ApplySgr(line.substr(i + 2, end - i - 2), pen);
            }
            i = end + 1;
            continue;
        }
        size_t length = Utf8Length(static_cast<unsigned char>(line[i]));
        PaneCell cell = pen;
        cell.Glyph = line.substr(i, length);
        row.push_back(cell);
        i += length;
    }
    while (row.size() < PaneColumns) {
        row.push_back(PaneCell{});
    }
    row.resize(PaneColumns);
    return row;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    lines.resize(PaneRows);
    return lines;
}

} // namespace

std::string PaneText(const std::vector<std::vector<PaneCell>>& screen, int column, int row,
                     size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += screen[row - 1][column - 1 + i].Glyph;
    }
    return text;
}

ShownColour ShownPcColour(int value) {
    static constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (value == 7) {
        return {-1, false};
    }
    return {AnsiOfPc[value & 7], (value & 8) != 0};
}

bool TmuxAvailable() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

TmuxPane StartInPane(const std::string& command, const std::string& directory,
                     const std::vector<std::string>& environment) {
    static int sessions = 0;
    TmuxPane pane;
    pane.Server = "lastcallers-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    pane.Directory = directory;
    pane.StatusFile = directory + "/.pane-status-" + std::to_string(sessions);
    std::string assignments;
    for (const std::string& assignment : environment) {
        assignments += Quote(assignment) + " ";
    }
    // The shell stays after the program so that its last screen can be read,
    // and ignores the Ctrl-C that the test types at the program.
    std::string script = "trap '' INT; cd " + Quote(directory) + " && " +
                         (assignments.empty() ? "" : "export " + assignments + "&& ") + "(" +
                         command + "); echo $? > " + Quote(pane.StatusFile + ".part") + " && mv " +
                         Quote(pane.StatusFile + ".part") + " " + Quote(pane.StatusFile) +
                         "; exec sleep 600";
    std::string start = Tmux(pane) + "-f /dev/null new-session -d -x " +
                        std::to_string(PaneColumns) + " -y " + std::to_string(PaneRows) +
                        " -s pane " + Quote("sh -c " + Quote(script));
    std::system(start.c_str());
    return pane;
}

void SendKeys(const TmuxPane& pane, const std::string& keys) {
    std::system((Tmux(pane) + "send-keys -t pane " + keys).c_str());
}

std::vector<std::vector<PaneCell>> CapturePane(const TmuxPane& pane) {
    std::vector<std::vector<PaneCell>> screen;
    PaneCell pen;
    for (const std::string& line :
         SplitLines(RunCapturing(Tmux(pane) + "capture-pane -e -p -t pane"))) {
        screen.push_back(ParseRow(line, pen));
    }
    return screen;
}

std::vector<std::string> CaptureText(const TmuxPane& pane) {
    std::vector<std::string> rows;
    for (const std::vector<PaneCell>& row : CapturePane(pane)) {
        std::string text;
        for (const PaneCell& cell : row) {
            text += cell.Glyph;
        }
        rows.push_back(text);
    }
    return rows;
}

bool WaitForText(const TmuxPane& pane, const std::string& text, int seconds) {
    for (int poll = 0; poll < seconds * PollsPerSecond; ++poll) {
        for (const std::string& row : CaptureText(pane)) {
            if (row.find(text) != std::string::npos) {
                return true;
            }
        }
        std::this_thread::sleep_for(PollInterval);
    }
    return false;
}

int WaitForExit(const TmuxPane& pane, int seconds) {
    for (int poll = 0; poll < seconds * PollsPerSecond; ++poll) {
        std::ifstream status(pane.StatusFile);
        int value;
        if (status >> value) {
            return value;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    return -1;
}

void StopPane(const TmuxPane& pane) {
    std::system((Tmux(pane) + "kill-server >/dev/null 2>&1").c_str());
}
