// The caller's line: which descriptors it takes, and the console on it.
#include "platform/caller_link.h"
#include "platform/console.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(CallerLinkTest, TakesOnlyAnOpenSocketOrTerminal) {
    InitConsole(-1, -1); // opens what it keeps open before a closed number is chosen
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int file = open("/dev/null", O_RDWR);
    ASSERT_GE(file, 0);
    int closed = dup(file);
    close(closed);
    const struct {
        const char* What;
        CallerLinkKind Kind;
        int Descriptor;
        CallerLinkResult Result;
    } cases[] = {
        {"a closed descriptor", CallerLinkKind::Telnet, closed, CallerLinkResult::NotOpen},
        {"a negative number", CallerLinkKind::Serial, -1, CallerLinkResult::NotOpen},
        {"a character device, no terminal", CallerLinkKind::Serial, file,
         CallerLinkResult::NotSocketOrTerminal},
        {"a pipe", CallerLinkKind::Telnet, pipeEnds[0], CallerLinkResult::NotSocketOrTerminal},
        {"the console, whatever the number", CallerLinkKind::Console, -1,
         CallerLinkResult::Attached},
    };
    for (const auto& c : cases) {
        InitConsole(-1, -1);
        EXPECT_EQ(AttachCallerLink(c.Kind, c.Descriptor), c.Result) << c.What;
        EXPECT_FALSE(CallerLinkIsTelnet()) << c.What;
    }
    // Refused descriptors stay open: they are not the program's to close.
    EXPECT_NE(fcntl(file, F_GETFD), -1);
    EXPECT_NE(fcntl(pipeEnds[0], F_GETFD), -1);
    close(file);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(CallerLinkTest, TheConsoleDrawsOnTheSocketAndClosesOnlyItsOwnDescriptor) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    InitConsole(-1, -1);
    ASSERT_EQ(AttachCallerLink(CallerLinkKind::Telnet, ends[0]), CallerLinkResult::Attached);
    EXPECT_TRUE(CallerLinkIsTelnet());
    WriteText("on the line");
    ShutdownConsole();
    EXPECT_EQ(fcntl(ends[0], F_GETFD), -1);
    std::string received(4096, '\0');
    ssize_t got = recv(ends[1], received.data(), received.size(), MSG_DONTWAIT);
    ASSERT_GT(got, 0);
    received.resize(size_t(got));
    EXPECT_NE(received.find("on the line"), std::string::npos);
    // The connection is still there: the other end reads the end of it, no reset.
    EXPECT_EQ(recv(ends[1], received.data(), received.size(), MSG_DONTWAIT), 0);
    close(ends[1]);
    InitConsole(-1, -1);
}

} // namespace
