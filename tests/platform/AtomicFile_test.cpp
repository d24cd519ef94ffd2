#include "platform/AtomicFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/ActingUser.h"
#include "support/MachineRootTest.h"

namespace {

using kximtest::MachineRootTest;

// Names come in the order readdir gives, so the tests compare lists of at most one entry. A folder
// that can't be opened gives an empty list, just like an empty one.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// lstat looks at the path itself and does not follow a link. The mask keeps the permission bits
// along with set-id and sticky bits and drops the file type.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, lstat(path.c_str(), &info));
    return info.st_mode & 07777;
}

class AtomicFileTest : public MachineRootTest {};

TEST_F(AtomicFileTest, WritesNewFileAndLeavesNoTemporary) {
    const std::string path = root() + "/out.txt";
    std::string error;
    // The explicit length of 11 keeps the null byte and "world"; built from the literal alone, the
    // string would end after "hello".
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string("hello\0world", 11),
                                              platform::kDefaultFileMode,
                                              platform::FileModeRule::NarrowedByUmask, &error))
        << error;
    EXPECT_EQ(std::string("hello\0world", 11), kximtest::readFile(path));
    EXPECT_EQ(std::vector<std::string>{"out.txt"}, entriesOf(root()));
}

TEST_F(AtomicFileTest, ReplacesExistingFileWhole) {
    const std::string path = root() + "/out.txt";
    // The old content is much longer than the new, so writing over it in place without truncation
    // would leave a tail of x.
    kximtest::writeFile(path, std::string(10000, 'x'));
    ASSERT_TRUE(platform::writeFileAtomically(path, "short", platform::kDefaultFileMode,
                                              platform::FileModeRule::NarrowedByUmask));
    EXPECT_EQ("short", kximtest::readFile(path));
}

TEST_F(AtomicFileTest, EmptyContentGivesEmptyFile) {
    const std::string path = root() + "/empty";
    ASSERT_TRUE(platform::writeFileAtomically(path, "", platform::kDefaultFileMode,
                                              platform::FileModeRule::NarrowedByUmask));
    EXPECT_TRUE(kximtest::exists(path));
    EXPECT_EQ("", kximtest::readFile(path));
}

TEST_F(AtomicFileTest, ModeRules) {
    // The umask belongs to the whole process, so it is set for the two writes and put back before
    // the checks. With 022, a requested 0666 becomes 0644 when narrowed and stays 0666 when exact.
    const mode_t previous = umask(022);
    const std::string narrowed = root() + "/narrowed";
    const std::string exact = root() + "/exact";
    EXPECT_TRUE(platform::writeFileAtomically(narrowed, "a", 0666,
                                              platform::FileModeRule::NarrowedByUmask));
    EXPECT_TRUE(platform::writeFileAtomically(exact, "a", 0666, platform::FileModeRule::Exact));
    umask(previous);
    EXPECT_EQ(0644u, modeOf(narrowed));
    EXPECT_EQ(0666u, modeOf(exact));
}

TEST_F(AtomicFileTest, ReplacesSymbolicLinkInsteadOfFollowingIt) {
    const std::string target = root() + "/target";
    const std::string link = root() + "/link";
    kximtest::writeFile(target, "original");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    ASSERT_TRUE(platform::writeFileAtomically(link, "new", platform::kDefaultFileMode,
                                              platform::FileModeRule::NarrowedByUmask));
    struct stat info {};
    // lstat is needed here: stat would follow a surviving link and report a regular file in either
    // case.
    ASSERT_EQ(0, lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ("new", kximtest::readFile(link));
    EXPECT_EQ("original", kximtest::readFile(target));
}

TEST_F(AtomicFileTest, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::string path;
    };
    kximtest::makeFolders(root() + "/folder");
    const std::vector<Case> cases = {
        {"missing parent", root() + "/missing/out.txt"},
        {"folder at path", root() + "/folder"},
        {"trailing separator", root() + "/file/"},
        {"empty path", ""},
    };
    // Each failure must also fill the error text. The listings afterwards show that no temporary
    // file stays behind, neither beside the folder nor inside it.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(platform::writeFileAtomically(c.path, "x", platform::kDefaultFileMode,
                                                   platform::FileModeRule::NarrowedByUmask, &error))
            << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_EQ(std::vector<std::string>{"folder"}, entriesOf(root()));
    EXPECT_TRUE(entriesOf(root() + "/folder").empty());
}

TEST_F(AtomicFileTest, UnwritableFolderFailsAndKeepsOldFile) {
    // A folder the acting user cannot write: as root, act as "nobody".
    const std::string folder = root() + "/locked";
    kximtest::writeFile(folder + "/file", "old");
    // Root is not held back by permission bits, so the test switches its effective user. The file
    // itself is open to writing with 0666, so writing in place would succeed; what fails is
    // creating or replacing an entry in the folder.
    const bool asRoot = geteuid() == 0;
    chmod(root().c_str(), 0755);
    chmod(folder.c_str(), asRoot ? 0755 : 0555);
    chmod((folder + "/file").c_str(), 0666);
    if (asRoot) {
        ASSERT_EQ(0, seteuid(65534));
    }
    std::string error;
    const bool written = platform::writeFileAtomically(folder + "/file", "new", 0644,
                                                       platform::FileModeRule::Exact, &error);
    // The old identity comes back before the folder's mode is reset and the results are read, so
    // the checks do not run with the reduced rights.
    if (asRoot) {
        ASSERT_EQ(0, seteuid(0));
    }
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ("old", kximtest::readFile(folder + "/file"));
    EXPECT_EQ(std::vector<std::string>{"file"}, entriesOf(folder));
}

TEST_F(AtomicFileTest, WriteAndSearchRightsOnTheFolderAreEnough) {
    // A drop folder that may be written and searched but not listed, as a rename needs: as
    // root, act as nobody in a folder of root's; as anyone else, in a folder of one's own.
    const std::string folder = root() + "/drop";
    kximtest::makeFolders(folder);
    chmod(root().c_str(), 0755);
    chmod(folder.c_str(), geteuid() == 0 ? 0333 : 0300);
    bool written = false;
    {
        kximtest::ActingUser nobody(kximtest::kNobody);
        written = platform::writeFileAtomically(folder + "/file", "dropped", 0644,
                                                platform::FileModeRule::Exact);
    }
    chmod(folder.c_str(), 0755);
    EXPECT_TRUE(written);
    EXPECT_EQ("dropped", kximtest::readFile(folder + "/file"));
    EXPECT_EQ(std::vector<std::string>{"file"}, entriesOf(folder));
}

TEST_F(AtomicFileTest, LongFileNameStillFits) {
    // 255 bytes is the longest file name common Linux file systems accept, so a temporary name
    // made by adding to the target's name would not fit.
    const std::string path = root() + "/" + std::string(255, 'n');
    ASSERT_TRUE(platform::writeFileAtomically(path, "long", platform::kDefaultFileMode,
                                              platform::FileModeRule::NarrowedByUmask));
    EXPECT_EQ("long", kximtest::readFile(path));
    EXPECT_EQ(1u, entriesOf(root()).size());
}

// Three writers replace the file 40 times each with 65536 copies of their own letter. A reader
// that finds another size, or two different letters, has seen a partial or mixed file.
TEST_F(AtomicFileTest, ConcurrencyReadersSeeOnlyWholeFiles) {
    const std::string path = root() + "/shared.txt";
    const size_t size = 64 * 1024;
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string(size, 'a'), 0644,
                                              platform::FileModeRule::Exact));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (char letter : {'b', 'c', 'd'}) {
        writers.emplace_back([&, letter] {
            for (int i = 0; i < 40; ++i) {
                if (!platform::writeFileAtomically(path, std::string(size, letter), 0644,
                                                   platform::FileModeRule::Exact))
                    ++failures;
            }
        });
    }
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(path, std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
            if (content.size() != size ||
                content.find_first_not_of(content[0]) != std::string::npos)
                ++failures;
        }
    });
    for (auto& writer : writers)
        writer.join();
    // Set after the writers are joined, so the reader keeps checking for as long as replacements
    // can happen.
    done = true;
    reader.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(std::vector<std::string>{"shared.txt"}, entriesOf(root()));
}

} // namespace
