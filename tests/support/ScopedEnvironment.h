// Sets or unsets environment variables for the lifetime of the object and restores every one
// of them afterwards, so suites that read the locale or time-zone variables leave the process
// as they found it. Not thread-safe: use it before a test starts threads.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kximtest {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    ScopedEnvironment &set(const std::string &name, const std::string &value);
    ScopedEnvironment &unset(const std::string &name);

private:
    void remember(const std::string &name);
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

} // namespace kximtest
