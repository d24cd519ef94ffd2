// The version, text, bitness and time facts of ZOLTUtils::OSUtils.
#include "utils/OSUtils.h"

#include <cstdlib>
#include <ctime>

#include "platform/ProcessInfo.h"
#include "utils/StringUtils.h"

namespace ZOLTUtils {

namespace OSUtilsRules {

OSUtils::OSBitness BitnessForMachine(std::string const &machine) {
    return machine == "i386" ? OSUtils::OS_BITNESS_32 : OSUtils::OS_BITNESS_64;
}

} // namespace OSUtilsRules

bool OSUtils::GetCurrentOSVersion(OSVersion &version) {
    // The process information always knows the version here (SystemVersion.plist under the
    // machine root, else the kernel release), so the Gestalt fallback is never needed.
    platform::OperatingSystemVersion current = platform::operatingSystemVersion();
    version.major = current.major;
    version.minor = current.minor;
    version.patch = current.patch;
    return true;
}

bool OSUtils::GetCurrentOSBitness(OSBitness &bitness) {
    platform::SystemName name;
    if (!platform::systemName(name))
        return false;
    bitness = OSUtilsRules::BitnessForMachine(name.machine);
    return true;
}

bool OSUtils::GetOSKernelVersion(std::string &release) {
    platform::SystemName name;
    if (!platform::systemName(name))
        return false;
    release = name.release;
    return true;
}

bool OSUtils::GetOSVersionFromOSVersionString(std::string const &text, OSVersion &version) {
    // Splits as strtok does (runs of '.' are one separator, no empty parts at either end)
    // but on a private copy and without its hidden state, so threads can parse at once.
    std::string parts[3];
    std::size_t found = 0;
    std::size_t pos = 0;
    while (found < 3) {
        pos = text.find_first_not_of('.', pos);
        if (pos == std::string::npos)
            break;
        std::size_t end = text.find('.', pos);
        if (end == std::string::npos)
            end = text.size();
        parts[found++] = text.substr(pos, end - pos);
        pos = end;
    }
    version.major = std::atol(parts[0].c_str());
    version.minor = std::atol(parts[1].c_str());
    version.patch = std::atol(parts[2].c_str());
    return true;
}

bool OSUtils::GetCurrentOSName(OSVersion const &version, std::string &name) {
    name = StringUtils::StdStringFromStringWithFormat(
        "Mac OS %ld.%ld.%ld", static_cast<long>(version.major), static_cast<long>(version.minor),
        static_cast<long>(version.patch));
    return true;
}

bool OSUtils::GetOSVersionStringFromOSVersion(OSVersion const &version, std::string &text) {
    std::string major, minor, patch;
    StringUtils::LongToNativeString(version.major, major);
    StringUtils::LongToNativeString(version.minor, minor);
    StringUtils::LongToNativeString(version.patch, patch);
    text = major + "." + minor + "." + patch;
    return true;
}

int OSUtils::CompareOSVersion(OSVersion const &a, OSVersion const &b) {
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch)
        return a.patch < b.patch ? -1 : 1;
    return 0;
}

bool OSUtils::IsOSVersionInRange(OSVersion const &version, OSVersion const &lower,
                                 OSVersion const &upper) {
    return CompareOSVersion(version, lower) >= 0 && CompareOSVersion(version, upper) <= 0;
}

bool OSUtils::GetTimeZoneOffset(long &offset) {
    // The offset in force now, daylight saving included. Reading the UTC breakdown back
    // through mktime with its daylight-saving flag at 0 would report the standard offset all
    // summer long (an hour short in Sydney in January, in Berlin in July); the local
    // breakdown knows the real one.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) {
        offset = local.tm_gmtoff * 1000L;
        return true;
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::time_t asLocal = std::mktime(&utc);
    offset = static_cast<long>(std::difftime(now, asLocal) * 1000.0);
    return true;
}

bool OSUtils::GetCurrentOSVersionString(std::string &text, bool withBitness) {
    OSVersion version;
    if (!GetCurrentOSVersion(version))
        return false;
    GetOSVersionStringFromOSVersion(version, text);
    if (!withBitness)
        return true;
    OSBitness bitness;
    if (!GetCurrentOSBitness(bitness))
        return false;
    std::string bits;
    StringUtils::IntToNativeString(static_cast<int>(bitness), bits);
    text += ":" + bits;
    return true;
}

} // namespace ZOLTUtils
