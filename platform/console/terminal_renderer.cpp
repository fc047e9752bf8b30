#include "platform/console/terminal_renderer.h"

#include "platform/console/cp437.h"
#include "platform/console/screen_image.h"
#include "platform/console/standard_looks.h"
#include "platform/machine/break_signals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <new>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t BufferSize = 8192;
constexpr uint8_t VisibleAttributeBits = 0x8F; // the background is never drawn
constexpr int UnknownPosition = 0;
constexpr int NoPen = -1;

// What the terminal shows now; invalid until the first flush cleared it.
struct TerminalView {
    // The screen's cells as they were when last drawn (blanks after a
    // clear): the terminal shows how they look (Visible). A row that still
    // holds them shows as it is, without a look at each cell.
    Cell Cells[ScreenRows][ScreenColumns];
    bool Valid = false;
    int PenAttribute = NoPen;
    int Column = UnknownPosition;
    int Row = UnknownPosition;
};

// The bytes go through a descriptor of their own that never blocks: for a
// pipe or terminal a second open file description with O_NONBLOCK (setting
// it on the inherited one would change it for the parent too), for a socket
// sends that do not wait. A write the terminal does not take then waits in
// poll, where a hang-up or termination ends it. Elsewhere (a file, or a
// terminal that cannot be opened again) the inherited descriptor is used;
// its writes end with EINTR on those signals.
struct OutputWriter {
    int Descriptor = -1;
    bool Owned = false; // opened here, closed here
    bool IsSocket = false;
};

// What a plain terminal has printed of the current page: each row's text as
// last printed, and how many rows of the page it has printed.
struct PrintedPage {
    std::string Rows[ScreenRows];
    int Through = 0;
};

struct RendererState {
    int Output = -1;
    bool OutputLooked = false; // OutputLook holds what fstat said of Output
    struct stat OutputLook = {};
    bool Plain = false; // a plain terminal: text lines only
    GlyphEncoding Encoding = GlyphEncoding::Utf8;
    bool Broken = false;     // the terminal stopped taking output
    bool Released = false;   // handed back at the end
    bool Changed = true;     // the first flush draws everything
    bool TextUnsent = false; // text was written to the screen since the last flush
    bool BellWanted = false;
    bool Line = false;   // a caller's line: a write refused for good is a hang-up
    bool Telnet = false; // bytes FFh go out doubled
    TerminalView Shown;
    PrintedPage Printed;
    OutputWriter Writer;
    size_t Used = 0;
    // While a screen is captured as bytes, output goes here instead.
    std::string* Capture = nullptr;
    // Last, so that a screen's bytes touch only the pages of the buffer they
    // fill, not one more for the fields after it.
    char Buffer[BufferSize];
};

RendererState Renderer;

void OpenWriter() {
    Renderer.Writer.Descriptor = Renderer.Output;
    struct stat& info = Renderer.OutputLook;
    if (Renderer.Output < 0 ||
        (!TakeStandardLook(Renderer.Output, info) && fstat(Renderer.Output, &info) != 0)) {
        return;
    }
    Renderer.OutputLooked = true;
    if (S_ISSOCK(info.st_mode)) {
        Renderer.Writer.IsSocket = true;
        return;
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
        return;
    }
    std::string path = "/proc/self/fd/" + std::to_string(Renderer.Output);
    int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        Renderer.Writer.Descriptor = own;
        Renderer.Writer.Owned = true;
    }
}

void CloseWriter() {
    if (Renderer.Writer.Owned) {
        close(Renderer.Writer.Descriptor);
    }
    Renderer.Writer = {};
}

bool Writable(int timeoutMs) {
    pollfd watched = {Renderer.Writer.Descriptor, POLLOUT, 0};
    return poll(&watched, 1, timeoutMs) > 0;
}

// Waits until the terminal takes bytes again. Once the caller has hung up
// (or the program is told to end) nothing waits for the terminal any more:
// the rest of the output is given up.
void WaitUntilWritable() {
    WatchLineWhileWaiting();
    while (!HangUpNoted()) {
        pollfd watched[2] = {{Renderer.Writer.Descriptor, POLLOUT, 0},
                             {BreakWakeDescriptor(), POLLIN, 0}};
        int count = watched[1].fd >= 0 ? 2 : 1;
        if (poll(watched, nfds_t(count), -1) > 0 && watched[0].revents != 0) {
            return; // writable, or an error that the write will tell
        }
        if (count == 2 && watched[1].revents != 0 && !HangUpNoted()) {
            DrainBreakWake(); // a Ctrl-C: noted for the console, the output goes on
        }
    }
    Renderer.Broken = true;
}

ssize_t WriteSome(const char* bytes, size_t count) {
    if (Renderer.Writer.IsSocket) {
        return send(Renderer.Writer.Descriptor, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return write(Renderer.Writer.Descriptor, bytes, count);
}

void Send() {
    size_t sent = 0;
    while (!Renderer.Broken && sent < Renderer.Used) {
        if (HangUpNoted() && !Writable(0)) {
            Renderer.Broken = true; // the caller is gone and the terminal takes nothing
            break;
        }
        ssize_t written = WriteSome(Renderer.Buffer + sent, Renderer.Used - sent);
        if (written > 0) {
            sent += size_t(written);
        } else if (written < 0 && errno == EINTR) {
            continue; // a signal: the test above decides whether to go on
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitUntilWritable();
        } else {
            Renderer.Broken = true; // EPIPE, EIO: the terminal is gone, stop writing
            if (Renderer.Line) {
                NoteHangUp(); // the caller closed or reset the connection
            }
        }
    }
    Renderer.Used = 0;
}

void Store(std::string_view bytes) {
    if (Renderer.Used + bytes.size() > BufferSize) {
        Send();
    }
    std::memcpy(Renderer.Buffer + Renderer.Used, bytes.data(), bytes.size());
    Renderer.Used += bytes.size();
}

// Telnet takes FFh as the start of a command: a glyph FFh goes as IAC IAC.
// No sequence holds FFh, and UTF-8 never does.
void StoreDoublingIac(std::string_view bytes) {
    size_t start = 0;
    for (size_t found; (found = bytes.find('\xff', start)) != std::string_view::npos;
         start = found + 1) {
        Store(bytes.substr(start, found + 1 - start));
        Store("\xff");
    }
    Store(bytes.substr(start));
}

void AppendElsewhere(std::string_view bytes) {
    if (Renderer.Capture != nullptr) {
        Renderer.Capture->append(bytes);
        return;
    }
    if (Renderer.Broken) {
        return;
    }
    if (Renderer.Telnet) {
        StoreDoublingIac(bytes);
    } else {
        Store(bytes);
    }
}

// Whether count bytes go straight into the buffer: to the terminal, no
// telnet doubling, room left.
inline bool StoresDirectly(size_t count) {
    return Renderer.Capture == nullptr && !Renderer.Broken && !Renderer.Telnet &&
           count <= BufferSize - Renderer.Used;
}

inline void Append(std::string_view bytes) {
    if (!StoresDirectly(bytes.size())) {
        AppendElsewhere(bytes);
        return;
    }
    std::memcpy(Renderer.Buffer + Renderer.Used, bytes.data(), bytes.size());
    Renderer.Used += bytes.size();
}

// Appends a sequence put together in a local array, up to end. Where it goes
// straight into the buffer the whole array is copied, a copy of a fixed size
// without a call, and only the sequence's bytes count.
template <size_t Room> inline void AppendSequence(const char (&sequence)[Room], const char* end) {
    size_t count = size_t(end - sequence);
    if (!StoresDirectly(Room)) {
        AppendElsewhere(std::string_view(sequence, count));
        return;
    }
    std::memcpy(Renderer.Buffer + Renderer.Used, sequence, Room);
    Renderer.Used += count;
}

// Writes number (a row or column, from 1) in decimal at to; returns the end.
char* WriteNumber(char* to, int number) {
    char digits[10];
    char* start = std::end(digits);
    unsigned rest = unsigned(number);
    do {
        *--start = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (start != std::end(digits)) {
        *to++ = *start++;
    }
    return to;
}

// Two cells that look the same on the terminal compare equal: blanks in any
// colour, and attributes that differ only in the background.
Cell Visible(Cell cell) {
    if (cell.Char == 0x00 || cell.Char == ' ') {
        return Cell{' ', StartAttribute};
    }
    return Cell{cell.Char, uint8_t(cell.Attr & VisibleAttributeBits)};
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.Char == b.Char && a.Attr == b.Attr;
}

// Whether the terminal shows row (its cells) as it is, known without a look
// at each cell.
bool RowShownAsIs(int row, const Cell* cells) {
    return std::memcmp(cells, Renderer.Shown.Cells[row - 1], sizeof Renderer.Shown.Cells[0]) == 0;
}

void NoteRowDrawn(int row, const Cell* cells) {
    std::memcpy(Renderer.Shown.Cells[row - 1], cells, sizeof Renderer.Shown.Cells[0]);
}

void MoveTo(int column, int row) {
    if (column == Renderer.Shown.Column && row == Renderer.Shown.Row) {
        return;
    }
    // The sequence is put together first and appended once.
    char sequence[32] = {'\x1b', '['};
    char* end = WriteNumber(sequence + 2, row);
    *end++ = ';';
    end = WriteNumber(end, column);
    *end++ = 'H';
    AppendSequence(sequence, end);
    Renderer.Shown.Column = column;
    Renderer.Shown.Row = row;
}

// PC colour index to ANSI colour digit.
char AnsiDigit(int pcColour) {
    static constexpr char Digits[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    return Digits[pcColour & 7];
}

// Every colour change starts from SGR 0, so no earlier state lingers; the
// start attribute 07h is the terminal's own default colours.
void SetPen(uint8_t attribute) {
    if (attribute == Renderer.Shown.PenAttribute) {
        return;
    }
    bool bright = attribute & 0x08;
    bool blink = attribute & 0x80;
    int colour = attribute & 0x07;
    char sequence[16] = {'\x1b', '[', '0'};
    char* end = sequence + 3;
    if (bright) {
        *end++ = ';';
        *end++ = '1';
    }
    if (blink) {
        *end++ = ';';
        *end++ = '5';
    }
    if (bright || colour != 7) {
        *end++ = ';';
        *end++ = '3';
        *end++ = AnsiDigit(colour);
    }
    *end++ = 'm';
    AppendSequence(sequence, end);
    Renderer.Shown.PenAttribute = attribute;
}

void PutGlyph(uint8_t code) {
    // Straight into the buffer where it can go there: no copy through a
    // local, no call to memcpy for one to three bytes.
    if (Renderer.Encoding == GlyphEncoding::Utf8) {
        if (StoresDirectly(3)) {
            Renderer.Used += Cp437ToUtf8(code, Renderer.Buffer + Renderer.Used);
        } else {
            char bytes[3];
            AppendElsewhere(std::string_view(bytes, Cp437ToUtf8(code, bytes)));
        }
    } else {
        char byte = char(Renderer.Encoding == GlyphEncoding::Cp437Terminal ? Cp437SafeByte(code)
                                                                           : Cp437PlainByte(code));
        if (StoresDirectly(1)) {
            Renderer.Buffer[Renderer.Used++] = byte;
        } else {
            AppendElsewhere(std::string_view(&byte, 1));
        }
    }
    // Past the last column the terminal's own idea of the cursor differs
    // between terminals: position anew before the next glyph.
    Renderer.Shown.Column =
        Renderer.Shown.Column < ScreenColumns ? Renderer.Shown.Column + 1 : UnknownPosition;
}

// What the terminal shows after it was cleared: blank cells, the cursor
// home, the default colours.
void AssumeClearedTerminal() {
    Renderer.Shown = {};
    Renderer.Shown.Valid = true;
    Renderer.Shown.PenAttribute = StartAttribute;
    Renderer.Shown.Column = 1;
    Renderer.Shown.Row = 1;
}

// Nothing is known of what the terminal shows, its pen or its cursor: the
// next flush draws every cell afresh.
void ForgetTerminalState() {
    Renderer.Shown = {};
    Renderer.Changed = true;
}

void ClearTerminal() {
    // Autowrap off, so that the cell at 80,25 never scrolls the terminal.
    Append("\x1b[0m\x1b[?7l\x1b[H\x1b[2J");
    AssumeClearedTerminal();
}

// Spaces are cheaper than a cursor move over a short run of blank cells:
// with the background never set, a space shows the same in any pen.
constexpr int BlankRunLimit = 4; // the spaces of StepOverBlanks

bool StepOverBlanks(int column, int row) {
    int gap = column - Renderer.Shown.Column;
    if (row != Renderer.Shown.Row || Renderer.Shown.Column == UnknownPosition || gap <= 0 ||
        gap > BlankRunLimit) {
        return false;
    }
    for (int between = Renderer.Shown.Column; between < column; ++between) {
        if (Visible(Renderer.Shown.Cells[row - 1][between - 1]).Char != ' ') {
            return false;
        }
    }
    Append(std::string_view("    ", size_t(gap)));
    Renderer.Shown.Column = column;
    return true;
}

// Puts the glyphs of the cells from column on that look other than the
// terminal shows them and take the pen as they are: the cursor stands at
// column and the pen is set, and each glyph moves the cursor on by one.
// Returns the column after them (the cell at column is one of them).
int PutGlyphRun(const Cell* cells, const Cell* shownRow, int column, uint8_t pen) {
    int end = column + 1;
    while (end <= ScreenColumns && Visible(cells[end - 1]).Attr == pen &&
           !SameCell(Visible(cells[end - 1]), Visible(shownRow[end - 1]))) {
        ++end;
    }
    size_t count = size_t(end - column);
    if (Renderer.Encoding == GlyphEncoding::Utf8 && StoresDirectly(3 * count)) {
        // Straight into the buffer, with no look at its room or the cursor
        // for each glyph.
        char* to = Renderer.Buffer + Renderer.Used;
        for (int at = column; at < end; ++at) {
            to += Cp437ToUtf8(Visible(cells[at - 1]).Char, to);
        }
        Renderer.Used = size_t(to - Renderer.Buffer);
        // Past the last column the terminal's own idea of the cursor
        // differs between terminals: position anew before the next glyph.
        Renderer.Shown.Column = end <= ScreenColumns ? end : UnknownPosition;
    } else {
        for (int at = column; at < end; ++at) {
            PutGlyph(Visible(cells[at - 1]).Char);
        }
    }
    return end;
}

// Four cells as one word, as they lie in memory.
constexpr int CellsPerWord = int(sizeof(uint64_t) / sizeof(Cell));
using CellWord = std::array<Cell, CellsPerWord>;
constexpr uint64_t BlankWord = std::bit_cast<uint64_t>(CellWord{});
constexpr uint64_t CharBits =
    std::bit_cast<uint64_t>(CellWord{Cell{0xFF, 0}, Cell{0xFF, 0}, Cell{0xFF, 0}, Cell{0xFF, 0}});
constexpr uint64_t SpaceChars =
    std::bit_cast<uint64_t>(CellWord{Cell{' ', 0}, Cell{' ', 0}, Cell{' ', 0}, Cell{' ', 0}});

// Whether the four cells of word are blanks in any colour (00h or a space).
bool FourBlanks(uint64_t word) {
    return ((word & CharBits) | SpaceChars) == SpaceChars;
}

// The first column from column on whose cell looks other than the terminal
// shows it (ScreenColumns + 1 when none). Four screen cells of the same bytes
// as those they were last drawn from look the same, and so do four blanks
// in any colour where the terminal shows four blanks: a row's cells that did
// not change, the blanks of a cleared screen and the coloured blanks of a
// line of text are passed over a word at a time.
int NextUnlikeColumn(const Cell* cells, const Cell* shownRow, int column) {
    static_assert(sizeof(CellWord) == sizeof(uint64_t) && ScreenColumns % CellsPerWord == 0);
    while (column <= ScreenColumns) {
        if ((column - 1) % CellsPerWord == 0) {
            uint64_t screenWord;
            uint64_t shownWord;
            std::memcpy(&screenWord, cells + column - 1, sizeof screenWord);
            std::memcpy(&shownWord, shownRow + column - 1, sizeof shownWord);
            if (screenWord == shownWord || (shownWord == BlankWord && FourBlanks(screenWord))) {
                column += CellsPerWord;
                continue;
            }
        }
        if (!SameCell(Visible(cells[column - 1]), Visible(shownRow[column - 1]))) {
            break;
        }
        ++column;
    }
    return column;
}

// Draws the cells that differ from what the terminal shows; returns whether
// any did.
bool DrawChangedCells() {
    bool drewAny = false;
    for (int row = 1; row <= ScreenRows; ++row) {
        const Cell* cells = ConsoleScreen.Cells[row - 1];
        if (RowShownAsIs(row, cells)) {
            continue;
        }
        const Cell* shownRow = Renderer.Shown.Cells[row - 1];
        for (int column = NextUnlikeColumn(cells, shownRow, 1); column <= ScreenColumns;
             column = NextUnlikeColumn(cells, shownRow, column)) {
            Cell wanted = Visible(cells[column - 1]);
            if (!drewAny && Renderer.Capture == nullptr) {
                Append("\x1b[?25l"); // no cursor flicker while drawing
            }
            drewAny = true;
            bool placed = column == Renderer.Shown.Column && row == Renderer.Shown.Row;
            if (!placed && !StepOverBlanks(column, row)) {
                MoveTo(column, row);
            }
            SetPen(wanted.Attr);
            column = PutGlyphRun(cells, shownRow, column, wanted.Attr);
        }
        NoteRowDrawn(row, cells);
    }
    return drewAny;
}

// Row's text on a plain terminal.
std::string PlainRow(int row) {
    std::string text;
    for (int column = 1; column <= ScreenColumns; ++column) {
        text += char(Cp437AsciiByte(ConsoleScreen.Cells[row - 1][column - 1].Char));
    }
    while (!text.empty() && (text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool RowsPrinted(int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow; ++row) {
        if (PlainRow(row) != Renderer.Printed.Rows[row - 1]) {
            return false;
        }
    }
    return true;
}

// A plain terminal cannot go back up: a changed row of the page is printed
// again below, and the page goes on down to the last row that changed.
void PrintChangedRows() {
    std::string rows[ScreenRows];
    int last = 0;
    for (int row = 1; row <= ScreenRows; ++row) {
        rows[row - 1] = PlainRow(row);
        if (rows[row - 1] != Renderer.Printed.Rows[row - 1]) {
            last = row;
        }
    }
    for (int row = 1; row <= last; ++row) {
        if (row > Renderer.Printed.Through || rows[row - 1] != Renderer.Printed.Rows[row - 1]) {
            Append(rows[row - 1]);
            Append("\r\n");
            Renderer.Printed.Rows[row - 1] = rows[row - 1];
        }
    }
    Renderer.Printed.Through = std::max(Renderer.Printed.Through, last);
}

int LastDrawnRow() {
    int last = ConsoleScreen.CursorRow;
    for (int row = ScreenRows; row > last; --row) {
        const Cell* cells = ConsoleScreen.Cells[row - 1];
        for (int column = 1; column <= ScreenColumns; ++column) {
            if (!SameCell(Visible(cells[column - 1]), Cell{})) {
                return row;
            }
        }
    }
    return last;
}

} // namespace

void InitRenderer(int outputDescriptor, GlyphEncoding encoding) {
    CloseWriter();
    // Made anew in place: an assignment would build a whole state (the
    // screen's cells, the buffer) on the stack first and copy it over.
    std::destroy_at(&Renderer);
    ::new (&Renderer) RendererState;
    Renderer.Output = outputDescriptor;
    Renderer.Encoding = encoding;
    OpenWriter();
}

bool RendererOutputLook(int descriptor, struct stat& info) {
    if (!Renderer.OutputLooked || descriptor != Renderer.Output) {
        return false;
    }
    info = Renderer.OutputLook;
    return true;
}

void AttachRendererLine(bool telnet) {
    Renderer.Line = true;
    Renderer.Telnet = telnet;
}

void UsePlainTerminal() {
    Renderer.Plain = true;
    Renderer.Printed = {};
}

void NoteScreenCleared() {
    Renderer.Printed = {};
}

void NoteScreenScrolled() {
    PrintedPage& page = Renderer.Printed;
    for (int row = 1; row < ScreenRows; ++row) {
        page.Rows[row - 1] = page.Rows[row];
    }
    page.Rows[ScreenRows - 1].clear();
    page.Through = std::max(0, page.Through - 1);
}

void MarkScreenChanged() {
    Renderer.Changed = true;
}

void MarkTextWritten() {
    Renderer.Changed = true;
    Renderer.TextUnsent = true;
}

void SendBeforeWipe(int firstRow, int lastRow) {
    // Without text since the last flush the screen holds nothing the
    // terminal has not been sent (a wipe or a cursor move needs no sending).
    if (Renderer.Output < 0 || Renderer.Released || Renderer.Broken || !Renderer.TextUnsent) {
        return;
    }
    if (Renderer.Plain) {
        if (!RowsPrinted(firstRow, lastRow)) {
            FlushConsole();
        }
        return;
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        const Cell* cells = ConsoleScreen.Cells[row - 1];
        if (Renderer.Shown.Valid && RowShownAsIs(row, cells)) {
            continue;
        }
        for (int column = 1; column <= ScreenColumns; ++column) {
            Cell shown =
                Renderer.Shown.Valid ? Visible(Renderer.Shown.Cells[row - 1][column - 1]) : Cell{};
            if (!SameCell(Visible(cells[column - 1]), shown)) {
                FlushConsole();
                return;
            }
        }
    }
}

void RingBell() {
    Renderer.BellWanted = true;
}

namespace {

// What a flush sends, put into the buffer: the changed cells (or rows) and
// the bell, the cursor where the screen has it. False when there is none.
bool DrawUnsent() {
    if (Renderer.Output < 0 || Renderer.Released || Renderer.Broken ||
        (!Renderer.Changed && !Renderer.BellWanted)) {
        return false;
    }
    if (Renderer.Plain) {
        PrintChangedRows();
        if (Renderer.BellWanted) {
            Append("\a");
            Renderer.BellWanted = false;
        }
    } else {
        if (!Renderer.Shown.Valid) {
            ClearTerminal();
        }
        bool drewAny = DrawChangedCells();
        if (Renderer.BellWanted) {
            Append("\a");
            Renderer.BellWanted = false;
        }
        MoveTo(ConsoleScreen.CursorColumn, ConsoleScreen.CursorRow);
        if (drewAny) {
            Append("\x1b[?25h");
        }
    }
    Renderer.Changed = false;
    Renderer.TextUnsent = false;
    return true;
}

} // namespace

void FlushConsole() {
    if (DrawUnsent()) {
        Send();
    }
}

void ReleaseTerminal() {
    if (Renderer.Output < 0 || Renderer.Released) {
        return;
    }
    // What is left to show goes out with the hand-back, in one write.
    DrawUnsent();
    if (Renderer.Plain) {
        Send();
        Renderer.Released = true; // every printed row ended with its line end
        return;
    }
    Append("\x1b[0m\x1b[?25h\x1b[?7h");
    Renderer.Shown.Column = UnknownPosition;
    MoveTo(1, LastDrawnRow());
    Append("\r\n");
    Send();
    Renderer.Released = true;
}

std::string CaptureScreenBytes(GlyphEncoding encoding) {
    std::string bytes;
    GlyphEncoding terminalEncoding = Renderer.Encoding;
    Renderer.Capture = &bytes;
    Renderer.Encoding = encoding;
    Append("\x1b[0m\x1b[2J\x1b[H");
    AssumeClearedTerminal();
    DrawChangedCells();
    Append("\x1b[0m");
    Renderer.Shown.Column = UnknownPosition;
    MoveTo(1, LastDrawnRow());
    Append("\r\n");
    Renderer.Capture = nullptr;
    Renderer.Encoding = terminalEncoding;
    // The terminal's real state is unknown now: the next flush draws afresh.
    ForgetTerminalState();
    return bytes;
}
