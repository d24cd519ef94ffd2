// For the life of the object the test acts as another user (the effective user id only), so
// that a suite running as root can see what a user without root's rights would. Without root
// nothing is switched: the test then acts as itself, and should set up its folders so that
// its own rights are the ones under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

namespace kximtest {

class ActingUser {
public:
    explicit ActingUser(uid_t uid) : previous_(geteuid()) {
        if (previous_ == 0) {
            EXPECT_EQ(seteuid(uid), 0) << "acting as " << uid;
            switched_ = geteuid() == uid;
        }
    }
    ~ActingUser() {
        if (switched_) {
            EXPECT_EQ(seteuid(previous_), 0);
        }
    }
    ActingUser(const ActingUser&) = delete;
    ActingUser& operator=(const ActingUser&) = delete;

private:
    uid_t previous_;
    bool switched_ = false;
};

// The user "nobody" on the usual systems.
constexpr uid_t kNobody = 65534;

} // namespace kximtest
