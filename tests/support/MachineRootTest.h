// The fixture every suite uses: a fresh machine root (a temporary folder standing for "/"
// of the Mac layout) for each test, removed afterwards. The module's hooks are cleared
// and the console user is "none" unless a test sets KXIM_CONSOLE_USER itself.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kximtest {

// Makes a fresh temporary folder (under TMPDIR or /tmp) and returns its path.
std::string makeTempFolder(const std::string& prefix = "kxim-test");
// Removes a folder tree; symbolic links are removed, never followed.
void removeTree(const std::string& path);
// Small file helpers; they create missing parent folders and fail the test on error.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
void makeFolders(const std::string& path);
bool exists(const std::string& path); // without following a final symbolic link

class MachineRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The root folder, and a Mac absolute path mapped into it ("/Library" -> root + "/Library").
    const std::string& root() const { return root_; }
    std::string mapped(const std::string& macPath) const { return root_ + macPath; }

private:
    std::string root_;
};

} // namespace kximtest
