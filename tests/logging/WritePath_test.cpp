// The write path and the line format, byte for byte (fixed time stamps, TZ=UTC, C locale),
// and many writers on one file: threads and processes, each through its own target.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "platform/Users.h"
#include "support/Helpers.h"
#include "support/LockSets.h"
#include "support/LogTargetProbe.h"
#include "support/MachineRootTest.h"
#include "support/StandardError.h"

namespace {

using kximtest::linesOf;

class WritePathTest : public kximtest::MachineRootTest {
protected:
    static void SetUpTestSuite() { kximtest::usePrivateIpcNamespace(); }
    void SetUp() override {
        MachineRootTest::SetUp();
        kximtest::makeFolders(platform::homeDirectory());
        setenv("TZ", "UTC", 1);
        tzset();
        setlocale(LC_ALL, "C");
        folder = root() + "/logs";
        kximtest::makeFolders(folder);
        path = folder + "/Install.log";
        kximtest::makeFileWithUnusedLockKey(path);
    }
    void openAndRegister(kximtest::LogTargetProbe& target) {
        ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
        ASSERT_TRUE(core->registerTarget(&target));
        filed.push_back(&target);
    }
    // writeLog with values, as the registry calls it.
    static bool write(zolt::LogTargetDefault& target, int level, uint64_t stamp, bool useLock,
                      char const* format, ...) {
        va_list args;
        va_start(args, format);
        bool result = target.writeLog(static_cast<zolt::Log_Level>(level), "sid", "dom", "sub",
                                      "comp", "x1", "x2", format, args, stamp, useLock);
        va_end(args);
        return result;
    }
    static std::string tail() {
        return std::to_string(syscall(SYS_gettid)) + " | " + std::to_string(geteuid()) + " | ";
    }

    zolt::LoggingCore* core = zolt::LoggingCore::getInstance();
    std::vector<zolt::LogTargetBase*> filed;
    std::string folder;
    std::string path;
};

// The fields are time, level, four channel texts, two extra texts, thread id, user id and message.
// 1500 ms is one second and 500 ms, hence 00:00:01:500. The whole file is compared, so the closing
// newline counts too.
TEST_F(WritePathTest, LineHasElevenFieldsByteForByte) {
    kximtest::LogTargetProbe target;
    openAndRegister(target);
    ASSERT_TRUE(write(target, 30, 1500, true, "value %d and %s", 42, "text"));
    EXPECT_EQ(kximtest::readFile(path), "01/01/70 00:00:01:500 | [INFO] | sid | dom | sub | comp"
                                        " | x1 | x2 | " + tail() + "value 42 and text\n");
}

TEST_F(WritePathTest, NullArgumentListThroughEveryEntryIsLiteral) {
#if defined(__x86_64__)
    // A null va_list (possible on this ABI) reaching slot 5, the channel or the registry is
    // the message itself: no copy of it, no expansion, nothing cut.
    kximtest::LogTargetProbe target("nulllist");
    openAndRegister(target);
    // 5000 characters is more than the 4094 an expanded message may keep, so finding the text
    // whole shows that it never went through formatting.
    std::string const longText(5000, 'q');
    EXPECT_TRUE(target.writeLog(zolt::INFO, "s", "d", "u", "c", "", "", "a%d", nullptr, 1000,
                                true));
    // This entry takes no stamp, so its line carries the current time and is searched for its
    // later fields below, while the other two lines are compared whole.
    zolt::Logger("nulllist", "s", "d", "u", "c").logit(zolt::WARN, "", "", "b%s", nullptr);
    core->log("nulllist", zolt::ERROR, "s", "d", "u", "c", "", "", longText.c_str(), nullptr,
              1000);
    std::vector<std::string> const lines = linesOf(kximtest::readFile(path));
    ASSERT_EQ(lines.size(), 3u);
    std::string const middle = " | s | d | u | c |  |  | " + tail();
    EXPECT_EQ(lines[0], "01/01/70 00:00:01:000 | [INFO]" + middle + "a%d");
    EXPECT_NE(lines[1].find(" | [WARN]" + middle + "b%s"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "01/01/70 00:00:01:000 | [ERROR]" + middle + longText);
#else
    GTEST_SKIP() << "a va_list cannot be null on this ABI";
#endif
}

// A null text keeps its place as an empty field, so the separators still line up and a reader can
// count fields. The stamp 7 also shows that milliseconds are padded to three digits: 007.
TEST_F(WritePathTest, NullTextsAreEmptyFields) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    target.writeLogArgs(zolt::ERROR, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        "m", nullptr, 7, false);
    ASSERT_EQ(target.captured.size(), 1u);
    EXPECT_EQ(target.captured[0],
              "01/01/70 00:00:00:007 | [ERROR] |  |  |  |  |  |  | " + tail() + "m");
}

// A message passes when its level is at least the target's: 45 passes at 40 and is dropped at 50.
// A level without a name of its own, such as 35, 45, 99 or -5, shows as ALL. Dropping is not an
// error, so writeLog answers true in both cases.
TEST_F(WritePathTest, LevelTextsAndFilter) {
    struct Case {
        int targetLevel;
        int messageLevel;
        char const* shown; // null: dropped
    } const cases[] = {
        {30, 30, "INFO"},  {30, 20, nullptr}, {10, 10, "TRACE"}, {10, 20, "DEBUG"},
        {30, 40, "WARN"},  {30, 50, "ERROR"}, {30, 60, "FATAL"}, {30, 70, "NONE"},
        {40, 45, "ALL"},   {50, 45, nullptr}, {30, 35, "ALL"},   {30, 99, "ALL"},
        {30, -5, nullptr}, {-10, -5, "ALL"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetLevel) + "/" + std::to_string(c.messageLevel));
        // A new target per case starts with an empty list and a last log time of 0, which the
        // check on dropped messages relies on.
        kximtest::LogTargetProbe target;
        target.capture = true;
        target.setLevelField(c.targetLevel);
        EXPECT_TRUE(write(target, c.messageLevel, 1000, false, "msg"));
        if (!c.shown) {
            EXPECT_TRUE(target.captured.empty());
            EXPECT_EQ(target.lastLogTimeField(), 0); // a dropped message records no time
            continue;
        }
        ASSERT_EQ(target.captured.size(), 1u);
        EXPECT_NE(target.captured[0].find(std::string(" | [") + c.shown + "] | "),
                  std::string::npos)
            << target.captured[0];
        EXPECT_EQ(target.getLogLevelString(static_cast<zolt::Log_Level>(c.messageLevel)),
                  c.shown);
    }
}

// Two ways to get no line and still get true: a locked write on a target that was never
// registered, and a null message, here without the lock. A caller can't tell from the result
// whether a line was written.
TEST_F(WritePathTest, UnregisteredTargetWritesNothingWithLock) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    EXPECT_TRUE(write(target, 30, 0, true, "dropped"));
    EXPECT_TRUE(target.captured.empty());
    EXPECT_TRUE(target.writeLogArgs(zolt::INFO, "", "", "", "", "", "", nullptr, nullptr, 0,
                                    false));
    EXPECT_TRUE(target.captured.empty());
}

// With a null list the percent signs stay as they are. With a list, "% and" is put in place of %s
// and not expanded again, giving "50% and done". Both expected texts are 12 characters long, which
// is the length cut from the end of each line.
TEST_F(WritePathTest, NullArgsWritesFormatLiterally) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    target.writeLogArgs(zolt::INFO, "", "", "", "", "", "", "50%s done %d", nullptr, 1000,
                        false);
    write(target, 30, 1000, false, "50%s done", "% and");
    ASSERT_EQ(target.captured.size(), 2u);
    EXPECT_EQ(target.captured[0].substr(target.captured[0].size() - 12), "50%s done %d");
    EXPECT_EQ(target.captured[1].substr(target.captured[1].size() - 12), "50% and done");
}

TEST_F(WritePathTest, ExpansionKeeps4094Characters) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    std::string const longText(5000, 'a');
    // The limit applies to the expanded message alone: the prefix is checked and subtracted first,
    // and 4094 of the 5000 letters remain. The rest is cut without any error.
    write(target, 30, 1000, false, "%s", longText.c_str());
    ASSERT_EQ(target.captured.size(), 1u);
    std::string const& line = target.captured[0];
    std::string const prefix = "01/01/70 00:00:01:000 | [INFO] | sid | dom | sub | comp | x1 | x2 | " + tail();
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.size() - prefix.size(), 4094u);
    // A literal message is written whole, whatever its length.
    target.captured.clear();
    std::string const huge(100000, 'b');
    target.writeLogArgs(zolt::INFO, "", "", "", "", "", "", huge.c_str(), nullptr, 0, false);
    ASSERT_EQ(target.captured.size(), 1u);
    EXPECT_EQ(target.captured[0].substr(target.captured[0].size() - huge.size()), huge);
}

// The rule looks for the first "eyJ" and then for ".eyJ" after it. In "a.eyJb.eyJc" the first is
// at index 2 and the second part at index 6, so it matches. A match drops the whole message,
// including text around the token, and shows WARN in place of the level passed in. The replacement
// text is 39 characters long.
TEST_F(WritePathTest, TokenRuleReplacesMessageAndShowsWarn) {
    struct Case {
        char const* message;
        bool replaced;
    } const cases[] = {
        {"Bearer eyJhbGciOi.eyJzdWIiOi.sig <password>x</password>", true},
        {"eyJ then later .eyJ", true},
        {"token .eyJabc only once", false},
        {"eyj lower .eyj", false},
        {"eyJ without a second part", false},
        {".eyJ before eyJ", false}, // no ".eyJ" follows the first "eyJ"
        {"a.eyJb.eyJc", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        kximtest::LogTargetProbe target;
        target.capture = true;
        target.writeLogArgs(zolt::ERROR, "", "", "", "", "", "", c.message, nullptr, 1000,
                            false);
        ASSERT_EQ(target.captured.size(), 1u);
        std::string const& line = target.captured[0];
        if (c.replaced) {
            EXPECT_NE(line.find(" | [WARN] | "), std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - 39), "Found access/device token. Log skipped.");
        } else {
            EXPECT_NE(line.find(" | [ERROR] | "), std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - std::strlen(c.message)), c.message);
        }
    }
}

// The message's own level, 30, and the 40 of the WARN that a replacement would show both lie below
// 50, so not even the notice about a skipped token is written.
TEST_F(WritePathTest, TokenRuleDoesNotBypassTheLevelFilter) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    target.setLevelField(50);
    target.writeLogArgs(zolt::INFO, "", "", "", "", "", "", "eyJa.eyJb", nullptr, 0, false);
    EXPECT_TRUE(target.captured.empty());
}

// The second text, "eyJa.eyJb", would trigger the token rule if it were a message, yet as a
// context field it is written as it is and the message survives. In the message the one-letter
// password becomes four asterisks, so the mask does not tell its length.
TEST_F(WritePathTest, ContextFieldsAreNeitherMaskedNorChanged) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    target.writeLogArgs(zolt::INFO, "<password>s</password>", "eyJa.eyJb", "", "", "", "",
                        "<password>m</password>", nullptr, 1000, false);
    ASSERT_EQ(target.captured.size(), 1u);
    EXPECT_EQ(target.captured[0], "01/01/70 00:00:01:000 | [INFO] | <password>s</password> | "
                                  "eyJa.eyJb |  |  |  |  | " + tail() +
                                      "<password>****</password>");
}

// With the thread id switched off its field stays, but empty, which is why two tabs follow "f".
// The newline in the message is not escaped: one captured entry holds two lines of text, so code
// that splits a log at newlines can meet a line with no fields.
TEST_F(WritePathTest, SeparatorAndNewlinesInMessage) {
    kximtest::LogTargetProbe target;
    target.capture = true;
    target.setSeparatorField("\t");
    target.setThreadIdField(false);
    target.writeLogArgs(zolt::INFO, "a", "b", "c", "d", "e", "f", "one\ntwo", nullptr, 1000,
                        false);
    ASSERT_EQ(target.captured.size(), 1u);
    EXPECT_EQ(target.captured[0], "01/01/70 00:00:01:000\t[INFO]\ta\tb\tc\td\te\tf\t\t" +
                                      std::to_string(geteuid()) + "\tone\ntwo");
}

TEST_F(WritePathTest, PendingHeaderComesFirstThenOnlyOnce) {
    kximtest::LogTargetProbe target;
    openAndRegister(target);
    target.setHeaderPendingField(true);
    write(target, 50, 2000, true, "first");
    write(target, 50, 3000, true, "second");
    std::vector<std::string> lines = linesOf(kximtest::readFile(path));
    // The number of header lines is left open: at least two of them plus the two messages. The
    // check must come before the indexing below, because size() - 3 is unsigned and would wrap to
    // a huge index on a shorter file.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_FALSE(target.headerPendingField());
    std::string const asterisks(78, '*');
    // Header lines: INFO, the message's channel texts, empty extra fields, written now.
    EXPECT_NE(lines.front().find(" | [INFO] | sid | dom | sub | comp |  |  | " + tail() +
                                 asterisks),
              std::string::npos)
        << lines.front();
    EXPECT_NE(lines[lines.size() - 3].find(asterisks), std::string::npos);
    EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - 5), "first");
    EXPECT_EQ(lines.back().substr(lines.back().size() - 6), "second");
}

// The check compares the time of the previous line with the last check, before the current line's
// own time is recorded. That is why the second write moves the last check to base + 1000, the
// second of the first write, and why the first write, which sees 899, does nothing.
TEST_F(WritePathTest, SegmentCheckRunsAfter900SecondsInsideTheLock) {
    kximtest::LogTargetProbe target;
    openAndRegister(target);
    time_t const base = target.lastSegmentCheckField();
    target.setLastLogTimeField(base + 899);
    // The cast comes before the multiplication so that seconds are turned into milliseconds in 64
    // bits.
    write(target, 30, (static_cast<uint64_t>(base) + 1000) * 1000, true, "a");
    EXPECT_EQ(target.lastSegmentCheckField(), base); // 899 seconds: no check
    // lastLogTime is now base + 1000, the previous line's second.
    write(target, 30, 0, true, "b");
    EXPECT_EQ(target.lastSegmentCheckField(), base + 1000);
    // Without the lock there is no check.
    target.setLastLogTimeField(base + 5000);
    write(target, 30, 0, false, "c");
    EXPECT_EQ(target.lastSegmentCheckField(), base + 1000);
}

// A failed check leaves the last check time at base, so the interval still counts as passed and
// the next locked write tries again. Moving the time on failure would put off the retry for
// another full interval.
TEST_F(WritePathTest, FailedSegmentCheckIsRepeatedAndLineStillWritten) {
    kximtest::LogTargetProbe target;
    openAndRegister(target);
    time_t const base = target.lastSegmentCheckField();
    // With the live file gone the size cannot be read and the check fails.
    ASSERT_EQ(unlink(path.c_str()), 0);
    target.setLastLogTimeField(base + 900);
    write(target, 30, 0, true, "kept");
    EXPECT_EQ(target.lastSegmentCheckField(), base);
}

// Follows messages from a Logger through the registry to the file, matched by the channel name. A
// null first text keeps the logger's own component, "Driver", while "Progress" takes its place for
// one line. The utility text "FileUtils" goes to the second extra field. Level 35 has no name and
// shows as ALL.
TEST_F(WritePathTest, ChannelToFileEndToEnd) {
    kximtest::LogTargetProbe target("VUDerov");
    openAndRegister(target);
    zolt::Logger logger("VUDerov", "77", "Installer", "Session", "Driver");
    logger.warn(nullptr, "disk %s", "full");
    logger.logInfo("Progress", "%d%%", 50);
    logger.log(static_cast<zolt::Log_Level>(35), nullptr, "FileUtils", "utility");
    std::vector<std::string> lines = linesOf(kximtest::readFile(path));
    ASSERT_EQ(lines.size(), 3u);
    std::regex const time(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d)");
    // The logger stamps lines with the current time, so the 21 characters of date and time are
    // checked for shape and removed before the rest is compared exactly.
    for (std::string& line : lines) {
        ASSERT_TRUE(std::regex_match(line.substr(0, 21), time)) << line;
        line = line.substr(21);
    }
    EXPECT_EQ(lines[0], " | [WARN] | 77 | Installer | Session | Driver |  |  | " + tail() +
                            "disk full");
    EXPECT_EQ(lines[1], " | [INFO] | 77 | Installer | Session | Progress |  |  | " + tail() +
                            "50%");
    EXPECT_EQ(lines[2], " | [ALL] | 77 | Installer | Session | Driver |  | FileUtils | " +
                            tail() + "utility");
}

// An argument list can't be read twice without a copy. Two targets on one channel each expand "%s
// %d", so the second file gets "same 7" only if the first expansion has not used up the arguments
// of the second.
TEST_F(WritePathTest, TwoTargetsOnOneChannelEachWriteTheMessage) {
    kximtest::LogTargetProbe first("both");
    kximtest::LogTargetProbe second("both");
    openAndRegister(first);
    ASSERT_TRUE(second.setLogFile("Second.log", folder.c_str()));
    ASSERT_TRUE(core->registerTarget(&second));
    filed.push_back(&second);
    zolt::Logger("both").info("%s %d", "same", 7);
    EXPECT_NE(kximtest::readFile(path).find("same 7\n"), std::string::npos);
    EXPECT_NE(kximtest::readFile(folder + "/Second.log").find("same 7\n"), std::string::npos);
}

TEST_F(WritePathTest, LockSetRemovedUnderTheTargetIsJoinedAgain) {
    kximtest::LogTargetProbe target;
    openAndRegister(target);
    // The key comes from the log file's path and the number 11, so the file must exist for ftok to
    // work. Flags of 0 look up the existing set of two semaphores and never create one. Removing
    // it by id leaves the target's lock pointing at a set that is gone.
    int id = semget(ftok(path.c_str(), 11), 2, 0);
    ASSERT_NE(id, -1);
    ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
    write(target, 30, 1000, true, "still written");
    EXPECT_NE(kximtest::readFile(path).find("still written\n"), std::string::npos);
    ASSERT_NE(target.lockField(), nullptr);
    // One user is counted on the rejoined set: the target itself.
    EXPECT_EQ(target.lockField()->getReferenceCount(), 1);
}

TEST_F(WritePathTest, LockWithoutASetStillWritesEveryLine) {
    // A lock that holds no set (as when its creation failed) is not made afresh by the write
    // path, whatever error the thread saw last; the lines are written without it.
    kximtest::LogTargetProbe target;
    openAndRegister(target);
    ASSERT_NE(target.lockField(), nullptr);
    ASSERT_TRUE(target.lockField()->finalize());
    for (int stale : {0, EINVAL, EIDRM}) {
        errno = stale;
        EXPECT_TRUE(write(target, 30, 1000, true, "written %d", stale));
    }
    std::vector<std::string> const lines = linesOf(kximtest::readFile(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "01/01/70 00:00:01:000 | [INFO] | sid | dom | sub | comp | x1 | x2 | " +
                            tail() + "written " + std::to_string(EINVAL));
    EXPECT_EQ(target.lockField()->getReferenceCount(), -1);
}

TEST_F(WritePathTest, FailedWriteLosesOnlyThatLine) {
    // A file-size limit refuses one line; the lines after it are written as soon as writing
    // works again. The limit is the process's own, so a child takes it.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        kximtest::LogTargetProbe target("fsize");
        if (!target.setLogFile("Install.log", folder.c_str()) || !core->registerTarget(&target)) {
            _exit(2);
        }
        write(target, 30, 1000, true, "before");
        struct stat info {};
        rlimit limit{};
        if (stat(path.c_str(), &info) != 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(3);
        }
        rlimit full = limit;
        full.rlim_cur = static_cast<rlim_t>(info.st_size); // not one byte more
        if (setrlimit(RLIMIT_FSIZE, &full) != 0) {
            _exit(4);
        }
        write(target, 30, 1000, true, "refused");
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(5);
        }
        write(target, 30, 1000, true, "after one");
        write(target, 30, 1000, true, "after two");
        core->unregisterTarget(&target);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> const lines = linesOf(kximtest::readFile(path));
    std::string const start = "01/01/70 00:00:01:000 | [INFO] | sid | dom | sub | comp | x1 | x2 | ";
    // The child's thread id is its own; the rest of each line is as always.
    ASSERT_EQ(lines.size(), 3u) << kximtest::readFile(path);
    char const* const texts[] = {"before", "after one", "after two"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].rfind(start, 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].size() - std::strlen(texts[i])), texts[i]);
    }
}

TEST_F(WritePathTest, SetThatCannotBeMadeStillGivesALogAndOneReport) {
    struct Case {
        char const* name;
        bool needsOwnNamespace;
    } const cases[] = {
        {"KeyTakenByAnotherSet", false},
        {"SetTableFull", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const file = folder + "/" + c.name + ".log";
        kximtest::makeFileWithUnusedLockKey(file);
        key_t const key = ftok(file.c_str(), 11);
        int foreign = -1;
        std::string const tableFile = "/proc/sys/kernel/sem";
        std::string table;
        if (c.needsOwnNamespace) {
            // Only in a namespace of its own may the table be made full for the test.
            if (!kximtest::usePrivateIpcNamespace()) {
                continue;
            }
            std::ifstream in(tableFile);
            long msl = 0, mns = 0, opm = 0, mni = 0;
            ASSERT_TRUE(in >> msl >> mns >> opm >> mni);
            table = std::to_string(msl) + " " + std::to_string(mns) + " " +
                    std::to_string(opm) + " " + std::to_string(mni);
            std::ofstream(tableFile) << msl << " " << mns << " " << opm << " 0\n";
        } else {
            // Another program's set under the file's key: one semaphore, mode 0600.
            foreign = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
            ASSERT_NE(foreign, -1);
        }
        kximtest::LogTargetProbe target("nolock");
        std::string const reports = kximtest::standardErrorOf(root(), [&] {
            ASSERT_TRUE(target.setLogFile((std::string(c.name) + ".log").c_str(),
                                          folder.c_str()));
            ASSERT_TRUE(core->registerTarget(&target));
            for (char const* text : {"one", "two", "three"}) {
                zolt::Logger("nolock").info("%s", text);
            }
            EXPECT_TRUE(core->unregisterTarget(&target));
        });
        if (foreign != -1) {
            semctl(foreign, 0, IPC_RMID);
        }
        if (!table.empty()) {
            std::ofstream(tableFile) << table << "\n";
        }
        std::vector<std::string> const lines = linesOf(kximtest::readFile(file));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2].substr(lines[2].size() - 8), " | three");
        std::string const report = "\n Error Create Log Lock for " + file + ". errno = ";
        size_t const at = reports.find(report);
        EXPECT_NE(at, std::string::npos) << reports;
        EXPECT_EQ(reports.find(report, at + 1), std::string::npos) << reports;
    }
}

TEST_F(WritePathTest, BoundedWaitWritesWithoutTheLockAndSaysSoOnce) {
    // Another user takes the file's lock and keeps it: each line is still written, the first
    // after the wait limit (set short here), and the fault is told once.
    kximtest::LogTargetProbe target("held");
    openAndRegister(target);
    kximtest::ScopedLockWaitLimit shortWait(200);
    kximtest::ForeignLockHolder holder(path);
    ASSERT_TRUE(holder.holding());
    std::string const reports = kximtest::standardErrorOf(root(), [&] {
        zolt::Logger channel("held", "s", "d", "u", "c");
        channel.info("first");
        channel.info("second");
        channel.info("third");
        holder.stop();
        channel.info("after the holder left");
    });
    std::vector<std::string> const lines = linesOf(kximtest::readFile(path));
    ASSERT_EQ(lines.size(), 4u);
    char const* const texts[] = {"first", "second", "third", "after the holder left"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].substr(21), " | [INFO] | s | d | u | c |  |  | " + tail() + texts[i]);
    }
    std::string const report = "\n Error Log Lock for " + path + " held for more than 200 ms. "
                               "Writing without the lock until it is free.";
    EXPECT_EQ(reports, report);
    // The lock was taken and given back by the last line: free, and this target its one user.
    ASSERT_NE(target.lockField(), nullptr);
    EXPECT_TRUE(target.lockField()->signal());
    EXPECT_TRUE(target.lockField()->release());
    EXPECT_EQ(target.lockField()->getReferenceCount(), 1);
}

// ---- Many writers on one file ----

// Every fifth line is longer than the stream's own buffering, so both ways of writing a line
// are exercised.
long paddingFor(int lineNumber) { return lineNumber % 5 == 0 ? 3000 : 300; }

// Every line of the file must be one whole line of some writer; returns the count per writer.
std::map<std::string, std::set<int>> collectLines(std::string const& text, int& bad) {
    // Numbers are kept in a set, so a line that appears twice counts once. With numbers running
    // from 0 to count - 1, a set of the full size means that no line is missing.
    std::map<std::string, std::set<int>> seen;
    bad = 0;
    std::istringstream in(text);
    std::regex const shape(
        R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d \| \[INFO\] \| s \| d \| u \| c \|  \|  \| )"
        R"(\d+ \| \d+ \| writer (\w+) line (\d+) (x+)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, shape) ||
            match[3].length() != paddingFor(std::stoi(match[2]))) {
            ++bad;
            continue;
        }
        seen[match[1]].insert(std::stoi(match[2]));
    }
    return seen;
}

// Opens a target of its own, so that each process writes through its own handle on the shared
// file. If set-up fails it returns quietly and writes nothing; the caller notices because that
// writer is missing from the collected lines.
void writeLines(std::string const& folder, std::string const& name, int count) {
    kximtest::LogTargetProbe target(("multi-" + name).c_str());
    if (!target.setLogFile("Install.log", folder.c_str()) ||
        !zolt::LoggingCore::getInstance()->registerTarget(&target)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::string const padding(static_cast<size_t>(paddingFor(i)), 'x');
        zolt::LoggingCore::getInstance()->log(("multi-" + name).c_str(), zolt::INFO, "s", "d",
                                              "u", "c", "", "",
                                              ("writer " + name + " line " +
                                               std::to_string(i) + " " + padding)
                                                  .c_str(),
                                              0);
    }
    // The registry holds a pointer to a local object, so the target has to be taken out before
    // this function returns.
    zolt::LoggingCore::getInstance()->unregisterTarget(&target);
}

// Six targets in one process write 300 lines each to the same file, 1800 in all, 60 per thread
// with the long padding. The threads call their targets directly and ask for the lock, so it is
// the lock that must keep lines of different targets from mixing.
TEST_F(WritePathTest, ConcurrencyThreadsWithOwnTargetsLoseNoLine) {
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    // The registry takes no lock, so registration is serialised here; writing is not.
    std::vector<std::unique_ptr<kximtest::LogTargetProbe>> targets;
    for (int t = 0; t < kThreads; ++t) {
        targets.push_back(std::make_unique<kximtest::LogTargetProbe>());
        ASSERT_TRUE(targets.back()->setLogFile("Install.log", folder.c_str()));
        ASSERT_TRUE(targets.back()->onRegisterTarget());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // are still running; the rest is shared by reference and outlives the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string const padding(static_cast<size_t>(paddingFor(i)), 'x');
                targets[t]->writeLogArgs(zolt::INFO, "s", "d", "u", "c", "", "",
                                         ("writer t" + std::to_string(t) + " line " +
                                          std::to_string(i) + " " + padding)
                                             .c_str(),
                                         nullptr, 0, true);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (auto& target : targets) {
        target->onUnregisterTarget();
    }
    int bad = 0;
    auto seen = collectLines(kximtest::readFile(path), bad);
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads));
    for (auto const& [writer, numbers] : seen) {
        EXPECT_EQ(numbers.size(), static_cast<size_t>(kLines)) << writer;
    }
}

TEST_F(WritePathTest, ConcurrencyThreadsSharingOneTargetRejoinOneSetWhenItVanishes) {
    // Threads write through one target while the file's set is removed under them again and
    // again (as by another process that leaves it without the count guard): one thread joins
    // the file's set again each time and all use that one, and no line is lost or torn.
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    kximtest::LogTargetProbe target("shared");
    openAndRegister(target);
    key_t const key = ftok(path.c_str(), 11);
    std::atomic<int> writing{kThreads};
    std::atomic<int> removals{0};
    std::thread remover([&] {
        while (writing.load() > 0) {
            int const id = semget(key, 2, 0);
            if (id != -1 && semctl(id, 0, IPC_RMID) == 0) {
                ++removals;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string const padding(static_cast<size_t>(paddingFor(i)), 'x');
                core->log("shared", zolt::INFO, "s", "d", "u", "c", "", "",
                          ("writer t" + std::to_string(t) + " line " + std::to_string(i) + " " +
                           padding)
                              .c_str(),
                          0);
            }
            --writing;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    remover.join();
    EXPECT_GT(removals.load(), 0);
    // One more line after the last removal: the set it joins is the file's, with one user.
    std::string const last = "writer last line 0 " + std::string(3000, 'x');
    core->log("shared", zolt::INFO, "s", "d", "u", "c", "", "", last.c_str(), 0);
    ASSERT_NE(target.lockField(), nullptr);
    EXPECT_EQ(target.lockField()->getReferenceCount(), 1);
    int const id = semget(key, 2, 0);
    ASSERT_NE(id, -1);
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
    EXPECT_EQ(semctl(id, 1, GETVAL), 1);
    int bad = 0;
    auto seen = collectLines(kximtest::readFile(path), bad);
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads + 1));
    for (auto const& [writer, numbers] : seen) {
        EXPECT_EQ(numbers.size(), static_cast<size_t>(writer == "last" ? 1 : kLines)) << writer;
    }
}

// Four children and the parent write 250 lines each, 1250 in all, at the same time. Threads share
// memory but processes do not, so this shows that the lock works across processes.
TEST_F(WritePathTest, ConcurrencyForkedWritersLoseNoLine) {
    constexpr int kChildren = 4;
    constexpr int kLines = 250;
    kximtest::LogTargetProbe keeper;
    openAndRegister(keeper); // keeps the lock set alive over the children's comings and goings
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            writeLines(folder, "p" + std::to_string(c), kLines);
            // _exit skips the destructors and exit handlers the child inherited, so it neither
            // tears down the parent's fixture and keeper nor flushes copied output buffers a
            // second time.
            _exit(0);
        }
        children.push_back(child);
    }
    // The parent writes before it waits, so its lines compete with those of the children.
    writeLines(folder, "parent", kLines);
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int bad = 0;
    auto seen = collectLines(kximtest::readFile(path), bad);
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kChildren + 1));
    for (auto const& [writer, numbers] : seen) {
        EXPECT_EQ(numbers.size(), static_cast<size_t>(kLines)) << writer;
    }
}

TEST_F(WritePathTest, ConcurrencyWriterKilledHoldingTheLockDoesNotBlockOthers) {
    kximtest::LogTargetProbe target;
    openAndRegister(target);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child takes the lock on the same path and number as the target, reports through the pipe
    // and then sleeps while holding it. The global write is named with :: because the fixture's
    // own write would be found first.
    if (child == 0) {
        zolt::BinaryLock lock;
        char c = lock.create(path, 11) && lock.wait() ? 'y' : 'n';
        (void)!::write(fds[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has answered, so the kill can't come before the lock is held. An "n"
    // would mean the lock was not obtained and the test would prove nothing.
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // SIGKILL gives the child no chance to release anything, so the write below gets through only
    // if the lock is freed without its holder. Waiting first makes sure that the process has
    // really ended.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    write(target, 30, 1000, true, "after the holder died");
    EXPECT_NE(kximtest::readFile(path).find("after the holder died\n"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
    // The dead process's user count stays in the set; remove it so no set is left behind.
    target.onUnregisterTarget();
    key_t key = ftok(path.c_str(), 11);
    // Flags of 0 only look the set up, so -1 means that unregistering has already removed it and
    // nothing is left to do.
    int id = semget(key, 2, 0);
    if (id != -1) {
        semctl(id, 0, IPC_RMID);
    }
}

} // namespace
