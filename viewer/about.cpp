#include "viewer/about.h"

#include "list/list_version.h"
#include "viewer/export_options.h"

#include <string>

namespace {

const std::string Synopsis = std::string("\n") + ExportForm + "\n" + ViewerDropFileForm +
                             "\n"
                             "--help | --version";

const std::string Usage =
    std::string("\n"
                "Shows the last ten callers list until a key is pressed, and records\n"
                "nothing. Parameters are ignored, but an unknown option (\"--\" and a\n"
                "name) is a mistake. With an export option it writes the list as a\n"
                "document instead and leaves the terminal alone:\n") +
    ExportHelp +
    "With --dropfile FILE (DOOR.SYS, DOOR32.SYS or DORINFOn.DEF) it shows the\n"
    "screen on the caller's terminal that the drop file names, in colour or, for\n"
    "a plain caller, as ASCII text lines; --list FILE names the list itself.\n"
    "\n"
    "Files:\n"
    "  LAST.CFG  in the working directory; its first line names the directory\n"
    "            of LAST.DAT (at most 40 characters: name a longer path\n"
    "            relative to the working directory or through a symbolic\n"
    "            link; --list FILE, with --dropfile or an export, names the\n"
    "            list itself)\n"
    "  LAST.DAT  the list; created with one line of six spaces when missing\n"
    "\n"
    "Exit status: 0 done (also after the LAST.CFG message); 1 an unknown\n"
    "option, export options that cannot be followed or a drop-file fault; 2\n"
    "LAST.DAT was missing and stayed busy; 255 Ctrl-C, hang-up or termination;\n"
    "any other: the number of a run-time error report. An export also ends with\n"
    "6 when standard output is closed, 109 when nobody reads its pipe any more,\n"
    "255 when its terminal has hung up.\n"
    "\n"
    "Characters: LASTCALLERS_CHARSET=cp437 or utf8 chooses; else a BBS terminal\n"
    "type in TERM (ansi, ansi-bbs, syncterm ...) gets code page 437, a UTF-8\n"
    "locale UTF-8; anything else code page 437 with 80h-9Fh as ASCII look-alikes.\n"
    "\n"
    "Reports also go to standard error, as \"viewer: TEXT\", when it is not the\n"
    "terminal.\n"
    "\n"
    "See lastcallers-viewer(1).\n";

} // namespace

const ProgramAbout ViewerAbout = {"viewer", ListVersion, Synopsis, Usage};
