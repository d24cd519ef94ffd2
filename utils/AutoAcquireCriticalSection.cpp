/*
 * Enters a critical section on construction and leaves it on destruction; the section must outlive
 * the guard, which keeps only a reference.
 */
#include "utils/AutoAcquireCriticalSection.h"

namespace ZOLTUtils {

AutoAcquireCriticalSection::AutoAcquireCriticalSection(NativeCriticalSection& section)
    : criticalSection(section) {
    criticalSection.enter();
}

AutoAcquireCriticalSection::~AutoAcquireCriticalSection() { criticalSection.leave(); }

} // namespace ZOLTUtils
