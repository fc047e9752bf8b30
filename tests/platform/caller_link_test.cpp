// The caller's line: which descriptors it takes, the console on a socket
// (keys through the telnet filter, FFh doubled on the way out) and the
// caller dropping the line.
#include "platform/console/caller_link.h"
#include "platform/console/console.h"
#include "platform/files/host_files.h"
#include "platform/machine/break_signals.h"
#include "platform/machine/exit_statuses.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_paths.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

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

// A connection whose door end the console is attached to; the test plays
// the caller's client at the other end.
class Connection {
  public:
    explicit Connection(CallerLinkKind kind = CallerLinkKind::Telnet) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            std::abort();
        }
        Door = ends[0];
        Client = ends[1];
        InitConsole(-1, -1);
        if (AttachCallerLink(kind, Door) != CallerLinkResult::Attached) {
            std::abort();
        }
    }
    ~Connection() {
        ShutdownConsole();
        InitConsole(-1, -1);
        close(Client);
    }
    void Type(const std::string& bytes) {
        if (write(Client, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
            std::abort();
        }
    }
    // Everything the door sent so far.
    std::string Received() {
        FlushConsole();
        std::string bytes;
        char chunk[4096];
        for (ssize_t got; (got = recv(Client, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) {
            bytes.append(chunk, size_t(got));
        }
        return bytes;
    }

    int Door = -1;
    int Client = -1;
};

TEST(CallerLinkTest, TelnetCommandsAreNoKeysAndALineEndIsOneEnter) {
    const struct {
        const char* What;
        std::string Bytes;
        std::vector<int> Keys;
    } cases[] = {
        {"letters", "ab", {'a', 'b'}},
        {"CR NUL", "\r\0"s, {0x0D}},
        {"CR LF", "\r\n", {0x0D}},
        {"CR alone", "\rx", {0x0D, 'x'}},
        {"two Enters as CR CR LF", "\r\r\n", {0x0D, 0x0D}},
        {"IAC IAC", "\xff\xff", {0xFF}},
        {"negotiations", "\xff\xfb\x01\xff\xfc\x03\xff\xfd\x03\xff\xfe\x01q", {'q'}},
        {"a subnegotiation", "\xff\xfa\x18\x00xterm\xff\xf0q"s, {'q'}},
        {"a window size holding FFh", "\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0q"s, {'q'}},
        {"commands without option", "\xff\xf1\xff\xf9\xff\xf6q", {'q'}},
        {"a command inside the line end", "\r\xff\xf1\n", {0x0D}},
        {"an arrow key", "\x1b[A", {0x00, 0x48}},
    };
    for (const auto& c : cases) {
        Connection line;
        line.Type(c.Bytes);
        line.Type("!"); // where the case's keys end
        std::vector<int> keys;
        for (int key; keys.size() < c.Keys.size() + 2 && (key = TakeKey()) != '!';) {
            keys.push_back(key);
        }
        EXPECT_EQ(keys, c.Keys) << c.What;
    }
}

// The caller's interrupt on a telnet socket (IAC IP, IAC BRK or Ctrl-C) or on a
// serial terminal (Ctrl-C) is the break that Ctrl-C is on the program's own
// terminal: the key wait ends with the break's status, before any key typed
// with it or after it.
TEST(CallerLinkTest, TheCallersInterruptOnTheLineIsTheBreak) {
    for (const std::string& bytes : {"\x03"s, "\xff\xf4"s, "ab\xff\xf4"s, "x\x03"s, "\xff\xf3"s}) {
        EXPECT_EXIT(
            [&] {
                Connection line;
                line.Type(bytes + "!"); // a key after it, read with it
                TakeKey();
                _exit(1);
            }(),
            ::testing::ExitedWithCode(ExitBreak), "")
            << bytes.size() << " bytes";
    }
    // A serial terminal that is not the program's own gives Ctrl-C to nobody
    // as a signal: read from the line, it is the break too.
    EXPECT_EXIT(
        [] {
            int caller = -1;
            int door = -1;
            if (openpty(&caller, &door, nullptr, nullptr, nullptr) != 0) {
                _exit(2);
            }
            InitConsole(-1, -1);
            if (AttachCallerLink(CallerLinkKind::Serial, door) != CallerLinkResult::Attached ||
                write(caller, "\x03!", 2) != 2) {
                _exit(2);
            }
            TakeKey();
            _exit(1);
        }(),
        ::testing::ExitedWithCode(ExitBreak), "");
    // A check for a waiting key finds it too, with no key typed.
    Connection line;
    line.Type("\xff\xf4");
    EXPECT_TRUE(KeyWaiting());
    EXPECT_TRUE(BreakPending());
    ClearBreak();
}

TEST(CallerLinkTest, ByteFFhGoesOutDoubledOnTelnetOnly) {
    setenv("LASTCALLERS_CHARSET", "cp437", 1);
    for (CallerLinkKind kind : {CallerLinkKind::Telnet, CallerLinkKind::Serial}) {
        Connection line(kind);
        WriteText("a\xff"
                  "b");
        std::string sent = line.Received();
        bool telnet = kind == CallerLinkKind::Telnet;
        EXPECT_NE(sent.find(telnet ? "a\xff\xff"
                                     "b"
                                   : "a\xff"
                                     "b"),
                  std::string::npos);
        EXPECT_EQ(sent.find(telnet ? "\xff\xff\xff" : "\xff\xff"), std::string::npos);
        // No line end goes out that a telnet client would read apart from CR LF.
        for (size_t at = sent.find('\r'); at != std::string::npos; at = sent.find('\r', at + 1)) {
            EXPECT_EQ(sent.substr(at, 2), "\r\n");
        }
    }
    unsetenv("LASTCALLERS_CHARSET");
}

TEST(CallerLinkTest, TheConsoleClosesOnlyItsOwnDescriptorAndKeepsTheConnection) {
    Connection line;
    WriteText("on the line");
    ShutdownConsole();
    EXPECT_EQ(fcntl(line.Door, F_GETFD), -1);
    std::string sent = line.Received();
    EXPECT_NE(sent.find("on the line"), std::string::npos);
    EXPECT_NE(sent.find("\r\n"), std::string::npos);
    // A BBS that holds its own descriptor of the socket goes on talking on it.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    int bbs = dup(ends[0]);
    InitConsole(-1, -1);
    ASSERT_EQ(AttachCallerLink(CallerLinkKind::Telnet, ends[0]), CallerLinkResult::Attached);
    ShutdownConsole();
    EXPECT_EQ(write(bbs, "back", 4), 4);
    char back[4];
    EXPECT_EQ(read(ends[1], back, 4), 4);
    close(bbs);
    close(ends[1]);
    InitConsole(-1, -1);
}

// The caller's client closes the connection while the door waits: the
// program ends with the break's status, as on a terminal hang-up. Without
// the hang-up the waits would end otherwise (a key wait with Enter, the lock
// wait at its bound), and the child would end with 1.
// A serial line is a terminal; here a pty, whose other side hangs up.
void CloseWhileWaiting(void (*wait)(), CallerLinkKind kind = CallerLinkKind::Telnet) {
    int ends[2];
    bool serial = kind == CallerLinkKind::Serial;
    if (serial ? openpty(&ends[1], &ends[0], nullptr, nullptr, nullptr) != 0
               : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        _exit(2);
    }
    if (fork() == 0) {
        close(ends[0]);
        usleep(100000);
        _exit(0); // the client's end closes with the process
    }
    close(ends[1]);
    InitConsole(-1, -1);
    if (AttachCallerLink(kind, ends[0]) != CallerLinkResult::Attached) {
        _exit(2);
    }
    wait();
    _exit(1);
}

void WaitForKey() {
    TakeKey();
}

std::string LockedPath;

// As the list's lock wait does: the wait ends on the break, which is then acted on.
void WaitForLock() {
    int waiter = open(LockedPath.c_str(), O_RDWR);
    HostWaitLockRegion(waiter, 0, 1, 200);
    CheckBreak();
}

void WriteAfterTheClose() {
    usleep(300000);
    for (int i = 0; i < 100; ++i) {
        WriteText(std::string(1000, 'x'));
        FlushConsole();
    }
}

TEST(CallerLinkTest, TheCallerClosingTheConnectionIsAHangUp) {
    EXPECT_EXIT(CloseWhileWaiting(WaitForKey), ::testing::ExitedWithCode(ExitBreak), "");
    EXPECT_EXIT(CloseWhileWaiting(WriteAfterTheClose), ::testing::ExitedWithCode(ExitBreak), "");
    std::string directory = MakeTempDirectory();
    LockedPath = directory + "/LAST.LCK";
    close(open(LockedPath.c_str(), O_CREAT | O_RDWR, 0666));
    {
        ClassicLockHolder holder(LockedPath, 0, 1);
        EXPECT_EXIT(CloseWhileWaiting(WaitForLock), ::testing::ExitedWithCode(ExitBreak), "");
        EXPECT_EXIT(CloseWhileWaiting(WaitForLock, CallerLinkKind::Serial),
                    ::testing::ExitedWithCode(ExitBreak), "");
    }
    RemoveTree(directory);
}

} // namespace
