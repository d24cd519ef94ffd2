/*
 * Gives each test its own temporary folder as machine root and offers helpers to build, read and
 * delete files. SetUp creates the folder before pointing the platform code at it; TearDown clears
 * that setting before deleting the folder. Helpers that create something report trouble as a test
 * failure and do not throw.
 */
#include "support/MachineRootTest.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/MachineRoot.h"
#include "utils/ZOLTUtils.h"

namespace kximtest {

std::string makeTempFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return std::string();
    }
    return std::string(buffer.data());
}

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    // Undo any permission a test took away, so the tree can always be removed.
    struct stat st;
    // lstat keeps a symbolic link to a folder from being taken for one; chmod would follow the
    // link and change its target.
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
        chmod(path, 0700);
    return remove(path);
}
// Adds full owner access and keeps the other bits, so 0555 becomes 0755. This needs its own pass
// from the top down: the removing pass reaches a folder only after its contents, too late to make
// them deletable.
int openEntry(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, (st->st_mode & 07777) | 0700);
    return 0;
}
} // namespace

void removeTree(const std::string& path) {
    // TearDown also runs after a SetUp that failed to make a folder, and then the path is empty.
    if (path.empty())
        return;
    nftw(path.c_str(), openEntry, 32, FTW_PHYS);
    nftw(path.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
}

void makeFolders(const std::string& path) {
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/')
        partial = "";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += "/" + part;
        // An existing folder is fine, since most paths share parents with earlier ones.
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            ADD_FAILURE() << "mkdir failed for " << partial;
    }
}

void writeFile(const std::string& path, const std::string& content) {
    auto slash = path.rfind('/');
    // For a path such as "/name" the parent is the root folder, which needs no making.
    if (slash != std::string::npos && slash > 0)
        makeFolders(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

// A missing file gives empty text and no test failure; use exists to tell it from an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void MachineRootTest::SetUp() {
    root_ = makeTempFolder("kxim-root");
    // Stops here so that an empty path is not set as the machine root.
    ASSERT_FALSE(root_.empty());
    platform::setMachineRoot(root_);
    setenv("KXIM_CONSOLE_USER", "", 1);
    ZOLTUtils::SetLogger(nullptr, nullptr);
}

void MachineRootTest::TearDown() {
    ZOLTUtils::SetLogger(nullptr, nullptr);
    platform::setMachineRoot("");
    removeTree(root_);
}

} // namespace kximtest
