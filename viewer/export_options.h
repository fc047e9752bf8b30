// The viewer's command line. An export line names one format:
//   viewer --json | --html | --html-fragment | --ansi | --text [--screen]
//          [--output FILE] [--list FILE]
// A line without a format is the screen's, whose parameters are ignored;
// so are the other arguments of an export line, though the export names
// them on standard error (a list given without --list is not the one read).
// A drop-file line shows the screen on the terminal a drop file names:
//   viewer --dropfile FILE [--list FILE]
// An argument that starts with "--" and is none of the options is a mistake
// on any line.
#pragma once

#include <string>
#include <vector>

enum class ExportFormat { Json, Html, HtmlFragment, Ansi, Text };

struct ExportOptions {
    ExportFormat Format = ExportFormat::Text;
    bool WholeScreen = false; // the screen with its prompt and credit, not the list alone
    std::string OutputFile;   // empty: standard output
    std::string ListFile;     // empty: found as the screen finds it
    std::string DropFile;     // the drop file of a drop-file line
};

enum class ViewerMode { Screen, Export, DropFile, Mistake };

// The export and drop-file command lines after the program's name.
constexpr const char* ExportForm =
    "--json | --html | --html-fragment | --ansi | --text [--screen] [--output FILE] "
    "[--list FILE]";
constexpr const char* ViewerDropFileForm = "--dropfile FILE [--list FILE]";

struct ViewerCommandLine {
    ViewerMode Mode = ViewerMode::Screen;
    ExportOptions Options;
    std::string Mistake;              // what is wrong with the line
    std::vector<std::string> Ignored; // the arguments that are no option, as a message quotes them
    const char* Form = ExportForm;    // the form its usage shows: a line naming --dropfile is one
};

// The lines that tell the export options, for the program's help.
constexpr const char* ExportHelp =
    "  --json           the list as JSON: title, update time, callers\n"
    "  --html           the list as a self-contained HTML page that fits the window\n"
    "  --html-fragment  the same grid and its style alone, to put inside a page\n"
    "  --ansi           the list as code page 437 with ANSI colours (a bulletin)\n"
    "  --text           the list's text as UTF-8 lines\n"
    "  --screen         the whole screen, its key prompt and credit too (not --json)\n"
    "  --output FILE    replace FILE whole instead of writing to standard output\n"
    "  --list FILE      read this LAST.DAT instead of the one LAST.CFG names\n";

// arguments: the program's arguments without its name.
ViewerCommandLine ParseViewerCommandLine(const std::vector<std::string>& arguments);
