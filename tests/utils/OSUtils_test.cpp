/*
 * Checks the system queries of OSUtils: version texts and comparison, bitness, bundle
 * architectures, time zone, DNS search domains, revealing a file and the login item state. Tests
 * that need system files write them below a private root, where mapped() turns an absolute path
 * into one under that root, so the real machine's files do not decide the result. The time zone is
 * steered through the TZ variable and the file manager through a recording script placed on PATH.
 * Log output is captured by a logger argument or by the module's hook function.
 */
#include "utils/OSUtils.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <ctime>

#include "platform/Workspace.h"
#include "support/MachOWriter.h"
#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedTool.h"
#include "utils/ZOLTUtils.h"

namespace {

using namespace kximtest;
using ZOLTUtils::OSUtils;
using Version = ZOLTUtils::OSUtils::OSVersion;

class OSUtilsTest : public MachineRootTest {
protected:
    // Writes the plist from which the current version is read. Calling it again within a test
    // replaces the version, which the architecture tests use to move between systems.
    void setSystemVersion(std::string const &version) {
        writeFile(mapped("/System/Library/CoreServices/SystemVersion.plist"),
                  plistXml({{"ProductName", "macOS"}, {"ProductVersion", version}}));
    }
    // An .app whose executable is the given Mach-O or universal bytes.
    std::string makeApp(std::string const &name, std::string const &executable) {
        std::string app = mapped("/Applications/") + name;
        // The executable is found through CFBundleExecutable, so the name given here must match
        // the file written below Contents/MacOS.
        writeFile(app + "/Contents/Info.plist", plistXml({{"CFBundleExecutable", "Main"}}));
        writeFile(app + "/Contents/MacOS/Main", executable);
        return app;
    }
};

void expectVersion(Version const &v, std::int64_t major, std::int64_t minor, std::int64_t patch) {
    EXPECT_EQ(v.major, major);
    EXPECT_EQ(v.minor, minor);
    EXPECT_EQ(v.patch, patch);
}

// ---- versions and their texts ----

TEST(OSVersionText, ParsesAsTheTokenizerSplits) {
    // Empty fields are skipped, so "10..15.3" gives 10, 15, 3, but a field without digits keeps
    // its place as 0, so "10.x.3" gives 10, 0, 3. A field is read as far as its number goes, with
    // leading blanks and a sign allowed. Fields after the third are ignored and missing ones are
    // 0.
    struct Case {
        char const *text;
        std::int64_t major, minor, patch;
    } const cases[] = {
        {"10.15", 10, 15, 0},    {"", 0, 0, 0},
        {"10..15.3", 10, 15, 3}, {"11.2.3.4", 11, 2, 3},
        {"10.x.3", 10, 0, 3},    {".13.4.", 13, 4, 0},
        {"...", 0, 0, 0},        {" 12. -1.+7", 12, -1, 7},
        {"14abc.2", 14, 2, 0},   {"9223372036854775807.1", 9223372036854775807LL, 1, 0},
    };
    for (auto const &c : cases) {
        // Starting from 99 shows that every field is written, also for the empty text, which still
        // counts as success.
        Version v{99, 99, 99};
        EXPECT_TRUE(OSUtils::GetOSVersionFromOSVersionString(c.text, v));
        SCOPED_TRACE(c.text);
        expectVersion(v, c.major, c.minor, c.patch);
    }
}

TEST(OSVersionText, NameAndTextOfAVersion) {
    std::string name, text;
    EXPECT_TRUE(OSUtils::GetCurrentOSName(Version{13, 4, 1}, name));
    EXPECT_EQ(name, "Mac OS 13.4.1");
    EXPECT_TRUE(OSUtils::GetOSVersionStringFromOSVersion(Version{13, 4, 1}, text));
    EXPECT_EQ(text, "13.4.1");
    EXPECT_TRUE(OSUtils::GetOSVersionStringFromOSVersion(Version{-1, 0, -22}, text));
    EXPECT_EQ(text, "-1.0.-22");
    // The lowest 64-bit value is written as a subtraction because 9223372036854775808 without its
    // sign does not fit a long long. Together with the highest value it gives the longest fields
    // the text must hold without cutting.
    Version huge{9223372036854775807LL, -9223372036854775807LL - 1, 123456789012LL};
    EXPECT_TRUE(OSUtils::GetCurrentOSName(huge, name));
    EXPECT_EQ(name, "Mac OS 9223372036854775807.-9223372036854775808.123456789012");
    EXPECT_TRUE(OSUtils::GetOSVersionStringFromOSVersion(huge, text));
    EXPECT_EQ(text, "9223372036854775807.-9223372036854775808.123456789012");
}

// The first field that differs decides: 10.15.7 is below 11.0.0 although 15 is greater than 0.
// Negative fields sort below zero, so an unsigned comparison would fail the last two cases. The
// result is exactly -1, 0 or 1.
TEST(OSVersionCompare, ComparesFieldByFieldAsSignedNumbers) {
    struct Case {
        Version a, b;
        int result;
    } const cases[] = {
        {{10, 15, 7}, {11, 0, 0}, -1}, {{11, 0, 0}, {10, 15, 7}, 1}, {{11, 2, 3}, {11, 2, 3}, 0},
        {{11, 2, 3}, {11, 3, 0}, -1},  {{11, 2, 4}, {11, 2, 3}, 1},  {{-1, 0, 0}, {0, 0, 0}, -1},
        {{0, 0, -5}, {0, 0, 0}, -1},
    };
    for (auto const &c : cases) {
        EXPECT_EQ(OSUtils::CompareOSVersion(c.a, c.b), c.result)
            << c.a.major << "." << c.a.minor << "." << c.a.patch;
    }
}

TEST(OSVersionCompare, RangeIncludesBothBounds) {
    Version low{10, 15, 0}, mid{12, 1, 0}, high{14, 0, 0};
    EXPECT_TRUE(OSUtils::IsOSVersionInRange(low, low, high));
    EXPECT_TRUE(OSUtils::IsOSVersionInRange(high, low, high));
    EXPECT_TRUE(OSUtils::IsOSVersionInRange(mid, low, high));
    EXPECT_TRUE(OSUtils::IsOSVersionInRange(mid, mid, mid));
    // These lie just outside the bounds: 10.14.9 is below 10.15.0 by its minor field, and 14.0.1
    // is above 14.0.0 by its patch alone.
    EXPECT_FALSE(OSUtils::IsOSVersionInRange(Version{10, 14, 9}, low, high));
    EXPECT_FALSE(OSUtils::IsOSVersionInRange(Version{14, 0, 1}, low, high));
    // A lower bound above the upper one admits nothing.
    for (Version v : {low, mid, high})
        EXPECT_FALSE(OSUtils::IsOSVersionInRange(v, high, low));
}

TEST_F(OSUtilsTest, CurrentVersionComesFromTheMachinesSystemVersion) {
    setSystemVersion("13.4.1");
    Version v{0, 0, 0};
    ASSERT_TRUE(OSUtils::GetCurrentOSVersion(v));
    expectVersion(v, 13, 4, 1);
    // The old content must be replaced, not appended to.
    std::string text = "old";
    ASSERT_TRUE(OSUtils::GetCurrentOSVersionString(text, false));
    EXPECT_EQ(text, "13.4.1");
    ASSERT_TRUE(OSUtils::GetCurrentOSVersionString(text, true));
    OSUtils::OSBitness bitness;
    ASSERT_TRUE(OSUtils::GetCurrentOSBitness(bitness));
    // With the flag set, a colon and the bitness as a number follow the version, for example
    // "13.4.1:64" on a 64-bit machine.
    EXPECT_EQ(text, "13.4.1:" + std::to_string(static_cast<int>(bitness)));
}

// No SystemVersion.plist is written here, so the version has to come from uname. A release such as
// "6.1.0-13-amd64" parses to 6, 1, 0, since each field stops at its first character that is not a
// digit.
TEST_F(OSUtilsTest, WithoutSystemVersionTheKernelReleaseCounts) {
    struct utsname name {};
    ASSERT_EQ(uname(&name), 0);
    Version kernel{0, 0, 0};
    OSUtils::GetOSVersionFromOSVersionString(name.release, kernel);
    Version v{-1, -1, -1};
    ASSERT_TRUE(OSUtils::GetCurrentOSVersion(v));
    EXPECT_EQ(v.major, kernel.major);
    EXPECT_EQ(v.minor, kernel.minor);
    std::string release;
    ASSERT_TRUE(OSUtils::GetOSKernelVersion(release));
    // The kernel version is handed out as the full release text, suffix included, not as parsed
    // numbers.
    EXPECT_EQ(release, name.release);
}

// ---- bitness and architecture ----

TEST(OSBitness, OnlyExactlyI386Is32Bit) {
    using ZOLTUtils::OSUtilsRules::BitnessForMachine;
    // The match is exact and case-sensitive. A longer, a shorter and a differently cased name all
    // count as 64-bit, and so does "i686", although it names a 32-bit processor.
    EXPECT_EQ(BitnessForMachine("i386"), OSUtils::OS_BITNESS_32);
    for (char const *machine : {"x86_64", "i386x", "i38", "I386", "aarch64", "i686", ""}) {
        EXPECT_EQ(BitnessForMachine(machine), OSUtils::OS_BITNESS_64) << machine;
    }
    // The enumerator values are the bit counts themselves. The version string prints them as
    // numbers, so renumbering would change that text.
    EXPECT_EQ(static_cast<int>(OSUtils::OS_BITNESS_32), 32);
    EXPECT_EQ(static_cast<int>(OSUtils::OS_BITNESS_64), 64);
    static_assert(sizeof(OSUtils::OSBitness) == 4, "bitness is held in 32 bits");
    static_assert(sizeof(OSUtils::OSArchitecture) == 4, "architecture is held in 32 bits");
}

TEST(OSBitness, CurrentBitnessFollowsTheMachineField) {
    struct utsname name {};
    ASSERT_EQ(uname(&name), 0);
    // The bitness is compared with the rule applied to this machine's own name, so the test holds
    // on whatever processor it runs.
    OSUtils::OSBitness bitness = OSUtils::OS_BITNESS_32;
    ASSERT_TRUE(OSUtils::GetCurrentOSBitness(bitness));
    EXPECT_EQ(bitness, ZOLTUtils::OSUtilsRules::BitnessForMachine(name.machine));
}

TEST(OSArchitecture, ProcessWithoutTranslationIsIntel64) {
    // Starts at the other architecture, so the expectation below fails if the call leaves the
    // value unwritten.
    OSUtils::OSArchitecture architecture = OSUtils::OS_ARCHITECTURE_ARM64;
    EXPECT_TRUE(OSUtils::GetCurrentOSArchitecture(architecture));
    EXPECT_EQ(architecture, OSUtils::OS_ARCHITECTURE_X86_64);
    EXPECT_TRUE(OSUtils::IsIntelArchitectureLoadable());
}

TEST_F(OSUtilsTest, BundleArchitecturesInHeaderOrder) {
    // A universal file with two slices, Intel first. The list must follow this order of the
    // slices, not a fixed ranking of architectures.
    std::string fat =
        universal({{kCpuX86_64, machO64(kCpuX86_64, {})}, {kCpuArm64, machO64(kCpuArm64, {})}});
    std::string app = makeApp("Fat.app", fat);
    using A = OSUtils::OSArchitecture;

    // 11.0 is the lowest version at which arm64 is reported, so this checks the boundary itself.
    setSystemVersion("11.0");
    std::vector<A> list;
    EXPECT_TRUE(OSUtils::getApplicationArchitectures(app, list));
    EXPECT_EQ(list,
              (std::vector<A>{OSUtils::OS_ARCHITECTURE_X86_64, OSUtils::OS_ARCHITECTURE_ARM64}));
    // A list that held entries is extended, not replaced.
    EXPECT_TRUE(OSUtils::getApplicationArchitectures(app, list));
    // Two entries from the first call and two from the second: duplicates are not removed, so a
    // caller wanting a fresh list must clear it first.
    EXPECT_EQ(list.size(), 4u);

    // Before macOS 11 arm64 is not reported.
    setSystemVersion("10.15.7");
    list.clear();
    EXPECT_TRUE(OSUtils::getApplicationArchitectures(app, list));
    EXPECT_EQ(list, std::vector<A>{OSUtils::OS_ARCHITECTURE_X86_64});

    // Here arm64 comes first and is paired with a 32-bit i386 slice, which shows both the order
    // and that i386 is still reported on 14.1.
    std::string armFirst = makeApp(
        "Arm.app", universal({{kCpuArm64, machO64(kCpuArm64, {})}, {kCpuI386, machO32(kCpuI386)}}));
    setSystemVersion("14.1");
    list.clear();
    EXPECT_TRUE(OSUtils::getApplicationArchitectures(armFirst, list));
    EXPECT_EQ(list,
              (std::vector<A>{OSUtils::OS_ARCHITECTURE_ARM64, OSUtils::OS_ARCHITECTURE_I386}));
}

// The result tells whether the list holds anything after the call, not whether the call found
// something. It is therefore false for an empty list and true for one that had entries before.
TEST_F(OSUtilsTest, BundleWithoutKnownArchitectureReportsTheListState) {
    using A = OSUtils::OSArchitecture;
    setSystemVersion("14.1");
    // A thin executable for a processor that is not reported: the file is readable, yet it adds
    // nothing.
    std::string ppc = makeApp("Ppc.app", machO32(kCpuPowerPC));
    std::vector<A> list;
    EXPECT_FALSE(OSUtils::getApplicationArchitectures(ppc, list));
    EXPECT_TRUE(list.empty());
    // A missing bundle and an empty path behave like an unknown processor: false, with the list
    // still empty.
    EXPECT_FALSE(OSUtils::getApplicationArchitectures(mapped("/Applications/None.app"), list));
    EXPECT_FALSE(OSUtils::getApplicationArchitectures("", list));
    // With entries already there, the answer is true and the list unchanged.
    list.push_back(OSUtils::OS_ARCHITECTURE_I386);
    EXPECT_TRUE(OSUtils::getApplicationArchitectures(mapped("/Applications/None.app"), list));
    EXPECT_TRUE(OSUtils::getApplicationArchitectures(ppc, list));
    EXPECT_EQ(list, std::vector<A>{OSUtils::OS_ARCHITECTURE_I386});
}

// ---- time zone ----

TEST(OSTimeZone, OffsetInMillisecondsEastPositive) {
    // In a POSIX TZ text the number counts hours west of Greenwich, so its sign is the reverse of
    // the offset. "IST-5:30" lies east and gives 5 * 3600000 + 30 * 60000 = 19800000, while "EST5"
    // lies west and gives -18000000.
    struct Case {
        char const *zone;
        long offset;
    } const cases[] = {
        {"UTC0", 0},
        {"IST-5:30", 5L * 3600000 + 30 * 60000},
        {"NPT-5:45", 5L * 3600000 + 45 * 60000},
        {"EST5", -5L * 3600000},
        {"XYZ+9:30", -(9L * 3600000 + 30 * 60000)},
        {"LINT-14", 14L * 3600000},
        // Daylight saving all year round: the offset in force counts, not the standard one.
        {"XST-1XDT,0/0,J365/25", 2L * 3600000},
    };
    for (auto const &c : cases) {
        // A new scope for each case, so TZ is set afresh and does not outlast the pass.
        kximtest::ScopedEnvironment env;
        env.set("TZ", c.zone);
        // A start value other than 0, so that the UTC case proves the offset was written.
        long offset = 12345;
        EXPECT_TRUE(OSUtils::GetTimeZoneOffset(offset));
        EXPECT_EQ(offset, c.offset) << c.zone;
    }
}

// This zone changes its offset in October and April, so the right answer depends on the day of the
// run. The test therefore asks localtime_r whether daylight saving is in force: 11 hours, or
// 39600000, if it is, and 10 hours, or 36000000, otherwise.
TEST(OSTimeZone, DaylightSavingInForceIsCounted) {
    kximtest::ScopedEnvironment env;
    env.set("TZ", "AEST-10AEDT,M10.1.0,M4.1.0/3");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    long offset = 0;
    EXPECT_TRUE(OSUtils::GetTimeZoneOffset(offset));
    EXPECT_EQ(offset, (local.tm_isdst > 0 ? 11L : 10L) * 3600000);
}

// ---- DNS ----

TEST_F(OSUtilsTest, DnsSearchDomainsAreAppendedInOrder) {
    // Both "search" and "domain" lines count, in file order, and a later line adds to an earlier
    // one instead of replacing it. The name server address is not taken over.
    writeFile(mapped("/etc/resolv.conf"),
              "nameserver 1.1.1.1\nsearch a.example b.example\ndomain c.example\n"
              "search d.example\n");
    std::vector<std::string> list{"existing"};
    EXPECT_TRUE(OSUtils::GetMachineDnsList(list));
    EXPECT_EQ(list, (std::vector<std::string>{"existing", "a.example", "b.example", "c.example",
                                              "d.example"}));
}

TEST_F(OSUtilsTest, NoDnsStateLeavesTheListAsItWas) {
    // At first there is no resolv.conf at all, then one whose search line names no domain. Both
    // count as success and add nothing.
    std::vector<std::string> list{"existing"};
    EXPECT_TRUE(OSUtils::GetMachineDnsList(list));
    EXPECT_EQ(list, std::vector<std::string>{"existing"});
    writeFile(mapped("/etc/resolv.conf"), "nameserver 1.1.1.1\nsearch\n");
    EXPECT_TRUE(OSUtils::GetMachineDnsList(list));
    EXPECT_EQ(list, std::vector<std::string>{"existing"});
}

// ---- revealing a file ----

class OpenFileInFinderTest : public OSUtilsTest {
protected:
    // Puts a script called dbus-send, which records its arguments, in a folder of the test root
    // and places that folder first on PATH. The script is then found before any installed program
    // of that name, while the rest of PATH stays usable.
    void SetUp() override {
        OSUtilsTest::SetUp();
        record_ = root() + "/dbus-send.record";
        writeScript(root() + "/bin/dbus-send", recordArgumentsLine(record_));
        char const *path = std::getenv("PATH");
        scopedPath_.reset(new ScopedPath(root() + "/bin:" + (path ? path : "/usr/bin:/bin")));
    }
    void TearDown() override {
        // The PATH change is undone before the base class tears down, in the reverse order of
        // SetUp.
        scopedPath_.reset();
        OSUtilsTest::TearDown();
    }
    std::string record_;
    std::unique_ptr<ScopedPath> scopedPath_;
};

TEST_F(OpenFileInFinderTest, AsksTheFileManagerToShowTheItem) {
    std::string file = root() + "/Report.txt";
    writeFile(file, "x");
    EXPECT_TRUE(OSUtils::OpenFileInFinder(file));
    auto runs = readRecordedRuns(record_);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_FALSE(runs[0].empty());
    // ShowItems takes the array of items and then a start-up identifier as a string, so the last
    // argument has to be of the string kind.
    EXPECT_EQ(runs[0].back().find("string:"), 0u);
    bool sawItem = false;
    for (auto const &argument : runs[0]) {
        // The item is passed as a file URL, not as a plain path.
        if (argument == "array:string:" + platform::fileURLForPath(file))
            sawItem = true;
    }
    EXPECT_TRUE(sawItem);
    bool sawMethod = false;
    for (auto const &argument : runs[0]) {
        if (argument == "org.freedesktop.FileManager1.ShowItems")
            sawMethod = true;
    }
    EXPECT_TRUE(sawMethod);
}

TEST_F(OpenFileInFinderTest, HostilePathStaysOneArgument) {
    // The file name holds commands that would create this marker if a shell ever read the name.
    // The marker's absence at the end shows that none of them ran.
    std::string marker = root() + "/pwned";
    std::string file = root() + "/it's a \"file\"; touch " + marker + " $(touch " + marker +
                       ") `touch " + marker + "` & | > < *.txt,b";
    // The path is not tested for existence: it is handed over as it stands.
    EXPECT_TRUE(OSUtils::OpenFileInFinder(file));
    auto runs = readRecordedRuns(record_);
    ASSERT_EQ(runs.size(), 1u);
    std::size_t items = 0;
    for (auto const &argument : runs[0]) {
        if (argument.rfind("array:string:", 0) == 0) {
            ++items;
            EXPECT_EQ(argument, "array:string:" + platform::fileURLForPath(file));
            // Escaped: no blank, quote or comma can split the item.
            EXPECT_EQ(argument.find_first_of(" \"',"), std::string::npos) << argument;
        }
    }
    // Exactly one item, although the name contains a comma, which dbus-send uses to separate array
    // elements.
    EXPECT_EQ(items, 1u);
    EXPECT_FALSE(exists(marker));
}

TEST_F(OpenFileInFinderTest, EmptyPathAsksNothing) {
    // An empty path is refused before the tool is started, hence no recorded run.
    EXPECT_FALSE(OSUtils::OpenFileInFinder(""));
    EXPECT_TRUE(readRecordedRuns(record_).empty());
}

TEST_F(OpenFileInFinderTest, MissingFileManagerIsNoFailureOfTheRequest) {
    // PATH now names a folder that does not exist, so dbus-send cannot be found. The request still
    // answers true: the result does not tell whether a file manager responded.
    ScopedPath emptyPath(root() + "/nothing-here");
    EXPECT_TRUE(OSUtils::OpenFileInFinder(root() + "/a"));
    EXPECT_TRUE(readRecordedRuns(record_).empty());
}

// ---- Rosetta and the login item ----

class OSUtilsMessages : public OSUtilsTest {
protected:
    void TearDown() override {
        // The hook is process-wide, so it is removed here and the function's record emptied;
        // otherwise later tests would log into it and find this test's messages.
        ZOLTUtils::SetLogger(nullptr, nullptr);
        recordedByLogFunction().clear();
        OSUtilsTest::TearDown();
    }
    RecordingLogger logger_;
};

TEST_F(OSUtilsMessages, RosettaPromptOnlyLogs) {
    // The answer is false with either kind of logger, and the text passed in does not appear in
    // the message.
    EXPECT_FALSE(OSUtils::ShowRosettaInstallPrompt("ignored", &logger_));
    auto messages = logger_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 50);
    EXPECT_EQ(messages[0].extra2, "OSUtils");
    EXPECT_EQ(messages[0].text,
              "Inside ShowRosettaInstallPrompt, Intel platform, Rosetta not required");
    // Without a logger argument it goes to the module-wide log function.
    recordedByLogFunction().clear();
    ZOLTUtils::SetLogger(reinterpret_cast<void *>(&recordingLogFunction), nullptr);
    EXPECT_FALSE(OSUtils::ShowRosettaInstallPrompt("", nullptr));
    auto hooked = recordedByLogFunction().messages();
    ASSERT_EQ(hooked.size(), 1u);
    EXPECT_EQ(hooked[0].extra1, "ZOLTUtils");
    EXPECT_EQ(hooked[0].extra2, "OSUtils");
}

TEST_F(OSUtilsMessages, LoginItemWithoutLaunchAgentPlistIs8) {
    // The Library folder exists but the launch agent plist does not. This separates the case from
    // the next test, which gives 8 as well but fails one step earlier and logs another message.
    makeFolders(mapped("/Library"));
    EXPECT_EQ(OSUtils::GetLoginItemStatus(&logger_), 8);
    std::string plist = mapped("/Library/LaunchAgents/com.orvek.OrvekCorvane.plist");
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::string>{"Inside GetLoginItemStatus",
                                        "Inside GetLoginItemStatus, infoPlistPath: " + plist +
                                            " not found"}));
    // One of the two messages is an error: the start is logged at 30 and the missing plist at 50.
    EXPECT_EQ(logger_.atLevel(50).size(), 1u);
    // The look-up stops at the missing plist and does not get as far as the service framework.
    EXPECT_FALSE(logger_.contains("SMAppService"));
}

TEST_F(OSUtilsMessages, LoginItemWithoutLibraryFolderIs8) {
    // A file where the folder should be: the folder can neither be found nor made, so the
    // look-up leaves the path empty and the empty path does not exist.
    writeFile(mapped("/Library"), "not a folder");
    EXPECT_EQ(OSUtils::GetLoginItemStatus(&logger_), 8);
    auto messages = logger_.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].level, 30);
    EXPECT_EQ(messages[0].text, "Inside GetLoginItemStatus");
    EXPECT_EQ(messages[1].level, 50);
    EXPECT_EQ(messages[1].format, "Inside GetLoginItemStatus, PATH_TYPE_LIBRARY: %s not found");
    // The two blanks are intended: the path between them is empty.
    EXPECT_EQ(messages[1].text, "Inside GetLoginItemStatus, PATH_TYPE_LIBRARY:  not found");
    for (auto const &m : messages)
        EXPECT_EQ(m.extra2, "OSUtils");
    EXPECT_FALSE(logger_.contains("SMAppService"));
}

TEST_F(OSUtilsMessages, LoginItemWithoutServiceManagementIs7) {
    // With the plist in place the look-up goes on to the service framework, which is not found
    // here. That gives 7, logged at level 30 and not as an error.
    writeFile(mapped("/Library/LaunchAgents/com.orvek.OrvekCorvane.plist"),
              plistXml({{"Label", "com.orvek.OrvekCorvane"}}));
    EXPECT_EQ(OSUtils::GetLoginItemStatus(&logger_), 7);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::string>{
                  "Inside GetLoginItemStatus",
                  "Inside GetLoginItemStatus, SMAppService|statusForLegacyURL Framework not "
                  "found"}));
    for (auto const &m : logger_.messages()) {
        EXPECT_EQ(m.level, 30);
        EXPECT_EQ(m.extra2, "OSUtils");
    }
}

TEST(OSLoginItemCodes, PlatformStatusMapsThroughTheTable) {
    using ZOLTUtils::OSUtilsRules::LoginItemCodeForStatus;
    // Statuses 0 to 3 map to 3, 4, 5 and 3, and any other tested value to 1. The wide values check
    // that all 64 bits count: cut to 32 bits, 1LL << 32 would become 0 and wrongly give 3.
    struct Case {
        std::int64_t status;
        int code;
    } const cases[] = {{0, 3},         {1, 4},        {2, 5},         {3, 3},
                       {4, 1},         {-1, 1},       {1LL << 32, 1}, {-(1LL << 40), 1},
                       {INT64_MIN, 1}, {INT64_MAX, 1}};
    for (auto const &c : cases)
        EXPECT_EQ(LoginItemCodeForStatus(c.status), c.code) << c.status;
}

} // namespace
