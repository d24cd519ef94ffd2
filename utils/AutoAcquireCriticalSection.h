// Holds a ZOLTUtils::NativeCriticalSection for the length of a scope: enters it on
// construction and leaves it on destruction, also when the scope ends by an exception.
#pragma once

#include "utils/NativeCriticalSection.h"

namespace ZOLTUtils {

class AutoAcquireCriticalSection {
public:
    explicit AutoAcquireCriticalSection(NativeCriticalSection& section);
    ~AutoAcquireCriticalSection();
    AutoAcquireCriticalSection(const AutoAcquireCriticalSection&) = delete;
    AutoAcquireCriticalSection& operator=(const AutoAcquireCriticalSection&) = delete;

private:
    NativeCriticalSection& criticalSection;
};

} // namespace ZOLTUtils
