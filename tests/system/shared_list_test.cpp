// The built programs on a list directory shared with other Unix users: the
// list keeps its access and the sysop's link, nodes of different users
// record in turn, and nothing another local user plants under the list's
// names (links, pipes, files, shared locks) turns the programs against the
// host or holds them up. The other users are made up here (no passwd entry
// is needed), so these cases run as root only.
#include "tests/support/caller_line.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Made-up users and their group.
constexpr uid_t Sysop = 64000;    // owns the directories
constexpr uid_t NodeOne = 64001;  // a node's recorder, in the BBS group
constexpr uid_t NodeTwo = 64002;  // another node's recorder, in the BBS group
constexpr uid_t Outsider = 64003; // a local user who may read the list at most
constexpr gid_t BbsGroup = 64100;
constexpr gid_t OutsiderGroup = 64103;

constexpr int RunSeconds = 20; // far above any run; only a hang reaches it

struct User {
    uid_t Uid;
    gid_t Gid;
    std::vector<gid_t> Groups;
};

const User Root{0, 0, {}};
const User One{NodeOne, BbsGroup, {BbsGroup}};
const User Two{NodeTwo, BbsGroup, {BbsGroup}};
const User Other{Outsider, OutsiderGroup, {}};

std::string CallerLine(const std::string& name) {
    return ListedCallerLine(name, "Springfield, IL", "1", "2");
}

int LineCount(const std::string& bytes) {
    int lines = 0;
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

struct stat LinkInfo(const std::string& path) {
    struct stat info = {};
    lstat(path.c_str(), &info);
    return info;
}

// Becomes user in a child that is about to run a program.
void BecomeUser(const User& user, mode_t mask) {
    umask(mask);
    if (setgroups(user.Groups.size(), user.Groups.data()) != 0 ||
        setresgid(user.Gid, user.Gid, user.Gid) != 0 ||
        setresuid(user.Uid, user.Uid, user.Uid) != 0) {
        _exit(125);
    }
}

// Waits for child for at most RunSeconds, then kills it: a hang shows up as
// status 128 + SIGKILL instead of holding up the suite.
int WaitBounded(pid_t child) {
    timespec pause{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < RunSeconds * 100; ++waited) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        nanosleep(&pause, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 128 + SIGKILL;
}

// Whether a made-up user may run programs and enter the test directory
// (a checkout under a private home directory is closed to other users).
bool ReachableBy(const User& user, const std::vector<std::string>& programs,
                 const std::string& directory) {
    pid_t child = fork();
    if (child == 0) {
        BecomeUser(user, 022);
        bool reachable = access(directory.c_str(), X_OK) == 0;
        for (const std::string& program : programs) {
            reachable = reachable && access(program.c_str(), X_OK) == 0;
        }
        _exit(reachable ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SharedList : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "other Unix users can be made up only by root";
        }
        directory = MakeTempDirectory();
        chmod(directory.c_str(), 0755);
        if (!ReachableByOthers({BuiltProgram("recorder"), BuiltProgram("viewer")})) {
            GTEST_SKIP() << "the built programs or " << directory
                         << " cannot be reached by other users (a directory on the way is "
                            "closed to them)";
        }
        bbs = directory + "/bbs";
        list = directory + "/list";
        ASSERT_EQ(RunProgram({BuiltProgram("make_sample_bbs"), bbs, "--last-cfg", list}, directory)
                      .Status,
                  0);
        // Every node may use the host files; only the list's directory is
        // the question here.
        ASSERT_EQ(std::system(("chmod -R a+rwX " + bbs).c_str()), 0);
        MakeDirectory(list, Sysop, BbsGroup, 02775);
    }
    void TearDown() override {
        if (!directory.empty()) {
            RemoveTree(directory);
        }
    }

    bool ReachableByOthers(const std::vector<std::string>& programs) const {
        return ReachableBy(Other, programs, directory);
    }

  public:
    void MakeDirectory(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
        mkdir(path.c_str(), 0700);
        ASSERT_EQ(chown(path.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    void MakeFile(const std::string& path, const std::string& bytes, uid_t owner, gid_t group,
                  mode_t mode) {
        WriteBytes(path, bytes);
        ASSERT_EQ(chown(path.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    void MakeLink(const std::string& path, const std::string& target, uid_t owner) {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        ASSERT_EQ(lchown(path.c_str(), owner, owner), 0);
    }
    void MakePipe(const std::string& path, uid_t owner) {
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    }

    // Runs program (recorder or viewer) as user in the BBS directory. The
    // recorder records name, level 0 below exemption 1; the viewer gets
    // options. Just before the program starts, plant(pid) may put files
    // under the names of its own.
    ProgramRun Run(const std::string& program, const User& user, const std::string& name = "",
                   void (*plant)(SharedList&, pid_t) = nullptr, mode_t mask = 022,
                   const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{BuiltProgram(program)};
        if (program == "recorder") {
            argv.insert(argv.end(), {name, "1", "2", "0", "1"});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        std::string outputPath = directory + "/output";
        std::string logPath = directory + "/log";
        int go[2];
        if (pipe(go) != 0) {
            return {};
        }
        pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            char signal;
            (void)!read(go[0], &signal, 1);
            int input = open("/dev/null", O_RDONLY);
            int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(input, 0);
            dup2(output, 1);
            dup2(log, 2);
            if (chdir(bbs.c_str()) != 0) {
                _exit(126);
            }
            BecomeUser(user, mask);
            ExecProgram(argv);
        }
        close(go[0]);
        if (plant != nullptr) {
            plant(*this, child);
        }
        (void)!write(go[1], "g", 1);
        close(go[1]);
        ProgramRun run;
        run.Status = WaitBounded(child);
        run.Output = ReadBytes(outputPath);
        Log = ReadBytes(logPath);
        return run;
    }
    ProgramRun Record(const User& user, const std::string& name) {
        return Run("recorder", user, name);
    }

    std::string ListFile() const { return list + "/LAST.DAT"; }
    std::string LockFile() const { return list + "/LAST.LCK"; }

    std::string directory;
    std::string bbs;
    std::string list;
    std::string Log; // standard error of the last run, as a BBS's log
};

TEST_F(SharedList, NodesOfTwoUsersRecordInTurnAndTheListKeepsItsModeAndGroup) {
    MakeFile(ListFile(), NumberedLines(10), Sysop, BbsGroup, 0660);
    ProgramRun first = Record(One, "ONE");
    ASSERT_EQ(first.Status, 0) << first.Output;
    ProgramRun second = Record(Two, "TWO");
    ASSERT_EQ(second.Status, 0) << second.Output;
    std::string after = ReadBytes(ListFile());
    EXPECT_EQ(after, NumberedLines(10).substr(16) + CallerLine("ONE").substr(0, 70) + "\r\n" +
                         CallerLine("TWO") + "\r\n");
    struct stat listInfo = LinkInfo(ListFile());
    EXPECT_EQ(listInfo.st_mode & 07777, 0660u);
    EXPECT_EQ(listInfo.st_gid, BbsGroup);
    // The lock file: read and write for the classes that may write the
    // list, in its group, and nothing for anyone else.
    struct stat lockInfo = LinkInfo(LockFile());
    EXPECT_TRUE(S_ISREG(lockInfo.st_mode));
    EXPECT_EQ(lockInfo.st_mode & 07777, 0660u);
    EXPECT_EQ(lockInfo.st_gid, BbsGroup);
    EXPECT_TRUE(ListTempFiles(list).empty());

    // The superuser keeps the owner too.
    uid_t owner = listInfo.st_uid;
    ASSERT_EQ(Record(Root, "ROOT").Status, 0);
    listInfo = LinkInfo(ListFile());
    EXPECT_EQ(listInfo.st_uid, owner);
    EXPECT_EQ(listInfo.st_gid, BbsGroup);
    EXPECT_EQ(listInfo.st_mode & 07777, 0660u);

    // A user outside the group may not read this list at all.
    EXPECT_EQ(Run("viewer", Other).Status, 5);
}

// The sysop opens a list of one node's user to the group: LAST.LCK, made
// for the list as it was, is brought in line by the next recorder that may
// change it (its owner's, or the superuser's), and no one needs to remove it.
TEST_F(SharedList, ALockFileLeftBehindByAChangeOfTheListsAccessIsBroughtInLine) {
    MakeFile(ListFile(), NumberedLines(10), NodeOne, NodeOne, 0600);
    ASSERT_EQ(Record(One, "ONE").Status, 0);
    ASSERT_EQ(LinkInfo(LockFile()).st_mode & 07777, 0600u);
    ASSERT_EQ(chown(ListFile().c_str(), NodeOne, BbsGroup), 0);
    ASSERT_EQ(chmod(ListFile().c_str(), 0660), 0);
    ino_t lockFile = LinkInfo(LockFile()).st_ino;

    ProgramRun root = Record(Root, "ROOT");
    ASSERT_EQ(root.Status, 0) << root.Output;
    struct stat lockInfo = LinkInfo(LockFile());
    EXPECT_EQ(lockInfo.st_ino, lockFile);
    EXPECT_EQ(lockInfo.st_mode & 07777, 0660u);
    EXPECT_EQ(lockInfo.st_gid, BbsGroup);
    ProgramRun two = Record(Two, "TWO");
    EXPECT_EQ(two.Status, 0) << two.Output;
    std::string after = ReadBytes(ListFile());
    EXPECT_EQ(LineCount(after), 10);
    EXPECT_NE(after.find("TWO"), std::string::npos);
}

TEST_F(SharedList, AListThisUserMayNotWriteEndsWithError5AndStays) {
    MakeFile(ListFile(), NumberedLines(10), NodeOne, BbsGroup, 0444);
    ProgramRun run = Record(One, "ONE");
    EXPECT_EQ(run.Status, 5);
    EXPECT_TRUE(TerminalShows(run.Output, "Runtime error 005 at ")) << run.Output;
    // The log names the file this user may not write, and why.
    EXPECT_NE(Log.find(": writing " + ListFile() + ": Permission denied\n"), std::string::npos)
        << Log;
    EXPECT_EQ(ReadBytes(ListFile()), NumberedLines(10));
    struct stat info = LinkInfo(ListFile());
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(info.st_uid, NodeOne);
    EXPECT_FALSE(FileExists(LockFile()));
    EXPECT_TRUE(ListTempFiles(list).empty());
}

// A directory of root's that this user may not write, the list's directory
// as a sysop makes it first: the log names what was refused, not what a way
// round it then met (the in-place rewrite needs a list this user may write).
TEST_F(SharedList, ADirectoryThatRefusesTheLockFileIsNamedOnTheLog) {
    MakeDirectory(list, 0, 0, 0755);
    struct Case {
        bool ListThere;
        std::string Said;
    };
    for (const Case& c : {Case{false, ": creating " + LockFile() + ": Permission denied\n"},
                          Case{true, ": writing " + ListFile() + ": Permission denied\n"}}) {
        SCOPED_TRACE(c.ListThere ? "a list of root's" : "no list");
        if (c.ListThere) {
            MakeFile(ListFile(), NumberedLines(10), 0, 0, 0644);
        }
        ProgramRun run = Record(One, "ONE");
        EXPECT_EQ(run.Status, 5);
        EXPECT_TRUE(TerminalShows(run.Output, "Runtime error 005 at ")) << run.Output;
        EXPECT_NE(Log.find(c.Said), std::string::npos) << Log;
        EXPECT_EQ(FileExists(ListFile()), c.ListThere);
        EXPECT_FALSE(FileExists(LockFile()));
    }
}

TEST_F(SharedList, TheSysopsLinkStaysALinkAndItsTargetIsRewritten) {
    ASSERT_EQ(chown(list.c_str(), 0, BbsGroup), 0);
    std::string shared = directory + "/shared";
    MakeDirectory(shared, Sysop, BbsGroup, 02775);
    MakeFile(shared + "/BOARDS.DAT", NumberedLines(10), Sysop, BbsGroup, 0664);
    MakeLink(ListFile(), "../shared/BOARDS.DAT", 0);
    ProgramRun run = Record(One, "ONE");
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_TRUE(S_ISLNK(LinkInfo(ListFile()).st_mode));
    EXPECT_EQ(ReadBytes(shared + "/BOARDS.DAT"),
              NumberedLines(10).substr(8) + CallerLine("ONE") + "\r\n");
    EXPECT_EQ(LinkInfo(shared + "/BOARDS.DAT").st_mode & 07777, 0664u);
    // Boards that share the list serialise on the lock beside it.
    EXPECT_TRUE(FileExists(shared + "/LAST.LCK"));
    EXPECT_FALSE(FileExists(LockFile()));
    EXPECT_TRUE(ListTempFiles(shared).empty());
    EXPECT_TRUE(ListTempFiles(list).empty());
    ProgramRun view = Run("viewer", Two);
    EXPECT_EQ(view.Status, 0);
    EXPECT_TRUE(TerminalShows(view.Output, "ONE")) << view.Output;

    // The same link of an ordinary user's, in that user's directory, leads
    // to a file of another user's now: it is not followed.
    ASSERT_EQ(chown(list.c_str(), Sysop, BbsGroup), 0);
    ASSERT_EQ(lchown(ListFile().c_str(), Sysop, Sysop), 0);
    EXPECT_EQ(Run("viewer", Two).Status, 5);
}

TEST_F(SharedList, AnotherUsersLinkIsRefusedWithError5) {
    // In a sticky directory that everyone may write, as /tmp.
    ASSERT_EQ(chmod(list.c_str(), 01777), 0);
    std::string secret = directory + "/secret";
    MakeFile(secret, "SECRET LINE\r\n", 0, 0, 0600);
    MakeLink(ListFile(), secret, Outsider);
    for (const User& user : {One, Root}) {
        SCOPED_TRACE(user.Uid);
        ProgramRun view = Run("viewer", user);
        EXPECT_EQ(view.Status, 5);
        EXPECT_FALSE(TerminalShows(view.Output, "SECRET")) << view.Output;
        ProgramRun record = Record(user, "ONE");
        EXPECT_EQ(record.Status, 5);
        EXPECT_FALSE(TerminalShows(record.Output, "SECRET")) << record.Output;
    }
    EXPECT_EQ(ReadBytes(secret), "SECRET LINE\r\n");
    EXPECT_TRUE(S_ISLNK(LinkInfo(ListFile()).st_mode));
    EXPECT_FALSE(FileExists(LockFile()));
}

// User B's links in B's own directories, followed by the superuser: to a
// file of B's they are followed as the sysop's are; to user A's file, or to
// a name in A's directory that does not exist yet, they lead nowhere, for
// every name the programs write through (LAST.DAT, LAST.LCK beside its
// target, an export's output file).
TEST_F(SharedList, AnotherUsersLinkIsFollowedOnlyToAFileOfTheirOwn) {
    const uid_t userA = NodeOne, userB = NodeTwo;
    std::string home = directory + "/home-a";
    MakeDirectory(home, userA, BbsGroup, 0700);
    std::string secret = home + "/secret";
    MakeFile(secret, "SECRET LINE\r\n", userA, BbsGroup, 0600);
    std::string own = directory + "/own-b";
    MakeDirectory(own, userB, BbsGroup, 0755);
    std::string www = directory + "/www";
    MakeDirectory(www, userB, BbsGroup, 0755);
    ASSERT_EQ(chown(list.c_str(), userB, BbsGroup), 0);
    auto exportTo = [&](const std::string& output) {
        return Run("viewer", Root, "", nullptr, 022, {"--html", "--output", output});
    };

    std::string readable = own + "/READABLE.DAT";
    MakeFile(readable, NumberedLines(10), userB, BbsGroup, 0644);
    MakeLink(ListFile(), secret, userB);
    MakeLink(www + "/last.html", secret, userB);
    MakeLink(www + "/new.html", home + "/new.html", userB);
    ProgramRun record = Record(Root, "ROOT");
    EXPECT_EQ(record.Status, 5) << record.Output;
    ProgramRun view = Run("viewer", Root);
    EXPECT_EQ(view.Status, 5) << view.Output;
    EXPECT_FALSE(TerminalShows(view.Output, "SECRET")) << view.Output;
    for (const char* page : {"/last.html", "/new.html"}) {
        SCOPED_TRACE(page);
        ProgramRun refused = exportTo(www + page);
        EXPECT_EQ(refused.Status, 5) << refused.Output;
        EXPECT_EQ(Log, "viewer: cannot read " + ListFile() +
                           ": a symbolic link of another user (error 5)\n");
        // Of a list that may be read, the output's link is what is refused.
        ProgramRun output = Run("viewer", Root, "", nullptr, 022,
                                {"--html", "--list", readable, "--output", www + page});
        EXPECT_EQ(output.Status, 5) << output.Output;
        EXPECT_EQ(Log, "viewer: cannot write " + www + page +
                           ": a symbolic link of another user (error 5)\n");
        EXPECT_TRUE(S_ISLNK(LinkInfo(www + page).st_mode));
    }
    EXPECT_EQ(ReadBytes(secret), "SECRET LINE\r\n");
    struct stat secretInfo = LinkInfo(secret);
    EXPECT_EQ(secretInfo.st_uid, userA);
    EXPECT_EQ(secretInfo.st_mode & 07777, 0600u);
    std::vector<std::string> inHome;
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
        inHome.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(inHome, std::vector<std::string>{"secret"}); // no LAST.LCK, no temporary file

    // The same links to files of B's own are written through.
    MakeFile(own + "/BOARDS.DAT", NumberedLines(10), userB, BbsGroup, 0664);
    MakeFile(own + "/last.html", "old page", userB, BbsGroup, 0644);
    std::filesystem::remove(ListFile());
    std::filesystem::remove(www + "/last.html");
    MakeLink(ListFile(), own + "/BOARDS.DAT", userB);
    MakeLink(www + "/last.html", own + "/last.html", userB);
    record = Record(Root, "ROOT");
    ASSERT_EQ(record.Status, 0) << record.Output;
    EXPECT_EQ(ReadBytes(own + "/BOARDS.DAT"),
              NumberedLines(10).substr(8) + CallerLine("ROOT") + "\r\n");
    EXPECT_EQ(LinkInfo(own + "/BOARDS.DAT").st_uid, userB);
    EXPECT_TRUE(FileExists(own + "/LAST.LCK"));
    ProgramRun written = exportTo(www + "/last.html");
    EXPECT_EQ(written.Status, 0) << written.Output;
    EXPECT_EQ(ReadBytes(own + "/last.html").rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(LinkInfo(own + "/last.html").st_uid, userB);
}

// What another local user plants in a sticky directory that everyone may
// write, under each name the programs use; a victim file of the superuser's
// and a name that must not come to exist stand for the rest of the host.
class PlantedNames : public SharedList {
  public:
    void SetUp() override {
        SharedList::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(chmod(list.c_str(), 01777), 0);
        victim = directory + "/victim";
        absent = directory + "/absent";
        MakeFile(victim, "VICTIM\r\n", 0, 0, 0666);
    }
    // Nothing outside the list changed.
    void ExpectHostUntouched() {
        EXPECT_EQ(ReadBytes(victim), "VICTIM\r\n");
        EXPECT_EQ(LinkInfo(victim).st_mode & 07777, 0666u);
        EXPECT_FALSE(FileExists(absent));
    }

    std::string victim;
    std::string absent;
};

PlantedNames* Planting = nullptr;

// Under the temporary file names of the recorder about to start: a link to
// the victim, a pipe and a file of the planter's, for the first names it
// would try.
void PlantTempNames(SharedList&, pid_t recorder) {
    std::string base = Planting->list + "/LAST" + std::to_string(recorder);
    Planting->MakeLink(base + ".TMP", Planting->victim, Outsider);
    Planting->MakePipe(base + "_1.TMP", Outsider);
    Planting->MakeFile(base + "_2.TMP", "PLANTED\r\n", Outsider, OutsiderGroup, 0666);
    Planting->MakeLink(Planting->list + "/LAST.TMP", Planting->absent, Outsider);
}

TEST_F(PlantedNames, PlantedTemporaryFilesChangeNothingOutsideTheList) {
    Planting = this;
    for (const User& user : {One, Root}) {
        SCOPED_TRACE(user.Uid);
        std::filesystem::remove_all(list);
        MakeDirectory(list, 0, 0, 01777);
        MakeFile(ListFile(), NumberedLines(10), NodeOne, BbsGroup, 0644);
        ProgramRun run = Run("recorder", user, "ONE", PlantTempNames);
        EXPECT_EQ(run.Status, 0) << run.Output;
        EXPECT_EQ(ReadBytes(ListFile()), NumberedLines(10).substr(8) + CallerLine("ONE") + "\r\n");
        struct stat info = LinkInfo(ListFile());
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, NodeOne);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        ExpectHostUntouched();
    }
}

TEST_F(PlantedNames, PlantedListAndLockNamesAreRefusedAtOnce) {
    struct Case {
        const char* What;
        void (*Plant)(PlantedNames&);
        bool ListExists;
    };
    const Case cases[] = {
        {"LAST.LCK linked to a victim",
         [](PlantedNames& t) { t.MakeLink(t.LockFile(), t.victim, Outsider); }, true},
        {"LAST.LCK linked to nothing yet",
         [](PlantedNames& t) { t.MakeLink(t.LockFile(), t.absent, Outsider); }, true},
        {"LAST.LCK a pipe", [](PlantedNames& t) { t.MakePipe(t.LockFile(), Outsider); }, true},
        {"LAST.LCK a file of a reader's",
         [](PlantedNames& t) { t.MakeFile(t.LockFile(), "", Outsider, OutsiderGroup, 0666); },
         true},
        {"LAST.DAT a pipe", [](PlantedNames& t) { t.MakePipe(t.ListFile(), Outsider); }, false},
        {"LAST.DAT linked to nothing yet",
         [](PlantedNames& t) { t.MakeLink(t.ListFile(), t.absent, Outsider); }, false},
        {"LAST.DAT a directory",
         [](PlantedNames& t) { t.MakeDirectory(t.ListFile(), Outsider, OutsiderGroup, 0777); },
         false},
        // Names found only without regard to case, where none is there as
        // written.
        {"last.dat linked to a victim",
         [](PlantedNames& t) { t.MakeLink(t.list + "/last.dat", t.victim, Outsider); }, false},
        {"last.lck linked to a victim",
         [](PlantedNames& t) { t.MakeLink(t.list + "/last.lck", t.victim, Outsider); }, true},
    };
    for (const Case& c : cases) {
        for (const User& user : {One, Root}) {
            SCOPED_TRACE(std::string(c.What) + ", uid " + std::to_string(user.Uid));
            std::filesystem::remove_all(list);
            MakeDirectory(list, 0, 0, 01777);
            if (c.ListExists) {
                MakeFile(ListFile(), NumberedLines(10), NodeOne, BbsGroup, 0644);
            }
            c.Plant(*this);
            ProgramRun record = Record(user, "ONE");
            EXPECT_EQ(record.Status, 5) << record.Output;
            ProgramRun view = Run("viewer", user);
            EXPECT_EQ(view.Status, c.ListExists ? 0 : 5) << view.Output;
            if (c.ListExists) {
                EXPECT_EQ(ReadBytes(ListFile()), NumberedLines(10));
            }
            ExpectHostUntouched();
        }
    }
}

// A list of the group's (664) in a directory of root's (755): the nodes'
// users may write LAST.DAT but make no file beside it. Recorders of two
// users at once serialise on a lock of LAST.DAT itself and overwrite it in
// place; each says once on its log that the list is not crash-safe there.
TEST_F(SharedList, AListInADirectoryThatTakesNoNewFilesIsRewrittenInPlaceOneAtATime) {
    MakeDirectory(list, 0, 0, 0755);
    MakeFile(ListFile(), NumberedLines(10), 0, BbsGroup, 0664);
    ino_t listFile = LinkInfo(ListFile()).st_ino;
    struct Recorder {
        std::string Name;
        std::string Log;
        pid_t Pid;
    };
    std::vector<Recorder> recorders;
    for (int node = 1; node <= 6; ++node) {
        const User& user = node % 2 == 0 ? Two : One;
        Recorder recorder{"NODE" + std::to_string(node), directory + "/log" + std::to_string(node),
                          -1};
        recorder.Pid = fork();
        if (recorder.Pid == 0) {
            int input = open("/dev/null", O_RDWR);
            int log = open(recorder.Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(input, 0);
            dup2(input, 1);
            dup2(log, 2);
            if (chdir(bbs.c_str()) != 0) {
                _exit(126);
            }
            BecomeUser(user, 022);
            ExecProgram({BuiltProgram("recorder"), recorder.Name, "1", "2", "0", "1"});
        }
        recorders.push_back(recorder);
    }
    std::string after;
    for (const Recorder& recorder : recorders) {
        EXPECT_EQ(WaitBounded(recorder.Pid), 0) << ReadBytes(recorder.Log);
        std::string log = ReadBytes(recorder.Log);
        size_t said = log.find("not crash-safe");
        EXPECT_NE(said, std::string::npos) << log;
        EXPECT_EQ(log.find("not crash-safe", said + 1), std::string::npos) << log;
    }
    after = ReadBytes(ListFile());
    EXPECT_EQ(LineCount(after), 10);
    for (const Recorder& recorder : recorders) {
        EXPECT_NE(after.find(CallerLine(recorder.Name).substr(0, 28)), std::string::npos)
            << recorder.Name << " missing from\n"
            << after;
    }
    EXPECT_EQ(after.substr(0, 16), "line 7\r\nline 8\r\n");
    struct stat info = LinkInfo(ListFile());
    EXPECT_EQ(info.st_ino, listFile);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, BbsGroup);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_FALSE(FileExists(LockFile()));
    EXPECT_TRUE(ListTempFiles(list).empty());

    // A user who may only read the list still may not write it.
    EXPECT_EQ(Record(Other, "OTHER").Status, 5);
    EXPECT_EQ(ReadBytes(ListFile()), after);

    // Root's recorder makes LAST.LCK there; the nodes then lock that one and
    // still overwrite the list in place.
    ASSERT_EQ(Record(Root, "ROOT").Status, 0);
    struct stat lockInfo = LinkInfo(LockFile());
    EXPECT_EQ(lockInfo.st_gid, BbsGroup);
    EXPECT_EQ(lockInfo.st_mode & 07777, 0660u);
    ProgramRun one = Record(One, "AFTER");
    EXPECT_EQ(one.Status, 0) << one.Output;
    after = ReadBytes(ListFile());
    EXPECT_EQ(LineCount(after), 10);
    EXPECT_NE(after.find(CallerLine("ROOT").substr(0, 28)), std::string::npos) << after;
    EXPECT_EQ(after.substr(after.size() - 74, 16), CallerLine("AFTER").substr(0, 16)) << after;
    EXPECT_TRUE(ListTempFiles(list).empty());
}

// A reader holds shared locks on the whole list and tries the lock file.
TEST_F(SharedList, AReadersSharedLocksStopNobody) {
    MakeDirectory(list, NodeOne, BbsGroup, 0755);
    MakeFile(ListFile(), NumberedLines(10), NodeOne, BbsGroup, 0644);
    ASSERT_EQ(Record(One, "FIRST").Status, 0);
    EXPECT_EQ(LinkInfo(LockFile()).st_mode & 07777, 0600u);

    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t reader = fork();
    if (reader == 0) {
        BecomeUser(Other, 022);
        char report[2] = {'n', 'n'};
        int listFile = open(ListFile().c_str(), O_RDONLY);
        struct flock whole = {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        if (listFile != -1 && fcntl(listFile, F_OFD_SETLK, &whole) == 0) {
            report[0] = 'y';
        }
        // The lock file is not even open to a reader.
        report[1] = open(LockFile().c_str(), O_RDONLY) == -1 && errno == EACCES ? 'y' : 'n';
        (void)!write(ready[1], report, 2);
        (void)!read(release[0], report, 1);
        _exit(0);
    }
    char report[2] = {};
    ASSERT_EQ(read(ready[0], report, 2), 2);
    EXPECT_EQ(report[0], 'y');
    EXPECT_EQ(report[1], 'y');

    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    ProgramRun view = Run("viewer", Two);
    EXPECT_EQ(view.Status, 0) << view.Output;
    EXPECT_TRUE(TerminalShows(view.Output, "FIRST")) << view.Output;
    ProgramRun record = Record(One, "SECOND");
    EXPECT_EQ(record.Status, 0) << record.Output;
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_LT(end.tv_sec - start.tv_sec, 5); // a blocked recorder waits 23 s
    EXPECT_EQ(LineCount(ReadBytes(ListFile())), 10);

    (void)!write(release[1], "x", 1);
    waitpid(reader, nullptr, 0);
    for (int descriptor : {ready[0], ready[1], release[0], release[1]}) {
        close(descriptor);
    }
}

// Needs no other user: the city in the user file holds CR LF, as a BBS may
// store what the caller typed, and the logon text a Ctrl-Z.
TEST(CallerData, ALineEndInTheCallersDataKeepsTheListAtTenLines) {
    std::string directory = MakeTempDirectory();
    std::string bbs = directory + "/bbs";
    ASSERT_EQ(RunProgram({BuiltProgram("make_sample_bbs"), bbs}, directory).Status, 0);
    std::string userFile = bbs + "/DATA/USER.SL2";
    std::string users = ReadBytes(userFile);
    size_t city = users.find("Springfield, IL");
    ASSERT_NE(city, std::string::npos);
    users.replace(city, 15, "Spring\r\nfield,I");
    WriteBytes(userFile, users);
    WriteBytes(bbs + "/LAST.DAT", NumberedLines(10));
    ProgramRun run = RunProgram({BuiltProgram("recorder"), "CRLF", "1\x1A", "2", "0", "1"}, bbs);
    EXPECT_EQ(run.Status, 0) << run.Output;
    std::string after = ReadBytes(bbs + "/LAST.DAT");
    EXPECT_EQ(LineCount(after), 10);
    EXPECT_EQ(after, NumberedLines(10).substr(8) +
                         ListedCallerLine("CRLF", "Spring  field,I", "1 ", "2") + "\r\n");
    RemoveTree(directory);
}

// A caller shown as recorded stays recorded after a power cut: the rename
// that puts the new list in place is put on the disk with its directory
// before the screen shows the caller's line. Seen in a system call trace,
// where strace can run.
TEST(ListDurability, TheRenameIsFollowedByASyncOfItsDirectory) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace cannot run here";
    }
    std::string directory = MakeTempDirectory();
    std::string bbs = directory + "/bbs";
    ASSERT_EQ(RunProgram({BuiltProgram("make_sample_bbs"), bbs}, directory).Status, 0);
    WriteBytes(bbs + "/LAST.DAT", NumberedLines(10));
    std::string tracePath = directory + "/trace";
    ProgramRun run = RunProgram({"/usr/bin/env", "strace", "-o", tracePath, "-s", "4096", "-e",
                                 "trace=openat,close,rename,renameat,renameat2,fsync,write",
                                 BuiltProgram("recorder"), "DURABLE", "1", "2", "0", "1"},
                                bbs);
    ASSERT_EQ(run.Status, 0) << run.Output;
    std::vector<std::string> calls;
    std::istringstream trace(ReadBytes(tracePath));
    for (std::string line; std::getline(trace, line);) {
        calls.push_back(line);
    }
    // The rename of the new list over LAST.DAT, by its path or by a
    // descriptor of its directory opened before it, then the directory
    // synced through a descriptor of it still open then.
    std::string directoryOpen = "openat(AT_FDCWD, \"" + bbs + "\", ";
    std::set<std::string> directories; // descriptors of it open at the time
    bool renamed = false;
    bool synced = false;
    for (auto call = calls.begin(); call != calls.end() && !synced; ++call) {
        size_t open = call->find('(');
        if (open == std::string::npos) {
            continue; // the exit
        }
        std::string called = call->substr(0, open);
        std::string first = call->substr(open + 1, call->find_first_of(",)", open) - open - 1);
        if (call->starts_with(directoryOpen) && call->find("O_DIRECTORY") != std::string::npos) {
            directories.insert(call->substr(call->rfind("= ") + 2));
        } else if (called == "close") {
            directories.erase(first);
        } else if (called.starts_with("rename")) {
            bool byPath = call->find("\"" + bbs + "/LAST.DAT\"") != std::string::npos;
            bool byDirectory = false;
            for (const std::string& directory : directories) {
                byDirectory |= call->find(", " + directory + ", \"LAST.DAT\"") != std::string::npos;
            }
            renamed |= (byPath || byDirectory) && call->ends_with("= 0");
        } else if (renamed && called == "fsync" && directories.count(first) != 0) {
            synced = call->ends_with("= 0");
        }
    }
    ASSERT_TRUE(renamed) << ReadBytes(tracePath);
    EXPECT_TRUE(synced) << ReadBytes(tracePath);
    // Before that sync, the caller's name went only to the temporary file.
    std::string temporary;
    for (const std::string& call : calls) {
        if (call.starts_with("fsync(") && !temporary.empty() &&
            !call.starts_with("fsync(" + temporary + ")")) {
            break; // the directory's
        }
        if (call.starts_with("openat(") && call.find(".TMP\"") != std::string::npos) {
            temporary = call.substr(call.rfind("= ") + 2);
        } else if (call.starts_with("write(") && call.find("DURABLE") != std::string::npos) {
            EXPECT_TRUE(!temporary.empty() && call.starts_with("write(" + temporary + ","))
                << "shown before it was on the disk: " << call;
        }
    }
    RemoveTree(directory);
}

} // namespace
