/*
 * Checks how a program finds its own executable and the bundle around it, both as a bare binary
 * and inside an .app. The path rule alone is tested with a table of strings. The .app case needs a
 * real process, so a copy of this test program runs the probe test from there and writes its
 * findings to a report, which the parent test compares. Bundle::mainBundle has to agree in both
 * cases.
 */
#include "platform/MainProgram.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/Bundle.h"
#include "support/MachineRootTest.h"
#include "support/ProgramCopyProbe.h"

namespace {

// Run as a child by the bundle test: writes what the program finds about itself.
TEST(MainProgramProbe, WritesBundleWhenAsked) {
    // The variable holds the path of the report, and an ordinary run of the tests, where it is not
    // set, skips the probe.
    const char* out = std::getenv("KXIM_MAIN_PROGRAM_PROBE");
    if (!out)
        GTEST_SKIP() << "only run as the child of BundleOfProgramInsideApp";
    // The bundle facility must find the same bundle.
    platform::Bundle bundle;
    const bool found = platform::Bundle::mainBundle(bundle);
    // Writes three lines with no line break after the last, which is the exact text the parent
    // test expects.
    std::ofstream(out) << platform::mainBundlePath() << "\n" << platform::mainExecutablePath()
                       << "\n" << (found ? bundle.bundlePath() : "none");
}

class MainProgramTest : public kximtest::MachineRootTest {};

TEST_F(MainProgramTest, BareExecutableIsItsOwnFolder) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(length, 0);
    // readlink does not add a closing NUL, so the string has to be built from the returned length.
    const std::string executable(buffer, static_cast<size_t>(length));
    EXPECT_EQ(platform::mainExecutablePath(), executable);
    EXPECT_EQ(platform::mainBundlePath(), executable.substr(0, executable.rfind('/')));
}

TEST_F(MainProgramTest, BundleOfProgramInsideApp) {
    const std::string app = root() + "/My Tool.app";
    kximtest::makeFolders(app + "/Contents/MacOS");
    const std::string copy = app + "/Contents/MacOS/tool";
    EXPECT_EQ(kximtest::runProgramCopyProbe(copy, "MainProgramProbe.*", "KXIM_MAIN_PROGRAM_PROBE",
                                            root() + "/report"),
              app + "\n" + copy + "\n" + app);
}

TEST(MainProgram, BundleOfAnExecutablePath) {
    struct Case {
        const char* executable;
        const char* bundle;
    };
    // Only a folder directly above Contents/MacOS counts as a bundle, and it needs the exact
    // ending ".app" with a name before it: "X.App" and a bare ".app" do not qualify. Otherwise the
    // answer is the folder of the executable, with "/" kept for "/tool".
    const Case cases[] = {
        {"/a/X.app/Contents/MacOS/tool", "/a/X.app"},
        {"/X.app/Contents/MacOS/tool", "/X.app"},
        {"rel/X.app/Contents/MacOS/tool", "rel/X.app"},
        {"/a/bin/tool", "/a/bin"},
        {"/tool", "/"},
        {"/a/Contents/MacOS/tool", "/a/Contents/MacOS"},
        {"/a/X.App/Contents/MacOS/tool", "/a/X.App/Contents/MacOS"},
        {"/a/.app/Contents/MacOS/tool", "/a/.app/Contents/MacOS"},
        {"/a/X.app/MacOS/tool", "/a/X.app/MacOS"},
        {"/a/X.app/Contents/Resources/tool", "/a/X.app/Contents/Resources"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::bundlePathOfExecutable(c.executable), c.bundle) << c.executable;
}

TEST_F(MainProgramTest, BundleFacilityAgreesForBareExecutable) {
    platform::Bundle bundle;
    ASSERT_TRUE(platform::Bundle::mainBundle(bundle));
    EXPECT_EQ(bundle.bundlePath(), platform::mainBundlePath());
    std::string executable;
    ASSERT_TRUE(bundle.executablePath(executable));
    EXPECT_EQ(executable, platform::mainExecutablePath());
}

} // namespace
