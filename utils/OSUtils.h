// ZOLTUtils::OSUtils: what the utilities and the logging framework learn about the machine
// they run on: the operating-system version and its text forms, bitness and processor
// architecture of the process, the kernel release, the local time-zone offset, the DNS
// search domains, the architectures of an application bundle's executable, the login-item
// state of the desktop suite's launch agent, and revealing a file in the desktop's viewer.
//
// Error contract: every operation is static and keeps no state. Unless a comment says
// otherwise an operation returns bool (true for success) and leaves its out-parameters
// untouched when it returns false. Messages go out by the rule of utils/ZOLTUtils.h with the
// component "OSUtils"; an operation with a `void* logger` offers that logger first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZOLTUtils {

class OSUtils {
public:
    // A plain record without a constructor; an operation that fills it writes all three
    // fields or none.
    struct OSVersion {
        std::int64_t major;
        std::int64_t minor;
        std::int64_t patch;
    };

    // The value is the bit count itself.
    enum OSBitness : std::int32_t { OS_BITNESS_32 = 32, OS_BITNESS_64 = 64 };

    enum OSArchitecture : std::int32_t {
        OS_ARCHITECTURE_I386 = 0,   // 32-bit Intel
        OS_ARCHITECTURE_X86_64 = 1, // 64-bit Intel
        OS_ARCHITECTURE_ARM64 = 2   // 64-bit ARM
    };

    // The running system's version (the machine root's SystemVersion.plist, else the first
    // three numbers of the kernel release). False only when no version can be had.
    static bool GetCurrentOSVersion(OSVersion &version);
    // 32 when the machine field of uname is exactly "i386", else 64. False when uname fails.
    static bool GetCurrentOSBitness(OSBitness &bitness);
    // The kernel release text of uname. False when uname fails.
    static bool GetOSKernelVersion(std::string &release);
    // Splits on runs of '.', converts the first three parts with atol; a missing part is 0.
    // Always true.
    static bool GetOSVersionFromOSVersionString(std::string const &text, OSVersion &version);
    // "Mac OS " followed by the three numbers joined by '.'. Always true.
    static bool GetCurrentOSName(OSVersion const &version, std::string &name);
    // The three numbers joined by '.'. Always true.
    static bool GetOSVersionStringFromOSVersion(OSVersion const &version, std::string &text);
    // -1 when a is lower, 1 when higher, 0 when equal (major, then minor, then patch).
    static int CompareOSVersion(OSVersion const &a, OSVersion const &b);
    // lower <= version <= upper, both bounds inclusive.
    static bool IsOSVersionInRange(OSVersion const &version, OSVersion const &lower,
                                   OSVersion const &upper);
    // The local offset from UTC now, daylight saving included, in milliseconds (east of UTC
    // positive). Always true.
    static bool GetTimeZoneOffset(long &offset);
    // The current version's text, with withBitness followed by ':' and 32 or 64. False when
    // the version cannot be had (text untouched) or, with the flag, the bitness cannot be had
    // (text then holds the version).
    static bool GetCurrentOSVersionString(std::string &text, bool withBitness);
    // Appends the non-empty DNS search domains, in order; the list is not cleared first.
    // Always true, also when the machine has no DNS configuration.
    static bool GetMachineDnsList(std::vector<std::string> &domains);
    // Asks the desktop's file viewer to show the file selected; the path is not tested for
    // existence. True unless the request could not even be formed.
    static bool OpenFileInFinder(std::string const &path);
    // 1, or 2 when the process runs translated (never on this platform). Always true.
    static bool GetCurrentOSArchitecture(OSArchitecture &architecture);
    // Appends the architectures of the bundle's executable, in the order of its header; the
    // list is not cleared first. True when the list is not empty afterwards.
    static bool getApplicationArchitectures(std::string const &bundlePath,
                                            std::vector<OSArchitecture> &architectures);
    // Always true.
    static bool IsIntelArchitectureLoadable();
    // Shows nothing; logs one message. Always false.
    static bool ShowRosettaInstallPrompt(std::string const &unused, void *logger = nullptr);
    // The login-item state of the launch agent "com.orvek.OrvekCorvane.plist" in
    // /Library/LaunchAgents: 8 when the Library folder or the property list does not exist,
    // 7 when the service-management facility is missing, else the platform status mapped
    // 0->3, 1->4, 2->5, 3->3 and anything else to 1.
    static int GetLoginItemStatus(void *logger = nullptr);
};

// The two rules of the class that depend on what the platform reports, as pure functions.
namespace OSUtilsRules {
// uname's machine field to bitness: exactly "i386" is 32, every other text 64.
OSUtils::OSBitness BitnessForMachine(std::string const &machine);
// The service-management status to the login-item code: 0..3 give 3, 4, 5, 3; anything else,
// negative values included, gives 1.
int LoginItemCodeForStatus(std::int64_t status);
} // namespace OSUtilsRules

} // namespace ZOLTUtils
