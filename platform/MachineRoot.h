// The machine root: the folder that stands for "/" of the Mac folder layout the module
// was designed for. Every absolute Mac path the code names (/Library, /Users/Shared,
// "/usr/bin/hdiutil", the protected-folder list...) goes through systemPath(); paths
// that come from callers are real paths already and are never mapped.
//
// The root comes from the environment variable KXIM_ROOT, read the first time it is
// needed; unset or empty means the identity mapping. Tests replace it with
// setMachineRoot() before they start threads.
#pragma once

#include <string>

namespace platform {

// The current root without a trailing separator; empty for the identity mapping.
std::string machineRoot();

// Replaces the root (a trailing separator is dropped); an empty text restores the identity.
void setMachineRoot(const std::string& root);

// Maps an absolute Mac path onto the root: "/Library/Logs" -> "<root>/Library/Logs".
// A relative text is returned unchanged.
std::string systemPath(const std::string& macPath);

} // namespace platform
