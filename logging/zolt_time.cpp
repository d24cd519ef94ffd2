// Time texts and message expansion of the logging framework.
#include "logging/zolt.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "logging/ArgumentList.h"

namespace zolt {

namespace {

// localtime_r, not localtime: the latter re-reads the zone file on every call when TZ is unset
// and is not safe beside other threads.
bool formatLocalTime(time_t when, char const* format, std::string& out) {
    struct tm parts {};
    if (!localtime_r(&when, &parts)) {
        return false;
    }
    char text[256];
    size_t length = strftime(text, sizeof text, format, &parts);
    if (length == 0) {
        return false;
    }
    out.assign(text, length);
    return true;
}

// 0: the system clock.
std::atomic<time_t> clockForTesting{0};

time_t wallClock() {
    const time_t fixed = clockForTesting.load(std::memory_order_relaxed);
    return fixed != 0 ? fixed : time(nullptr);
}

} // namespace

void setClockForTesting(time_t now) {
    clockForTesting.store(now, std::memory_order_relaxed);
}

void getCurrentTime(timeval& now) {
    gettimeofday(&now, nullptr);
}

bool getOffSetDate(std::string& out, int days) {
    // Whole days of 86400 seconds, not calendar days. The product is taken in time_t so that
    // a large offset cannot overflow an int.
    time_t when = wallClock() + static_cast<time_t>(days) * 86400;
    return formatLocalTime(when, "%Y-%m-%d", out);
}

bool getDatetime(std::string& out) {
    return formatLocalTime(wallClock(), "%Y-%m-%d %H-%M-%S", out);
}

int getLogMessage(char* buffer, unsigned long size, char const* format, va_list args) {
    // A null va_list means the caller uses the format itself as the message.
    if (isNullArgumentList(args) || format == nullptr) {
        return 0;
    }
    // size - 1 of a zero size would wrap round to a huge limit: such a buffer gets nothing.
    if (buffer == nullptr || size < 1) {
        return 0;
    }
    return vsnprintf(buffer, size - 1, format, args);
}

std::string getStringFromInt(int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return text;
}

} // namespace zolt
