#include "platform/ChildProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/ScriptedTool.h"

namespace {

using kximtest::readRecordedRuns;
using kximtest::recordArgumentsLine;
using kximtest::writeScript;

class ChildProcessTest : public kximtest::MachineRootTest {
protected:
    // Builds the path only; a test has to write the script there before running it.
    std::string tool(const std::string &name) const { return root() + "/bin/" + name; }
};

// Texts that a shell would split, expand or run; each must arrive as one argument.
const std::vector<std::string> kHostileArguments = {"with blank",
                                                    "it's",
                                                    "\"double\"",
                                                    "$(touch pwned)",
                                                    "`touch pwned`",
                                                    "a; touch pwned",
                                                    "a|b&c>d",
                                                    "*",
                                                    "~",
                                                    "-n",
                                                    "\xC3\xA9t\xC3\xA9",
                                                    "\xFF\xFE raw bytes",
                                                    "line\nbreak",
                                                    "",
                                                    "$HOME",
                                                    "\\back\\slash"};

TEST_F(ChildProcessTest, ArgumentsArriveUnchangedAsOneEach) {
    std::string record = root() + "/args.rec";
    writeScript(tool("recorder"), recordArgumentsLine(record));
    platform::ChildResult result;
    ASSERT_TRUE(platform::runProcess(tool("recorder"), kHostileArguments,
                                     platform::ChildOutput::Inherit, result));
    EXPECT_TRUE(result.succeeded());
    auto runs = readRecordedRuns(record);
    ASSERT_EQ(runs.size(), 1u);
    // Comparing whole vectors covers number, order and bytes, so the empty text, the line break
    // and the bytes that are not valid UTF-8 must all survive as separate arguments.
    EXPECT_EQ(runs[0], kHostileArguments);
    // Had a shell run one of the texts, touch would have left this file in the child's working
    // directory. Both the script's folder and the directory of the test itself are searched.
    EXPECT_FALSE(kximtest::exists(root() + "/bin/pwned"));
    EXPECT_FALSE(kximtest::exists("pwned"));
}

TEST_F(ChildProcessTest, NoArgumentsGivesAnEmptyList) {
    std::string record = root() + "/args.rec";
    writeScript(tool("recorder"), recordArgumentsLine(record));
    platform::ChildResult result;
    ASSERT_TRUE(platform::runProcess(tool("recorder"), {}, platform::ChildOutput::Inherit, result));
    auto runs = readRecordedRuns(record);
    // One recorded run with an empty list differs from no run at all, so this must hold before
    // runs[0] is looked at.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].empty());
}

TEST_F(ChildProcessTest, CaptureReadsLargeOutputToItsEnd) {
    // Far more than a pipe holds: a reader that waited first would never return.
    const std::string size = "3000000";
    platform::ChildResult result;
    ASSERT_TRUE(platform::runProcess("/usr/bin/head", {"-c", size, "/dev/zero"},
                                     platform::ChildOutput::Capture, result));
    EXPECT_TRUE(result.succeeded());
    // The output is 3000000 NUL bytes. Treating it as a C string anywhere on the way would cut it
    // to length 0, so the size and the content are both checked.
    EXPECT_EQ(result.output.size(), 3000000u);
    EXPECT_EQ(result.output.find_first_not_of('\0'), std::string::npos);
}

TEST_F(ChildProcessTest, CaptureKeepsStandardErrorOutAndWithErrorJoinsIt) {
    writeScript(tool("both"), "echo out; echo err >&2");
    platform::ChildResult only;
    ASSERT_TRUE(platform::runProcess(tool("both"), {}, platform::ChildOutput::Capture, only));
    EXPECT_EQ(only.output, "out\n");

    platform::ChildResult joined;
    ASSERT_TRUE(
        platform::runProcess(tool("both"), {}, platform::ChildOutput::CaptureWithError, joined));
    // The script writes one line after the other, so the joined stream must keep them in that
    // order.
    EXPECT_EQ(joined.output, "out\nerr\n");

    platform::ChildResult discarded;
    ASSERT_TRUE(platform::runProcess(tool("both"), {}, platform::ChildOutput::Discard, discarded));
    EXPECT_TRUE(discarded.output.empty());
    // Throwing the output away must not lose the exit state.
    EXPECT_TRUE(discarded.succeeded());
}

TEST_F(ChildProcessTest, StandardInputIsEmpty) {
    platform::ChildResult result;
    // Without arguments, cat copies standard input until it ends. A child that shared the test's
    // own input could wait here for ever, for example at a terminal.
    ASSERT_TRUE(platform::runProcess("/bin/cat", {}, platform::ChildOutput::Capture, result));
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "");
}

TEST_F(ChildProcessTest, ExitStatusAndSignalAreReported) {
    writeScript(tool("three"), "exit 3");
    platform::ChildResult three;
    ASSERT_TRUE(platform::runProcess(tool("three"), {}, platform::ChildOutput::Inherit, three));
    EXPECT_TRUE(three.launched);
    EXPECT_TRUE(three.exitedNormally);
    EXPECT_EQ(three.terminationStatus, 3);
    EXPECT_FALSE(three.succeeded());

    // $$ is the process id of the script's shell, so the shell kills itself with signal 9.
    // terminationStatus then holds the signal number, and only exitedNormally tells this apart
    // from an exit with status 9.
    writeScript(tool("killed"), "kill -9 $$");
    platform::ChildResult killed;
    ASSERT_TRUE(platform::runProcess(tool("killed"), {}, platform::ChildOutput::Inherit, killed));
    EXPECT_FALSE(killed.exitedNormally);
    EXPECT_EQ(killed.terminationStatus, 9);
    EXPECT_FALSE(killed.succeeded());
}

TEST_F(ChildProcessTest, ProgramsThatCannotStartAreFailedLaunches) {
    kximtest::writeFile(root() + "/bin/plain", "not a program");
    kximtest::makeFolders(root() + "/bin/folder");
    // Each entry fails for its own reason: no such file, a text file that is no program, a folder,
    // a bare name that PATH does not lead to, and an empty name.
    struct Case {
        std::string program;
    } cases[] = {{root() + "/bin/missing"},
                 {root() + "/bin/plain"},
                 {root() + "/bin/folder"},
                 {"kxim-no-such-tool-anywhere"},
                 {""}};
    for (const Case &c : cases) {
        platform::ChildResult result;
        EXPECT_FALSE(platform::runProcess(c.program, {"x"}, platform::ChildOutput::Capture, result))
            << c.program;
        // A failed start must be visible in the result itself, with a text in error, and not look
        // like a child that ran and ended badly.
        EXPECT_FALSE(result.launched) << c.program;
        EXPECT_FALSE(result.succeeded()) << c.program;
        EXPECT_FALSE(result.error.empty()) << c.program;
    }
}

TEST_F(ChildProcessTest, NamesAreFoundOnPath) {
    std::string first = root() + "/first";
    std::string second = root() + "/second";
    writeScript(second + "/tool", "echo second");
    // The folder searched first holds a "tool" that cannot be run, so the search has to pass over
    // it and go on to the second folder instead of stopping at the first matching name.
    kximtest::writeFile(first + "/tool", "not executable");
    writeScript(first + "/other", "echo first");
    kximtest::ScopedPath path(first + ":" + second);

    EXPECT_EQ(platform::findExecutableOnPath("tool"), second + "/tool");
    EXPECT_EQ(platform::findExecutableOnPath("other"), first + "/other");
    EXPECT_EQ(platform::findExecutableOnPath("absent"), "");
    // A name with a slash in it gives nothing, although first/other does exist below root().
    EXPECT_EQ(platform::findExecutableOnPath("first/other"), "");

    // Running the bare name must reach the same file that the lookup found, hence the output of
    // the second folder's script.
    platform::ChildResult result;
    ASSERT_TRUE(platform::runProcess("tool", {}, platform::ChildOutput::Capture, result));
    EXPECT_EQ(result.output, "second\n");
}

// An empty entry of PATH, at its start, in its middle or at its end, is the current folder,
// as for the shell.
TEST_F(ChildProcessTest, EmptyPathEntryIsTheCurrentFolder) {
    std::string work = root() + "/work";
    std::string elsewhere = root() + "/elsewhere";
    writeScript(work + "/tool", "echo here");
    kximtest::makeFolders(elsewhere);
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(0, chdir(work.c_str()));
    for (std::string const &path : {":" + elsewhere, elsewhere + "::/nowhere", elsewhere + ":"}) {
        kximtest::ScopedPath scoped(path);
        EXPECT_EQ(platform::findExecutableOnPath("tool"), "./tool") << path;
        platform::ChildResult result;
        EXPECT_TRUE(platform::runProcess("tool", {}, platform::ChildOutput::Capture, result))
            << path;
        EXPECT_EQ(result.output, "here\n") << path;
    }
    // Without the empty entry the folder is not searched.
    {
        kximtest::ScopedPath scoped(elsewhere);
        EXPECT_EQ(platform::findExecutableOnPath("tool"), "");
    }
    ASSERT_EQ(0, chdir(previous));
}

TEST_F(ChildProcessTest, ConcurrencyParallelCapturesKeepTheirOwnOutput) {
    // printf '%s' adds no line break, so the captured output has to equal the argument exactly.
    writeScript(tool("echoer"), "printf '%s' \"$1\"");
    std::vector<std::thread> threads;
    // One counter for each thread, written by that thread alone and read after join, so no lock is
    // needed.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it while the thread runs. The other
        // captures are references, which stay valid because every thread is joined before the test
        // ends. The text differs for each run, such as "thread3-7", so output that strays between
        // the 160 children is noticed.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string expected = "thread" + std::to_string(t) + "-" + std::to_string(i);
                platform::ChildResult result;
                if (!platform::runProcess(tool("echoer"), {expected},
                                          platform::ChildOutput::Capture, result) ||
                    result.output != expected || !result.succeeded()) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    }
}

} // namespace
