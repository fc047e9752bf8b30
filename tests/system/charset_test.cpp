// The character set the built viewer sends, chosen from LASTCALLERS_CHARSET,
// then a BBS terminal type in TERM, then the locale. A city in the list
// holds 9Bh 32h 4Ah, which an 8-bit terminal reads as CSI 2 J (erase the
// screen), then 82h (e acute) and DBh (full block): only a terminal known to
// take code page 437 gets 9Bh and 82h as themselves.
#include "tests/support/file_bytes.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string City = "\x9b"
                         "2J\x82\xdb";

struct CharsetCase {
    const char* Name;
    const char* Charset; // LASTCALLERS_CHARSET; null: not set
    const char* Term;    // null: not set
    const char* Locale;  // LC_ALL
    std::string Sent;    // the city as it reaches the terminal
};

const std::string AsCodes = City;
const std::string AsUtf8 = "\u00a2"
                           "2J\u00e9\u2588";
const std::string AsLookAlikes = "c2Je\xdb";

const CharsetCase Cases[] = {
    {"VariableCp437OverUtf8Locale", "cp437", "xterm", "C.UTF-8", AsCodes},
    {"VariableCp437AnyCase", "CP437", "xterm", "C", AsCodes},
    {"VariableUtf8OverBbsTerminal", "utf8", "ansi-bbs", "C", AsUtf8},
    {"VariableUtf8WithDash", "UTF-8", "xterm", "C", AsUtf8},
    {"UnknownVariableLeavesTheRules", "latin1", "xterm", "C", AsLookAlikes},
    {"AnsiBbsOverUtf8Locale", nullptr, "ansi-bbs", "C.UTF-8", AsCodes},
    {"Ansi", nullptr, "ansi", "C", AsCodes},
    {"PcAnsiVariant", nullptr, "pcansi-25", "C.UTF-8", AsCodes},
    {"Pc3", nullptr, "pc3", "C", AsCodes},
    {"PcAnsiWithDashOverUtf8Locale", nullptr, "PC-ANSI", "C.UTF-8", AsCodes},
    {"Cp437OverUtf8Locale", nullptr, "cp437", "en_US.UTF-8", AsCodes},
    {"SyncTerm", nullptr, "syncterm", "C.UTF-8", AsCodes},
    {"ScoAnsi", nullptr, "scoansi", "C", AsCodes},
    {"XtermUtf8Locale", nullptr, "xterm-256color", "C.UTF-8", AsUtf8},
    {"XtermCLocale", nullptr, "xterm", "C", AsLookAlikes},
    {"LinuxConsoleCLocale", nullptr, "linux", "POSIX", AsLookAlikes},
    {"AnsiLookingTermIsNotEnough", nullptr, "xterm-ansi", "C", AsLookAlikes},
    {"NoTermCLocale", nullptr, nullptr, "C", AsLookAlikes},
};

bool HoldsC1Byte(const std::string& bytes) {
    for (unsigned char byte : bytes) {
        if (byte >= 0x80 && byte <= 0x9F) {
            return true;
        }
    }
    return false;
}

class CharsetTest : public testing::TestWithParam<CharsetCase> {
  protected:
    void SetUp() override {
        directory = MakeTempDirectory();
        WriteBytes(directory + "/LAST.CFG", directory + "\r\n");
        WriteBytes(directory + "/LAST.DAT", "      ANNA                  " + City + "\r\n");
    }
    void TearDown() override { RemoveTree(directory); }

    std::string directory;
};

TEST_P(CharsetTest, TheCityReachesTheTerminalInTheChosenCharacterSet) {
    const CharsetCase& c = GetParam();
    std::vector<std::string> environment = {"LC_CTYPE", "LANG", std::string("LC_ALL=") + c.Locale};
    environment.push_back(c.Charset ? std::string("LASTCALLERS_CHARSET=") + c.Charset
                                    : "LASTCALLERS_CHARSET");
    environment.push_back(c.Term ? std::string("TERM=") + c.Term : "TERM");
    TerminalRunSetup setup = KeysTyped("x");
    setup.Environment = environment;
    TerminalRun run = RunOnTerminal({BuiltProgram("viewer")}, directory, setup);
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Output.find("ANNA"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(c.Sent), std::string::npos) << run.Output;
    if (c.Sent != AsCodes && c.Sent != AsUtf8) {
        EXPECT_FALSE(HoldsC1Byte(run.Output)) << "no byte of 80h-9Fh to a terminal of unknown kind";
    }
}

INSTANTIATE_TEST_SUITE_P(Choices, CharsetTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<CharsetCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
