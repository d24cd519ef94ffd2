/*
 * Checks what is reported about the running system: its version, its uname fields, the thread id
 * and the answer to a named sysctl lookup. The version comes from a SystemVersion.plist below the
 * machine root, and if that gives none, from the leading numbers of the kernel release.
 * leadingVersionNumbers is therefore both tested by itself and used as the reference for that
 * fallback.
 */
#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "support/MachineRootTest.h"

namespace {

class PlatformProcessInfo : public kximtest::MachineRootTest {
protected:
    // mapped() places the macOS path below the fixture root, where the version lookup reads it.
    void writeSystemVersion(std::string const &body) {
        kximtest::writeFile(mapped("/System/Library/CoreServices/SystemVersion.plist"), body);
    }
};

std::string systemVersionPlist(std::string const &version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>ProductName</key><string>macOS</string>"
           "<key>ProductVersion</key><string>" +
           version + "</string></dict></plist>\n";
}

TEST_F(PlatformProcessInfo, VersionComesFromSystemVersionPlist) {
    writeSystemVersion(systemVersionPlist("13.4.1"));
    platform::OperatingSystemVersion v = platform::operatingSystemVersion();
    EXPECT_EQ(v.major, 13);
    EXPECT_EQ(v.minor, 4);
    EXPECT_EQ(v.patch, 1);
    // The file is replaced within one process, so the second answer fails if the first one was
    // cached. The missing third number counts as 0.
    writeSystemVersion(systemVersionPlist("14.2"));
    v = platform::operatingSystemVersion();
    EXPECT_EQ(v.major, 14);
    EXPECT_EQ(v.minor, 2);
    EXPECT_EQ(v.patch, 0);
}

TEST_F(PlatformProcessInfo, WithoutUsablePlistTheKernelReleaseCounts) {
    struct utsname name {};
    ASSERT_EQ(uname(&name), 0);
    platform::OperatingSystemVersion kernel = platform::leadingVersionNumbers(name.release);
    // The empty body writes no file and has to come first, because later rounds leave one behind.
    // The third body breaks off right after the opening plist tag; the last is well formed but has
    // no ProductVersion.
    for (std::string body :
         {std::string(), std::string("not a plist"), systemVersionPlist("").substr(0, 60),
          std::string("<plist><dict><key>ProductName</key><string>x</string>"
                      "</dict></plist>")}) {
        if (!body.empty())
            writeSystemVersion(body);
        platform::OperatingSystemVersion v = platform::operatingSystemVersion();
        EXPECT_EQ(v.major, kernel.major) << body;
        EXPECT_EQ(v.minor, kernel.minor) << body;
        EXPECT_EQ(v.patch, kernel.patch) << body;
    }
    EXPECT_GT(kernel.major, 0);
}

TEST(PlatformVersionNumbers, TakesTheLeadingDottedNumbers) {
    // Reading stops at the first part that is not a number, and what follows stays 0: "3.x.4"
    // gives 3, 0, 0 and not 3, 0, 4. A fourth number is ignored.
    struct Case {
        char const *text;
        std::int64_t major, minor, patch;
    } const cases[] = {{"6.1.0-18-amd64", 6, 1, 0},
                       {"5.15", 5, 15, 0},
                       {"4.19.0.5", 4, 19, 0},
                       {"10", 10, 0, 0},
                       {"", 0, 0, 0},
                       {"x1.2", 0, 0, 0},
                       {"3.x.4", 3, 0, 0},
                       {"1..2", 1, 0, 0}};
    for (auto const &c : cases) {
        platform::OperatingSystemVersion v = platform::leadingVersionNumbers(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
    }
    // An absurd digit run saturates rather than overflowing.
    EXPECT_GT(platform::leadingVersionNumbers(std::string(40, '9')).major, 0);
}

TEST(PlatformSystemName, AnswersAsUname) {
    struct utsname name {};
    ASSERT_EQ(uname(&name), 0);
    platform::SystemName out;
    ASSERT_TRUE(platform::systemName(out));
    EXPECT_EQ(out.release, name.release);
    EXPECT_EQ(out.machine, name.machine);
    EXPECT_EQ(out.sysname, name.sysname);
}

TEST(PlatformSysctl, NoNamedControlExists) {
    // The 7 is a marker: a refused lookup reports through the error argument and must leave the
    // buffer alone.
    std::int32_t value = 7;
    std::size_t size = sizeof value;
    int error = 0;
    EXPECT_FALSE(platform::sysctlByName("sysctl.proc_translated", &value, &size, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(value, 7);
}

TEST(PlatformThreadId, IsTheKernelThreadId) {
    // On Linux the main thread's id equals the process id, so this holds only while the test runs
    // on the main thread.
    EXPECT_EQ(platform::currentThreadId(), static_cast<std::uint64_t>(::getpid()));
    std::uint64_t other = 0;
    // join() returns after the thread has ended, so its write to other is complete before the
    // comparisons read it.
    std::thread([&] { other = platform::currentThreadId(); }).join();
    EXPECT_NE(other, platform::currentThreadId());
    EXPECT_NE(other, 0u);
}

} // namespace
