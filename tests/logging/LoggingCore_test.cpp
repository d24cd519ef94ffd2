// The channel and the registry: what each of the fourteen operations hands on, filing and
// unregistration, a fresh argument list per target, the literal-message overload.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "logging/LogTargetBase.h"
#include "support/LockSets.h"
#include "support/LogTargetProbe.h"
#include "support/MachineRootTest.h"

namespace {

// One message as a target received it, copied into strings so that a test can look at it after the
// call has returned. extra1 and extra2 hold "" for a null pointer too, so extra1Null and
// extra2Null keep the two cases apart. literal is true when the text came without an argument
// list.
struct Written {
    int level;
    std::string sessionId, domain, subDomain, component, extra1, extra2, text;
    bool extra1Null, extra2Null, literal;
    bool useLock;
};

// Building a std::string from a null pointer is undefined, so null becomes a visible marker that
// differs from the empty text.
std::string orNull(char const* text) { return text ? text : "<null>"; }

// A target that records what the registry hands it.
class FakeTarget : public zolt::LogTargetBase {
public:
    explicit FakeTarget(char const* identifier, std::vector<std::string>* order = nullptr)
        : zolt::LogTargetBase(identifier), order(order) {}
    ~FakeTarget() override {
        for (uint32_t filings = getRefCount(); filings > 0; --filings) {
            zolt::LoggingCore::getInstance()->unregisterTarget(this);
        }
    }
    bool SetStreamHandle(std::fstream&) override { return true; }
    bool onRegisterTarget() override {
        ++registerCalls;
        return acceptRegistration;
    }
    bool onUnregisterTarget() override {
        ++unregisterCalls;
        return unregisterResult;
    }
    bool writeLog(zolt::Log_Level level, char const* sessionId, char const* domain,
                  char const* subDomain, char const* component, char const* extra1,
                  char const* extra2, char const* format, va_list args, uint64_t,
                  bool useLock) override {
        char buffer[512];
        vsnprintf(buffer, sizeof buffer, format, args);
        // A literal message reaches a target like this one as the one value of "%s".
        record(level, sessionId, domain, subDomain, component, extra1, extra2, buffer,
               std::strcmp(format, "%s") == 0, useLock);
        return true;
    }
    void logHeader(zolt::Log_Level level, char const*, char const*, char const*, char const*,
                   zolt::stLogHeader* header, bool useLock) override {
        headers.push_back({level, header, useLock});
    }

    struct HeaderCall {
        int level;
        zolt::stLogHeader* header;
        bool useLock;
    };
    bool acceptRegistration = true;
    bool unregisterResult = true;
    int registerCalls = 0;
    int unregisterCalls = 0;
    std::vector<Written> written;
    std::vector<HeaderCall> headers;
    // Shared by several targets to collect their messages in one sequence. It is not owned and may
    // be null.
    std::vector<std::string>* order;

private:
    void record(int level, char const* sessionId, char const* domain, char const* subDomain,
                char const* component, char const* extra1, char const* extra2,
                char const* text, bool literal, bool useLock) {
        written.push_back({level, orNull(sessionId), orNull(domain), orNull(subDomain),
                           orNull(component), extra1 ? extra1 : "", extra2 ? extra2 : "", text,
                           extra1 == nullptr, extra2 == nullptr, literal, useLock});
        if (order) {
            order->push_back(getIdentifier() + ":" + text);
        }
    }
};

class LoggingCoreTest : public kximtest::MachineRootTest {
protected:
    static void SetUpTestSuite() { kximtest::usePrivateIpcNamespace(); }
    void file(FakeTarget& target) {
        ASSERT_TRUE(core->registerTarget(&target));
        filed.push_back(&target);
    }

    // The registry is the same object for each test in the process, so a filing would outlive its
    // test if FakeTarget's destructor did not remove it.
    zolt::LoggingCore* core = zolt::LoggingCore::getInstance();
    std::vector<FakeTarget*> filed;
};

TEST_F(LoggingCoreTest, GetInstanceIsOneRegistry) {
    EXPECT_NE(core, nullptr);
    EXPECT_EQ(core, zolt::LoggingCore::getInstance());
}

// The n-th call matches the n-th row of the table below, so a new call has to be added at the same
// place in both.
TEST_F(LoggingCoreTest, ChannelOperationsHandOnLevelsAndTexts) {
    FakeTarget target("ops");
    file(target);
    zolt::Logger logger("ops", "sid", "dom", "sub", "comp");

    logger.trace("t%d", 1);
    logger.debug("d%d", 2);
    logger.info("i%d", 3);
    // warn, error and fatal take an extra text before the format, and it arrives as extra1. The
    // null given to error arrives as the empty text.
    logger.warn("w1", "w%d", 4);
    logger.error(nullptr, "e%d", 5);
    logger.fatal("f1", "f%d", 6);
    // Level 35 has no name of its own and must still pass through unchanged. Here both extra texts
    // are given, the first of them null, and "l%s" with "og" makes "log".
    logger.log(static_cast<zolt::Log_Level>(35), nullptr, "x2", "l%s", "og");
    // From here on the first argument is a component that counts for this message only and takes
    // the place of "comp". logWarn, logError and logFatal take an extra text after it, which
    // arrives as extra1.
    logger.logTrace("c8", "lt%d", 8);
    logger.logDebug("c9", "ld%d", 9);
    logger.logInfo("c10", "li%d", 10);
    logger.logWarn("c11", "x11", "lw%d", 11);
    logger.logError("c12", "x12", "le%d", 12);
    logger.logFatal("c13", "x13", "lf%d", 13);

    struct Expected {
        int level;
        char const* component;
        char const* extra1;
        char const* extra2;
        char const* text;
    } const expected[] = {
        {10, "comp", "", "", "t1"},      {20, "comp", "", "", "d2"},
        {30, "comp", "", "", "i3"},      {40, "comp", "w1", "", "w4"},
        {50, "comp", "", "", "e5"},      {60, "comp", "f1", "", "f6"},
        {35, "comp", "", "x2", "log"},   {10, "c8", "", "", "lt8"},
        {20, "c9", "", "", "ld9"},       {30, "c10", "", "", "li10"},
        {40, "c11", "x11", "", "lw11"},  {50, "c12", "x12", "", "le12"},
        {60, "c13", "x13", "", "lf13"},
    };
    // This stops the test on a wrong count, since the loop would otherwise index past the end of
    // written.
    ASSERT_EQ(target.written.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        Written const& w = target.written[i];
        EXPECT_EQ(w.level, expected[i].level);
        EXPECT_EQ(w.sessionId, "sid");
        EXPECT_EQ(w.domain, "dom");
        EXPECT_EQ(w.subDomain, "sub");
        EXPECT_EQ(w.component, expected[i].component);
        EXPECT_EQ(w.extra1, expected[i].extra1);
        EXPECT_EQ(w.extra2, expected[i].extra2);
        EXPECT_FALSE(w.extra1Null); // replaced by the empty text, never null
        EXPECT_FALSE(w.extra2Null);
        EXPECT_EQ(w.text, expected[i].text);
        EXPECT_TRUE(w.useLock);
    }
    // The per-message component did not change the channel's own.
    EXPECT_EQ(logger.getComponent(), "comp");
}

// A null format is refused by each form tried, and a null component by the forms that take one. A
// null extra text is refused by logWarn and logError, whereas error(nullptr, ...) in the test
// above does write.
TEST_F(LoggingCoreTest, NullFormatOrRequiredTextWritesNothing) {
    FakeTarget target("nulls");
    file(target);
    zolt::Logger logger("nulls");
    logger.trace(nullptr);
    logger.debug(nullptr);
    logger.info(nullptr);
    logger.warn("x", nullptr);
    logger.error("x", nullptr);
    logger.fatal("x", nullptr);
    logger.log(zolt::INFO, "a", "b", nullptr);
    logger.logTrace(nullptr, "f");
    logger.logDebug("c", nullptr);
    logger.logInfo(nullptr, "f");
    logger.logWarn("c", nullptr, "f");
    logger.logError("c", nullptr, "f");
    logger.logFatal(nullptr, "x", "f");
    EXPECT_TRUE(target.written.empty());
}

// A channel that replaces logit receives slots 0 to 6, not 8 to 13.
class CountingLogger : public zolt::Logger {
public:
    using zolt::Logger::Logger;
    // Does not call the base version, so a message that comes through here never reaches a target.
    void logit(zolt::Log_Level, char const*, char const*, char const*, va_list) override {
        ++logitCalls;
    }
    int logitCalls = 0;
};

TEST_F(LoggingCoreTest, SlotsZeroToSixGoThroughLogit) {
    FakeTarget target("virt");
    file(target);
    CountingLogger logger("virt");
    logger.trace("a");
    logger.debug("a");
    logger.info("a");
    logger.warn("", "a");
    logger.error("", "a");
    logger.fatal("", "a");
    logger.log(zolt::INFO, "", "", "a");
    EXPECT_EQ(logger.logitCalls, 7);
    // logInfo carries its own component and does not pass through logit, so the count stays at 7
    // while the message still arrives.
    logger.logInfo("c", "a");
    EXPECT_EQ(logger.logitCalls, 7);
    // This is the logInfo message alone; the seven before it ended in the replaced logit.
    EXPECT_EQ(target.written.size(), 1u);
}

TEST_F(LoggingCoreTest, SettersRefuseNullAndGettersReturnFields) {
    // Null constructor arguments become empty texts, while the setters refuse null and keep the
    // old value, as setDomain shows below.
    zolt::Logger logger("first", nullptr, "dom", nullptr, nullptr);
    EXPECT_EQ(logger.getTargetIdentifier(), "first");
    EXPECT_EQ(logger.getSessionId(), "");
    EXPECT_EQ(logger.getDomain(), "dom");
    EXPECT_FALSE(logger.setDomain(nullptr));
    EXPECT_EQ(logger.getDomain(), "dom");
    EXPECT_TRUE(logger.setTargetIdentifier("second"));
    EXPECT_TRUE(logger.setSessionId("s"));
    EXPECT_TRUE(logger.setSubDomain("u"));
    EXPECT_TRUE(logger.setComponent("c"));
    EXPECT_FALSE(logger.setSessionId(nullptr));
    EXPECT_EQ(logger.getTargetIdentifier(), "second");
    EXPECT_EQ(logger.getSessionId(), "s");
    EXPECT_EQ(logger.getSubDomain(), "u");
    EXPECT_EQ(logger.getComponent(), "c");
    zolt::Logger bare(nullptr);
    EXPECT_EQ(bare.getTargetIdentifier(), "");
}

TEST_F(LoggingCoreTest, TwoTargetsGetTheSameMessageInFilingOrder) {
    std::vector<std::string> order;
    FakeTarget first("pair", &order);
    FakeTarget second("pair", &order);
    // Filed under another identifier, so it must not add a third entry to order.
    FakeTarget elsewhere("other", &order);
    file(first);
    file(second);
    file(elsewhere);
    zolt::Logger logger("pair");
    // The arguments mix pointers and an int. If the second target went on reading the list where
    // the first one stopped, it would not produce "a-42-z" again.
    logger.info("%s-%d-%s", "a", 42, "z");
    EXPECT_EQ(order, (std::vector<std::string>{"pair:a-42-z", "pair:a-42-z"}));
}

TEST_F(LoggingCoreTest, RegisteringTwiceFilesOnceAndPreparesTwice) {
    FakeTarget target("twice");
    ASSERT_TRUE(core->registerTarget(&target));
    // The second call runs onRegisterTarget again but finds the target already filed under
    // "twice". The count stays at 1, a message is written once, and a single unregisterTarget is
    // enough to remove it.
    ASSERT_TRUE(core->registerTarget(&target));
    EXPECT_EQ(target.registerCalls, 2);
    EXPECT_EQ(target.getRefCount(), 1u);
    zolt::Logger logger("twice");
    logger.info("once");
    EXPECT_EQ(target.written.size(), 1u);
    EXPECT_TRUE(core->unregisterTarget(&target));
    EXPECT_EQ(target.unregisterCalls, 1);
    EXPECT_EQ(target.getRefCount(), 0u);
    logger.info("gone");
    EXPECT_EQ(target.written.size(), 1u);
}

TEST_F(LoggingCoreTest, RefusedRegistrationFilesNothing) {
    FakeTarget target("refused");
    // A false from onRegisterTarget makes registerTarget answer false before anything is filed, so
    // the channel below finds no target.
    target.acceptRegistration = false;
    EXPECT_FALSE(core->registerTarget(&target));
    EXPECT_FALSE(core->registerTarget(nullptr));
    EXPECT_EQ(target.getRefCount(), 0u);
    zolt::Logger("refused").info("x");
    EXPECT_TRUE(target.written.empty());
}

// The answer depends on the identifier. With nothing filed under it the result is true, as for
// lonely. With other targets filed under it but not this one the result is false, as for stranger.
// In neither case is onUnregisterTarget called, because the target was never filed.
TEST_F(LoggingCoreTest, UnregisteringUnknownTargets) {
    FakeTarget lonely("nobody-here");
    EXPECT_TRUE(core->unregisterTarget(&lonely));
    EXPECT_EQ(lonely.unregisterCalls, 0);
    FakeTarget present("crowded");
    file(present);
    FakeTarget stranger("crowded");
    EXPECT_FALSE(core->unregisterTarget(&stranger));
    EXPECT_FALSE(core->unregisterTarget(nullptr));
    EXPECT_EQ(stranger.unregisterCalls, 0);
}

TEST_F(LoggingCoreTest, UnregisterResultIsThatOfTheTarget) {
    FakeTarget target("result");
    target.unregisterResult = false;
    file(target);
    // This false is the target's own answer, not a failed search, since the count drops to 0. The
    // repeated call then finds nothing under "result" and answers true, as for an unknown
    // identifier.
    EXPECT_FALSE(core->unregisterTarget(&target));
    EXPECT_EQ(target.getRefCount(), 0u);
    // The filing is gone even though the target answered false.
    EXPECT_TRUE(core->unregisterTarget(&target));
}

TEST_F(LoggingCoreTest, ChangedIdentifierStaysFiledUnderTheOldOne) {
    FakeTarget target("old-id");
    file(target);
    // Changing the identifier does not move the existing filing. Registering again therefore adds
    // a second one, and the target receives messages for both "old-id" and "new-id".
    target.setIdentifier("new-id");
    ASSERT_TRUE(core->registerTarget(&target));
    EXPECT_EQ(target.getRefCount(), 2u);
    zolt::Logger("old-id").info("a");
    zolt::Logger("new-id").info("b");
    EXPECT_EQ(target.written.size(), 2u);
    EXPECT_TRUE(core->unregisterTarget(&target)); // from "new-id"
    // onUnregisterTarget waits for the last filing to go; at this point the one under "old-id" is
    // still there.
    EXPECT_EQ(target.unregisterCalls, 0);
    // unregisterTarget searches under the current identifier, so the old one has to be set again
    // before the remaining filing can be found.
    target.setIdentifier("old-id");
    EXPECT_TRUE(core->unregisterTarget(&target));
    EXPECT_EQ(target.unregisterCalls, 1);
}

TEST_F(LoggingCoreTest, LiteralOverloadWritesMessageUnexpanded) {
    FakeTarget target("literal");
    file(target);
    // No argument list stands between the message and the closing 0. This overload hands the
    // target a null list, so the percent signs stay in the text.
    core->log("literal", zolt::WARN, "s", "d", "u", "c", nullptr, "e2", "100%d %s done", 0);
    ASSERT_EQ(target.written.size(), 1u);
    EXPECT_TRUE(target.written[0].literal);
    EXPECT_EQ(target.written[0].text, "100%d %s done");
    EXPECT_TRUE(target.written[0].extra1Null); // passed on unchanged
    EXPECT_EQ(target.written[0].level, zolt::WARN);
    // A null identifier matches no target, so the message is dropped and the count stays at 1.
    core->log(nullptr, zolt::WARN, "s", "d", "u", "c", "", "", "ignored", 0);
    EXPECT_EQ(target.written.size(), 1u);
}

TEST_F(LoggingCoreTest, NullArgumentListIsWrittenLiterallyToEveryTarget) {
#if defined(__x86_64__)
    // On this ABI a va_list parameter is a pointer, so a caller can hand on a null one; it
    // must be neither copied nor read, and every target gets the format as the message.
    FakeTarget first("nulllist");
    FakeTarget second("nulllist");
    file(first);
    file(second);
    zolt::Logger logger("nulllist", "s", "d", "u", "c");
    logger.logit(zolt::ERROR, "e1", "e2", "100%d %s", nullptr);
    // The component is passed in by the caller here, so "own" arrives instead of the channel's
    // "c".
    logger._sendToRegisteredTarget(zolt::INFO, "", "", "own", "7%s", nullptr);
    // "%n" makes a formatter write through a pointer argument. Expanding this text without
    // arguments would damage memory, not just print nonsense.
    core->log("nulllist", zolt::WARN, "s", "d", "u", "c", "", "", "%n%s", nullptr, 0);
    for (FakeTarget* target : {&first, &second}) {
        ASSERT_EQ(target->written.size(), 3u);
        EXPECT_EQ(target->written[0].text, "100%d %s");
        EXPECT_TRUE(target->written[0].literal);
        EXPECT_EQ(target->written[0].level, zolt::ERROR);
        EXPECT_EQ(target->written[0].extra1, "e1");
        EXPECT_EQ(target->written[1].text, "7%s");
        EXPECT_EQ(target->written[1].component, "own");
        EXPECT_EQ(target->written[2].text, "%n%s");
        EXPECT_TRUE(target->written[2].useLock);
    }
#else
    GTEST_SKIP() << "a va_list cannot be null on this ABI";
#endif
}

TEST_F(LoggingCoreTest, LiteralMessageReachesFileAndSlotFiveOnlyTargets) {
    // The file target takes a literal message whole through its own entry; a target that
    // implements slot 5 only receives it as the one value of "%s".
    std::string const folder = root() + "/logs";
    kximtest::makeFolders(folder);
    kximtest::LogTargetProbe fileTarget("slot5");
    fileTarget.capture = true;
    ASSERT_TRUE(fileTarget.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(core->registerTarget(&fileTarget));
    FakeTarget target("slot5");
    file(target);
    std::string const message = std::string(5000, 'q') + " 50%s";
    core->log("slot5", zolt::INFO, "", "", "", "", "", "", message.c_str(), 0);
    ASSERT_EQ(target.written.size(), 1u);
    EXPECT_TRUE(target.written[0].literal);
    EXPECT_EQ(target.written[0].text, message.substr(0, 511));
    ASSERT_EQ(fileTarget.captured.size(), 1u);
    std::string const& line = fileTarget.captured[0];
    ASSERT_GT(line.size(), message.size());
    EXPECT_EQ(line.substr(line.size() - message.size()), message);
}

TEST_F(LoggingCoreTest, HeaderGoesToEveryTargetAtInfoWithLock) {
    FakeTarget first("hdr");
    FakeTarget second("hdr");
    file(first);
    file(second);
    zolt::stLogHeader header;
    zolt::Logger("hdr").logHeader(&header);
    // The null identifier reaches no target, which is why each one below has a single header and
    // not two.
    core->logHeader(nullptr, zolt::INFO, "", "", "", "", &header);
    for (FakeTarget* target : {&first, &second}) {
        ASSERT_EQ(target->headers.size(), 1u);
        EXPECT_EQ(target->headers[0].level, zolt::INFO);
        // The address is compared, not the content: both targets are handed the caller's own
        // record.
        EXPECT_EQ(target->headers[0].header, &header);
        EXPECT_TRUE(target->headers[0].useLock);
    }
}

TEST_F(LoggingCoreTest, SessionIdIsTheDecimalProcessId) {
    EXPECT_EQ(zolt::LoggingCore::generateSessionId(), std::to_string(getpid()));
}

// Runs the exit host program on folder (with mode, when given, after it) with its standard
// error in errors; the process's pid, and in *outcome how it ended when not with 0.
pid_t runExitHost(std::string const& folder, std::string const& errors, char const* mode,
                  std::string* outcome) {
    pid_t child = fork();
    if (child == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd != -1) {
            dup2(fd, STDERR_FILENO);
        }
        execl(EXIT_WHILE_LOGGING_PROGRAM, EXIT_WHILE_LOGGING_PROGRAM, folder.c_str(), mode,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child == -1 || waitpid(child, &status, 0) != child) {
        *outcome = "not run";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *outcome = (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                        : "exit " + std::to_string(WEXITSTATUS(status))) +
                   "\n" + kximtest::readFile(errors);
    }
    return child;
}

// Each host left its place in the file's user count; the set goes with the test.
void removeLogLockSet(std::string const& folder) {
    key_t const key = ftok((folder + "/Install.log").c_str(), 11);
    int const id = key == -1 ? -1 : semget(key, 2, 0);
    if (id != -1) {
        semctl(id, 0, IPC_RMID);
    }
}

TEST_F(LoggingCoreTest, LineLoggedFromAnExitHandlerIsWritten) {
    // The host's exit handler logs after the main thread's thread-local objects are gone.
    std::string const folder = root() + "/handler-logs";
    kximtest::makeFolders(folder);
    std::string outcome;
    pid_t const child = runExitHost(folder, root() + "/handler-errors.txt", "handler", &outcome);
    EXPECT_EQ(outcome, "");
    std::string const log = kximtest::readFile(folder + "/Install.log");
    // The main thread's id is the process id; the effective user is the test's.
    std::string const fields = " | Host | Exit | Main |  |  | " + std::to_string(child) + " | " +
                               std::to_string(geteuid()) + " | ";
    EXPECT_NE(log.find(fields + "before exit\n"), std::string::npos) << log;
    EXPECT_NE(log.find(fields + "logged at exit\n"), std::string::npos) << log;
    removeLogLockSet(folder);
}

TEST_F(LoggingCoreTest, HostReturningFromMainWhileAThreadLogsExitsCleanly) {
    // The host's exit handlers run while its thread is inside a log call; the registry and
    // what a line needs must still be there. One run in a few gets through even when they
    // are not, so the host runs again and again.
    std::string const folder = root() + "/exit-logs";
    kximtest::makeFolders(folder);
    for (int run = 0; run < 20; ++run) {
        std::string outcome;
        runExitHost(folder, root() + "/exit-errors.txt", nullptr, &outcome);
        ASSERT_EQ(outcome, "") << "run " << run;
    }
    std::string const log = kximtest::readFile(folder + "/Install.log");
    EXPECT_NE(log.find(" | [INFO] | 1 | Host | Library | Thread |  |  | "), std::string::npos);
    removeLogLockSet(folder);
}

} // namespace
