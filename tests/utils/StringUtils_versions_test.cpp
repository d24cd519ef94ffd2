// The five-field package version and the dotted list form of StringUtils.
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/MachineRootTest.h"

namespace {

using StringUtils::PackageVersion;
using std::string;

// Puts the five fields into a vector in order of significance, so that one comparison covers the
// whole record and a failure prints all the values.
std::vector<long> fields(PackageVersion const& v) {
    return {v.first, v.second, v.third, v.fourth, v.fifth};
}

class StringUtilsVersionsTest : public kximtest::MachineRootTest {};

TEST_F(StringUtilsVersionsTest, ParsingFillsOnlyThePartsGiven) {
    // A part that is present but has no leading number becomes 0, while a part that is absent
    // leaves its field alone: "6." sets the second field to 0, "6" would not. Reading stops at the
    // first character that doesn't fit, so "12abc" gives 12 and "0x10" gives 0. An empty text sets
    // nothing, and a sixth part is ignored.
    struct Case {
        char const* text;
        std::vector<long> expected; // the record held 9 in every field before
    } const cases[] = {
        {"7.1.0.25", {7, 1, 0, 25, 9}},
        {"1.2.3.4.5.6", {1, 2, 3, 4, 5}},
        {"", {9, 9, 9, 9, 9}},
        {"1.x.3", {1, 0, 3, 9, 9}},
        {"0x10", {0, 9, 9, 9, 9}},        // decimal only
        {"1..3", {1, 0, 3, 9, 9}},
        {" 4. -2.+3", {4, -2, 3, 9, 9}},
        {"6.", {6, 0, 9, 9, 9}},
        {"12abc.5", {12, 5, 9, 9, 9}},
    };
    for (auto const& c : cases) {
        // Starting from 9 tells an untouched field from one that was set to 0.
        PackageVersion version{9, 9, 9, 9, 9};
        EXPECT_TRUE(StringUtils::GetPackageVersionFromPackageVersionString(c.text, version));
        EXPECT_EQ(fields(version), c.expected) << c.text;
    }
}

TEST_F(StringUtilsVersionsTest, WritingGivesAllFiveFields) {
    string out = "old";
    EXPECT_TRUE(StringUtils::GetPackageVersionStringFromPackageVersion({1, 2, 3, 4, 5}, out));
    EXPECT_EQ(out, "1.2.3.4.5");
    EXPECT_TRUE(StringUtils::GetPackageVersionStringFromPackageVersion({-1, 0, 0, 0, 0}, out));
    EXPECT_EQ(out, "-1.0.0.0.0");
    // The largest signed 64-bit value must come out digit for digit.
    EXPECT_TRUE(StringUtils::GetPackageVersionStringFromPackageVersion(
        {9223372036854775807L, 0, 0, 0, 1}, out));
    EXPECT_EQ(out, "9223372036854775807.0.0.0.1");
    PackageVersion back{};
    StringUtils::GetPackageVersionFromPackageVersionString("6.4.0.361.2", back);
    StringUtils::GetPackageVersionStringFromPackageVersion(back, out);
    EXPECT_EQ(out, "6.4.0.361.2");
}

TEST_F(StringUtilsVersionsTest, ComparePackageVersions) {
    // The first differing field decides, so {2, 0, 0, 0, 0} is above {1, 99, 99, 99, 99}. Fields
    // compare as signed numbers, and the result is exactly -1, 0 or 1.
    struct Case {
        PackageVersion a, b;
        int expected;
    } const cases[] = {
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, -1},
        {{1, 2, 3, 4, 6}, {1, 2, 3, 4, 5}, 1},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
        {{2, 0, 0, 0, 0}, {1, 99, 99, 99, 99}, 1},
        {{-1, 5, 5, 5, 5}, {0, 0, 0, 0, 0}, -1},
        {{1, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, -1},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(StringUtils::ComparePackageVersion(c.a, c.b), c.expected);
    }
}

TEST_F(StringUtilsVersionsTest, VersionAsArray) {
    EXPECT_EQ(GetVersionAsArray(""), std::vector<long long>{});
    // Unlike the package version parser, this one reads a 0x or 0X prefix as hexadecimal: 0x10
    // gives 16 and 0X1f gives 31. Empty or unreadable parts give 0, also after a trailing dot, and
    // a number too large stops at LLONG_MAX.
    EXPECT_EQ(GetVersionAsArray("1.0x10.0X1f"), (std::vector<long long>{1, 16, 31}));
    EXPECT_EQ(GetVersionAsArray("1..a. 7"), (std::vector<long long>{1, 0, 0, 7}));
    EXPECT_EQ(GetVersionAsArray("1.2."), (std::vector<long long>{1, 2, 0}));
    EXPECT_EQ(GetVersionAsArray("99999999999999999999"), (std::vector<long long>{LLONG_MAX}));
}

TEST_F(StringUtilsVersionsTest, CompareNumericalVersionStrings) {
    // The numbers are compared place by place, and only if all shared places are equal does length
    // decide. "1.2." reads as {1, 2, 0} and so is above "1.2", and the empty text, with no
    // numbers, is below "0".
    struct Case {
        char const* a;
        char const* b;
        int expected;
    } const cases[] = {
        {"1.2.3", "1.2.10", -1},   // numbers, not texts
        {"1.2.10", "1.2.3", 1},
        {"1.2", "1.2.0", -1},      // the longer list is higher
        {"1.2.0", "1.2", 1},
        {"", "", 0},
        {"", "0", -1},
        {"1.0x10", "1.16", 0},
        {"1.a", "1.0", 0},
        {"1.2.", "1.2", 1},
        {" 1.2", "1.2", 0},
        {"2", "1.9.9", 1},
        {"6.4.0.361", "6.4.0.361", 0},
        {"-1", "0", -1},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(StringUtils::CompareNumericalVersionStrings(c.a, c.b), c.expected)
            << c.a << " vs " << c.b;
    }
}

} // namespace
