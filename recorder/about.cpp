/*
 * Holds the text the recorder gives about itself: its name, its version, the forms of its command
 * line and the long explanation under them, gathered in one ProgramAbout. Nothing here runs after
 * start-up; when the record is handed to InitRunTime, a lone --help or --version is answered from
 * it and the process ends before the terminal is touched. UsageText treats the two texts
 * differently: the synopsis is split and wrapped, the rest is copied as it stands.
 */
#include "recorder/about.h"

#include "list/list_version.h"
#include "recorder/drop_file_options.h"

#include <string>

namespace {

// Each '\n' ends one form, which UsageText prints after the program's name. A form can break only
// before a word starting with '-' or '[' outside brackets, so the first one stays on one line
// whatever its length: "Usage: recorder " and its 29 characters fill 45 columns.
const std::string Synopsis = std::string("NAME LOGON SPEED LEVEL EXEMPT\n") + DropFileForm +
                             "\n"
                             "--help | --version";

// Appended unwrapped, so each line must be kept within 79 columns by hand. The leading line end
// makes the blank line after the synopsis. Limits and exit statuses are plain text here: a change
// to them in code must be repeated by hand.
constexpr std::string_view Usage =
    "\n"
    "The BBS starts the recorder once for every caller, on the caller's line and\n"
    "in the node's working directory. It adds the caller to the last ten callers\n"
    "list, unless the caller is exempt, and shows the list until a key is pressed.\n"
    "\n"
    "  NAME    the caller's name, one word (parameters are cut at every blank)\n"
    "  LOGON   the text of the \"Logged On\" column, such as the time\n"
    "  SPEED   the text of the \"Baud Rate\" column\n"
    "  LEVEL   the caller's security level: decimal, or $ and hexadecimal\n"
    "  EXEMPT  callers at or above this level are shown the list, not recorded\n"
    "A missing parameter is empty and a missing level is 0: with fewer than five\n"
    "parameters a caller of level 0 or more is not recorded.\n"
    "\n"
    "With --dropfile the caller comes from the BBS's drop file for this door run,\n"
    "DOOR.SYS, DOOR32.SYS or DORINFOn.DEF (told by its name, any case), and no\n"
    "SL2 file is needed: its name, city, level, rate and terminal kind (ANSI gets\n"
    "the colour screen, a plain caller ASCII text lines); the logon is the time.\n"
    "DOOR32.SYS comm type 1 or 2: the terminal is the descriptor of its line 2.\n"
    "  --exempt LEVEL    callers at or above LEVEL are not recorded (default: none)\n"
    "  --handle          list the alias (default for DOOR32.SYS)\n"
    "  --real-name       list the real name (default for DOOR.SYS and DORINFO)\n"
    "  --list LISTFILE   the list itself, any path (else LAST.CFG names it)\n"
    "A fault of the drop file ends the recorder at once with one line naming the\n"
    "file, the line and the fault, status 1, the list untouched.\n"
    "\n"
    "Files:\n"
    "  LAST.CFG    in the working directory; its first line names the directory\n"
    "              of LAST.DAT (at most 40 characters: name a longer path\n"
    "              relative to the working directory or through a symbolic\n"
    "              link, or give --dropfile and --list FILE)\n"
    "  LAST.DAT    the list, rewritten for each recorded caller (LAST.LCK and a\n"
    "              temporary LASTnumber.TMP beside it)\n"
    "  CONFIG.SL2  the BBS's configuration, in the working directory or in the\n"
    "              directory named by DUZEV\n"
    "  NODES.SL2   in the data directory that CONFIG.SL2 names; grown to the\n"
    "              node count\n"
    "  USER.SL2    in the same data directory; gives the caller's city\n"
    "\n"
    "Exit status: 0 done (also after \"Cannot open config file\"); 1 CONFIG.SL2\n"
    "has an unsupported version, or a drop-file fault; 2 file sharing failed, a\n"
    "shared read or write failed, or LAST.DAT stayed busy; 31 \"Cannot open config\n"
    "file\" as the file system under a host file failed (an I/O error, a lost\n"
    "server); 255 Ctrl-C, hang-up or termination; any other: the number of a\n"
    "run-time error report.\n"
    "\n"
    "Characters: LASTCALLERS_CHARSET=cp437 or utf8 chooses; else a BBS terminal\n"
    "type in TERM (ansi, ansi-bbs, syncterm ...) gets code page 437, a UTF-8\n"
    "locale UTF-8; anything else code page 437 with 80h-9Fh as ASCII look-alikes.\n"
    "\n"
    "Reports also go to standard error, as \"recorder: TEXT\", when it is not the\n"
    "caller's terminal.\n"
    "\n"
    "See lastcallers-recorder(1).\n";

} // namespace

// The fields are views, not copies: Synopsis must stay defined above, so that it is constructed
// first, and must not be modified later. All four have the same type, so a swapped order would
// still compile.
const ProgramAbout RecorderAbout = {"recorder", ListVersion, Synopsis, Usage};
