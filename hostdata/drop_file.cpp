/*
 * Turns a door's drop file into a DropFileCaller, or into a DropFileFault that names the line at
 * fault. ReadDropFile tells the kind from the file name, fetches a bounded prefix of the bytes and
 * hands them to ParseDropFile, which splits them into lines and picks the function for that kind.
 * Those functions pull numbered lines through a Reader, which writes the fault itself, so a false
 * result can be passed straight up. Each takes the terminal's fields first and stops there when
 * the use is Terminal, so lines needed only for the caller may then be missing or malformed.
 */
#include "hostdata/drop_file.h"

#include "platform/files.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char LineFeed = '\n';
constexpr char CarriageReturn = '\r';
constexpr char EndOfText = '\x1A';
constexpr size_t QuotedMax = 20;
constexpr uint16_t ReadPiece = 4096;
constexpr int32_t LargestNumber = 2147483647;

using Lines = std::vector<std::string_view>;

// The file's lines: each ends at LF, a CR before it belonging to the line
// end; what follows the last LF is a line of its own when it is not empty.
Lines SplitLines(std::string_view bytes) {
    // Done before splitting, so that a Ctrl-Z after the last line feed does not count as a line.
    // One in the middle of the file stays as an ordinary character.
    while (!bytes.empty() && bytes.back() == EndOfText) {
        bytes.remove_suffix(1);
    }
    Lines lines;
    while (!bytes.empty()) {
        size_t end = bytes.find(LineFeed);
        std::string_view line = bytes.substr(0, end);
        // The carriage return goes only together with a line feed: "A\r\nB\r" gives "A" and "B\r",
        // as the unfinished last line keeps its own.
        if (end != std::string_view::npos && !line.empty() && line.back() == CarriageReturn) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    return lines;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The leading decimal number of text; false when text starts with none or
// it is larger than LargestNumber. used tells how many characters it took.
bool LeadingNumber(std::string_view text, int32_t& value, size_t& used) {
    // 64 bits wide because the limit is tested after the step: number is at most 2147483647 before
    // it, and ten times that plus 9 would not fit in 32 bits. When the limit is passed, value is
    // left untouched.
    int64_t number = 0;
    used = 0;
    while (used < text.size() && IsDigit(text[used])) {
        number = number * 10 + (text[used] - '0');
        if (number > LargestNumber) {
            return false;
        }
        ++used;
    }
    value = int32_t(number);
    return used > 0;
}

bool WholeNumber(std::string_view text, int32_t& value) {
    text = Trimmed(text);
    size_t used;
    // Comparing used with the size refuses trailing characters: " 12 " is trimmed and gives 12,
    // "12a" stops at 2 of 3 characters and fails, and "-1" fails at once with no digit taken. A
    // sign is never accepted, so results are not negative. After a failure value may still have
    // been written, as with "12a".
    return LeadingNumber(text, value, used) && used == text.size();
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only a is raised to upper case, so b must be given in capitals: "gr" matches "GR", but
        // comparing against "gr" would never match a letter.
        char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

// A value quoted in a fault: its first QuotedMax characters.
std::string Quoted(std::string_view value) {
    std::string quoted = "\"";
    quoted.append(value.substr(0, QuotedMax));
    if (value.size() > QuotedMax) {
        quoted += "...";
    }
    return quoted + "\"";
}

// Reads the lines of one drop file; the first fault met is kept.
struct Reader {
    Lines Text;
    DropFileFault& Fault;

    // Returns false in every case, so that a caller can record the fault and fail in one return
    // statement.
    bool Failed(int line, std::string_view field, std::string problem) {
        Fault.Line = line;
        Fault.Field = std::string(field);
        Fault.Problem = std::move(problem);
        return false;
    }

    bool Line(int line, std::string_view field, std::string_view& value) {
        if (size_t(line) > Text.size()) {
            return Failed(line, field,
                          "missing: the file has " + std::to_string(Text.size()) +
                              (Text.size() == 1 ? " line" : " lines"));
        }
        value = Trimmed(Text[size_t(line) - 1]);
        return true;
    }

    bool TextLine(int line, std::string_view field, std::string& text) {
        std::string_view value;
        if (!Line(line, field, value)) {
            return false;
        }
        text = std::string(value);
        return true;
    }

    bool Number(int line, std::string_view field, int32_t& number) {
        std::string_view value;
        if (!Line(line, field, value)) {
            return false;
        }
        if (!WholeNumber(value, number)) {
            return Failed(line, field, NotANumber(value));
        }
        return true;
    }

    // A rate: the number the line starts with (DORINFO's "38400 BAUD,N,8,1").
    bool Rate(int line, int32_t& rate) {
        std::string_view value;
        if (!Line(line, "rate", value)) {
            return false;
        }
        size_t used;
        if (!LeadingNumber(value, rate, used)) {
            return Failed(line, "rate",
                          Quoted(value) + " does not start with a number up to " +
                              std::to_string(LargestNumber));
        }
        return true;
    }

    static std::string NotANumber(std::string_view value) {
        if (value.empty()) {
            return "blank, where a number belongs";
        }
        return Quoted(value) + " is not a whole number from 0 to " + std::to_string(LargestNumber);
    }

    // The chosen name line, or the other one when the chosen one is blank.
    bool Name(int chosen, std::string_view chosenField, int other, std::string_view otherField,
              std::string& name) {
        if (!TextLine(chosen, chosenField, name)) {
            return false;
        }
        if (name.empty() && !TextLine(other, otherField, name)) {
            return false;
        }
        if (name.empty()) {
            return Failed(chosen, chosenField,
                          "blank, and so is line " + std::to_string(other) + " (" +
                              std::string(otherField) + ")");
        }
        return true;
    }
};

// DOOR.SYS and DORINFO name the caller's port COM0 (or COM0:) for a caller
// at the local console.
bool IsLocalPort(std::string_view port) {
    return SameIgnoringCase(port, "COM0:") || SameIgnoringCase(port, "COM0");
}

std::string SpeedText(int32_t rate, bool local) {
    // A rate of 0 counts as local even when the port or comm type says otherwise.
    return local || rate == 0 ? "Local" : std::to_string(rate);
}

bool ReadDoorSys(Reader& reader, DropFileUse use, DropFileName name, DropFileCaller& caller) {
    std::string_view graphics;
    if (!reader.Line(20, "graphics", graphics)) {
        return false;
    }
    // NG and 7E need no assignment, since ParseDropFile has reset the caller and Ansi starts out
    // false.
    if (SameIgnoringCase(graphics, "GR")) {
        caller.Ansi = true;
    } else if (!SameIgnoringCase(graphics, "NG") && !SameIgnoringCase(graphics, "7E")) {
        return reader.Failed(20, "graphics", Quoted(graphics) + " is not GR, NG or 7E");
    }
    if (use == DropFileUse::Terminal) {
        return true;
    }
    std::string_view port;
    int32_t rate;
    if (!reader.Line(1, "COM port", port) || !reader.Rate(2, rate)) {
        return false;
    }
    caller.Speed = SpeedText(rate, IsLocalPort(port));
    // Default and RealName both take the full name here; only Handle puts the alias first.
    bool handle = name == DropFileName::Handle;
    bool named = handle ? reader.Name(36, "alias", 10, "full name", caller.Name)
                        : reader.Name(10, "full name", 36, "alias", caller.Name);
    return named && reader.TextLine(11, "calling from", caller.City) &&
           reader.Number(15, "security level", caller.Level);
}

bool ReadDoor32Sys(Reader& reader, DropFileUse use, DropFileName name, DropFileCaller& caller) {
    int32_t commType;
    if (!reader.Number(1, "comm type", commType)) {
        return false;
    }
    // Number lets no negative value through, so the upper bound is the only one to test.
    if (commType > 2) {
        return reader.Failed(1, "comm type",
                             std::to_string(commType) +
                                 " is not 0 (local), 1 (serial) or 2 (telnet)");
    }
    caller.Link = commType == 0   ? DropFileLink::Console
                  : commType == 1 ? DropFileLink::Serial
                                  : DropFileLink::Telnet;
    // Read before the Terminal return because the connection is part of the terminal. For comm
    // type 0 the line is not looked at, and Descriptor keeps its -1.
    if (commType != 0 && !reader.Number(2, "comm or socket handle", caller.Descriptor)) {
        return false;
    }
    int32_t emulation;
    if (!reader.Number(10, "emulation", emulation)) {
        return false;
    }
    caller.Ansi = emulation >= 1;
    if (use == DropFileUse::Terminal) {
        return true;
    }
    int32_t rate;
    if (!reader.Rate(3, rate)) {
        return false;
    }
    caller.Speed = SpeedText(rate, commType == 0);
    // The reverse of DOOR.SYS: Default and Handle both take the handle, and only RealName puts the
    // real name first.
    bool realName = name == DropFileName::RealName;
    bool named = realName ? reader.Name(6, "real name", 7, "handle", caller.Name)
                          : reader.Name(7, "handle", 6, "real name", caller.Name);
    return named && reader.Number(8, "security level", caller.Level);
}

bool ReadDorInfo(Reader& reader, DropFileUse use, DropFileCaller& caller) {
    int32_t graphics;
    if (!reader.Number(10, "graphics", graphics)) {
        return false;
    }
    caller.Ansi = graphics >= 1;
    if (use == DropFileUse::Terminal) {
        return true;
    }
    std::string_view port;
    int32_t rate;
    std::string last;
    if (!reader.Line(4, "COM port", port) || !reader.Rate(5, rate) ||
        !reader.TextLine(7, "first name", caller.Name) || !reader.TextLine(8, "last name", last)) {
        return false;
    }
    if (!last.empty()) {
        // "ANN" and "LEE" give "ANN LEE". With a blank first name the result is "LEE", without a
        // leading space, and a blank last name leaves "ANN" alone.
        caller.Name += caller.Name.empty() ? last : " " + last;
    }
    if (caller.Name.empty()) {
        return reader.Failed(7, "first name", "blank, and so is line 8 (last name)");
    }
    caller.Speed = SpeedText(rate, IsLocalPort(port));
    return reader.TextLine(9, "city", caller.City) &&
           reader.Number(11, "security level", caller.Level);
}

bool IsDorInfoName(std::string_view name) {
    constexpr std::string_view Stem = "DORINFO";
    constexpr std::string_view Suffix = ".DEF";
    // The length test comes first so that the subtractions below cannot wrap around and stem and
    // suffix cannot overlap. "DORINFO.DEF" has exactly the 11 characters needed, which leaves
    // nothing between them for the digit loop to refuse; "DORINFO12.DEF" leaves "12".
    if (name.size() < Stem.size() + Suffix.size() ||
        !SameIgnoringCase(name.substr(0, Stem.size()), Stem) ||
        !SameIgnoringCase(name.substr(name.size() - Suffix.size()), Suffix)) {
        return false;
    }
    for (char c : name.substr(Stem.size(), name.size() - Stem.size() - Suffix.size())) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

// The first DropFileReadLimit bytes of the file; a line cut by the limit is
// no line of it.
DosError ReadBoundedPrefix(std::string_view path, std::string& bytes) {
    std::string target;
    if (DosError error = FollowOwnLink(path, target); error != ErrNone) {
        return error;
    }
    DosFile file;
    AssignFile(file, target);
    if (DosError error = OpenFileWithMode(file, 1, AccessRead | ShareDenyNone | OpenPlainFile);
        error != ErrNone) {
        return error;
    }
    char piece[ReadPiece];
    DosError error = ErrNone;
    bool atEnd = false;
    while (!atEnd && bytes.size() < DropFileReadLimit) {
        // Capped by the room left, so bytes never grows past DropFileReadLimit: at most four full
        // pieces of 4096 make up the 16384.
        uint16_t wanted = uint16_t(std::min<size_t>(ReadPiece, DropFileReadLimit - bytes.size()));
        uint16_t moved = 0;
        error = ReadFile(file, piece, wanted, &moved);
        // Appended before the error is looked at, because a short read still delivers the tail of
        // the file.
        bytes.append(piece, moved);
        // A short read is how the end of the file shows itself, so it is turned back into success.
        if (error == ErrShortRead) {
            error = ErrNone;
            atEnd = true;
        } else if (error != ErrNone) {
            break;
        }
    }
    CloseFile(file);
    // The limit was reached without seeing the end, so the last line may be cut in half; a number
    // in it could then read as a smaller one. Everything after the last line feed is dropped, and
    // without any line feed nothing is left.
    if (error == ErrNone && !atEnd) {
        size_t lastEnd = bytes.find_last_of(LineFeed);
        bytes.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    return error;
}

} // namespace

DropFileKind DropFileKindOf(std::string_view path) {
    std::string_view name = SplitDosPath(path).Name;
    if (SameIgnoringCase(name, "DOOR.SYS")) {
        return DropFileKind::DoorSys;
    }
    if (SameIgnoringCase(name, "DOOR32.SYS")) {
        return DropFileKind::Door32Sys;
    }
    return IsDorInfoName(name) ? DropFileKind::DorInfo : DropFileKind::Unknown;
}

bool ParseDropFile(DropFileKind kind, std::string_view bytes, DropFileUse use, DropFileName name,
                   DropFileCaller& caller, DropFileFault& fault) {
    // Both results are reset first, so that nothing from an earlier call shows through. On a false
    // return the caller may be partly filled and should not be used.
    caller = DropFileCaller{};
    fault = DropFileFault{};
    caller.Kind = kind;
    Reader reader{SplitLines(bytes.substr(0, DropFileReadLimit)), fault};
    switch (kind) {
    case DropFileKind::DoorSys:
        return ReadDoorSys(reader, use, name, caller);
    case DropFileKind::Door32Sys:
        return ReadDoor32Sys(reader, use, name, caller);
    case DropFileKind::DorInfo:
        return ReadDorInfo(reader, use, caller);
    default:
        fault.Problem = "not a drop file: its name must be DOOR.SYS, DOOR32.SYS, DORINFO.DEF "
                        "or DORINFOn.DEF";
        return false;
    }
}

bool ReadDropFile(std::string_view path, DropFileUse use, DropFileName name, DropFileCaller& caller,
                  DropFileFault& fault) {
    DropFileKind kind = DropFileKindOf(path);
    // Decided on the name alone, before the file is opened. ParseDropFile is called with no bytes
    // just for its reset and its message.
    if (kind == DropFileKind::Unknown) {
        return ParseDropFile(kind, {}, use, name, caller, fault);
    }
    std::string bytes;
    if (DosError error = ReadBoundedPrefix(path, bytes); error != ErrNone) {
        // ParseDropFile is not reached on this path, so its reset of both results is repeated
        // here.
        caller = DropFileCaller{};
        fault = DropFileFault{};
        fault.Error = error;
        fault.Problem = std::string("cannot be read: ") + DosErrorText(error) + " (error " +
                        std::to_string(error) + ")";
        if (error == ErrAccessDenied) {
            fault.Problem += "; it must be a regular file, reached through no other user's link";
        }
        return false;
    }
    return ParseDropFile(kind, bytes, use, name, caller, fault);
}

std::string DropFileFaultText(std::string_view path, const DropFileFault& fault) {
    std::string text(path);
    // Line stays 0 when no single line is at fault, as for an unreadable file or an unknown name;
    // the text is then only the path and the problem.
    if (fault.Line > 0) {
        text += ": line " + std::to_string(fault.Line) + " (" + fault.Field + ")";
    }
    return text + ": " + fault.Problem;
}

bool ParseSecurityLevel(std::string_view text, int32_t& level) {
    // Refuses an empty text, a sign and anything above 2147483647, by the same rule as the level
    // lines in the files.
    return WholeNumber(text, level);
}
