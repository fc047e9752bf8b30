#include "recorder/about.h"

#include "list/list_version.h"

namespace {

constexpr std::string_view Usage =
    "Usage: recorder NAME LOGON SPEED LEVEL EXEMPT\n"
    "       recorder --help | --version\n"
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
    "Files:\n"
    "  LAST.CFG    in the working directory; its first line names the directory\n"
    "              of LAST.DAT (at most 40 characters; use --list FILE for a\n"
    "              longer path)\n"
    "  LAST.DAT    the list, rewritten for each recorded caller (LAST.LCK and a\n"
    "              temporary LASTnumber.TMP beside it)\n"
    "  CONFIG.SL2  the BBS's configuration, in the working directory or in the\n"
    "              directory named by DUZEV\n"
    "  NODES.SL2   in the data directory that CONFIG.SL2 names; grown to the\n"
    "              node count\n"
    "  USER.SL2    in the same data directory; gives the caller's city\n"
    "\n"
    "Exit status: 0 done (also after \"Cannot open config file\"); 1 CONFIG.SL2\n"
    "has an unsupported version; 2 file sharing failed, a shared read or write\n"
    "failed, or LAST.DAT stayed busy; 31 \"Cannot open config file\" as the file\n"
    "system under a host file failed (an I/O error, a lost server); 255 Ctrl-C,\n"
    "hang-up or termination; any other: the number of a run-time error report.\n"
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

const ProgramAbout RecorderAbout = {"recorder", ListVersion, Usage};
