#include "viewer/export_options.h"

#include <gtest/gtest.h>

namespace {

// Lines without an export option keep their meaning (the screen, parameters
// ignored); export lines name one format and, at most once each, an output
// file and a list file; an unknown "--" argument is a mistake on any line.
TEST(ExportOptions, EachLineHasOneMeaning) {
    const struct {
        std::vector<std::string> Arguments;
        ViewerMode Mode;
        ExportFormat Format;
        std::string Output;
        std::string List;
        bool WholeScreen = false;
    } cases[] = {
        {{}, ViewerMode::Screen, ExportFormat::Text, "", ""},
        {{"1", "COM1", "-json", "json", "-", "-HTML"},
         ViewerMode::Screen,
         ExportFormat::Text,
         "",
         ""},
        {{"--help"}, ViewerMode::Screen, ExportFormat::Text, "", ""},
        {{"--HTML"}, ViewerMode::Mistake, ExportFormat::Text, "", ""},
        {{"1", "COM1", "--jsonx"}, ViewerMode::Mistake, ExportFormat::Text, "", ""},
        {{"--"}, ViewerMode::Mistake, ExportFormat::Text, "", ""},
        {{"--text", "--lists=x"}, ViewerMode::Mistake, ExportFormat::Text, "", ""},
        {{"--help", "--json"}, ViewerMode::Mistake, ExportFormat::Json, "", ""},
        {{"--text", "--list", "a", "--list=b"}, ViewerMode::Mistake, ExportFormat::Text, "", "a"},
        {{"--html-fragment"}, ViewerMode::Export, ExportFormat::HtmlFragment, "", ""},
        {{"--screen", "--ansi"}, ViewerMode::Export, ExportFormat::Ansi, "", "", true},
        {{"--json", "--screen"}, ViewerMode::Mistake, ExportFormat::Json, "", ""},
        {{"--screen"}, ViewerMode::Mistake, ExportFormat::Text, "", ""},
        {{"--text", "--screen", "--screen"}, ViewerMode::Mistake, ExportFormat::Text, "", ""},
        {{"--json"}, ViewerMode::Export, ExportFormat::Json, "", ""},
        {{"--html", "--output", "/var/www/last.html"},
         ViewerMode::Export,
         ExportFormat::Html,
         "/var/www/last.html",
         ""},
        {{"--list", "/bbs/LAST.DAT", "--ansi"},
         ViewerMode::Export,
         ExportFormat::Ansi,
         "",
         "/bbs/LAST.DAT"},
        {{"--text", "--output=out.txt", "--list=--json"},
         ViewerMode::Export,
         ExportFormat::Text,
         "out.txt",
         "--json"},
        {{"--output", "--html", "--text"}, ViewerMode::Export, ExportFormat::Text, "--html", ""},
        {{"node", "--json", "extra"}, ViewerMode::Export, ExportFormat::Json, "", ""},
        {{"--json", "--html"}, ViewerMode::Mistake, ExportFormat::Html, "", ""},
        {{"--json", "--json"}, ViewerMode::Mistake, ExportFormat::Json, "", ""},
        {{"--json", "--output"}, ViewerMode::Mistake, ExportFormat::Json, "", ""},
        {{"--json", "--output="}, ViewerMode::Mistake, ExportFormat::Json, "", ""},
        {{"--json", "--list", "a", "--list", "b"},
         ViewerMode::Mistake,
         ExportFormat::Json,
         "",
         "a"},
        {{"--output", "x.html"}, ViewerMode::Mistake, ExportFormat::Text, "x.html", ""},
        {{"--dropfile", "DOOR.SYS"}, ViewerMode::DropFile, ExportFormat::Text, "", ""},
        {{"--dropfile=DOOR.SYS", "--list", "/bbs/LAST.DAT"},
         ViewerMode::DropFile,
         ExportFormat::Text,
         "",
         "/bbs/LAST.DAT"},
        {{"--dropfile"}, ViewerMode::Mistake, ExportFormat::Text, "", ""},
        {{"--dropfile", "DOOR.SYS", "--json"}, ViewerMode::Mistake, ExportFormat::Json, "", ""},
        {{"--dropfile", "DOOR.SYS", "--output", "x"},
         ViewerMode::Mistake,
         ExportFormat::Text,
         "x",
         ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& argument : c.Arguments) {
            line += argument + " ";
        }
        ViewerCommandLine parsed = ParseViewerCommandLine(c.Arguments);
        EXPECT_EQ(parsed.Mode, c.Mode) << line;
        if (c.Mode == ViewerMode::Mistake) {
            EXPECT_FALSE(parsed.Mistake.empty()) << line;
            continue;
        }
        EXPECT_EQ(parsed.Mistake, "") << line;
        if (c.Mode == ViewerMode::Export) {
            EXPECT_EQ(parsed.Options.Format, c.Format) << line;
            EXPECT_EQ(parsed.Options.OutputFile, c.Output) << line;
            EXPECT_EQ(parsed.Options.ListFile, c.List) << line;
            EXPECT_EQ(parsed.Options.WholeScreen, c.WholeScreen) << line;
        }
        if (c.Mode == ViewerMode::DropFile) {
            EXPECT_EQ(parsed.Options.DropFile, "DOOR.SYS") << line;
            EXPECT_EQ(parsed.Options.ListFile, c.List) << line;
        }
    }
}

// An option without the mode it belongs to is told where it goes: --list
// also goes with --dropfile, the form a BBS's menu item uses.
TEST(ExportOptions, AnOptionOutOfItsModeIsToldWhereItGoes) {
    const std::string mistake = "--screen and --output go with --json, --html, --html-fragment, "
                                "--ansi or --text, and --list with one of those or --dropfile";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list", "/bbs/LAST.DAT"}, {"--screen"}, {"--output=x.html"}}) {
        ViewerCommandLine parsed = ParseViewerCommandLine(arguments);
        EXPECT_EQ(parsed.Mode, ViewerMode::Mistake) << arguments[0];
        EXPECT_EQ(parsed.Mistake, mistake) << arguments[0];
    }
}

// The arguments an export line ignores are kept for its warning: the
// screen's kind of parameters, never an option's FILE; control codes as '?'.
TEST(ExportOptions, AnExportLineKeepsTheArgumentsItIgnores) {
    const struct {
        std::vector<std::string> Arguments;
        std::vector<std::string> Ignored;
    } cases[] = {
        {{"--json"}, {}},
        {{"node", "--json", "extra"}, {"node", "extra"}},
        {{"--html", "/bbs/LAST.DAT", "--output", "last.html"}, {"/bbs/LAST.DAT"}},
        {{"--text", "--list", "/bbs/LAST.DAT", "--output=out.txt"}, {}},
        {{"--html", "--output", "--list", "/bbs/LAST.DAT"}, {"/bbs/LAST.DAT"}},
        {{"--ansi", "a\x1b[2Jb"}, {"a?[2Jb"}},
    };
    for (const auto& c : cases) {
        ViewerCommandLine parsed = ParseViewerCommandLine(c.Arguments);
        EXPECT_EQ(parsed.Mode, ViewerMode::Export) << c.Arguments[0];
        EXPECT_EQ(parsed.Ignored, c.Ignored) << c.Arguments[0] << " " << c.Arguments.back();
    }
}

} // namespace
