/*
 * Checks FileUtils's folder, file, working-directory and drive functions against a private folder
 * tree and scripted command-line tools. The fixture makes one folder under its root the search
 * path, and tests that need a program put a script there that records its arguments before acting.
 * After the call, a test compares the return value, the logged messages or the recorded runs. A
 * script must therefore be in place before FileUtils is called.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "support/ScriptedTool.h"
#include "utils/FileUtils.h"

namespace {

using kximtest::readRecordedRuns;
using ZOLTUtils::FileUtils;
using Args = std::vector<std::string>;

class FileUtilsDesktopTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        bin = root() + "/desktop-bin";
        record = root() + "/tools.rec";
        kximtest::makeFolders(bin);
        // The tools come from our folder only, so a desktop's real xdg-open, dbus-send or
        // diskutil is never reached.
        path = std::make_unique<kximtest::ScopedPath>(bin);
        // The quotes, the semicolon and $(touch x) would split the argument or run a command if
        // this name reached a shell unescaped.
        folder = root() + "/a \"folder\"; $(touch x)";
        kximtest::makeFolders(folder);
        file = folder + "/file.txt";
        kximtest::writeFile(file, "f");
    }
    void TearDown() override {
        // The path object goes first, the reverse of SetUp, because the folder it was given lies
        // under the root that the base class then tears down.
        path.reset();
        MachineRootTest::TearDown();
    }
    // The recording line stands before the body, so a run is recorded even when the body ends in a
    // failing exit.
    void installTool(const std::string &name, const std::string &body) {
        // The script itself finds the system's commands (cat) on a PATH of its own.
        kximtest::writeScript(bin + "/" + name, "PATH=/usr/bin:/bin\n" +
                                                    kximtest::recordArgumentsLine(record) +
                                                    "\n" + body);
    }
    // Printing a file with cat keeps the output exact: an empty text or a missing last newline
    // arrives as the test wrote it.
    void installDiskutil(const std::string &output) {
        kximtest::writeFile(root() + "/diskutil.out", output);
        installTool("diskutil", "cat " + kximtest::shellQuote(root() + "/diskutil.out"));
    }

    std::string bin, record, folder, file;
    std::unique_ptr<kximtest::ScopedPath> path;
};

TEST_F(FileUtilsDesktopTest, SetModeChangesThePermissionBits) {
    EXPECT_TRUE(FileUtils::SetMode(file, 0640));
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The mask drops the file-type bits that stat also reports, so the rest can be compared with
    // 0640 exactly.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_FALSE(FileUtils::SetMode(root() + "/absent", 0644));
}

TEST_F(FileUtilsDesktopTest, HidingAFolderIsAcceptedWithoutAFlagToSet) {
    kximtest::RecordingLogger logger;
    EXPECT_TRUE(FileUtils::HideDirectoryAtPath(folder, &logger));
    EXPECT_TRUE(FileUtils::UnHideDirectoryAtPath(folder, &logger));
    EXPECT_TRUE(logger.messages().empty());
    // Nothing else about the folder changed.
    struct stat status;
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

TEST_F(FileUtilsDesktopTest, HideOpenAndUnHideNeedAnExistingFolder) {
    using Operation = bool (*)(std::string const &, void *);
    Operation operations[] = {&FileUtils::HideDirectoryAtPath, &FileUtils::UnHideDirectoryAtPath,
                              &FileUtils::OpenDirectoryAtPath};
    // Installed only so that a wrongly started tool would leave a record; the check after the
    // loops expects none from the six calls.
    installTool("xdg-open", "exit 0");
    for (Operation operation : operations) {
        // One path exists but is a file, the other does not exist; both must give the same
        // refusal.
        for (const std::string &path : {file, root() + "/absent"}) {
            kximtest::RecordingLogger logger;
            EXPECT_FALSE(operation(path, &logger)) << path;
            ASSERT_EQ(logger.messages().size(), 1u);
            EXPECT_EQ(logger.messages()[0].level, 40);
            EXPECT_EQ(logger.messages()[0].extra2, "FileUtils");
            EXPECT_EQ(logger.texts()[0],
                      "Directory to open not present at location '" + path + "'");
        }
    }
    EXPECT_TRUE(readRecordedRuns(record).empty());
}

TEST_F(FileUtilsDesktopTest, OpenHandsTheFolderToTheDesktop) {
    installTool("xdg-open", "exit 0");
    EXPECT_TRUE(FileUtils::OpenDirectoryAtPath(folder));
    EXPECT_EQ(readRecordedRuns(record), std::vector<Args>{{folder}});
    EXPECT_FALSE(kximtest::exists(bin + "/x"));
    // The desktop's answer does not matter, nor does its absence.
    installTool("xdg-open", "exit 3");
    EXPECT_TRUE(FileUtils::OpenDirectoryAtPath(folder));
    kximtest::removeTree(bin + "/xdg-open");
    EXPECT_TRUE(FileUtils::OpenDirectoryAtPath(folder));
}

TEST_F(FileUtilsDesktopTest, LocateRevealsFilesAndFolders) {
    // The script fails on purpose: LocateFile must still return true for paths that exist.
    installTool("dbus-send", "exit 1");
    EXPECT_TRUE(FileUtils::LocateFile(file));
    EXPECT_TRUE(FileUtils::LocateFile(folder));
    auto runs = readRecordedRuns(record);
    ASSERT_EQ(runs.size(), 2u);
    // Index 5 is the sixth argument after the program's name, and it carries the path as a file
    // URL.
    EXPECT_EQ(runs[0][5], "array:string:" + platform::fileURLForPath(file));
    EXPECT_EQ(runs[1][5], "array:string:" + platform::fileURLForPath(folder));

    kximtest::RecordingLogger logger;
    EXPECT_FALSE(FileUtils::LocateFile(root() + "/absent", &logger));
    EXPECT_EQ(logger.texts(),
              std::vector<std::string>{"LocateFile : File to locate not present at location '" +
                                       root() + "/absent'"});
    EXPECT_EQ(logger.messages()[0].level, 40);
}

TEST_F(FileUtilsDesktopTest, WorkingDirectoryChanges) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    EXPECT_TRUE(FileUtils::SetWorkingDirectory(folder));
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    // getcwd returns a path without symbolic links, so this equality needs a root that contains
    // none.
    EXPECT_EQ(std::string(now), folder);
    EXPECT_FALSE(FileUtils::SetWorkingDirectory(root() + "/absent"));
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(FileUtilsDesktopTest, SolidStateLineDecides) {
    // A Yes counts only on the line with the Solid State label, so "Removable Media: Yes" gives
    // false. It may stand before the label, as the last case shows.
    struct Case {
        const char *name;
        std::string output;
        bool solid;
    } cases[] = {
        {"yes", "   Device Node:   /dev/disk1\n   Solid State:               Yes\n", true},
        {"no", "   Solid State:               No\n", false},
        {"no line", "   Device Node:   /dev/disk1\n   Removable Media: Yes\n", false},
        {"empty output", "", false},
        {"label without blanks", "Solid State:Yes", true},
        {"yes elsewhere on the line", "Info Yes Solid State: Info\n", true},
    };
    for (const Case &c : cases) {
        installDiskutil(c.output);
        std::string path = "/";
        // Starting from the opposite value makes a call that never sets the result fail the check
        // below.
        bool solid = !c.solid;
        EXPECT_TRUE(FileUtils::IsDriveSSD(path, solid)) << c.name;
        EXPECT_EQ(solid, c.solid) << c.name;
    }
}

TEST_F(FileUtilsDesktopTest, DiskToolGetsThePathAsOneArgument) {
    installDiskutil("Solid State: Yes\n");
    std::string path = root() + "/it's \"a\" path; $(touch y) `z` \xC3\xA9";
    bool solid = false;
    EXPECT_TRUE(FileUtils::IsDriveSSD(path, solid));
    EXPECT_TRUE(solid);
    EXPECT_EQ(readRecordedRuns(record), (std::vector<Args>{{"info", path}}));
    // The path is passed as a named string, and the call must leave its text unchanged.
    EXPECT_EQ(path, root() + "/it's \"a\" path; $(touch y) `z` \xC3\xA9");
    EXPECT_FALSE(kximtest::exists(bin + "/y"));
}

TEST_F(FileUtilsDesktopTest, DiskToolStatusIsIgnoredButItMustStart) {
    installTool("diskutil", "echo 'Solid State: Yes'; exit 1");
    std::string path = "/";
    bool solid = false;
    EXPECT_TRUE(FileUtils::IsDriveSSD(path, solid));
    EXPECT_TRUE(solid);
    kximtest::removeTree(bin + "/diskutil");
    kximtest::ScopedPath onlyOurs(bin);
    solid = true;
    // With no diskutil to start, the call fails and leaves the caller's value as it was, here
    // true.
    EXPECT_FALSE(FileUtils::IsDriveSSD(path, solid));
    EXPECT_TRUE(solid);
}

} // namespace
