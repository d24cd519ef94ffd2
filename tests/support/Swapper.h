// A thread that does one swap again and again, as fast as it can, until the object goes: the
// other side of a race test, whose writer runs meanwhile in a bounded loop.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kximtest {

class Swapper {
public:
    explicit Swapper(std::function<void()> swap)
        : thread_([this, swap] {
              while (!stop_.load(std::memory_order_relaxed))
                  swap();
          }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kximtest
