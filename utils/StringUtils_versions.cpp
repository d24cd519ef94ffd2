// Dotted version numbers: the five-field record and the list form.
#include "utils/StringUtils.h"

namespace StringUtils {

// Returns true for every input: "3.7" sets first to 3 and second to 7 and leaves the other three
// as the caller had them, and an empty text changes nothing. Initialise version beforehand if
// leftovers matter. Parts after the fifth are dropped, and an empty part, as in "1..2", is stored
// as 0.
bool GetPackageVersionFromPackageVersionString(std::string const& text, PackageVersion& version) {
    std::vector<std::string> parts;
    SplitStrings(parts, text, std::string("."));
    long* fields[] = {&version.first, &version.second, &version.third, &version.fourth,
                      &version.fifth};
    // Decimal only (atoi); fields without a part keep their values.
    for (std::size_t i = 0; i < 5 && i < parts.size(); ++i) {
        *fields[i] = static_cast<long>(NativeStringToInt(parts[i]));
    }
    return true;
}

// Writes all five fields, zeros included, so a record read from "3.7" into zeroed fields comes
// back as "3.7.0.0.0".
bool GetPackageVersionStringFromPackageVersion(PackageVersion const& version, std::string& out) {
    out = LongToUTF8(version.first) + "." + LongToUTF8(version.second) + "." +
          LongToUTF8(version.third) + "." + LongToUTF8(version.fourth) + "." +
          LongToUTF8(version.fifth);
    return true;
}

// The first differing field decides, so the arrays must list the fields from most to least
// significant.
int ComparePackageVersion(PackageVersion const& a, PackageVersion const& b) {
    long const left[] = {a.first, a.second, a.third, a.fourth, a.fifth};
    long const right[] = {b.first, b.second, b.third, b.fourth, b.fifth};
    for (int i = 0; i < 5; ++i) {
        if (left[i] < right[i]) return -1;
        if (left[i] > right[i]) return 1;
    }
    return 0;
}

// Parts compare as numbers, not text: "1.10" is above "1.9", while "1.2" is below "1.2.0".
int CompareNumericalVersionStrings(std::string const& a, std::string b) {
    std::vector<long long> const left = GetVersionAsArray(a);
    std::vector<long long> const right = GetVersionAsArray(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (left[i] < right[i]) return -1;
        if (left[i] > right[i]) return 1;
    }
    // Trailing zero parts count: the longer list is the higher version.
    if (left.size() < right.size()) return -1;
    if (left.size() > right.size()) return 1;
    return 0;
}

} // namespace StringUtils

// An empty text gives an empty list. A part starting with "0x" is read as hexadecimal, unlike in
// the five-field record.
std::vector<long long> GetVersionAsArray(std::string const& text) {
    std::vector<std::string> parts;
    StringUtils::SplitStrings(parts, text, std::string("."));
    std::vector<long long> numbers;
    numbers.reserve(parts.size());
    for (std::string const& part : parts) numbers.push_back(StringUtils::NativeStringToLong(part));
    return numbers;
}
