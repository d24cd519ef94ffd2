// The demo session as a newcomer runs it: the real kxim-host program, started as a child
// process (its output is a pipe, not a terminal), loads the built module, which finds the
// sample product-install library in a temporary machine root. The host's per-report lines,
// its exit status and the session's files are checked.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "support/Helpers.h"
#include "support/MachineRootTest.h"

namespace {

using kximtest::exists;
using kximtest::linesOf;
using kximtest::readFile;
using kximtest::writeFile;

// Begins with a slash so that it can be appended straight to root().
const char *const kRazir = "/Library/Application Support/Orvek/Orvek Shared Base/RAZir";

// A driver XML that the sample library installs from without pausing between steps.
std::string fastDriverXml(long stepDelayMs = 0) {
    // The delay goes into the text as plain decimal digits: the default gives 0, and the timeout
    // test passes 10000, which makes the library's steps far longer than the wait it allows.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<DriverInfo><ProductInfo><ProductName>Orvek Demo</ProductName></ProductInfo>"
           "<RequestInfo/><DemoOptions><StepDelayMs>" +
           std::to_string(stepDelayMs) + "</StepDelayMs></DemoOptions></DriverInfo>\n";
}

// A text shorter than the prefix compares unequal rather than reading past its end, and an empty
// prefix matches any text.
bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class KximHostTest : public kximtest::MachineRootTest {
protected:
    void installSampleLibrary() {
        // The built library is copied byte for byte, so the host loads it from the test's own
        // machine root and not from the build folder.
        writeFile(root() + kRazir + "/KXPIM.dylib", readFile(KXIM_SAMPLE_PIM));
    }

    std::string writeRequest(const std::string &name, const std::string &text) {
        // The full path is returned because callers put it on the host's command line as the
        // request file.
        std::string path = root() + "/requests/" + name;
        writeFile(path, text);
        return path;
    }

    // Runs kxim-host with the built module; standard output and error in one text. The run
    // is bounded, so a host that hangs fails its case (killed: status 137) instead of holding
    // the suite.
    platform::ChildResult runHost(std::vector<std::string> arguments,
                                  const std::string &module = KXIM_MODULE_FILE) {
        std::vector<std::string> argv = {"-s", "KILL", "60", KXIM_HOST_PROGRAM, "--module",
                                         module};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ChildResult result;
        platform::runProcess("timeout", argv, platform::ChildOutput::CaptureWithError, result);
        EXPECT_TRUE(result.launched) << result.error;
        EXPECT_TRUE(result.exitedNormally) << result.output;
        return result;
    }

    std::string installLog() const { return mapped("/Library/Logs/Orvek/Installers/Install.log"); }
    std::string summaryFile() const { return mapped("/Users/Shared/Orvek/Installer/Summary.htm"); }
    std::string installDir() const { return mapped("/Applications/Orvek Demo"); }
};

TEST_F(KximHostTest, InstallsTheSampleProductWithOneLinePerReport) {
    installSampleLibrary();
    platform::ChildResult result = runHost({root(), "install", KXIM_DEMO_DRIVER_XML});
    // Stops the test on failure, since all that follows reads the output and files of a successful
    // install.
    ASSERT_EQ(0, result.terminationStatus) << result.output;

    // Not a terminal: one plain line per report, no bar drawn with carriage returns.
    EXPECT_EQ(std::string::npos, result.output.find('\r')) << result.output;
    std::vector<double> percentages;
    std::vector<std::string> endLines;
    for (const std::string &line : linesOf(result.output)) {
        // "progress " has nine characters and the number is read from offset 8, so atof gets the
        // remaining spaces, skips them and stops at the percent sign: "progress  20.0%  Installed"
        // gives 20.0.
        if (startsWith(line, "progress "))
            percentages.push_back(std::atof(line.c_str() + 8));
        else if (startsWith(line, "end "))
            endLines.push_back(line);
    }
    // With fewer than two values the loop below would compare nothing and pass, so a minimum is
    // required first.
    ASSERT_GE(percentages.size(), 3u) << result.output;
    // Starts at 1 because each value is compared with the one before it. The comparison is strict:
    // two reports in a row at 20.0 would fail.
    for (size_t i = 1; i < percentages.size(); ++i)
        EXPECT_LT(percentages[i - 1], percentages[i]) << result.output;
    // The two spaces matter. Both kinds of line start the percentage field after nine characters
    // and give it six, so 20.0% is padded by one space and 100.0% in the end line fills the field.
    EXPECT_NE(std::string::npos, result.output.find("progress  20.0%  Installed README.txt"))
        << result.output;
    // Exactly one end report is allowed per operation, and the check is fatal because endLines[0]
    // is read next.
    ASSERT_EQ(1u, endLines.size()) << result.output;
    EXPECT_TRUE(startsWith(endLines[0], "end      100.0%  status 0: Installed 4 files"))
        << endLines[0];

    EXPECT_NE(std::string::npos, result.output.find("Updates enabled: true\n")) << result.output;
    // The end of the operation comes before the workflow is ended.
    EXPECT_LT(result.output.find("end      100.0%"), result.output.find("Workflow ended."));

    // The payload, written by the library's thread into the install folder the host named.
    EXPECT_TRUE(exists(installDir() + "/README.txt"));
    EXPECT_TRUE(exists(installDir() + "/bin/orvek-demo"));
    // Compares the whole content, newline included, so a file that was created but cut short would
    // fail.
    EXPECT_EQ("1.0.0\n", readFile(installDir() + "/share/orvek-demo/version.txt"));

    // The session's files, where the host says they are.
    ASSERT_TRUE(exists(installLog()));
    // The newline in the searched text makes the path end there, so a longer path that merely
    // starts the same way does not match.
    EXPECT_NE(std::string::npos, result.output.find("Install.log: " + installLog() + "\n"));
    EXPECT_NE(std::string::npos, result.output.find("Summary.htm: " + summaryFile() + "\n"));
    std::string log = readFile(installLog());
    EXPECT_NE(std::string::npos, log.find("START Orvek Setup"));
    EXPECT_NE(std::string::npos, log.find("END Orvek Setup"));
    EXPECT_NE(std::string::npos, log.find("[WARN] | ")) << "the library's warning reaches the log";

    ASSERT_TRUE(exists(summaryFile()));
    std::string summary = readFile(summaryFile());
    // The exit code has to be the very first thing in the file, directly after the opening tag.
    EXPECT_TRUE(startsWith(summary, "<PRE>Exit Code: 0\n")) << summary;
    // The single warning counted here is the one about the missing licence key, whose text is
    // checked next.
    EXPECT_NE(std::string::npos, summary.find(" - 0 fatal error(s), 0 error(s), 1 warnings(s) "));
    EXPECT_NE(std::string::npos,
              summary.find("WARN: No licence key in the driver XML: Orvek Demo runs as a trial"));

    // What the summary says, printed by the host without the file's <PRE> wrapping.
    size_t said = result.output.find("What the summary says:\n");
    ASSERT_NE(std::string::npos, said) << result.output;
    // Searches only from the heading onwards, so that text the host printed earlier cannot satisfy
    // the checks on the summary.
    std::string tail = result.output.substr(said);
    EXPECT_NE(std::string::npos, tail.find("    Exit Code: 0\n")) << tail;
    EXPECT_NE(std::string::npos, tail.find("    WARN: No licence key")) << tail;
    // Leaving out the opening bracket lets one search cover both the opening and the closing tag.
    EXPECT_EQ(std::string::npos, tail.find("PRE>")) << tail;
}

// The library reports from its own thread while the host's main thread waits for the end;
// under ThreadSanitizer the host, the module and the library run instrumented in the child.
TEST_F(KximHostTest, ConcurrencyLibraryThreadReportsWhileTheHostWaits) {
    installSampleLibrary();
    std::string xml = writeRequest("driver.xml", fastDriverXml());
    // Each run is a new process on the same machine root, so the second and third install over the
    // files of the one before, and a race between the threads gets three chances to show.
    for (int run = 0; run < 3; ++run) {
        platform::ChildResult result = runHost({root(), "install", xml});
        ASSERT_EQ(0, result.terminationStatus) << result.output;
        // ThreadSanitizer writes its reports to standard error, which is why runHost() captures
        // that stream too. In a build without it this check passes trivially.
        EXPECT_EQ(std::string::npos, result.output.find("WARNING: ThreadSanitizer"))
            << result.output;
        // The leading newline ties the match to the start of a line. The second search starts one
        // character further on, so it finds only another end line and never the same one again.
        size_t end = result.output.find("\nend ");
        ASSERT_NE(std::string::npos, end) << result.output;
        EXPECT_EQ(std::string::npos, result.output.find("\nend ", end + 1)) << result.output;
        EXPECT_LT(end, result.output.find("Updates enabled: true")) << result.output;
    }
}

// On a terminal the reports redraw one progress bar in place instead of printing lines.
TEST_F(KximHostTest, DrawsALiveBarOnATerminal) {
    installSampleLibrary();
    std::string xml = writeRequest("driver.xml", fastDriverXml());
    std::vector<std::string> arguments = {KXIM_HOST_PROGRAM, "--module", KXIM_MODULE_FILE, root(),
                                          "install",         xml};
    // Holds pointers into the strings of arguments, so that vector must not be changed or
    // destroyed before execv. The loop takes each string by reference, since a pointer into a loop
    // copy would dangle after its pass.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(&argument[0]);
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);

    int terminal = -1;
    // Returns in both processes. The child gets the new pseudo-terminal as its standard input,
    // output and error, which is what makes the host see a terminal; the parent keeps the other
    // end in terminal. The argument list is built beforehand, leaving the child nothing to do but
    // execv.
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_NE(-1, child) << std::strerror(errno);
    // execv returns only when it fails. _exit then leaves at once, without running the test
    // program's exit handlers or flushing its copied buffers a second time, and 127 fails the exit
    // status check below.
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string output;
    char buffer[4096];
    // The output is drained before waitpid is called: a child that fills the terminal's buffer
    // blocks until somebody reads, so waiting first could hang both processes.
    for (;;) {
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed its side
    }
    close(terminal);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // WEXITSTATUS has a meaning only for a child that exited by itself, so death by a signal must
    // stop the test here.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(0, WEXITSTATUS(status)) << output;

    // The carriage return moves to the start of the line and the escape sequence clears it to its
    // end, which is how a new bar replaces the old one. The empty and the full bar are the two
    // ends of the run.
    EXPECT_NE(std::string::npos, output.find("\r\033[K[------------------------------]   0%"))
        << output;
    EXPECT_NE(std::string::npos, output.find("\r\033[K[##############################] 100%"))
        << output;
    // The bar replaces the progress lines only; the end line is still printed as text.
    EXPECT_EQ(std::string::npos, output.find("progress  20.0%")) << output;
    EXPECT_NE(std::string::npos, output.find("end      100.0%  status 0: Installed 4 files"))
        << output;
}

TEST_F(KximHostTest, UninstallRemovesWhatTheInstallPut) {
    installSampleLibrary();
    std::string xml = writeRequest("driver.xml", fastDriverXml());
    // The install has to succeed first, or the checks for absent files below would pass without
    // anything having been removed.
    ASSERT_EQ(0, runHost({root(), "install", xml}).terminationStatus);
    ASSERT_TRUE(exists(installDir() + "/README.txt"));
    // Something of the user's in the install folder is kept, and so is the folder.
    writeFile(installDir() + "/notes.txt", "mine");

    // For uninstall the request file holds the install folder's path on one line, not a driver
    // XML.
    std::string folder = writeRequest("folder.txt", installDir() + "\n");
    platform::ChildResult result = runHost({root(), "uninstall", folder});
    ASSERT_EQ(0, result.terminationStatus) << result.output;
    // Four files as in the install: notes.txt is not counted because the library did not put it
    // there.
    EXPECT_NE(std::string::npos, result.output.find("status 0: Removed 4 files")) << result.output;
    EXPECT_FALSE(exists(installDir() + "/README.txt"));
    // The emptied subfolder goes as well, whereas the install folder must stay because notes.txt
    // is still in it.
    EXPECT_FALSE(exists(installDir() + "/bin"));
    EXPECT_EQ("mine", readFile(installDir() + "/notes.txt"));
}

// An operation that does not end in time: the host gives up with a clear error, ends the
// workflow (which cancels the library's operation) and still leaves the log behind.
TEST_F(KximHostTest, GivesUpWhenTheOperationDoesNotEndInTime) {
    installSampleLibrary();
    std::string xml = writeRequest("slow.xml", fastDriverXml(10000));
    // A steady clock is not moved by changes of the system time, so the measured duration stays
    // right.
    auto started = std::chrono::steady_clock::now();
    platform::ChildResult result = runHost({"--timeout", "0.5", root(), "install", xml});
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    // Status 4 sets a timeout apart from the failures with 1, 2 and 3 in the case table below.
    EXPECT_EQ(4, result.terminationStatus) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("the operation did not end within 0.5 seconds"))
        << result.output;
    // The bound lies between the 0.5 seconds of waiting and the 10 seconds of a step: a host that
    // sat out the step would need more than 10 and fail.
    EXPECT_LT(seconds.count(), 8.0) << "ending the workflow must cancel the slow step";
    EXPECT_TRUE(exists(installLog()));
    EXPECT_FALSE(exists(installDir() + "/bin/orvek-demo"));
}

// A library call that does not return: --timeout bounds the whole session, so kxim-host
// ends at the limit with status 4 and names the call, whatever the library is doing. The
// sample library hangs where the driver XML asks it to (for far longer than the limit).
TEST_F(KximHostTest, CallThatDoesNotReturnEndsTheHostAtTheLimit) {
    installSampleLibrary();
    struct Case {
        const char *name;
        std::string options; // inside <DemoOptions>
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } const cases[] = {
        {"install call",
         "<StallIn ms=\"20000\">kxpimInstallProduct</StallIn>",
         {"kxim-host: nrim_UserAction(\"install\") did not return within 2 seconds; giving up"},
         {"end ", "Workflow ended."}},
        {"terminate call",
         "<StepDelayMs>0</StepDelayMs><StallIn ms=\"20000\">kxpimTerminateSession</StallIn>",
         {"status 0: Installed 4 files", "Updates enabled: true",
          "kxim-host: nrim_endWorkflow did not return within 2 seconds; giving up"},
         {"Workflow ended."}},
        // The operation does not end in time and ending the workflow then hangs too.
        {"terminate after the time-out",
         "<StepDelayMs>10000</StepDelayMs>"
         "<StallIn ms=\"20000\">kxpimTerminateSession</StallIn>",
         {"kxim-host: the operation did not end within 2 seconds; ending the workflow",
          "kxim-host: nrim_endWorkflow did not return within 2 seconds after the time-out; "
          "giving up"},
         {"Workflow ended."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = writeRequest("stall.xml",
                                       "<DriverInfo><ProductInfo><ProductName>Orvek Demo"
                                       "</ProductName></ProductInfo><RequestInfo/><DemoOptions>" +
                                           c.options + "</DemoOptions></DriverInfo>\n");
        platform::ChildResult result = runHost({"--timeout", "2", root(), "install", xml});
        EXPECT_EQ(4, result.terminationStatus) << result.output;
        for (const std::string &text : c.expected)
            EXPECT_NE(std::string::npos, result.output.find(text))
                << "missing \"" << text << "\" in:\n" << result.output;
        for (const std::string &text : c.absent)
            EXPECT_EQ(std::string::npos, result.output.find(text))
                << "unexpected \"" << text << "\" in:\n" << result.output;
    }
}

// A library message is shown with every control character blanked, C1 ones (as characters
// and as bytes of a text that is not UTF-8) and bidirectional overrides included; the other
// characters stay as they are. The sample library's uninstall report names the folder it was
// given, byte for byte.
TEST_F(KximHostTest, LibraryMessagesAreShownWithoutControlCharacters) {
    installSampleLibrary();
    const std::string folder = "/nowhere/a\xC2\x9B" "31mb\x9B" "2Jc\xE2\x80\xAE" "d\xE2\x81\xA6"
                               "e\xC2\x85" "f\x85g\x1B[0m h\xE2\x80\xAA\xE2\x81\xA9 "
                               "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\xA9x";
    const std::string shown = "/nowhere/a 31mb 2Jc d e f g [0m h   "
                              "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\xA9x";
    std::string request = writeRequest("folder.txt", folder + "\n");
    platform::ChildResult result = runHost({root(), "uninstall", request});
    ASSERT_EQ(0, result.terminationStatus) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("status 0: Removed 0 files from " + shown + "\n"))
        << result.output;
    for (const char *control : {"\x9B", "\xC2\x85", "\x85g", "\x1B", "\xE2\x80\xAE",
                                "\xE2\x80\xAA", "\xE2\x81\xA6", "\xE2\x81\xA9"})
        EXPECT_EQ(std::string::npos, result.output.find(control)) << result.output;
}

// One run of the host with what it must answer. A row that needs the sample library has to ask for
// it, and the expected texts may appear anywhere in the output, in any order.
struct HostCase {
    // Also becomes the last part of the test's name, so it must be unique among the rows and hold
    // only letters and digits.
    const char *name;
    bool installLibrary;
    std::vector<std::string> arguments; // "@ROOT" and "@REQ" are replaced
    std::string request;                // written to @REQ when not empty
    int exitStatus;
    std::vector<std::string> expected; // texts the output holds
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter; otherwise
// a failure would print the struct's raw bytes.
void PrintTo(const HostCase &c, std::ostream *out) {
    *out << c.name;
}

class KximHostCaseTest : public KximHostTest, public ::testing::WithParamInterface<HostCase> {
protected:
    std::string namedPipe() {
        std::string path = root() + "/requests/pipe.xml";
        kximtest::makeFolders(root() + "/requests");
        EXPECT_EQ(0, mkfifo(path.c_str(), 0600)) << std::strerror(errno);
        return path;
    }
    // A file of zero bytes of the given size (sparse, so it costs no disk).
    std::string sparseFile(off_t size) {
        std::string path = root() + "/requests/big-" + std::to_string(size) + ".xml";
        writeFile(path, "");
        EXPECT_EQ(0, truncate(path.c_str(), size)) << std::strerror(errno);
        return path;
    }
};

TEST_P(KximHostCaseTest, ExitStatusAndMessage) {
    const HostCase &c = GetParam();
    if (c.installLibrary)
        installSampleLibrary();
    std::string request = root() + "/requests/request.txt";
    if (!c.request.empty())
        writeFile(request, c.request);
    std::vector<std::string> arguments;
    std::string module = KXIM_MODULE_FILE;
    for (std::string arg : c.arguments) {
        if (arg == "@ROOT")
            arg = root();
        else if (arg == "@REQ")
            arg = request;
        else if (arg == "@NOMODULE")
            arg = root() + "/nowhere/libKXIM.so";
        else if (arg == "@FIFO")
            arg = namedPipe();
        else if (arg == "@FOLDER")
            arg = root() + "/requests";
        else if (arg == "@LIMIT" || arg == "@OVERLIMIT")
            arg = sparseFile(16 * 1024 * 1024 + (arg == "@OVERLIMIT" ? 1 : 0));
        arguments.push_back(arg);
    }
    // "--module X" at the front replaces the default module.
    if (arguments.size() >= 2 && arguments[0] == "--module") {
        module = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    platform::ChildResult result = runHost(arguments, module);
    EXPECT_EQ(c.exitStatus, result.terminationStatus) << result.output;
    for (const std::string &text : c.expected)
        EXPECT_NE(std::string::npos, result.output.find(text)) << "missing \"" << text << "\" in:\n"
                                                               << result.output;
}

// Not empty, so the row using it does get a request file: the host can read it, and the refusal
// comes from its content.
const std::string kNotXml = "this is not a driver XML";

INSTANTIATE_TEST_SUITE_P(
    Cases, KximHostCaseTest,
    ::testing::Values(
        HostCase{"Help",
                 false,
                 {"--help"},
                 "",
                 0,
                 {"Usage: kxim-host [options] MACHINE_ROOT ACTION [REQUEST_FILE]", "--timeout"}},
        HostCase{"MissingModule",
                 true,
                 {"--module", "@NOMODULE", "@ROOT", "install", "@REQ"},
                 fastDriverXml(),
                 3,
                 {"kxim-host: cannot load the module", "nowhere/libKXIM.so"}},
        HostCase{"MissingDriverXmlFile",
                 true,
                 {"@ROOT", "install", "@ROOT/absent.xml"},
                 "",
                 2,
                 {"cannot read the driver XML file", "absent.xml"}},
        HostCase{"InstallWithoutDriverXml",
                 true,
                 {"@ROOT", "install"},
                 "",
                 2,
                 {"install needs a driver XML file"}},
        HostCase{"RootNotAFolder",
                 false,
                 {"@ROOT/absent", "install", "@REQ"},
                 fastDriverXml(),
                 2,
                 {"the machine root", "is not a folder"}},
        HostCase{"NoLibraryInTheRoot",
                 false,
                 {"@ROOT", "install", "@REQ"},
                 fastDriverXml(),
                 1,
                 {"nrim_startWorkflow failed with return code 1",
                  "there is no product-install library at", "Install.log: "}},
        HostCase{
            "ActionOutsideTheTable",
            true,
            {"@ROOT", "Install", "@REQ"},
            fastDriverXml(),
            1,
            {"nrim_UserAction(\"Install\") failed with return code 1", "Updates enabled: true"}},
        HostCase{"LibraryRefusesATextThatIsNotXml",
                 true,
                 {"@ROOT", "install", "@REQ"},
                 kNotXml,
                 1,
                 {"nrim_UserAction(\"install\") failed with return code 1"}},
        HostCase{"UpdateCheckEndsItsOperation",
                 true,
                 {"@ROOT", "checkForUpdate"},
                 "",
                 0,
                 {"progress  50.0%  Checking for updates",
                  "end      100.0%  status 0: Orvek Demo 1.0.0 is up to date", "Summary.htm: "}},
        HostCase{"InformationRequestAsTheAction",
                 true,
                 {"@ROOT", "checkConflictingProcess"},
                 "",
                 0,
                 {"checkConflictingProcess: <errorData><conflictingProcesses/></errorData>",
                  "Summary.htm: none"}},
        // A request file must be a regular file of at most 16 MiB: nothing waits for a
        // writer of a named pipe or reads a device without end.
        HostCase{"RequestFileIsANamedPipe",
                 true,
                 {"@ROOT", "install", "@FIFO"},
                 "",
                 2,
                 {"cannot read the driver XML file", "pipe.xml: it is not a regular file"}},
        HostCase{"RequestFileIsADevice",
                 true,
                 {"@ROOT", "uninstall", "/dev/zero"},
                 "",
                 2,
                 {"cannot read the request file /dev/zero: it is not a regular file"}},
        HostCase{"RequestFileIsAFolder",
                 true,
                 {"@ROOT", "install", "@FOLDER"},
                 fastDriverXml(),
                 2,
                 {"cannot read the driver XML file", "requests: it is a folder"}},
        HostCase{"RequestFileAboveTheLimit",
                 true,
                 {"@ROOT", "install", "@OVERLIMIT"},
                 "",
                 2,
                 {"cannot read the driver XML file", ".xml: it is larger than 16 MiB"}},
        // Exactly the limit is read and handed on (zero bytes: an empty text for the library).
        HostCase{"RequestFileAtTheLimit",
                 true,
                 {"@ROOT", "install", "@LIMIT"},
                 "",
                 1,
                 {"nrim_UserAction(\"install\") failed with return code 1"}},
        HostCase{"UnknownOption",
                 false,
                 {"--fast", "@ROOT", "install"},
                 "",
                 2,
                 {"unknown option --fast"}}),
    [](const ::testing::TestParamInfo<HostCase> &info) { return std::string(info.param.name); });

} // namespace
