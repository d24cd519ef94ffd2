// Application and framework bundles, standing in for NSBundle. A bundle is a folder; its
// executable is Contents/MacOS/ followed by "CFBundleExecutable" of Contents/Info.plist, and
// its architectures come from that file's Mach-O or universal header.
//
// Error contract: the look-ups return false, out-parameters untouched, where NSBundle answers
// nil (no folder, no Info.plist entry, no executable file); a file that is not a readable
// Mach-O image has no architectures. Nothing reads outside the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PropertyList.h"

namespace platform {

// The CPU types NSBundle reports (NSBundleExecutableArchitecture...).
constexpr std::uint32_t kBundleExecutableArchitectureI386 = 0x00000007;
constexpr std::uint32_t kBundleExecutableArchitectureX86_64 = 0x01000007;
constexpr std::uint32_t kBundleExecutableArchitecturePPC = 0x00000012;
constexpr std::uint32_t kBundleExecutableArchitecturePPC64 = 0x01000012;
constexpr std::uint32_t kBundleExecutableArchitectureARM64 = 0x0100000C;

class Bundle {
public:
    // bundleWithPath: the path must name an existing folder.
    static bool withPath(std::string const &path, Bundle &out);
    // mainBundle: the running program's bundle as platform/MainProgram.h finds it (X.app
    // when the executable lies in X.app/Contents/MacOS/, otherwise the executable's folder).
    static bool mainBundle(Bundle &out);

    std::string const &bundlePath() const { return path_; }
    // Contents/Info.plist as a dictionary.
    bool infoDictionary(PropertyListValue &out) const;
    // The executable's full path; false when none is named or the file does not exist.
    bool executablePath(std::string &out) const;
    // The CPU types of the executable, in header order; empty when there is none.
    std::vector<std::uint32_t> executableArchitectures() const;

private:
    std::string path_;
    std::string mainExecutable_; // the running program, for a main bundle outside an .app
};

// The CPU types of a Mach-O (thin, either byte order) or universal file, in header order.
std::vector<std::uint32_t> machOArchitectures(std::string const &file);

} // namespace platform
