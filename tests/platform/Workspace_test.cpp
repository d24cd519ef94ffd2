/*
 * Checks how paths become file URLs and how opening or selecting a file is handed to desktop
 * tools. The fixture replaces those tools with scripts in a folder under the machine root. Each
 * script records its arguments and exits with a chosen status, so a test can compare the exact
 * argument list and see how the exit status is answered.
 */
#include "platform/Workspace.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/ScriptedTool.h"

namespace {

using kximtest::readRecordedRuns;
using kximtest::recordArgumentsLine;
using kximtest::writeScript;

class WorkspaceTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        // The base class goes first because bin and record are built from root(), which it
        // creates.
        MachineRootTest::SetUp();
        bin = root() + "/desktop-bin";
        record = root() + "/tool.rec";
        kximtest::makeFolders(bin);
        // The tools come from our folder only, so a desktop's real xdg-open or dbus-send is
        // never reached (the scripts use shell built-ins alone).
        path = std::make_unique<kximtest::ScopedPath>(bin);
    }
    void TearDown() override {
        // The search path guard goes before the base class deletes the root that contains bin.
        path.reset();
        MachineRootTest::TearDown();
    }
    // The script records its arguments before it exits, so a tool with a failing status still
    // leaves a run behind.
    void installTool(const std::string &name, int status = 0) {
        writeScript(bin + "/" + name,
                    recordArgumentsLine(record) + "\nexit " + std::to_string(status));
    }

    std::string bin;
    std::string record;
    std::unique_ptr<kximtest::ScopedPath> path;
};

// Escaping works byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9. Slashes and the marks - .
// _ ~ stay as they are, while a percent sign itself becomes %25.
TEST(WorkspaceURL, PathsBecomeEscapedFileURLs) {
    struct Case {
        std::string path;
        std::string url;
    } cases[] = {
        {"/tmp/a", "file:///tmp/a"},
        {"/tmp/with blank/x", "file:///tmp/with%20blank/x"},
        {"/a,b;c'd\"e$(f)", "file:///a%2Cb%3Bc%27d%22e%24%28f%29"},
        {"/caf\xC3\xA9", "file:///caf%C3%A9"},
        {"/keep-._~/", "file:///keep-._~/"},
        {"/100%", "file:///100%25"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::fileURLForPath(c.path), c.url) << c.path;
    }
}

TEST(WorkspaceURL, RelativePathsAreMadeAbsolute) {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    std::string cwd = buffer;
    std::string url = platform::fileURLForPath("name");
    // Both sides pass through the same function because the working directory may itself hold
    // characters that need escaping.
    EXPECT_EQ(url, platform::fileURLForPath(cwd + "/name"));
}

TEST_F(WorkspaceTest, OpenHandsTheAbsolutePathToXdgOpen) {
    installTool("xdg-open");
    std::string folder = root() + "/it's a \"folder\"; $(touch pwned)";
    kximtest::makeFolders(folder);
    EXPECT_TRUE(platform::workspaceOpen(folder));
    auto runs = readRecordedRuns(record);
    ASSERT_EQ(runs.size(), 1u);
    // One unchanged argument shows that the blank, quotes, semicolon and $( ) were not split or
    // expanded on the way to the tool.
    EXPECT_EQ(runs[0], std::vector<std::string>{folder});
    EXPECT_FALSE(kximtest::exists(bin + "/pwned"));
}

TEST_F(WorkspaceTest, SelectAsksTheFileManagerOverDBus) {
    installTool("dbus-send");
    std::string file = root() + "/a,b c.txt";
    EXPECT_TRUE(platform::workspaceSelectFile(file, root()));
    auto runs = readRecordedRuns(record);
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> expected = {"--session",
                                         "--dest=org.freedesktop.FileManager1",
                                         "--type=method_call",
                                         "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "array:string:" + platform::fileURLForPath(file),
                                         "string:"};
    EXPECT_EQ(runs[0], expected);
    // dbus-send separates array elements at commas, so a raw comma in the file name would turn one
    // URL into two. Here "a,b c.txt" has to arrive as "a%2Cb%20c.txt".
    EXPECT_EQ(runs[0][5].find(','), std::string::npos);
}

TEST_F(WorkspaceTest, MissingOrFailingToolsAnswerFalse) {
    // No tool is installed yet, so these two calls fail for want of a program to run.
    EXPECT_FALSE(platform::workspaceOpen(root()));
    EXPECT_FALSE(platform::workspaceSelectFile(root(), "/"));
    installTool("xdg-open", 4);
    installTool("dbus-send", 1);
    EXPECT_FALSE(platform::workspaceOpen(root()));
    EXPECT_FALSE(platform::workspaceSelectFile(root(), "/"));
    // Two runs, not four: the first pair of calls had nothing to start. The second pair did run,
    // so their false answers come from the exit statuses 4 and 1.
    EXPECT_EQ(readRecordedRuns(record).size(), 2u);
}

} // namespace
