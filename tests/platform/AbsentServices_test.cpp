/*
 * Checks that services missing on this platform answer with zero, null or false, and that a status
 * query answering false leaves the caller's variable as it was, here 42.
 */
#include "platform/AbsentServices.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformAbsentServices, AnswerAsMissingFacilities) {
    EXPECT_EQ(platform::appKitVersionNumber(), 0.0);
    EXPECT_EQ(platform::openSecurityFramework(), nullptr);
    EXPECT_FALSE(platform::classExists("SMAppService"));
    EXPECT_FALSE(platform::classRespondsToSelector("SMAppService", "statusForLegacyURL:"));
    std::int64_t status = 42;
    EXPECT_FALSE(platform::serviceManagementStatusForLegacyURL("/tmp/x.plist", status));
    EXPECT_EQ(status, 42);
}

} // namespace
