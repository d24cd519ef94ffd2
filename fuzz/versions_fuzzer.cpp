// Version texts: dotted versions of five numbers, of any length, and of the operating system,
// parsed, written and compared. A written version reads back as the same version, and every
// comparison is a consistent order: a text equals itself, and swapping two texts swaps the
// answer.
//
// Input: parts 0 and 1, two version texts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ProcessInfo.h"
#include "utils/OSUtils.h"
#include "utils/StringUtils.h"

using ZOLTUtils::OSUtils;

namespace {

StringUtils::PackageVersion packageVersion(std::string const& text, long preset) {
    StringUtils::PackageVersion version{preset, preset, preset, preset, preset};
    FUZZ_CHECK(StringUtils::GetPackageVersionFromPackageVersionString(text, version),
               "a version text always parses");
    return version;
}

void checkPackageVersion(std::string const& text) {
    StringUtils::PackageVersion const version = packageVersion(text, -7);
    std::string written;
    FUZZ_CHECK(StringUtils::GetPackageVersionStringFromPackageVersion(version, written),
               "a version is always written");
    StringUtils::PackageVersion const back = packageVersion(written, 3);
    FUZZ_CHECK(StringUtils::ComparePackageVersion(version, back) == 0,
               "a written version reads back the same", fuzz::quoted(written));
}

OSUtils::OSVersion systemVersion(std::string const& text) {
    OSUtils::OSVersion version{};
    FUZZ_CHECK(OSUtils::GetOSVersionFromOSVersionString(text, version),
               "a system version text always parses");
    return version;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    std::string const& a = fuzz::part(parts, 0);
    std::string const& b = fuzz::part(parts, 1);

    checkPackageVersion(a);
    checkPackageVersion(b);
    StringUtils::PackageVersion const va = packageVersion(a, 0);
    StringUtils::PackageVersion const vb = packageVersion(b, 0);
    FUZZ_CHECK(StringUtils::ComparePackageVersion(va, vb) ==
                   -StringUtils::ComparePackageVersion(vb, va),
               "package versions compare as an order");

    std::size_t const dots = static_cast<std::size_t>(std::count(a.begin(), a.end(), '.'));
    FUZZ_CHECK(GetVersionAsArray(a).size() == (a.empty() ? 0 : dots + 1),
               "a dotted text has one number per part");
    FUZZ_CHECK(StringUtils::CompareNumericalVersionStrings(a, a) == 0,
               "a version text equals itself");
    FUZZ_CHECK(StringUtils::CompareNumericalVersionStrings(a, b) ==
                   -StringUtils::CompareNumericalVersionStrings(b, a),
               "version texts compare as an order");

    OSUtils::OSVersion const sa = systemVersion(a);
    OSUtils::OSVersion const sb = systemVersion(b);
    std::string written;
    OSUtils::GetOSVersionStringFromOSVersion(sa, written);
    FUZZ_CHECK(OSUtils::CompareOSVersion(systemVersion(written), sa) == 0,
               "a written system version reads back the same", fuzz::quoted(written));
    OSUtils::GetCurrentOSName(sa, written);
    FUZZ_CHECK(OSUtils::CompareOSVersion(sa, sb) == -OSUtils::CompareOSVersion(sb, sa),
               "system versions compare as an order");
    FUZZ_CHECK(OSUtils::IsOSVersionInRange(sa, sa, sa), "a version lies in its own range");
    platform::leadingVersionNumbers(a);
    return 0;
}
