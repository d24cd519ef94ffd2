// Stand-in for NSRecursiveLock: a recursive mutex that carries a name.
#pragma once

#include <mutex>
#include <string>

namespace platform {

class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void setName(const std::string& name) { name_ = name; }
    const std::string& name() const { return name_; }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
    std::string name_;
};

} // namespace platform
