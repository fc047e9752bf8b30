#include "platform/files/text_file.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Root = MakeTempDirectory();
        Path = Root + "/LAST.DAT";
    }
    void TearDown() override {
        AbandonText(Text);
        FileCalls = HostFileCalls;
        RemoveTree(Root);
    }

    void Put(const std::string& content) { std::ofstream(Path, std::ios::binary) << content; }

    std::string Contents() {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Reads `count` lines as the list files are read: a line of at most
    // maxLength characters, then the rest of it skipped.
    std::vector<std::string> ReadLines(size_t maxLength, int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            std::string line = "unset";
            EXPECT_EQ(ReadTextLine(Text, line, maxLength), ErrNone);
            EXPECT_EQ(SkipTextLine(Text), ErrNone);
            lines.push_back(line);
        }
        return lines;
    }

    std::string Root;
    std::string Path;
    TextFile Text;
};

TEST_F(TextFileTest, LinesAreReadByTheDosRules) {
    std::string longLine(100, 'L');
    // Its CR is the buffer's last byte, the LF the first of the next fill.
    std::string nearBufferEnd(TextBufferSize - 1, 'B');
    struct Case {
        const char* what;
        std::string content;
        size_t maxLength;
        std::vector<std::string> lines; // then empty lines
    } cases[] = {
        {"CR LF ends lines", "AB\r\nCD\r\n", 70, {"AB", "CD"}},
        {"a lone LF is a character", "AB\nCD\r\nEF", 70, {"AB\nCD", "EF"}},
        {"lines ended by LF only", "one\ntwo\n", 70, {"one\ntwo\n"}},
        {"a lone CR ends a line", "AB\rCD\r\n", 70, {"AB", "CD"}},
        {"only the LF right after the CR goes", "A\r\r\nB\r\n\nC", 70, {"A", "", "B", "\nC"}},
        {"Ctrl-Z at the start of a line", "L1\r\nL2\r\n\x1AL3\r\nL4\r\n", 70, {"L1", "L2"}},
        {"Ctrl-Z inside a line",
         "AB\x1A"
         "CD\r\nEF\r\n",
         70,
         {"AB"}},
        {"a long line is cut and skipped",
         longLine + "\r\nNEXT\r\n",
         70,
         {std::string(70, 'L'), "NEXT"}},
        {"the line end crosses a buffer",
         nearBufferEnd + "\r\nX\r\n",
         TextBufferSize,
         {nearBufferEnd, "X"}},
        {"a line across two fills of the buffer",
         std::string(TextBufferSize + 10, 'C') + "\r\nD\r\n",
         TextBufferSize + 20,
         {std::string(TextBufferSize + 10, 'C'), "D"}},
        {"the last line without its end", "FIRST\r\nLAST", 70, {"FIRST", "LAST"}},
        {"an empty file", "", 70, {}},
    };
    for (const Case& c : cases) {
        Put(c.content);
        ASSERT_EQ(OpenTextForReading(Text, Path), ErrNone) << c.what;
        std::vector<std::string> expected = c.lines;
        expected.resize(c.lines.size() + 3); // past the end: empty lines, no error
        EXPECT_EQ(ReadLines(c.maxLength, int(expected.size())), expected) << c.what;
        EXPECT_EQ(CloseText(Text), ErrNone) << c.what;
    }
}

TEST_F(TextFileTest, ReadingALineLeavesThePositionWhereItStopped) {
    Put("ABCDEFG\r\nNEXT\r\n");
    ASSERT_EQ(OpenTextForReading(Text, Path), ErrNone);
    std::string line;
    ASSERT_EQ(ReadTextLine(Text, line, 3), ErrNone);
    EXPECT_EQ(line, "ABC");
    ASSERT_EQ(ReadTextLine(Text, line, 3), ErrNone);
    EXPECT_EQ(line, "DEF");
    ASSERT_EQ(ReadTextLine(Text, line, 3), ErrNone);
    EXPECT_EQ(line, "G");
    ASSERT_EQ(ReadTextLine(Text, line, 3), ErrNone);
    EXPECT_EQ(line, ""); // at the CR: the line end is not taken by reading
    ASSERT_EQ(SkipTextLine(Text), ErrNone);
    ASSERT_EQ(ReadTextLine(Text, line, 70), ErrNone);
    EXPECT_EQ(line, "NEXT");
}

TEST_F(TextFileTest, OpeningAgainStartsFromTheBeginning) {
    Put("FIRST\r\nSECOND\r\n");
    ASSERT_EQ(OpenTextForReading(Text, Path), ErrNone);
    ASSERT_EQ(SkipTextLine(Text), ErrNone);
    ASSERT_EQ(OpenTextForReading(Text, Path), ErrNone);
    std::string line;
    ASSERT_EQ(ReadTextLine(Text, line, 40), ErrNone);
    EXPECT_EQ(line, "FIRST");
}

TEST_F(TextFileTest, OpenFailuresAnswerTheirNumbers) {
    EXPECT_EQ(OpenTextForReading(Text, Root + "\\MISSING.CFG"), ErrFileNotFound);
    EXPECT_EQ(OpenTextForReading(Text, Root + "\\NODIR\\LAST.DAT"), ErrPathNotFound);
    EXPECT_EQ(CreateTextForWriting(Text, Root + "\\NODIR\\LAST.DAT"), ErrPathNotFound);
    std::string line;
    EXPECT_EQ(ReadTextLine(Text, line, 70), ErrFileNotOpen);
    EXPECT_EQ(CloseText(Text), ErrFileNotOpen);
}

TEST_F(TextFileTest, AReadErrorOfTheFileIsReturned) {
    Put("LINE\r\n");
    ASSERT_EQ(OpenTextForReading(Text, Path), ErrNone);
    FileCalls.Read = [](DosFile&, void*, uint16_t, uint16_t* moved) -> DosError {
        *moved = 0;
        return ErrAccessDenied;
    };
    std::string line;
    EXPECT_EQ(ReadTextLine(Text, line, 70), ErrAccessDenied);
    EXPECT_EQ(SkipTextLine(Text), ErrAccessDenied);
}

TEST_F(TextFileTest, WritingReachesTheFileABufferAtATime) {
    ASSERT_EQ(CreateTextForWriting(Text, Path), ErrNone);
    ASSERT_EQ(WriteTextString(Text, std::string(TextBufferSize + 72, 'w')), ErrNone);
    EXPECT_EQ(Contents().size(), size_t(TextBufferSize));
    ASSERT_EQ(WriteTextLineEnd(Text), ErrNone);
    ASSERT_EQ(CommitText(Text), ErrNone);
    EXPECT_EQ(Contents().size(), TextBufferSize + 74u);
    ASSERT_EQ(WriteTextString(Text, "tail"), ErrNone);
    ASSERT_EQ(CloseText(Text), ErrNone);
    EXPECT_EQ(Contents(), std::string(TextBufferSize + 72, 'w') + "\r\ntail");
}

// A whole list takes one transfer each way: one read, one write.
TEST_F(TextFileTest, AListFileMovesInOneTransfer) {
    static int reads, writes;
    reads = writes = 0;
    FileCalls.Read = [](DosFile& file, void* buffer, uint16_t count, uint16_t* moved) {
        ++reads;
        return HostFileCalls.Read(file, buffer, count, moved);
    };
    FileCalls.Write = [](DosFile& file, const void* buffer, uint16_t count, uint16_t* moved) {
        ++writes;
        return HostFileCalls.Write(file, buffer, count, moved);
    };
    std::string line(70, 'L');
    ASSERT_EQ(CreateTextForWriting(Text, Path), ErrNone);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(WriteTextString(Text, line), ErrNone);
        ASSERT_EQ(WriteTextLineEnd(Text), ErrNone);
    }
    ASSERT_EQ(CommitText(Text), ErrNone);
    ASSERT_EQ(CloseText(Text), ErrNone);
    EXPECT_EQ(writes, 1);
    ASSERT_EQ(OpenTextForReading(Text, Path), ErrNone);
    std::vector<std::string> expected(10, line);
    expected.resize(12);
    EXPECT_EQ(ReadLines(70, 12), expected);
    EXPECT_EQ(reads, 1);
}

// Another holder's lock behind the first lines refuses only the 128-byte
// piece that holds its bytes, as under DOS.
TEST_F(TextFileTest, ALockRefusesOnlyThePieceItCovers) {
    std::string content;
    for (int i = 0; i < 10; ++i) {
        content += std::string(70, char('0' + i)) + "\r\n";
    }
    Put(content);
    int other = open(Path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 300; // in the third piece (256-383), in the fifth line
    range.l_len = 10;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &range), 0);
    ASSERT_EQ(OpenTextForReading(Text, Path), ErrNone);
    EXPECT_EQ(ReadLines(70, 3),
              (std::vector<std::string>{content.substr(0, 70), content.substr(72, 70),
                                        content.substr(144, 70)}));
    std::string line; // the fourth line runs into the locked piece at byte 256
    EXPECT_EQ(ReadTextLine(Text, line, 70), ErrLockViolation);
    EXPECT_EQ(line, content.substr(216, 40));
    close(other);
}

TEST_F(TextFileTest, CreatingTruncatesAndAbandoningDropsTheBuffer) {
    Put("old list");
    ASSERT_EQ(CreateTextForWriting(Text, Path), ErrNone);
    ASSERT_EQ(WriteTextString(Text, "new"), ErrNone);
    AbandonText(Text);
    EXPECT_EQ(Contents(), "");
    EXPECT_FALSE(Text.File.IsOpen);
}

TEST_F(TextFileTest, AFullDiskAnswersShortWrite) {
    ASSERT_EQ(CreateTextForWriting(Text, "/dev/full"), ErrNone);
    EXPECT_EQ(WriteTextString(Text, std::string(TextBufferSize, 'x')), ErrShortWrite);
    ASSERT_EQ(WriteTextString(Text, "rest"), ErrNone);
    EXPECT_EQ(CloseText(Text), ErrShortWrite);
    EXPECT_FALSE(Text.File.IsOpen);
}

} // namespace
