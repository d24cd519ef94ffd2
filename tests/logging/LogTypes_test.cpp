/*
 * Checks that log levels map to fixed texts, with "ALL" for the unlisted values tried, and that a
 * new header record is empty and keeps its lines sorted by label.
 */
#include <gtest/gtest.h>

#include "logging/Log_Level.h"
#include "logging/stLogHeader.h"

namespace {

TEST(LogLevel, TextsAndOrdering) {
    struct Case {
        int level;
        const char* text;
    } cases[] = {{10, "TRACE"}, {20, "DEBUG"}, {30, "INFO"}, {40, "WARN"}, {50, "ERROR"},
                 {60, "FATAL"}, {70, "NONE"},  {35, "ALL"},  {0, "ALL"},   {-5, "ALL"}};
    for (const auto& c : cases)
        EXPECT_STREQ(zolt::getLevelText(c.level), c.text) << c.level;
    // An unlisted level still compares numerically.
    EXPECT_GT(35, zolt::INFO);
    EXPECT_LT(35, zolt::WARN);
}

TEST(LogHeaderRecord, NewRecordIsEmptyAndLinesComeInByteOrder) {
    zolt::stLogHeader header;
    EXPECT_TRUE(header.topLine.empty());
    EXPECT_TRUE(header.lines.empty());
    EXPECT_TRUE(header.bottomLine.empty());
    EXPECT_FALSE(header.merge);
    header.lines["OS Name: "] = "Mac OS";
    header.lines["Bit: "] = "64";
    header.lines["OS Locale: "] = "en_US";
    std::vector<std::string> labels;
    for (const auto& entry : header.lines)
        labels.push_back(entry.first);
    // Byte order decides: 'B' sorts before 'O' and "OS L" before "OS N", so the insertion order
    // Name, Bit, Locale does not survive.
    EXPECT_EQ(labels, (std::vector<std::string>{"Bit: ", "OS Locale: ", "OS Name: "}));
}

} // namespace
