#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "support/ScriptedTool.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace {

using kximtest::exists;
using kximtest::readFile;
using kximtest::writeFile;
using ZOLTUtils::FileUtils;

class FileUtilsCopyTest : public kximtest::MachineRootTest {
protected:
    // The base class runs first because the record path is built from root(). The list behind the
    // log function is shared by the tests, so messages from an earlier one are cleared before
    // anything is compared.
    void SetUp() override {
        MachineRootTest::SetUp();
        kximtest::recordedByLogFunction().clear();
        // Messages of the guarded deletes (null logger) reach the module-wide function.
        ZOLTUtils::SetLogger(reinterpret_cast<void *>(&kximtest::recordingLogFunction), nullptr);
        record = root() + "/ditto.rec";
    }
    void TearDown() override {
        ZOLTUtils::SetLogger(nullptr, nullptr);
        // This folder lies outside the machine root, so it has to be removed separately.
        if (!otherVolume.empty()) {
            kximtest::removeTree(otherVolume);
        }
        MachineRootTest::TearDown();
    }
    std::vector<std::string> hookTexts() const { return kximtest::recordedByLogFunction().texts(); }

    // A ditto that records its arguments and copies the folder's content, as the real one does;
    // with a status other than 0 it fails, before copying or, when asked, after a part.
    void installDitto(int status = 0, bool failPartWay = false) {
        const std::string copy = "mkdir -p \"$3\" && cp -R \"$2/.\" \"$3\"";
        kximtest::writeScript(
            mapped("/usr/bin/ditto"),
            kximtest::recordArgumentsLine(record) + "\n[ \"$1\" = --noqtn ] || exit 64\n" +
                (failPartWay ? "mkdir -p \"$3\" && echo part > \"$3/part\"\n" : std::string()) +
                "[ " + std::to_string(status) + " = 0 ] || exit " + std::to_string(status) + "\n" +
                copy);
    }
    // A folder on another file system than the machine root, or empty when there is none.
    std::string makeOtherVolume() {
        struct stat rootStatus, shmStatus;
        if (stat(root().c_str(), &rootStatus) != 0 || stat("/dev/shm", &shmStatus) != 0 ||
            rootStatus.st_dev == shmStatus.st_dev) {
            return std::string();
        }
        char pattern[] = "/dev/shm/kxim-volume-XXXXXX";
        if (!mkdtemp(pattern)) {
            return std::string();
        }
        otherVolume = pattern;
        return otherVolume;
    }

    // The file the scripted ditto appends to; as long as it has not run, the file is absent and
    // reads back as no runs.
    std::string record;
    std::string otherVolume;
};

// The first rename takes "/a" away, so the two later calls fail with ENOENT, number 2. They go
// through both overloads, with and without the multimap, which must report the same text.
TEST_F(FileUtilsCopyTest, RenameReportsFailureWithErrorNumberAndText) {
    writeFile(root() + "/a", "1");
    kximtest::RecordingLogger logger;
    EXPECT_TRUE(FileUtils::RenamePathToPath(root() + "/a", root() + "/b", false, &logger));
    EXPECT_EQ(readFile(root() + "/b"), "1");
    EXPECT_TRUE(logger.messages().empty());

    EXPECT_FALSE(FileUtils::RenamePathToPath(root() + "/a", root() + "/c", false, &logger));
    std::multimap<std::string, std::string> unused;
    EXPECT_FALSE(FileUtils::RenamePathToPath(root() + "/a", root() + "/c", unused, false, &logger));
    auto messages = logger.messages();
    ASSERT_EQ(messages.size(), 2u);
    std::string expected = "Failed to rename Error code (2:No such file or directory) the "
                           "directory from " +
                           root() + "/a to " + root() + "/c.";
    EXPECT_EQ(messages[0].text, expected);
    EXPECT_EQ(messages[1].text, expected);
    EXPECT_EQ(messages[0].level, 50);
    EXPECT_EQ(messages[0].extra2, "FileUtils");
}

// The missing parents "new/parent" are made by the move. The empty log shows that no guarded
// delete reported anything: the destination was free, so nothing had to be cleared.
TEST_F(FileUtilsCopyTest, MoveOntoAFreePathIsOneRename) {
    writeFile(root() + "/src/file", "data");
    EXPECT_TRUE(
        FileUtils::MovePathToPath(root() + "/src", root() + "/new/parent/dst", false, false));
    EXPECT_EQ(readFile(root() + "/new/parent/dst/file"), "data");
    EXPECT_FALSE(exists(root() + "/src"));
    EXPECT_TRUE(hookTexts().empty());
}

// A rename replaces an existing file in one step, so no separate delete is logged, in contrast to
// a non-empty folder at the destination.
TEST_F(FileUtilsCopyTest, MoveOfAFileReplacesAnExistingFile) {
    writeFile(root() + "/a", "new");
    writeFile(root() + "/b", "old");
    EXPECT_TRUE(FileUtils::MovePathToPath(root() + "/a", root() + "/b", false, false));
    EXPECT_EQ(readFile(root() + "/b"), "new");
    EXPECT_TRUE(hookTexts().empty());
}

// Renaming onto a non-empty folder fails, so the old folder is deleted first. The result is a
// replacement and not a merge: "old" must be gone, and the single logged message shows that the
// whole folder was deleted recursively.
TEST_F(FileUtilsCopyTest, MoveClearsANonEmptyDestinationFolder) {
    writeFile(root() + "/src/new", "n");
    writeFile(root() + "/dst/old", "o");
    EXPECT_TRUE(FileUtils::MovePathToPath(root() + "/src", root() + "/dst", false, false));
    EXPECT_TRUE(exists(root() + "/dst/new"));
    EXPECT_FALSE(exists(root() + "/dst/old"));
    EXPECT_EQ(hookTexts(), std::vector<std::string>{"Successfully deleted directory from path: " +
                                                    root() + "/dst. Recursive: 1"});
}

// Clearing the destination is the dangerous step here, since a non-empty folder would otherwise be
// deleted with all its content. Each refused move leaves "src" in place, which lets the next
// spelling use it again.
TEST_F(FileUtilsCopyTest, MoveNeverClearsAProtectedFolder) {
    writeFile(mapped("/Applications/Kept.app/x"), "k");
    writeFile(root() + "/src/new", "n");
    // However the protected folder is spelled, the guarded delete recognises it.
    for (const std::string &destination :
         {mapped("/Applications"), mapped("/Applications/"), mapped("/Library/../Applications"),
          mapped("//Applications/.")}) {
        EXPECT_FALSE(FileUtils::MovePathToPath(root() + "/src", destination, false, false))
            << destination;
        EXPECT_TRUE(exists(mapped("/Applications/Kept.app/x"))) << destination;
        EXPECT_TRUE(exists(root() + "/src/new")) << destination;
    }
    // A file source with copying allowed cannot clear it either.
    writeFile(root() + "/file", "f");
    EXPECT_FALSE(FileUtils::MovePathToPath(root() + "/file", mapped("/Applications"), false, true));
    EXPECT_TRUE(exists(mapped("/Applications/Kept.app/x")));
    EXPECT_TRUE(exists(root() + "/file"));
    // Only a part of the message is looked for, because the path is spelled differently in each
    // call.
    bool warned = false;
    for (const std::string &text : hookTexts()) {
        warned |= text.find("is a special path") != std::string::npos;
    }
    EXPECT_TRUE(warned);
}

TEST_F(FileUtilsCopyTest, ProtectedFolderBehindALinkedAncestorIsNeverCleared) {
    // The machine's "/" is reached through a link, so the listed folders are spelled with it
    // and their resolved form is not listed.
    std::string linkedRoot = root() + "-linked";
    ASSERT_EQ(symlink(root().c_str(), linkedRoot.c_str()), 0);
    platform::setMachineRoot(linkedRoot);
    writeFile(root() + "/Applications/Kept.app/x", "k");
    writeFile(root() + "/src/new", "n");
    // Resolving the destination gives a path under root(), while the protected list is now spelled
    // with the link. A check of the resolved form alone would find no match and let the folder be
    // cleared, so the path as given has to be tested too.
    EXPECT_FALSE(
        FileUtils::MovePathToPath(root() + "/src", linkedRoot + "/Applications", false, false));
    platform::setMachineRoot(root());
    unlink(linkedRoot.c_str());
    EXPECT_TRUE(exists(root() + "/Applications/Kept.app/x"));
    EXPECT_TRUE(exists(root() + "/src/new"));
    // The exact list also shows that no "Successfully deleted" message followed the two warnings.
    EXPECT_EQ(hookTexts(),
              (std::vector<std::string>{
                  "Path " + linkedRoot + "/Applications is a special path: System path",
                  "Directory to delete: " + linkedRoot + "/Applications is a special path, "
                                                         "skipping."}));
}

// Both destinations come down to a place inside the source, a/y and a/z, so the moves fail after
// parents may have been made. Taking those back has to go by what was really created: the text
// "a/x/.." names "a" itself, which existed before and holds the data.
TEST_F(FileUtilsCopyTest, TakeBackNeverRemovesAFolderThatWasThereBefore) {
    writeFile(root() + "/keep/file", "k");
    writeFile(root() + "/a/file", "a");
    // The parent "keep/new/.." is "keep" itself: only "keep/new" was made by the move.
    EXPECT_FALSE(FileUtils::MovePathToPath(root() + "/a", root() + "/a/x/../y", false, false));
    EXPECT_FALSE(
        FileUtils::MovePathToPath(root() + "/a", root() + "/keep/new/../../a/z", false, false));
    EXPECT_TRUE(exists(root() + "/keep/file"));
    EXPECT_TRUE(exists(root() + "/a/file"));
}

// The source is checked before any parent is made, which is why "new" must not exist afterwards.
TEST_F(FileUtilsCopyTest, MoveOfAMissingSourceChangesNothing) {
    kximtest::RecordingLogger logger;
    EXPECT_FALSE(
        FileUtils::MovePathToPath(root() + "/absent", root() + "/new/dst", false, true, &logger));
    EXPECT_EQ(logger.texts(), std::vector<std::string>{"MovePathToPath: inSrcPath doesn't exist"});
    EXPECT_EQ(logger.messages()[0].level, 50);
    EXPECT_FALSE(exists(root() + "/new"));
}

// Copying is allowed and a working ditto is installed, so a fallback to copying after the failed
// rename would be possible. It would copy the folder into its own inside, and the empty record
// shows that it was not tried.
TEST_F(FileUtilsCopyTest, MoveIntoItselfFailsKeepsTheSourceAndTakesBackTheParent) {
    writeFile(root() + "/a/file", "keep");
    installDitto();
    EXPECT_FALSE(FileUtils::MovePathToPath(root() + "/a", root() + "/a/made/b", false, true));
    EXPECT_EQ(readFile(root() + "/a/file"), "keep");
    // The parent this move made is gone again; the ditto was never asked.
    EXPECT_FALSE(exists(root() + "/a/made"));
    EXPECT_TRUE(kximtest::readRecordedRuns(record).empty());
}

// Clearing "a" to make room would delete "a/b", the very thing to be moved. The containment has to
// be noticed before the delete, and the unrelated "a/other" must survive as well.
TEST_F(FileUtilsCopyTest, MoveOntoAFolderThatHoldsTheSourceDeletesNothing) {
    writeFile(root() + "/a/b/file", "keep");
    writeFile(root() + "/a/other", "keep too");
    EXPECT_FALSE(FileUtils::MovePathToPath(root() + "/a/b", root() + "/a", false, true));
    EXPECT_EQ(readFile(root() + "/a/b/file"), "keep");
    EXPECT_EQ(readFile(root() + "/a/other"), "keep too");
}

// The fixture tree written as text, sorted: "name=content" for a file, "name/" for a folder,
// "name|" for a named pipe. The copy tool and its record are left out.
void listTree(const std::string &folder, const std::string &prefix,
              std::vector<std::string> &entries) {
    DIR *handle = opendir(folder.c_str());
    if (!handle) {
        return;
    }
    while (struct dirent *item = readdir(handle)) {
        std::string name = item->d_name;
        if (name == "." || name == ".." ||
            (prefix.empty() && (name == "usr" || name == "ditto.rec"))) {
            continue;
        }
        std::string path = folder + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            entries.push_back(prefix + name + "/");
            listTree(path, prefix + name + "/", entries);
        } else if (S_ISFIFO(status.st_mode)) {
            entries.push_back(prefix + name + "|");
        } else {
            entries.push_back(prefix + name + "=" + readFile(path));
        }
    }
    closedir(handle);
}

// A move and what it leaves. Paths are relative to the machine root; "O/" stands for a folder
// on another file system. A tree entry is written as listTree writes it.
struct MoveCase {
    const char *name;
    std::vector<std::string> before;
    std::string source;
    std::string destination;
    bool copyingAllowed;
    int copyTool; // -1: none; 0: copies; 1: fails; 2: fails after copying a part
    bool result;
    std::vector<std::string> after;
};

void PrintTo(const MoveCase &c, std::ostream *out) {
    *out << c.name;
}

class MoveCaseTest : public FileUtilsCopyTest, public ::testing::WithParamInterface<MoveCase> {
protected:
    bool otherVolumeNeeded() const {
        const MoveCase &c = GetParam();
        auto onOther = [](const std::string &path) { return path.compare(0, 2, "O/") == 0; };
        bool needed = onOther(c.source) || onOther(c.destination);
        for (const std::string &entry : c.before) {
            needed |= onOther(entry);
        }
        return needed;
    }
    std::string at(const std::string &path) const {
        return path.compare(0, 2, "O/") == 0 ? otherVolume + path.substr(1) : root() + "/" + path;
    }
    void make(const std::string &entry) {
        std::string::size_type equals = entry.find('=');
        if (equals != std::string::npos) {
            writeFile(at(entry.substr(0, equals)), entry.substr(equals + 1));
        } else if (entry.back() == '/') {
            kximtest::makeFolders(at(entry));
        } else if (entry.back() == '|') {
            std::string path = at(entry.substr(0, entry.size() - 1));
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        }
    }
    std::vector<std::string> tree() const {
        std::vector<std::string> entries;
        listTree(root(), "", entries);
        if (!otherVolume.empty()) {
            listTree(otherVolume, "O/", entries);
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

TEST_P(MoveCaseTest, LeavesWhatItShould) {
    const MoveCase &c = GetParam();
    if (otherVolumeNeeded() && makeOtherVolume().empty()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    if (c.copyTool >= 0) {
        installDitto(c.copyTool, c.copyTool == 2);
    }
    for (const std::string &entry : c.before) {
        make(entry);
    }
    EXPECT_EQ(FileUtils::MovePathToPath(at(c.source), at(c.destination), false, c.copyingAllowed),
              c.result);
    std::vector<std::string> expected = c.after;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(), expected);
}

// One case a row or two reads better than one field a line.
// clang-format off
const MoveCase kMoveCases[] = {
    // Into the source's own tree: nothing of the source goes.
    {"FolderOntoAFolderInsideIt", {"a/file=1", "a/b/inner=2"}, "a", "a/b", true, 0, false,
     {"a/", "a/file=1", "a/b/", "a/b/inner=2"}},
    {"FolderOntoAFolderInsideItWithoutCopying", {"a/file=1", "a/b/inner=2"}, "a", "a/b", false,
     -1, false, {"a/", "a/file=1", "a/b/", "a/b/inner=2"}},
    {"FolderOntoAFileInsideIt", {"a/file.txt=1"}, "a", "a/file.txt", true, 0, false,
     {"a/", "a/file.txt=1"}},
    // A protected folder is neither removed nor replaced, empty or not.
    {"FileOntoAnEmptyProtectedFolder", {"Applications/", "file=f"}, "file", "Applications", true,
     -1, false, {"Applications/", "file=f"}},
    {"FolderOntoAnEmptyProtectedFolder", {"System/", "src/x=x"}, "src", "System", true, 0, false,
     {"System/", "src/", "src/x=x"}},
    // A destination in the way goes, and only once the source stands in its place.
    {"FileOntoAFolder", {"dst/old=o", "file=f"}, "file", "dst", false, -1, true, {"dst=f"}},
    {"FolderOntoAFile", {"dst=o", "src/x=x"}, "src", "dst", false, -1, true, {"dst/", "dst/x=x"}},
    // Across volumes: a move that fails leaves the destination as it was.
    {"FileAcrossVolumesWithoutCopying", {"file=new", "O/dst=old"}, "file", "O/dst", false, -1,
     false, {"file=new", "O/dst=old"}},
    {"FolderAcrossVolumesWithoutCopying", {"src/x=x", "O/dst/keep=k"}, "src", "O/dst", false, 0,
     false, {"src/", "src/x=x", "O/dst/", "O/dst/keep=k"}},
    {"FolderAcrossVolumesWhenTheCopyToolFails", {"src/x=x", "O/dst/keep=k"}, "src", "O/dst", true,
     1, false, {"src/", "src/x=x", "O/dst/", "O/dst/keep=k"}},
    {"FolderAcrossVolumesWhenTheCopyToolFailsPartWay", {"src/x=x", "O/dst/keep=k"}, "src",
     "O/dst", true, 2, false, {"src/", "src/x=x", "O/dst/", "O/dst/keep=k"}},
    {"PipeAcrossVolumesCannotBeCopied", {"pipe|", "O/dst=old"}, "pipe", "O/dst", true, -1, false,
     {"pipe|", "O/dst=old"}},
    {"FileAcrossVolumesWithCopying", {"file=new", "O/dst=old"}, "file", "O/dst", true, -1, true,
     {"O/dst=new"}},
    {"FolderAcrossVolumesWithCopying", {"src/x=x", "O/dst/old=o"}, "src", "O/dst", true, 0, true,
     {"O/dst/", "O/dst/x=x"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Moves, MoveCaseTest, ::testing::ValuesIn(kMoveCases),
                         [](const ::testing::TestParamInfo<MoveCase> &info) {
                             return std::string(info.param.name);
                         });

// Between file systems a rename fails. Without permission to copy, the move has to give up and
// remove the parent "made" again; with permission it copies the file and then deletes the source,
// so the outcome looks like a move.
TEST_F(FileUtilsCopyTest, MoveAcrossVolumesNeedsCopying) {
    std::string other = makeOtherVolume();
    if (other.empty()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    writeFile(root() + "/file", "f");
    EXPECT_FALSE(FileUtils::MovePathToPath(root() + "/file", other + "/made/file", false, false));
    EXPECT_TRUE(exists(root() + "/file"));
    EXPECT_FALSE(exists(other + "/made"));

    EXPECT_TRUE(FileUtils::MovePathToPath(root() + "/file", other + "/made/file", false, true));
    EXPECT_EQ(readFile(other + "/made/file"), "f");
    EXPECT_FALSE(exists(root() + "/file"));
}

TEST_F(FileUtilsCopyTest, MoveOfAFolderAcrossVolumesUsesTheCopyTool) {
    std::string other = makeOtherVolume();
    if (other.empty()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    installDitto();
    // The names hold blanks, both kinds of quotes, a command substitution, a semicolon and a
    // non-ASCII letter. They must reach the tool as single arguments; a shell that parsed them
    // unquoted would split or run them.
    std::string source = root() + "/it's a \"folder\" $(x); y";
    writeFile(source + "/inner/file", "deep");
    std::string destination = other + "/dst \xC3\xA9";
    EXPECT_TRUE(FileUtils::MovePathToPath(source, destination, false, true));
    EXPECT_EQ(readFile(destination + "/inner/file"), "deep");
    EXPECT_FALSE(exists(source));
    auto runs = kximtest::readRecordedRuns(record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"--noqtn", source, destination}));
}

// The scripted tool exits with 1 before it copies anything. Deleting the source regardless would
// lose the only copy, so the delete has to depend on the tool's status.
TEST_F(FileUtilsCopyTest, FailedCopyToolLeavesTheSourceAndTakesBackTheParent) {
    std::string other = makeOtherVolume();
    if (other.empty()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    installDitto(1);
    writeFile(root() + "/src/file", "s");
    EXPECT_FALSE(FileUtils::MovePathToPath(root() + "/src", other + "/made/dst", false, true));
    EXPECT_TRUE(exists(root() + "/src/file"));
    EXPECT_FALSE(exists(other + "/made"));
}

// The third argument permits overwriting. Without it the old file stays and the failure is logged;
// with it "b" takes the new content and "a" stays, since this is a copy.
TEST_F(FileUtilsCopyTest, CopyRefusesAnExistingDestinationWithoutOverwrite) {
    writeFile(root() + "/a", "new");
    writeFile(root() + "/b", "old");
    kximtest::RecordingLogger logger;
    EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(root() + "/a", root() + "/b", false,
                                                            false, false, &logger));
    EXPECT_EQ(readFile(root() + "/b"), "old");
    EXPECT_EQ(logger.texts(), std::vector<std::string>{"Error Failed to copy src file '" + root() +
                                                       "/a' to dst file '" + root() + "/b'."});
    EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(root() + "/a", root() + "/b", true,
                                                           false, false, &logger));
    EXPECT_EQ(readFile(root() + "/b"), "new");
    EXPECT_EQ(readFile(root() + "/a"), "new");
}

// Overwriting does not clear a non-empty folder, unlike a move, which deletes it recursively. The
// message names the failed delete, so it can be told from a failed copy.
TEST_F(FileUtilsCopyTest, OverwriteThatCannotClearTheDestinationIsReported) {
    writeFile(root() + "/a", "new");
    writeFile(root() + "/full/x", "x");
    kximtest::RecordingLogger logger;
    EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(root() + "/a", root() + "/full", true,
                                                            false, false, &logger));
    EXPECT_EQ(logger.texts(),
              std::vector<std::string>{"Unable to delete destination file '" + root() + "/full'."});
    EXPECT_TRUE(exists(root() + "/full/x"));
}

// Overwriting removes the destination first, which would destroy the source when both are the same
// file. Comparing the path texts would catch just the first case: the second differs by "./" and
// the third reaches "a" through a link, so the files themselves have to be compared.
TEST_F(FileUtilsCopyTest, OverwriteOntoTheSourceItselfKeepsIt) {
    writeFile(root() + "/dir/a", "precious");
    ASSERT_EQ(symlink("a", (root() + "/dir/link").c_str()), 0);
    struct Case {
        std::string source;
        std::string destination;
    } cases[] = {
        {root() + "/dir/a", root() + "/dir/a"},
        {root() + "/dir/a", root() + "/dir/./a"},
        {root() + "/dir/link", root() + "/dir/a"},
    };
    for (const Case &c : cases) {
        kximtest::RecordingLogger logger;
        EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(c.source, c.destination, true,
                                                                false, false, &logger))
            << c.destination;
        EXPECT_EQ(logger.texts(), std::vector<std::string>{"Error Failed to copy src file '" +
                                                           c.source + "' to dst file '" +
                                                           c.destination + "'."});
        EXPECT_EQ(readFile(root() + "/dir/a"), "precious") << c.destination;
    }
    // A link at the destination that leads to the source is only a link: it is replaced.
    ASSERT_EQ(symlink("a", (root() + "/dir/other").c_str()), 0);
    EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(root() + "/dir/a", root() + "/dir/other",
                                                           true, false, false, nullptr));
    struct stat status;
    // lstat is needed to see that the link itself was replaced; through a remaining link the
    // content would read "precious" too.
    ASSERT_EQ(lstat((root() + "/dir/other").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(readFile(root() + "/dir/other"), "precious");
    EXPECT_EQ(readFile(root() + "/dir/a"), "precious");
}

TEST_F(FileUtilsCopyTest, OverwriteOntoASecondHardLinkOfTheSourceCopies) {
    writeFile(root() + "/dir/a", "precious");
    ASSERT_EQ(symlink("a", (root() + "/dir/link").c_str()), 0);
    kximtest::makeFolders(root() + "/elsewhere");
    struct Case {
        std::string source;
        std::string destination;
    } cases[] = {
        {root() + "/dir/a", root() + "/dir/second"},
        {root() + "/dir/a", root() + "/elsewhere/a"},
        {root() + "/dir/link", root() + "/dir/second"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(link((root() + "/dir/a").c_str(), c.destination.c_str()), 0) << c.destination;
        kximtest::RecordingLogger logger;
        EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(c.source, c.destination, true,
                                                               false, false, &logger))
            << c.destination;
        EXPECT_TRUE(logger.messages().empty()) << c.destination;
        // The destination is a copy of its own now; the source kept its content.
        struct stat source, destination;
        ASSERT_EQ(stat((root() + "/dir/a").c_str(), &source), 0);
        ASSERT_EQ(lstat(c.destination.c_str(), &destination), 0);
        EXPECT_NE(source.st_ino, destination.st_ino) << c.destination;
        EXPECT_EQ(source.st_nlink, 1u) << c.destination;
        EXPECT_EQ(readFile(c.destination), "precious");
        EXPECT_EQ(readFile(root() + "/dir/a"), "precious");
        ASSERT_EQ(unlink(c.destination.c_str()), 0);
    }
}

TEST_F(FileUtilsCopyTest, CopyMakesTheParentAndCopiesWholeTrees) {
    writeFile(root() + "/tree/a", "1");
    writeFile(root() + "/tree/sub/b", "2");
    ASSERT_EQ(symlink("a", (root() + "/tree/link").c_str()), 0);
    // An uncommon mode, so that a copy created with ordinary default permissions would not pass by
    // chance.
    ASSERT_EQ(chmod((root() + "/tree/a").c_str(), 0751), 0);
    std::string copy = root() + "/deep/er/copy";
    ASSERT_TRUE(FileUtils::CopyFileFromSourceToDestination(root() + "/tree", copy, true));
    EXPECT_EQ(readFile(copy + "/a"), "1");
    EXPECT_EQ(readFile(copy + "/sub/b"), "2");
    // readlink does not add a terminator, so the buffer starts zeroed and one byte is held back.
    // The link must be copied as a link: its stored target "a" has length 1 and, being relative,
    // leads to the copied "a" inside the new tree.
    char target[16] = {};
    ASSERT_EQ(readlink((copy + "/link").c_str(), target, sizeof target - 1), 1);
    EXPECT_STREQ(target, "a");
    struct stat status;
    ASSERT_EQ(stat((copy + "/a").c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permission bits for the comparison.
    EXPECT_EQ(status.st_mode & 07777, 0751u);
}

// A copy into its own source would meet its own output while walking the tree. The refusal has to
// come before the destination is created, so "inside" must not exist.
TEST_F(FileUtilsCopyTest, CopyOfAFolderIntoItselfIsRefused) {
    writeFile(root() + "/tree/a", "1");
    EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(root() + "/tree",
                                                            root() + "/tree/inside", false));
    EXPECT_FALSE(exists(root() + "/tree/inside"));
    EXPECT_FALSE(
        FileUtils::CopyFileFromSourceToDestination(root() + "/absent", root() + "/x", true));
}

// The target folder "into" is made when it is missing, and the last part of the source path
// becomes the file name. A source without a folder part and an empty target folder are both
// refused without a message. Overwriting is allowed in those calls, so the existing copy is not
// the reason for the refusal.
TEST_F(FileUtilsCopyTest, CopyToDirectoryUsesTheSourceName) {
    writeFile(root() + "/src/name.txt", "n");
    EXPECT_TRUE(FileUtils::CopyFileToDirectory(root() + "/src/name.txt", root() + "/into", false));
    EXPECT_EQ(readFile(root() + "/into/name.txt"), "n");
    kximtest::RecordingLogger logger;
    EXPECT_FALSE(
        FileUtils::CopyFileToDirectory("name.txt", root() + "/into", true, false, false, &logger));
    EXPECT_FALSE(
        FileUtils::CopyFileToDirectory(root() + "/src/name.txt", "", true, false, false, &logger));
    EXPECT_TRUE(logger.messages().empty());
}

// Exactly one run with these three arguments is expected. Comparing whole lists also catches an
// extra or a split argument, which a look at the copied file alone could miss.
TEST_F(FileUtilsCopyTest, FolderCopyToolGetsExactlyThreeArguments) {
    installDitto();
    std::string source = root() + "/a b;c";
    writeFile(source + "/f", "1");
    std::string destination = root() + "/'quoted' `x`";
    EXPECT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(source, destination));
    EXPECT_EQ(readFile(destination + "/f"), "1");
    auto runs = kximtest::readRecordedRuns(record);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"--noqtn", source, destination}));
}

// Four failures with different causes: no tool installed, a source that is a file, a missing
// source, and a tool that exits with 3. The record separates them: it stays empty for the two
// unsuitable sources and holds one run at the end, because the script writes its arguments before
// it fails.
TEST_F(FileUtilsCopyTest, FolderCopyToolIsNotStartedForFilesAndItsFailureCounts) {
    EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(root(), root() + "/x")); // no tool
    installDitto();
    writeFile(root() + "/file", "1");
    EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(root() + "/file", root() + "/x"));
    EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(root() + "/absent", root() + "/x"));
    EXPECT_TRUE(kximtest::readRecordedRuns(record).empty());
    installDitto(3);
    kximtest::makeFolders(root() + "/src");
    EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(root() + "/src", root() + "/x"));
    EXPECT_EQ(kximtest::readRecordedRuns(record).size(), 1u);
}

} // namespace
