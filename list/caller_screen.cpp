#include "list/caller_screen.h"

#include "list/list_files.h"
#include "list/list_lock.h"
#include "list/list_rewrite.h"
#include "list/list_version.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"

#include <algorithm>
#include <string>

namespace {

constexpr char LightRule = char(196);
constexpr char DoubleRule = char(205);

constexpr int TitleRow = 2;
constexpr int UpperRuleRow = 5;
constexpr int HeadingRow = 6;
constexpr int LowerRuleRow = 7;
constexpr int PromptRow = 21;
constexpr int CreditRow = 23;

constexpr int RuleFirstColumn = 5;
constexpr int RuleLastColumn = 75;
constexpr int PromptColumn = 17;
constexpr int PromptLastColumn = 44;
constexpr int BlankedLastColumn = 11;
constexpr int ClosingColumn = 12;

constexpr int ColourMagenta = 5;
constexpr int ColourLightGrey = 7;
constexpr int ColourLightGreen = 10;
constexpr int ColourLightCyan = 11;
constexpr int ColourLightRed = 12;
constexpr int ColourLightMagenta = 13;

constexpr std::string_view Title = "Last Ten Callers";
constexpr std::string_view Heading =
    "User's Name           City/State         Logged On    Baud Rate";
constexpr std::string_view Prompt = "Press <ENTER> To Continue...";
constexpr std::string_view ClosingLine = "Please wait a sec...";
constexpr std::string_view BusyMessage = "LAST.DAT is busy on another node - caller not recorded";
constexpr std::string_view WaitingLine = "LAST.DAT is busy on another node - please wait...";
constexpr int BusyRow = 19;
constexpr int BusyColumn = 13;

void WriteTextAt(int column, int row, std::string_view text) {
    MoveCursor(column, row);
    WriteText(text);
}

// The rule's characters go into their cells one after the other as one
// text: the same cells and the same cursor as one character at each column,
// in one write instead of one per column. No rule reaches the last column,
// so none wraps.
void DrawRule(char rule, int firstColumn, int lastColumn, int row) {
    constexpr int RuleLengthMax = 80;
    char characters[RuleLengthMax];
    int length = std::min(lastColumn - firstColumn + 1, RuleLengthMax);
    std::fill_n(characters, length, rule);
    WriteTextAt(firstColumn, row, std::string_view(characters, size_t(length)));
}

int EntryColour(int entry) {
    return entry + 4;
}

// Every character of the screen goes through the BIOS video services.
void StartScreen() {
    DirectWrites = false;
    ClearScreen();
}

void ShowRow(std::string_view text) {
    WriteText(text);
    WriteLineEnd();
}

// Entries 1 to 10 from the cursor down, entry i in colour i + 4.
void ShowEntries(const CallerLines& lines) {
    for (int entry = 1; entry <= CallerCount; ++entry) {
        SetTextColor(EntryColour(entry));
        ShowRow(lines[entry - 1]);
    }
}

void FinishScreen() {
    DrawPromptAndCredit();
    SetRunStep("waiting for a key");
    WaitForKey();
    ShowClosingLine();
}

void DiscardPendingKeys() {
    while (KeyWaiting()) {
        TakeKey();
    }
}

} // namespace

void DrawListFrame() {
    SetTextColor(ColourLightRed);
    DrawRule(LightRule, 22, 26, TitleRow);
    DrawRule(DoubleRule, 27, 31, TitleRow);
    SetTextColor(ColourLightCyan);
    WriteTextAt(33, TitleRow, Title);
    SetTextColor(ColourLightRed);
    DrawRule(DoubleRule, 50, 54, TitleRow);
    DrawRule(LightRule, 55, 59, TitleRow);
    SetTextColor(ColourLightMagenta);
    WriteTextAt(8, HeadingRow, Heading);
    WriteLineEnd();
    SetTextColor(ColourMagenta);
    DrawRule(LightRule, RuleFirstColumn, RuleLastColumn, UpperRuleRow);
    DrawRule(LightRule, RuleFirstColumn, RuleLastColumn - 1, LowerRuleRow);
    // The last rule character is followed by a line end, which leaves the
    // cursor at column 1 of the first list row.
    WriteTextAt(RuleLastColumn, LowerRuleRow, std::string_view(&LightRule, 1));
    WriteLineEnd();
}

void DrawPromptAndCredit() {
    SetTextColor(ColourLightGrey);
    WriteTextAt(PromptColumn, CreditRow, "lastcallers " + std::string(ListVersion));
    SetTextColor(ColourLightCyan);
    WriteTextAt(PromptColumn, PromptRow, Prompt);
}

void WaitForKey() {
    // Any key ends the wait. WaitForKeyPress sleeps until one waits or the
    // input has ended; at the end of input no key will come and the wait is
    // over as well.
    if (!KeyWaiting()) {
        WaitForKeyPress();
    }
    // The key that ended the wait goes with every other pending one, both
    // codes of an extended key included; twice, for keys that arrive while
    // the first round runs.
    DiscardPendingKeys();
    DiscardPendingKeys();
}

void ShowClosingLine() {
    // The prompt's columns blanked in one text: the same cells as a space at
    // each column from the last down, and the cursor is placed anew below.
    constexpr std::string_view Blanks = "                                  ";
    static_assert(Blanks.size() == PromptLastColumn - BlankedLastColumn + 1);
    WriteTextAt(BlankedLastColumn, PromptRow, Blanks);
    SetTextColor(ColourLightGreen);
    WriteTextAt(ClosingColumn, PromptRow, ClosingLine);
}

void ShowCallers() {
    StartScreen();
    SetRunStep("reading LAST.DAT");
    CallerLines lines = ReadCallerLines();
    DrawListFrame();
    ShowEntries(lines);
    FinishScreen();
}

void DrawListScreen(const CallerLines& lines) {
    StartScreen();
    DrawListFrame();
    ShowEntries(lines);
}

void DrawFinishedScreen(const CallerLines& lines) {
    DrawListScreen(lines);
    DrawPromptAndCredit();
}

namespace {

// Shown while the list's lock is waited for; the screen is cleared once it
// is taken.
bool ShowedWaiting = false;

void ShowWaiting() {
    SetTextColor(ColourLightCyan);
    WriteTextAt(PromptColumn, PromptRow, WaitingLine);
    FlushConsole(); // the wait writes nothing that would send it
    ShowedWaiting = true;
}

// The caller is not recorded: the list as it stands now is shown instead
// (read only; a list that cannot be read shows no rows), with the busy
// message, and the key is awaited as after a recording. failed: the lock
// wait's answer, whose failure the log's line adds.
[[noreturn]] void EndAsBusy(DosError failed) {
    std::string failure = FileFailureText(failed); // before the reading below
    ListReading reading;
    if (PeekCallerLines(ListFilePath(), reading) != ErrNone) {
        reading.Lines = CallerLines();
    }
    StartScreen();
    DrawListFrame();
    ShowEntries(reading.Lines);
    SetTextColor(ColourLightRed);
    MoveCursor(BusyColumn, BusyRow);
    WriteReportLineSaying(BusyMessage, failure);
    FinishScreen();
    Halt(ExitSharingFailed);
}

} // namespace

// The list lock is held from before the list is read until the new list is
// in place, so recorders on other nodes update one after the other and no
// caller is lost. A recorder that cannot get it within the bound of
// TakeListLock says so and ends with ExitSharingFailed, leaving the list as it
// was.
void RecordAndShow(std::string_view callerName, std::string_view callerCity,
                   std::string_view loggedOn, std::string_view baudRate) {
    StartScreen();
    for (int attempt = 1;; ++attempt) {
        ShowedWaiting = false;
        SetRunStep("waiting for LAST.DAT");
        if (!TakeListLock(ShowWaiting)) {
            EndAsBusy(ErrLockViolation);
        }
        FileIdentity read;
        SetRunStep("reading LAST.DAT");
        CallerLines lines = ReadCallerLines(read);
        SetRunStep("writing the new LAST.DAT");
        BeginListRewrite();
        std::string newLine = FormatCallerLine(callerName, callerCity, loggedOn, baudRate);
        if (attempt > 1 || ShowedWaiting) {
            StartScreen(); // the waiting line, or the rows of the list read before, go
        }
        DrawListFrame();
        for (int entry = 2; entry <= CallerCount; ++entry) {
            SetTextColor(EntryColour(entry));
            WriteListLine(lines[entry - 1]);
            ShowRow(lines[entry - 1]);
        }
        WriteListLine(newLine);
        ShowRow(newLine);
        if (FinishListRewrite(read)) {
            SetRunOutcome("caller recorded");
            break;
        }
        ReleaseListLock();
        if (attempt == ListRecordingAttempts) {
            EndAsBusy(ErrNone);
        }
        // What this attempt drew goes out now, while no lock is held: the
        // next one's clearing of the screen would send it under the lock,
        // where a terminal that takes nothing would hold up every node.
        FlushConsole();
    }
    ReleaseListLock();
    SyncListRewrite();
    FinishScreen();
}
