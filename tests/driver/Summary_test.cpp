// The summary logger and the two summaries: the block in "Install.log" and "Summary.htm".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "DriverFixture.h"
#include "driver/ApplicationContext.h"
#include "driver/LogTargetConsole.h"
#include "driver/VNLogger.h"
#include "logging/LoggingCore.h"
#include "support/RecordingLogger.h"

using drivertest::countOf;
using drivertest::DriverTest;

namespace {

// The expected blocks are built from these two lines. EmptySessionBlock checks that this one has
// 85 characters, the length of the closing line.
const std::string kSummaryLine =
    "-------------------------------------- Summary --------------------------------------";
const std::string kClosingLine(85, '-');

ApplicationContext* context() {
    return ApplicationContext::GetInstance();
}

// The block as the logger builds it, without the exit code, which the log and the file put in
// front of it.
std::string block() {
    std::string out;
    context()->getLogger()->getLogSummary(out);
    return out;
}

} // namespace

// Runs each test inside a started session, so the default log function has a logger to collect in.
// Tests that must prepare something before the start use the two plain fixtures further down.
class SummaryTest : public DriverTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, since start() relies on what it prepares.
        DriverTest::SetUp();
        start();
    }
};

TEST_F(SummaryTest, EmptySessionBlock) {
    ASSERT_EQ(kSummaryLine.size(), 85u);
    // Without entries the counts are followed by an empty line and then the closing line. The
    // space before the line break belongs to the format.
    EXPECT_EQ(block(), "\n" + kSummaryLine +
                           "\n - 0 fatal error(s), 0 error(s), 0 warnings(s) \n\n" + kClosingLine +
                           "\n");
}

// The example: exit code 3, one error, one warning.
TEST_F(SummaryTest, SummaryFileExampleByteForByte) {
    // The warning is logged first but comes second in the file, because errors are listed before
    // warnings. The texts are stored expanded: "disk %s is slow" with "A" becomes "disk A is
    // slow".
    ApplicationContext::logMessage(40, "KXPIM", "Installer", "", "", "disk %s is slow", "A");
    ApplicationContext::logMessage(50, "KXPIM", "Installer", "", "", "copy failed: %d", 5);
    context()->setExitCode(3);
    // The string works both ways: empty on entry it selects the usual folder, and on return it
    // holds the full path of the summary file.
    std::string folder;
    context()->generateSummaryFile(folder);
    EXPECT_EQ(folder, summaryPath());
    EXPECT_EQ(summaryFile(), "<PRE>Exit Code: 3\n" + kSummaryLine +
                                 "\n - 0 fatal error(s), 1 error(s), 1 warnings(s) \n"
                                 "\nERROR: copy failed: 5"
                                 "\nWARN: disk A is slow"
                                 "\n" +
                                 kClosingLine + "\n</PRE>");
}

// The kinds are mixed on arrival, w1 e1 f1 w2 e2 f2, and come out as fatal errors, errors and
// warnings, each kind in its own order.
TEST_F(SummaryTest, EntriesAreGroupedByKindInArrivalOrder) {
    ApplicationContext::logMessage(40, "M", "C", "", "", "w1");
    ApplicationContext::logMessage(50, "M", "C", "", "", "e1");
    ApplicationContext::logMessage(60, "M", "C", "", "", "f1");
    ApplicationContext::logMessage(40, "M", "C", "", "", "w2");
    ApplicationContext::logMessage(50, "M", "C", "", "", "e2");
    ApplicationContext::logMessage(60, "M", "C", "", "", "f2");
    std::string messages;
    context()->getLogger()->getMessageSummary(messages);
    EXPECT_EQ(messages, "\nFATAL: f1\nFATAL: f2\nERROR: e1\nERROR: e2\nWARN: w1\nWARN: w2");
    // The second line break here belongs to the first entry, since each entry begins with one.
    EXPECT_NE(block().find(" - 2 fatal error(s), 2 error(s), 2 warnings(s) \n\n"),
              std::string::npos);
}

// The limit applies to the message and not to the "WARN: " in front of it: of 5000 letters 4094
// remain, and the prefix comes on top.
TEST_F(SummaryTest, LongEntriesAreCutTo4094Characters) {
    std::string longText(5000, 'w');
    ApplicationContext::logMessage(40, "M", "C", "", "", "%s", longText.c_str());
    std::string messages;
    context()->getLogger()->getMessageSummary(messages);
    EXPECT_EQ(messages, "\nWARN: " + std::string(4094, 'w'));
}

// Collecting does not depend on the file target's level.
TEST_F(SummaryTest, WarningBelowTheLogLevelIsStillCollected) {
    // From here on the file target drops the warning at 40 and writes the error at 50. The
    // counters see both, so the summary can list a message that cannot be found as a line of the
    // log.
    context()->getLogger()->getFileTarget()->setLogLevel(zolt::ERROR);
    ApplicationContext::logMessage(40, "M", "C", "", "", "quiet warning %d", 1);
    ApplicationContext::logMessage(50, "M", "C", "", "", "loud error %d", 2);
    std::string log = installLog();
    EXPECT_EQ(log.find("quiet warning 1"), std::string::npos);
    EXPECT_NE(log.find("loud error 2"), std::string::npos);
    EXPECT_EQ(block(), "\n" + kSummaryLine + "\n - 0 fatal error(s), 1 error(s), 1 warnings(s) \n" +
                           "\nERROR: loud error 2\nWARN: quiet warning 1\n" + kClosingLine + "\n");
}

TEST_F(SummaryTest, MessageExpansion) {
    VNLogger* logger = context()->getLogger();
    // Given some content beforehand to show that the result replaces it and is not added to it.
    std::string out = "old";
    // Without a value list the format is the message.
    EXPECT_TRUE(logger->getFormatMessage(out, "100%d done", nullptr));
    EXPECT_EQ(out, "100%d done");
}

TEST_F(SummaryTest, SummaryInLogIsWrittenLiterallyAndNotCollected) {
    // The percent sign comes in through an argument, so the stored text contains "%d". If the
    // summary were passed through a format again, that "%d" would ask for a value nobody supplied.
    ApplicationContext::logMessage(40, "M", "C", "", "", "%s", "rate 100%d");
    context()->setExitCode(-2);
    context()->generateSummaryInLog();
    std::string log = installLog();
    EXPECT_NE(log.find("Exit Code: -2\n" + kSummaryLine +
                       "\n - 0 fatal error(s), 0 error(s), "
                       "1 warnings(s) \n\nWARN: rate 100%d\n" +
                       kClosingLine),
              std::string::npos)
        << log;
    // Writing the block, which contains "WARN:", has not added a warning to the count.
    EXPECT_EQ(context()->getLogger()->getWarnCount(), 1);
}

// What the library logs reaches both summaries masked as its log lines are: no credential
// and no token in either; the entry with a token gives way to the notice alone and the rest
// of the block stays; in "Summary.htm" the texts stand as text, in the log as they are.
TEST_F(SummaryTest, CollectedTextsAreMaskedAsTheirLogLines) {
    scriptedpim::Report end8;
    end8.progressType = 8;
    script([&](scriptedpim::Script& s) {
        s.logs["kxpimInstallProduct"] = {
            scriptedpim::logLine(40, "proxy login %s refused",
                                 "<proxyUser>admin</proxyUser><Password>hunter2</Password>"),
            scriptedpim::logLine(50, "session %s expired",
                                 "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJob3N0In0.c2lnbmF0dXJl"),
            scriptedpim::logLine(40, "%s", "</PRE><script>alert('x')</script> & more")};
        s.reports["kxpimInstallProduct"] = {end8};
    });
    NRIMProductInstallationInfo install = request("install", "<DriverInfo/>");
    EXPECT_EQ(nrim_UserAction(&install), 0);
    nrim_endWorkflow();

    std::string const counts = "\n - 0 fatal error(s), 1 error(s), 2 warnings(s) \n";
    EXPECT_EQ(summaryFile(),
              "<PRE>Exit Code: 0\n" + kSummaryLine + counts +
                  "\nERROR: Found access/device token. Log skipped."
                  "\nWARN: proxy login &lt;proxyUser&gt;****&lt;/proxyUser&gt;"
                  "&lt;Password&gt;****&lt;/Password&gt; refused"
                  "\nWARN: &lt;/PRE&gt;&lt;script&gt;alert('x')&lt;/script&gt; &amp; more\n" +
                  kClosingLine + "\n</PRE>");
    std::string const log = installLog();
    // At the end of the operation and at the end of the workflow.
    EXPECT_EQ(countOf(log, "Exit Code: 0\n" + kSummaryLine + counts +
                               "\nERROR: Found access/device token. Log skipped."
                               "\nWARN: proxy login <proxyUser>****</proxyUser>"
                               "<Password>****</Password> refused"
                               "\nWARN: </PRE><script>alert('x')</script> & more\n" +
                               kClosingLine + "\n"),
              2u)
        << log;
    for (char const* secret : {"admin", "hunter2", "eyJzdWIi"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(summaryFile().find(secret), std::string::npos) << secret;
    }
}

// The driver's own lines carry the module in the sub-domain and in the second extra field
// and an empty first extra field, whether written with values (the banner) or literally
// (the summary block).
TEST_F(SummaryTest, DriversLinesCarryTheirFieldsInPlace) {
    context()->generateSummaryInLog();
    std::string const log = installLog();
    struct Case {
        char const* message;
    } cases[] = {{"************************* START Orvek Setup *************************"},
                 {"Exit Code: 0"}};
    for (const Case& c : cases) {
        size_t const at = log.find(std::string(" | ") + c.message + "\n");
        ASSERT_NE(at, std::string::npos) << c.message;
        size_t const begin = log.rfind('\n', at) + 1;
        std::vector<std::string> fields;
        for (size_t from = begin; fields.size() < 10;) {
            size_t const sep = log.find(" | ", from);
            fields.push_back(log.substr(from, sep - from));
            from = sep + 3;
        }
        EXPECT_EQ(fields[1], "[INFO]") << c.message;
        EXPECT_EQ(fields[2], std::to_string(::getpid())) << c.message;
        EXPECT_EQ(fields[3], "VUDerov") << c.message;
        EXPECT_EQ(fields[4], "KXIM") << c.message;
        EXPECT_EQ(fields[5], "ApplicationContext") << c.message;
        EXPECT_EQ(fields[6], "") << c.message;
        EXPECT_EQ(fields[7], "KXIM") << c.message;
        EXPECT_EQ(fields[9], std::to_string(::geteuid())) << c.message;
    }
}

// A retry forgets the errors of the failed attempt and keeps its warnings: two errors and one
// warning become 0 and 1.
TEST_F(SummaryTest, RetryAfterTwoErrorsAndAWarning) {
    ApplicationContext::logMessage(50, "M", "C", "", "", "e1");
    ApplicationContext::logMessage(50, "M", "C", "", "", "e2");
    ApplicationContext::logMessage(40, "M", "C", "", "", "w1");
    NRIMProductInstallationInfo retry = request("retry");
    EXPECT_EQ(nrim_UserAction(&retry), 0);
    EXPECT_EQ(block(), "\n" + kSummaryLine + "\n - 0 fatal error(s), 0 error(s), 1 warnings(s) \n" +
                           "\nWARN: w1\n" + kClosingLine + "\n");
}

TEST_F(SummaryTest, MissingInstallerFolderIsCreatedAndLogged) {
    ASSERT_FALSE(kximtest::exists(installerFolder()));
    std::string folder;
    context()->generateSummaryFile(folder);
    EXPECT_TRUE(kximtest::exists(summaryPath()));
    EXPECT_NE(
        installLog().find("Creating Installer folder at common location: " + installerFolder()),
        std::string::npos);
    // An existing folder is not announced again.
    folder.clear();
    context()->generateSummaryFile(folder);
    EXPECT_EQ(countOf(installLog(), "Creating Installer folder"), 1u);
}

// The folder message follows the attempt, whether the folder could be made or not.
TEST_F(SummaryTest, InstallerFolderThatCannotBeMadeIsStillAnnounced) {
    kximtest::makeFolders(mapped("/Users/Shared"));
    // A plain file stands where the parent folder should be, so the installer folder cannot be
    // created. The path is still handed back, so a caller cannot tell from it whether the file was
    // written.
    kximtest::writeFile(mapped("/Users/Shared/Orvek"), "a file in the way");
    std::string folder;
    context()->generateSummaryFile(folder);
    EXPECT_EQ(folder, summaryPath());
    EXPECT_FALSE(kximtest::exists(summaryPath()));
    EXPECT_NE(
        installLog().find("Creating Installer folder at common location: " + installerFolder()),
        std::string::npos);
}

// Three kinds of input: an existing folder, a missing one and ".". The last is treated like an
// empty string and creates the usual folder, so it has to come after the check that this folder
// does not exist.
TEST_F(SummaryTest, GivenFolderIsUsedAsItIs) {
    std::string own = root() + "/own";
    kximtest::makeFolders(own);
    std::string folder = own;
    context()->generateSummaryFile(folder);
    EXPECT_EQ(folder, own + "/Summary.htm");
    EXPECT_TRUE(kximtest::exists(own + "/Summary.htm"));
    EXPECT_FALSE(kximtest::exists(installerFolder()));

    // Not created when missing: nothing is written, the path is still given back.
    std::string missing = root() + "/missing";
    folder = missing;
    context()->generateSummaryFile(folder);
    EXPECT_EQ(folder, missing + "/Summary.htm");
    EXPECT_FALSE(kximtest::exists(missing));

    folder = ".";
    context()->generateSummaryFile(folder);
    EXPECT_EQ(folder, summaryPath());
    EXPECT_TRUE(kximtest::exists(summaryPath()));
}

TEST_F(SummaryTest, LinkedInstallerFolderIsRefused) {
    std::string real = root() + "/real-folder";
    kximtest::makeFolders(real);
    kximtest::makeFolders(mapped("/Users/Shared/Orvek"));
    // The parent is a real folder and just the last part of the path is a link. The folder behind
    // it stays empty of the summary, while the usual path is still returned.
    ASSERT_EQ(::symlink(real.c_str(), installerFolder().c_str()), 0);
    std::string folder;
    context()->generateSummaryFile(folder);
    EXPECT_EQ(folder, summaryPath());
    EXPECT_FALSE(kximtest::exists(real + "/Summary.htm"));
}

TEST_F(SummaryTest, EachOperationEndRewritesTheFile) {
    context()->setExitCode(4);
    std::string folder;
    context()->generateSummaryFile(folder);
    // A second code makes the two writes distinguishable. Finding 0 at the very start shows that
    // the file was written anew and not extended.
    context()->setExitCode(0);
    folder.clear();
    context()->generateSummaryFile(folder);
    EXPECT_EQ(summaryFile().rfind("<PRE>Exit Code: 0\n", 0), 0u);
}

// Even registered, its file open, and handed a message through the whole write path or a
// line directly, the console target drops every line, while a plain file target in its place
// writes both.
TEST_F(SummaryTest, ConsoleTargetDropsLinesOfTheWritePath) {
    std::string folder = root() + "/console";
    kximtest::makeFolders(folder);
    struct Case {
        const char* file;
        bool console;
    } cases[] = {{"Plain.log", false}, {"Console.log", true}};
    for (const Case& c : cases) {
        std::unique_ptr<zolt::LogTargetDefault> target(
            c.console ? new LogTargetConsole("ConsoleProbe")
                      : new zolt::LogTargetDefault("ConsoleProbe"));
        ASSERT_TRUE(target->setLogFile(c.file, folder.c_str())) << c.file;
        zolt::LoggingCore* core = zolt::LoggingCore::getInstance();
        ASSERT_TRUE(core->registerTarget(target.get())) << c.file;
        core->log("ConsoleProbe", zolt::INFO, "1", "D", "S", "C", "", "", "probe message", 0);
        target->WriteStream("direct line");
        core->unregisterTarget(target.get());
        std::string text = kximtest::readFile(folder + "/" + c.file);
        EXPECT_EQ(text.find("probe message") == std::string::npos, c.console) << c.file;
        EXPECT_EQ(text.find("direct line") == std::string::npos, c.console) << c.file;
    }
}

// Not based on SummaryTest, whose set-up has already started the session by the time a test could
// install the host's function.
class SummaryWithHostLoggerTest : public DriverTest {};

TEST_F(SummaryWithHostLoggerTest, HostLogFunctionGetsEverythingAndTheSummaryIsEmpty) {
    kximtest::recordedByLogFunction().clear();
    kximSetLoggerFnPtr(&kximtest::recordingLogFunction);
    start();
    // Logs through the pointer the driver holds, which now leads to the host's function, and so
    // bypasses the session's logger.
    kLogMessageFnPtr.load()(50, "KXIM", "T", "", "", "an error for the host");
    std::string folder;
    ApplicationContext::GetInstance()->generateSummaryFile(folder);
    EXPECT_TRUE(kximtest::recordedByLogFunction().contains(
        "Creating Installer folder at common location: " + installerFolder()));
    // The summary file is still written, but the error sent to the host was not collected, so the
    // counts are 0 and no entry stands before the closing line.
    EXPECT_NE(summaryFile().find(" - 0 fatal error(s), 0 error(s), 0 warnings(s) \n\n---"),
              std::string::npos);
    EXPECT_EQ(installLog().find("an error for the host"), std::string::npos);
}

// Starts nothing in its set-up, because the obstacle has to be in place before the session opens
// its log.
class SummaryWithoutLogTest : public DriverTest {};

TEST_F(SummaryWithoutLogTest, LogFolderThatCannotBeMadeStillCollects) {
    // A file where the log folder's parent should be: no folder, no log file.
    kximtest::writeFile(mapped("/Library/Logs"), "in the way");
    start();
    ApplicationContext::logMessage(40, "M", "C", "", "", "collected without a log");
    // Collecting does not need an open log file, and the summary goes to a different folder, so
    // the warning still reaches "Summary.htm".
    EXPECT_EQ(ApplicationContext::GetInstance()->getLogger()->getWarnCount(), 1);
    std::string folder;
    ApplicationContext::GetInstance()->generateSummaryFile(folder);
    EXPECT_NE(summaryFile().find("\nWARN: collected without a log\n"), std::string::npos);
    EXPECT_FALSE(kximtest::exists(logPath()));
}
