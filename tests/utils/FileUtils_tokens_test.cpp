/*
 * Checks how bracketed tokens in path text are expanded, what becomes of tokens that stay
 * unresolved, and when the call reports failure.
 */
#include <string>

#include "support/MachineRootTest.h"
#include "utils/FileUtils.h"

namespace {

using ZOLTUtils::FileUtils;

class FileUtilsTokensTest : public kximtest::MachineRootTest {};

TEST_F(FileUtilsTokensTest, ResolvesWithSquareBrackets) {
    std::string out;
    EXPECT_TRUE(FileUtils::ResolveToken("[OrvekCommon]/Installer", out));
    EXPECT_EQ(out, mapped("/Library/Application Support/Orvek/Installer"));
    EXPECT_TRUE(FileUtils::ResolveToken("{Temp}", out, true));
    EXPECT_EQ(out, "{Temp}");
}

TEST_F(FileUtilsTokensTest, EmptyResultIsFalse) {
    std::string out = "stale";
    EXPECT_FALSE(FileUtils::ResolveToken("", out));
    EXPECT_EQ(out, "");
    // An unknown token is copied through and still counts as success; it is the empty result above
    // that gives false.
    EXPECT_TRUE(FileUtils::ResolveToken("[Unknown]", out));
    EXPECT_EQ(out, "[Unknown]");
}

} // namespace
