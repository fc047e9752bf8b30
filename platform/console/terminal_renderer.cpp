#include "platform/console/terminal_renderer.h"

#include "platform/console/changed_cells.h"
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
constexpr int UnknownPosition = 0;
constexpr int NoPen = -1;

// What the terminal shows now; invalid until the first flush cleared it.
struct TerminalView {
    // The cells of each row drawn since the terminal was cleared (Drawn) as
    // they were when last drawn: the terminal shows how they look
    // (VisibleCode). A row that still holds them shows as it is, without a
    // look at each cell. The other rows show blanks; their cells hold
    // nothing, so that a clear costs no fill of them.
    DrawnCell Cells[ScreenRows][ScreenColumns];
    bool Drawn[ScreenRows] = {};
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
    // Where the buffer ends for bytes that go straight into it: BufferSize,
    // or 0 while they go elsewhere (captured, doubled for telnet, or dropped
    // once the terminal stopped taking output). Made anew by NoteOutputPath
    // whenever one of those changes.
    size_t DirectEnd = BufferSize;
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

void NoteOutputPath() {
    bool direct = Renderer.Capture == nullptr && !Renderer.Broken && !Renderer.Telnet;
    Renderer.DirectEnd = direct ? BufferSize : 0;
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
    NoteOutputPath(); // the terminal may have stopped taking output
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

// Whether count bytes (at least one) go straight into the buffer: to the
// terminal, no telnet doubling, room left.
inline bool StoresDirectly(size_t count) {
    return Renderer.Used + count <= Renderer.DirectEnd;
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

// Writes a number of three digits or more in decimal at to; returns the end.
[[gnu::noinline]] char* WriteLongNumber(char* to, unsigned number) {
    char digits[10];
    char* start = std::end(digits);
    do {
        *--start = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (start != std::end(digits)) {
        *to++ = *start++;
    }
    return to;
}

// The two digits of each number from 00 to 99.
constexpr std::array<char, 200> DigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int number = 0; number < 100; ++number) {
        pairs[size_t(2 * number)] = char('0' + number / 10);
        pairs[size_t(2 * number + 1)] = char('0' + number % 10);
    }
    return pairs;
}();

// Writes number (a row or column, from 1) in decimal at to; returns the end.
// Rows and columns have one or two digits: those need no loop.
inline char* WriteNumber(char* to, int number) {
    unsigned value = unsigned(number);
    if (value < 10) {
        *to = char('0' + value);
        return to + 1;
    }
    if (value < 100) {
        std::memcpy(to, &DigitPairs[2 * value], 2);
        return to + 2;
    }
    return WriteLongNumber(to, value);
}

// The cells the terminal shows row (from 1) drawn from.
const DrawnCell* ShownRow(int row) {
    return Renderer.Shown.Drawn[row - 1] ? Renderer.Shown.Cells[row - 1] : BlankRow.data();
}

// Whether the terminal shows row (its cells) as it is, known without a look
// at each cell.
bool RowShownAsIs(int row, const Cell* cells) {
    return std::memcmp(cells, ShownRow(row), sizeof Renderer.Shown.Cells[0]) == 0;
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

// The bytes of each glyph in the encoding.
const GlyphTable& GlyphsFor(GlyphEncoding encoding) {
    switch (encoding) {
    case GlyphEncoding::Utf8:
        return Cp437Utf8Glyphs;
    case GlyphEncoding::Cp437Terminal:
        return Cp437SafeGlyphs;
    case GlyphEncoding::RawCp437:
        break;
    }
    return Cp437PlainGlyphs;
}

void PutGlyph(const GlyphBytes& glyph) {
    Append(std::string_view(glyph.Bytes, glyph.Length));
    // Past the last column the terminal's own idea of the cursor differs
    // between terminals: position anew before the next glyph.
    Renderer.Shown.Column =
        Renderer.Shown.Column < ScreenColumns ? Renderer.Shown.Column + 1 : UnknownPosition;
}

// Nothing drawn on the terminal, nothing known of its pen or its cursor.
void ForgetDrawnRows() {
    std::fill(std::begin(Renderer.Shown.Drawn), std::end(Renderer.Shown.Drawn), false);
    Renderer.Shown.PenAttribute = NoPen;
    Renderer.Shown.Column = UnknownPosition;
    Renderer.Shown.Row = UnknownPosition;
}

// What the terminal shows after it was cleared: blank cells, the cursor
// home, the default colours.
void AssumeClearedTerminal() {
    ForgetDrawnRows();
    Renderer.Shown.Valid = true;
    Renderer.Shown.PenAttribute = StartAttribute;
    Renderer.Shown.Column = 1;
    Renderer.Shown.Row = 1;
}

// Nothing is known of what the terminal shows, its pen or its cursor: the
// next flush draws every cell afresh.
void ForgetTerminalState() {
    ForgetDrawnRows();
    Renderer.Shown.Valid = false;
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
    // The cells passed over are unchanged: shown as before.
    for (int between = Renderer.Shown.Column; between < column; ++between) {
        if (VisibleCode(CodeOf(ShownRow(row)[between - 1])) != BlankCode) {
            return false;
        }
    }
    Append(std::string_view("    ", size_t(gap)));
    Renderer.Shown.Column = column;
    return true;
}

// Puts the glyphs of the changed cells from column on in one pen: the
// cursor stands at column and the pen is set, and each glyph moves the
// cursor on by one. Returns the column after them (the cell at column is one
// of them).
int PutGlyphRun(const ChangedRow& changes, int column, uint8_t pen, const GlyphTable& glyphs) {
    int at = column - 1;
    if (StoresDirectly(sizeof(GlyphBytes) * size_t(ScreenColumns - at))) {
        // Straight into the buffer, the run found as it goes out, with no
        // look at its room or the cursor for each glyph: each glyph's four
        // bytes are copied whole, and only its own count.
        char* to = Renderer.Buffer + Renderer.Used;
        const DrawnCell* cell = changes + at;
        do {
            const GlyphBytes& glyph = glyphs[cell->Char];
            std::memcpy(to, &glyph, sizeof glyph);
            to += glyph.Length;
            ++cell;
        } while (cell->Attr == pen);
        at = int(cell - changes);
        Renderer.Used = size_t(to - Renderer.Buffer);
        // Past the last column the terminal's own idea of the cursor
        // differs between terminals: position anew before the next glyph.
        Renderer.Shown.Column = at < ScreenColumns ? at + 1 : UnknownPosition;
        return at + 1;
    }
    do {
        PutGlyph(glyphs[changes[at].Char]);
        ++at;
    } while (changes[at].Attr == pen);
    return at + 1;
}

// Draws the cells that differ from what the terminal shows; returns whether
// any did.
bool DrawChangedCells() {
    bool drewAny = false;
    const GlyphTable& glyphs = GlyphsFor(Renderer.Encoding);
    for (int row = 1; row <= ScreenRows; ++row) {
        if (RowShownAsIs(row, ConsoleScreen.Cells[row - 1])) {
            continue;
        }
        ChangedRow changes;
        if (Renderer.Shown.Drawn[row - 1]) {
            NoteRowChanges<false>(ConsoleScreen.Cells[row - 1], Renderer.Shown.Cells[row - 1],
                                  changes);
        } else {
            NoteRowChanges<true>(ConsoleScreen.Cells[row - 1], Renderer.Shown.Cells[row - 1],
                                 changes);
            Renderer.Shown.Drawn[row - 1] = true;
        }
        for (int column = NextChangedColumn(changes, 1); column <= ScreenColumns;
             column = NextChangedColumn(changes, column)) {
            uint8_t pen = changes[column - 1].Attr;
            if (!drewAny && Renderer.Capture == nullptr) {
                Append("\x1b[?25l"); // no cursor flicker while drawing
            }
            drewAny = true;
            bool placed = column == Renderer.Shown.Column && row == Renderer.Shown.Row;
            if (!placed && !StepOverBlanks(column, row)) {
                MoveTo(column, row);
            }
            SetPen(pen);
            column = PutGlyphRun(changes, column, pen, glyphs);
        }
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
        for (int column = 1; column <= ScreenColumns; column += CellsPerWord) {
            if (!FourBlanks(WordAt(cells + column - 1))) {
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
    NoteOutputPath();
}

void UsePlainTerminal() {
    Renderer.Plain = true;
    Renderer.Printed = {};
}

// Only a plain terminal keeps a printed page (UsePlainTerminal starts it).
void NoteScreenCleared() {
    if (Renderer.Plain) {
        Renderer.Printed = {};
    }
}

void NoteScreenScrolled() {
    if (!Renderer.Plain) {
        return;
    }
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
    // Until the terminal is first cleared, what it shows is taken as blanks
    // (no row is drawn then).
    for (int row = firstRow; row <= lastRow; ++row) {
        const Cell* cells = ConsoleScreen.Cells[row - 1];
        if (RowShownAsIs(row, cells)) {
            continue;
        }
        CellCode visible[ScreenColumns];
        CellCode shown[ScreenColumns];
        VisibleRow(cells, visible);
        VisibleRow(ShownRow(row), shown);
        if (std::memcmp(visible, shown, sizeof visible) != 0) {
            FlushConsole();
            return;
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
    NoteOutputPath();
    Renderer.Encoding = encoding;
    Append("\x1b[0m\x1b[2J\x1b[H");
    AssumeClearedTerminal();
    DrawChangedCells();
    Append("\x1b[0m");
    Renderer.Shown.Column = UnknownPosition;
    MoveTo(1, LastDrawnRow());
    Append("\r\n");
    Renderer.Capture = nullptr;
    NoteOutputPath();
    Renderer.Encoding = terminalEncoding;
    // The terminal's real state is unknown now: the next flush draws afresh.
    ForgetTerminalState();
    return bytes;
}
