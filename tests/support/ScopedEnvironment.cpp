/*
 * Saves a variable's prior state before its first change and puts it back on destruction. Both set
 * and unset call remember first, then run tzset after touching TZ, because the C library may go on
 * using the zone it parsed earlier.
 */
#include "support/ScopedEnvironment.h"

#include <cstdlib>
#include <ctime>

namespace kximtest {

void ScopedEnvironment::remember(const std::string &name) {
    // The first entry for a name wins: after A=1 and then A=2, the destructor restores what A was
    // before both.
    for (auto const &s : saved_) {
        if (s.name == name)
            return;
    }
    char const *value = std::getenv(name.c_str());
    saved_.push_back({name, value != nullptr, value ? value : ""});
}

ScopedEnvironment &ScopedEnvironment::set(const std::string &name, const std::string &value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    if (name == "TZ")
        ::tzset();
    return *this;
}

ScopedEnvironment &ScopedEnvironment::unset(const std::string &name) {
    remember(name);
    ::unsetenv(name.c_str());
    if (name == "TZ")
        ::tzset();
    return *this;
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->had) {
            ::setenv(it->name.c_str(), it->value.c_str(), 1);
        } else {
            ::unsetenv(it->name.c_str());
        }
        if (it->name == "TZ")
            ::tzset();
    }
}

} // namespace kximtest
