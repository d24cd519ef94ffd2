// The running program as NSBundle mainBundle describes it: its executable (/proc/self/exe)
// and its bundle, which is "X.app" when the executable lies in "X.app/Contents/MacOS/" and
// otherwise the executable's folder. Empty texts when the executable cannot be read.
#pragma once

#include <string>

namespace platform {

std::string mainExecutablePath();
std::string mainBundlePath();

// The bundle of the executable at that path by the rule above; empty for an empty text.
std::string bundlePathOfExecutable(const std::string& executable);

} // namespace platform
