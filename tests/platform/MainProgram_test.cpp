#include "platform/MainProgram.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/MachineRootTest.h"

extern char** environ;

namespace {

// Run as a child by the bundle test: writes what the program finds about itself.
TEST(MainProgramProbe, WritesBundleWhenAsked) {
    const char* out = std::getenv("KXIM_MAIN_PROGRAM_PROBE");
    if (!out)
        GTEST_SKIP() << "only run as the child of BundleOfProgramInsideApp";
    std::ofstream(out) << platform::mainBundlePath() << "\n" << platform::mainExecutablePath();
}

class MainProgramTest : public kximtest::MachineRootTest {};

TEST_F(MainProgramTest, BareExecutableIsItsOwnFolder) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(length, 0);
    const std::string executable(buffer, static_cast<size_t>(length));
    EXPECT_EQ(platform::mainExecutablePath(), executable);
    EXPECT_EQ(platform::mainBundlePath(), executable.substr(0, executable.rfind('/')));
}

TEST_F(MainProgramTest, BundleOfProgramInsideApp) {
    const std::string macos = root() + "/My Tool.app/Contents/MacOS";
    kximtest::makeFolders(macos);
    const std::string copy = macos + "/tool";
    {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    const std::string report = root() + "/report";
    setenv("KXIM_MAIN_PROGRAM_PROBE", report.c_str(), 1);
    std::string filter = "--gtest_filter=MainProgramProbe.*";
    char* argv[] = {const_cast<char*>(copy.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv, environ);
    unsetenv("KXIM_MAIN_PROGRAM_PROBE");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(kximtest::readFile(report), root() + "/My Tool.app\n" + copy);
}

} // namespace
