// The file target's lifecycle: opening the log file under the link rule, permissions of a
// new file, registration and unregistration with the lock, the time text and thread id.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>

#include <sys/wait.h>

#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "logging/zolt.h"
#include "platform/Users.h"
#include "support/Helpers.h"
#include "support/LockSets.h"
#include "support/LogTargetProbe.h"
#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/ZOLTUtils.h"

namespace {

class LogTargetDefaultTest : public kximtest::MachineRootTest {
protected:
    static void SetUpTestSuite() { kximtest::usePrivateIpcNamespace(); }
    void SetUp() override {
        MachineRootTest::SetUp();
        kximtest::makeFolders(platform::homeDirectory());
        folder = root() + "/logs";
        kximtest::makeFolders(folder);
        path = folder + "/Install.log";
        setenv("TZ", "UTC", 1);
        tzset();
    }
    bool registerTarget(zolt::LogTargetBase& target) {
        registered.push_back(&target);
        return core->registerTarget(&target);
    }
    static mode_t modeOf(std::string const& file) {
        struct stat info {};
        return lstat(file.c_str(), &info) == 0 ? info.st_mode : 0;
    }
    static bool lockSetExists(std::string const& file) {
        key_t key = ftok(file.c_str(), 11);
        return key != -1 && semget(key, 2, 0) != -1;
    }

    zolt::LoggingCore* core = zolt::LoggingCore::getInstance();
    std::vector<zolt::LogTargetBase*> registered;
    std::string folder;
    std::string path;
};

TEST_F(LogTargetDefaultTest, ConstructionOpensNothingAndListsNineNames) {
    kximtest::LogTargetProbe target("VUDerov");
    EXPECT_EQ(target.getIdentifier(), "VUDerov");
    EXPECT_EQ(target.lockField(), nullptr);
    EXPECT_FALSE(target.streamField().is_open());
    EXPECT_FALSE(target.headerPendingField());
    EXPECT_EQ(target.lastLogTimeField(), 0);
    EXPECT_EQ(target.lastSegmentCheckField(), 0);
    // Compared as a vector, so the order of the names counts as well as their spelling.
    EXPECT_EQ(target.tagNamesField(),
              (std::vector<std::string>{"proxyusername", "proxy-user", "proxyuser", "user",
                                        "username", "proxy-password", "proxypassword",
                                        "password", "proxypass"}));
    // The constructor turns a null identifier into an empty one, whereas setIdentifier(nullptr)
    // refuses it.
    kximtest::LogTargetProbe unnamed(nullptr);
    EXPECT_EQ(unnamed.getIdentifier(), "");
}

// A system version and whether a target built under it should report thread ids.
struct VersionCase {
    char const* version;
    bool threadIds;
};

void PrintTo(VersionCase const& c, std::ostream* out) {
    *out << c.version << (c.threadIds ? " with" : " without") << " thread ids";
}

class ThreadIdSupportTest : public LogTargetDefaultTest,
                            public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ThreadIdSupportTest, FollowsTheSystemVersion) {
    // Written before the target is built, since the field is read straight after construction.
    kximtest::writeFile(mapped("/System/Library/CoreServices/SystemVersion.plist"),
                        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<plist version=\"1.0\"><dict><key>ProductVersion</key>"
                                    "<string>") +
                            GetParam().version + "</string></dict></plist>\n");
    kximtest::LogTargetProbe target;
    EXPECT_EQ(target.threadIdField(), GetParam().threadIds);
}

INSTANTIATE_TEST_SUITE_P(Versions, ThreadIdSupportTest,
                         ::testing::Values(VersionCase{"10.4.11", false},
                                           VersionCase{"10.5", false},
                                           VersionCase{"10.6.8", true},
                                           VersionCase{"10.15.7", true},
                                           VersionCase{"11.0", true},
                                           VersionCase{"14.2.1", true},
                                           VersionCase{"6.1.0", true},
                                           VersionCase{"5.4", true}),
                         [](::testing::TestParamInfo<VersionCase> const& info) {
                             return "version_" + kximtest::testNameOf(info.param.version);
                         });

TEST_F(LogTargetDefaultTest, NewFileGetsMode0666WhateverTheUmask) {
    // With this mask a plain create with 0666 would end up as 0600 (0666 & ~077), so the mode has
    // to be set in a way the mask can't cut.
    mode_t previous = umask(077);
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    // The mask belongs to the whole process, so it is put back as soon as the file has been made.
    umask(previous);
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, 0666u);
}

TEST_F(LogTargetDefaultTest, ExistingFileKeepsItsModeAndContent) {
    kximtest::writeFile(path, "old\n");
    // Differs from 0666, so the check below shows that only files the target creates get that
    // mode.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(registerTarget(target));
    EXPECT_EQ(modeOf(path) & 07777, 0640u);
    target.WriteStream("new");
    // The old text is still in front, so the file is opened for appending; WriteStream adds the
    // line end itself.
    EXPECT_EQ(kximtest::readFile(path), "old\nnew\n");
}

TEST_F(LogTargetDefaultTest, SymbolicLinkIsReplacedByPlainFile) {
    std::string elsewhere = root() + "/elsewhere.txt";
    kximtest::writeFile(elsewhere, "precious");
    // The link sits exactly where the log file should go. Writing through it would change the
    // other file, so the link itself is removed and a new regular file with mode 0666 takes its
    // place.
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(registerTarget(target));
    target.WriteStream("line");
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, 0666u);
    EXPECT_EQ(kximtest::readFile(path), "line\n");
    EXPECT_EQ(kximtest::readFile(elsewhere), "precious");
}

TEST_F(LogTargetDefaultTest, WholeLifecycleReportsNothingThroughTheUtilityHooks) {
    // The target is the end of the log path: the utilities it calls (link rule, delete,
    // folder look-ups, versions) must not report into the module-wide hooks, which lead
    // back into a log call.
    kximtest::RecordingLogger hookObject;
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), &hookObject);
    // The record is reached through a function and outlives a single test, so entries from earlier
    // ones are dropped first.
    kximtest::recordedByLogFunction().clear();
    std::string elsewhere = root() + "/elsewhere.txt";
    kximtest::writeFile(elsewhere, "precious");
    // A link at the path makes the link rule and the delete run while the hooks are being watched.
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    {
        kximtest::LogTargetProbe target("hooks");
        ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
        ASSERT_TRUE(registerTarget(target));
        zolt::Logger("hooks").error("e", "value %d", 1);
        // Extends the file to 15 * 1024 * 1024 bytes, the size at which the segment check empties
        // it. The next line moves the last log time 900 seconds past the last check, so that
        // cutting the file is covered too.
        ASSERT_EQ(::truncate(path.c_str(), 15728640), 0);
        target.setLastLogTimeField(target.lastSegmentCheckField() + 900);
        zolt::Logger("hooks").info("after the cut");
        // With neither name nor folder given, the default folder look-ups run as well, here on a
        // target that is still registered.
        EXPECT_TRUE(target.setLogFile(nullptr, nullptr));
        EXPECT_TRUE(core->unregisterTarget(&target));
        registered.clear();
    }
    // The target has been destroyed by the end of the block above, so its destructor ran under the
    // hooks too. They are detached before hookObject, whose address they hold, goes out of scope.
    ZOLTUtils::SetLogger(nullptr, nullptr);
    EXPECT_TRUE(kximtest::recordedByLogFunction().messages().empty());
    EXPECT_TRUE(hookObject.messages().empty());
    EXPECT_EQ(kximtest::readFile(elsewhere), "precious");
}

TEST_F(LogTargetDefaultTest, WriteStreamHonoursTheStreamState) {
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(registerTarget(target));
    target.WriteStream("first");
    target.streamField().setstate(std::ios::badbit); // as after a write that failed
    // Dropped, because the stream is in a failed state. WriteStream does not clear that state
    // itself, and the line is not made up for after clear().
    target.WriteStream("lost");
    EXPECT_TRUE(target.streamField().fail());
    target.streamField().clear();
    std::string const longLine(3000, 'L'); // longer than the stream's buffer
    target.WriteStream(longLine.c_str());
    // An empty text still writes its line end, which accounts for the second "\n" at the end of
    // the expected content.
    target.WriteStream("");
    EXPECT_TRUE(target.streamField().good());
    EXPECT_EQ(kximtest::readFile(path), "first\n" + longLine + "\n\n");
    target.streamField().close();
    // Writing with the stream closed does not reopen the file; it leaves the bad bit set and the
    // content as it was.
    target.WriteStream("closed");
    EXPECT_TRUE(target.streamField().bad());
    EXPECT_EQ(kximtest::readFile(path), "first\n" + longLine + "\n\n");
}

TEST_F(LogTargetDefaultTest, HardLinkedFileIsRefused) {
    kximtest::writeFile(path, "x");
    std::string second = root() + "/second-name.log";
    // Gives the file a second name, so its link count is 2. Unlike a symbolic link, which is
    // replaced, this makes the choice fail and leaves the content alone.
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    kximtest::LogTargetProbe target;
    EXPECT_FALSE(target.setLogFile("Install.log", folder.c_str()));
    EXPECT_FALSE(registerTarget(target));
    EXPECT_FALSE(target.streamField().is_open());
    EXPECT_EQ(kximtest::readFile(path), "x");
    // A valid target whose file gains a second link later is refused at registration.
    kximtest::LogTargetProbe late;
    std::string other = folder + "/Late.log";
    ASSERT_TRUE(late.setLogFile("Late.log", folder.c_str()));
    // The link is added after setLogFile() succeeded, so only a fresh check at registration can
    // notice it.
    ASSERT_EQ(link(other.c_str(), (root() + "/late-second").c_str()), 0);
    EXPECT_FALSE(registerTarget(late));
}

TEST_F(LogTargetDefaultTest, LinkedParentFolderIsRefused) {
    std::string real = root() + "/real-logs";
    kximtest::makeFolders(real);
    std::string linked = root() + "/linked-logs";
    // Here the link is the folder and not the last part of the path. It is refused, not replaced,
    // and nothing is created in the folder behind it.
    ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
    kximtest::LogTargetProbe target;
    EXPECT_FALSE(target.setLogFile("Install.log", linked.c_str()));
    EXPECT_FALSE(kximtest::exists(real + "/Install.log"));
    EXPECT_FALSE(registerTarget(target));
}

TEST_F(LogTargetDefaultTest, FifoAtThePathIsRefusedWithoutBlocking) {
    // Opening a FIFO for writing normally waits for a reader. There is none here, so a plain open
    // would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    kximtest::LogTargetProbe target;
    EXPECT_FALSE(target.setLogFile("Install.log", folder.c_str()));
}

TEST_F(LogTargetDefaultTest, RegistrationWithoutFileUsesZoltLogInUserLogs) {
    std::string logs;
    ASSERT_TRUE(zolt::getTempPath(logs));
    kximtest::makeFileWithUnusedLockKey(logs + "/ZOLT.log");
    kximtest::LogTargetProbe target;
    // Bracketed with the clock registration reads, so a slow run cannot fall outside.
    timeval before{};
    timeval after{};
    gettimeofday(&before, nullptr);
    ASSERT_TRUE(registerTarget(target));
    gettimeofday(&after, nullptr);
    EXPECT_EQ(target.pathField(), logs + "/ZOLT.log");
    EXPECT_TRUE(target.registeredField());
    EXPECT_TRUE(target.streamField().is_open());
    ASSERT_NE(target.lockField(), nullptr);
    EXPECT_EQ(target.lockField()->getReferenceCount(), 1);
    EXPECT_GE(target.lastLogTimeField(), before.tv_sec);
    EXPECT_LE(target.lastLogTimeField(), after.tv_sec);
    EXPECT_EQ(target.lastSegmentCheckField(), target.lastLogTimeField());
}

TEST_F(LogTargetDefaultTest, UnregisterClosesAndRemovesTheLock) {
    kximtest::makeFileWithUnusedLockKey(path);
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(registerTarget(target));
    zolt::BinaryLock* first = target.lockField();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(lockSetExists(path));
    ASSERT_TRUE(core->unregisterTarget(&target));
    EXPECT_FALSE(target.registeredField());
    EXPECT_FALSE(target.streamField().is_open());
    EXPECT_EQ(target.lockField(), nullptr);
    EXPECT_FALSE(lockSetExists(path));
    // Registering again makes a new lock and a new segment check time.
    target.setLastSegmentCheckField(1);
    ASSERT_TRUE(registerTarget(target));
    ASSERT_NE(target.lockField(), nullptr);
    EXPECT_EQ(target.lockField()->getReferenceCount(), 1);
    EXPECT_NE(target.lastSegmentCheckField(), 1);
}

TEST_F(LogTargetDefaultTest, DestructorReleasesTheLockSet) {
    kximtest::makeFileWithUnusedLockKey(path);
    {
        kximtest::LogTargetProbe target;
        ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
        ASSERT_TRUE(target.onRegisterTarget());
        EXPECT_TRUE(lockSetExists(path));
    }
    EXPECT_FALSE(lockSetExists(path));
}

TEST_F(LogTargetDefaultTest, SetLogFileOnRegisteredTargetMovesTheStream) {
    kximtest::makeFileWithUnusedLockKey(path);
    kximtest::makeFileWithUnusedLockKey(folder + "/Moved.log");
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(registerTarget(target));
    zolt::BinaryLock* lock = target.lockField();
    ASSERT_TRUE(target.setLogFile("Moved.log", folder.c_str()));
    target.WriteStream("after the move");
    EXPECT_EQ(kximtest::readFile(folder + "/Moved.log"), "after the move\n");
    EXPECT_EQ(kximtest::readFile(path), "");
    // The lock stays tied to the file it was made for.
    EXPECT_EQ(target.lockField(), lock);
    EXPECT_TRUE(lockSetExists(path));
    EXPECT_FALSE(lockSetExists(folder + "/Moved.log"));
}

TEST_F(LogTargetDefaultTest, SetStreamPathUsesUserLogsAndKeepsFileName) {
    std::string logs;
    ASSERT_TRUE(zolt::getTempPath(logs));
    kximtest::LogTargetProbe target;
    // Changes only the path of the stream. The file name field keeps "ZOLT.log", whereas
    // setLogFile() sets both.
    ASSERT_TRUE(target.SetStreamPath("Other.log"));
    EXPECT_EQ(target.pathField(), logs + "/Other.log");
    EXPECT_EQ(target.fileNameField(), "ZOLT.log");
}

// Stamps are milliseconds since 1970: 1500 splits into second 1 and 500 ms, and 7 is padded to
// "007". The last two UTC stamps are 1 ms apart on either side of a new year, so each part of the
// date and time has to roll over. The whole seconds (1500 / 1000 = 1) are also kept as the last
// log time.
TEST_F(LogTargetDefaultTest, TimeTextOfFixedStamps) {
    kximtest::LogTargetProbe target;
    char out[256];
    struct Case {
        uint64_t stamp;
        char const* text;
    } const cases[] = {
        {1500, "01/01/70 00:00:01:500"},
        {7, "01/01/70 00:00:00:007"},
        {1798761599999ull, "12/31/26 23:59:59:999"},
        {1798761600000ull, "01/01/27 00:00:00:000"},
    };
    for (Case const& c : cases) {
        target.getTimeStr(c.stamp, out);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(target.lastLogTimeField(), static_cast<time_t>(c.stamp / 1000));
    }
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    // The same stamp as the first case, nine hours later on the clock: the text follows the zone
    // in force at the time of the call.
    target.getTimeStr(1500, out);
    EXPECT_STREQ(out, "01/01/70 09:00:01:500");
}

TEST_F(LogTargetDefaultTest, TimeTextOfNow) {
    kximtest::LogTargetProbe target;
    char out[256];
    // The same clock the time text is read from: time() may lag it by a tick.
    timeval before{};
    timeval after{};
    gettimeofday(&before, nullptr);
    target.getTimeStr(0, out);
    gettimeofday(&after, nullptr);
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d)")))
        << out;
    EXPECT_GE(target.lastLogTimeField(), before.tv_sec);
    EXPECT_LE(target.lastLogTimeField(), after.tv_sec);
}

TEST_F(LogTargetDefaultTest, ThreadIdIsTheSystemWideId) {
    kximtest::LogTargetProbe target;
    // Switched on by hand so that the result does not depend on the system version.
    target.setThreadIdField(true);
    EXPECT_EQ(target.getCurrentThreadID(), std::to_string(syscall(SYS_gettid)));
    std::string other;
    // join() comes before the result is read, so the two threads never touch the string at the
    // same time.
    std::thread([&] { other = target.getCurrentThreadID(); }).join();
    EXPECT_NE(other, target.getCurrentThreadID());
    EXPECT_FALSE(other.empty());
    target.setThreadIdField(false);
    // With thread ids switched off the text is empty, not "0".
    EXPECT_EQ(target.getCurrentThreadID(), "");
}

TEST_F(LogTargetDefaultTest, ThreadIdIsFreshInAForkedChild) {
    kximtest::LogTargetProbe target;
    target.setThreadIdField(true);
    // Asked for before the fork on purpose: an id remembered by the target or the thread would be
    // copied into the child and be wrong there.
    std::string parent = target.getCurrentThreadID();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The comparison has to be made in the child, where the system call gives the child's own
        // id; only the verdict goes back through the pipe.
        bool ok = target.getCurrentThreadID() == std::to_string(syscall(SYS_gettid));
        char c = ok ? 'y' : 'n';
        (void)!write(fds[1], &c, 1);
        // Ends the child at once, without exit handlers or flushing buffers copied from the
        // parent, so the test framework does not carry on in two processes.
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(target.getCurrentThreadID(), parent);
    close(fds[0]);
    close(fds[1]);
}

} // namespace

namespace {

TEST_F(LogTargetDefaultTest, RegistrationRunsOneSegmentCheck) {
    ASSERT_EQ(truncate(path.c_str(), 0), -1); // not there yet
    kximtest::makeFileWithUnusedLockKey(path);
    ASSERT_EQ(truncate(path.c_str(), 15728640), 0);
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(registerTarget(target));
    EXPECT_TRUE(target.headerPendingField());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0); // emptied in place after the copy
    // The lock was given back after the check.
    ASSERT_NE(target.lockField(), nullptr);
    EXPECT_TRUE(target.lockField()->signal());
    EXPECT_TRUE(target.lockField()->release());
}

} // namespace
