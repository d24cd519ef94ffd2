// Runs a copy of the running test program as a child, so a suite can see what the code under
// test finds about "the running program" when that program lies somewhere else (inside an
// application bundle, say). The child runs only the probe test named by the filter, which
// writes its findings to the file named by an environment variable.
#pragma once

#include <string>

namespace kximtest {

// Copies /proc/self/exe to copyPath (its folder must exist; the copy is made executable),
// starts it with "--gtest_filter=<filter>" and with `variable` set to reportPath, waits for it
// and returns the report's text. A copy that cannot be made or started, or a child that does
// not exit with status 0, fails the calling test and gives the empty text.
std::string runProgramCopyProbe(const std::string& copyPath, const std::string& filter,
                                const std::string& variable, const std::string& reportPath);

} // namespace kximtest
