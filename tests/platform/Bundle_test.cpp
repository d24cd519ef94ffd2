/*
 * Opens folders as bundles, finds their executable through Contents/Info.plist, and reads from its
 * Mach-O header which CPU types it was built for. The fixture writes small .app folders below
 * root(); a test then opens one with withPath and asks the resulting Bundle for its path,
 * dictionary or architectures. Damaged or unusual headers are mostly given to machOArchitectures
 * as plain files, with no bundle around them. The last test uses the running test binary instead
 * of a made-up folder.
 */
#include "platform/Bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/MachOWriter.h"
#include "support/MachineRootTest.h"

namespace {

using namespace kximtest;

class PlatformBundle : public MachineRootTest {
protected:
    // An .app with Info.plist naming "Tool" and the given executable bytes.
    std::string makeApp(std::string const &name, std::string const &executable,
                        std::string const &executableName = "Tool") {
        std::string app = root() + "/Applications/" + name;
        // The plist entry and the file below MacOS get the same name, so executablePath succeeds
        // unless a test rewrites the plist afterwards.
        writeFile(app + "/Contents/Info.plist", plistXml({{"CFBundleExecutable", executableName},
                                                          {"CFBundleShortVersionString", "1.2"}}));
        writeFile(app + "/Contents/MacOS/" + executableName, executable);
        return app;
    }
};

TEST_F(PlatformBundle, BundleIsAnExistingFolder) {
    platform::Bundle bundle;
    EXPECT_FALSE(platform::Bundle::withPath(root() + "/missing.app", bundle));
    EXPECT_FALSE(platform::Bundle::withPath("", bundle));
    writeFile(root() + "/file", "x");
    EXPECT_FALSE(platform::Bundle::withPath(root() + "/file", bundle));
    // The slash at the end must not show up in bundlePath(), since later paths are built by adding
    // "/..." to it.
    ASSERT_TRUE(platform::Bundle::withPath(root() + "/", bundle));
    EXPECT_EQ(bundle.bundlePath(), root());
}

TEST_F(PlatformBundle, ExecutableComesFromInfoPlist) {
    std::string app = makeApp("A.app", machO64(kCpuX86_64, {}));
    platform::Bundle bundle;
    ASSERT_TRUE(platform::Bundle::withPath(app, bundle));
    std::string path;
    ASSERT_TRUE(bundle.executablePath(path));
    EXPECT_EQ(path, app + "/Contents/MacOS/Tool");
    platform::PropertyListValue info;
    ASSERT_TRUE(bundle.infoDictionary(info));
    std::string version;
    EXPECT_TRUE(info.stringForKey("CFBundleShortVersionString", version));
    EXPECT_EQ(version, "1.2");
}

TEST_F(PlatformBundle, NoExecutableWithoutPlistEntryOrFile) {
    // Stays the same through all three failed lookups below, which shows that a failure does not
    // write to the out parameter.
    std::string path = "untouched";
    platform::Bundle bundle;
    makeFolders(root() + "/Empty.app");
    ASSERT_TRUE(platform::Bundle::withPath(root() + "/Empty.app", bundle));
    EXPECT_FALSE(bundle.executablePath(path));
    std::string app = root() + "/NoFile.app";
    writeFile(app + "/Contents/Info.plist", plistXml({{"CFBundleExecutable", "Gone"}}));
    ASSERT_TRUE(platform::Bundle::withPath(app, bundle));
    EXPECT_FALSE(bundle.executablePath(path));
    // A name that would leave Contents/MacOS is no executable name.
    std::string escape = makeApp("Escape.app", "x", "Tool");
    // Replaces the plist that makeApp wrote. Seen from Contents/MacOS, the name leads to
    // Contents/Info.plist, a file that does exist, so checking for existence alone would accept
    // it; the name itself has to be refused.
    writeFile(escape + "/Contents/Info.plist", plistXml({{"CFBundleExecutable", "../Info.plist"}}));
    ASSERT_TRUE(platform::Bundle::withPath(escape, bundle));
    EXPECT_FALSE(bundle.executablePath(path));
    EXPECT_EQ(path, "untouched");
    EXPECT_TRUE(bundle.executableArchitectures().empty());
}

TEST_F(PlatformBundle, ArchitecturesOfThinAndUniversalExecutables) {
    // The expected types stand in the order in which the entries are passed to universal(), so
    // sorting them would fail Fat3.app. A script, an empty file and three of the four magic bytes
    // give an empty list.
    struct Case {
        char const *name;
        std::string bytes;
        std::vector<std::uint32_t> types;
    } const cases[] = {
        {"Thin64.app", machO64(kCpuX86_64, {}), {kCpuX86_64}},
        {"Thin32.app", machO32(kCpuI386), {kCpuI386}},
        {"Fat.app",
         universal({{kCpuX86_64, machO64(kCpuX86_64, {})}, {kCpuArm64, machO64(kCpuArm64, {})}}),
         {kCpuX86_64, kCpuArm64}},
        {"Fat3.app",
         universal({{kCpuArm64, machO64(kCpuArm64, {})},
                    {kCpuI386, machO32(kCpuI386)},
                    {kCpuPowerPC, machO32(kCpuPowerPC)}}),
         {kCpuArm64, kCpuI386, kCpuPowerPC}},
        {"Script.app", "#!/bin/sh\necho hi\n", {}},
        {"Empty.app", "", {}},
        {"Short.app", "\xcf\xfa\xed", {}},
    };
    for (auto const &c : cases) {
        platform::Bundle bundle;
        ASSERT_TRUE(platform::Bundle::withPath(makeApp(c.name, c.bytes), bundle));
        EXPECT_EQ(bundle.executableArchitectures(), c.types) << c.name;
    }
}

TEST_F(PlatformBundle, ByteSwappedThinHeaderIsRead) {
    std::string image = machO64(kCpuX86_64, {});
    // Magic at offset 0 and CPU type at offset 4 are rewritten in big-endian order. Read as
    // little-endian, the magic would be 0xCFFAEDFE. The CPU type also changes from x86_64 to
    // arm64, so a stale value would be noticed.
    putBigEndianU32(image, 0, 0xFEEDFACF);
    putBigEndianU32(image, 4, kCpuArm64);
    std::string file = root() + "/swapped";
    writeFile(file, image);
    EXPECT_EQ(platform::machOArchitectures(file), std::vector<std::uint32_t>{kCpuArm64});
}

TEST_F(PlatformBundle, LyingUniversalCountsReadNothingOutsideTheFile) {
    std::string fat = universal({{kCpuX86_64, machO64(kCpuX86_64, {})}});
    std::string file = root() + "/fat";
    // The header takes 8 bytes and each entry 20, so the 28 bytes kept hold one entry. A count of
    // 2 claims 48 bytes, 1000 claims 20008, and for 0xFFFFFFFF the claimed size no longer fits in
    // 32 bits.
    for (std::uint32_t count : {2u, 1000u, 0xFFFFFFFFu}) {
        std::string lying = fat.substr(0, 28); // header and one entry only
        putBigEndianU32(lying, 4, count);
        writeFile(file, lying);
        EXPECT_TRUE(platform::machOArchitectures(file).empty()) << count;
    }
    std::string zero = fat;
    putBigEndianU32(zero, 4, 0);
    writeFile(file, zero);
    EXPECT_TRUE(platform::machOArchitectures(file).empty());
    EXPECT_TRUE(platform::machOArchitectures(root() + "/missing").empty());
    EXPECT_TRUE(platform::machOArchitectures(root()).empty());
}

TEST_F(PlatformBundle, MainBundleOfATestProgramIsItsFolder) {
    platform::Bundle bundle;
    ASSERT_TRUE(platform::Bundle::mainBundle(bundle));
    std::string executable;
    ASSERT_TRUE(bundle.executablePath(executable));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(executable.rfind(bundle.bundlePath() + "/", 0), 0u) << executable;
    struct stat info {};
    EXPECT_EQ(::stat(executable.c_str(), &info), 0);
}

} // namespace
