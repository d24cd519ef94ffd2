// The Mach-O and universal readers on a file made of the input: the bundle version of a
// dynamic library (thin and universal), and the architectures of a bundle whose executable
// is that file. Besides staying inside the file: a failed read leaves the version record as
// it was, a found version comes from a property list the file holds, the thin reader hands
// a universal file to the universal one, and the architectures are those of the header.
//
// Input: the whole file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Bundle.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"
#include "utils/StringUtils.h"

using ZOLTUtils::FileUtils;
using ZOLTUtils::OSUtils;

namespace {

constexpr long kUntouched = -7;

bool same(StringUtils::PackageVersion const& a, StringUtils::PackageVersion const& b) {
    return a.first == b.first && a.second == b.second && a.third == b.third &&
           a.fourth == b.fourth && a.fifth == b.fifth;
}

std::uint32_t bigEndian32(std::string const& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value =
            (value << 8) | static_cast<unsigned char>(at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

std::uint32_t littleEndian32(std::string const& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value =
            (value << 8) | static_cast<unsigned char>(at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

std::string const& bundlePath() {
    static std::string const path = [] {
        std::string bundle = fuzz::scratchFolder() + "/Fuzz.app";
        fuzz::writeFile(bundle + "/Contents/Info.plist",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<plist version=\"1.0\"><dict>"
                        "<key>CFBundleExecutable</key><string>Fuzz</string>"
                        "</dict></plist>\n");
        return bundle;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    std::string const file = bundlePath() + "/Contents/MacOS/Fuzz";
    fuzz::writeFile(file, bytes);

    StringUtils::PackageVersion const initial{kUntouched, kUntouched, kUntouched, kUntouched,
                                              kUntouched};
    StringUtils::PackageVersion thin = initial;
    bool const thinFound = FileUtils::GetDynamicLibraryVersion(file, thin);
    StringUtils::PackageVersion universal = initial;
    bool const universalFound = FileUtils::GetUniversalDynamicLibraryVersion(file, universal);
    if (!thinFound)
        FUZZ_CHECK(same(thin, initial), "a failed read leaves the version as it was");
    if (!universalFound)
        FUZZ_CHECK(same(universal, initial), "a failed read leaves the version as it was");
    if (thinFound || universalFound)
        FUZZ_CHECK(bytes.find("CFBundleVersion") != std::string::npos,
                   "a version comes from a property list in the file");
    bool const isUniversal = bigEndian32(bytes, 0) == 0xCAFEBABE;
    if (isUniversal)
        FUZZ_CHECK(thinFound == universalFound && same(thin, universal),
                   "the thin reader hands a universal file to the universal one");

    // The header's CPU types, as the bundle reports them.
    std::vector<std::uint32_t> const types = platform::machOArchitectures(file);
    std::uint32_t const little = littleEndian32(bytes, 0);
    if (size >= 8 && (little == 0xFEEDFACE || little == 0xFEEDFACF))
        FUZZ_CHECK(types.size() == 1 && types[0] == littleEndian32(bytes, 4),
                   "a thin file has the CPU type of its header");
    if (!isUniversal && bigEndian32(bytes, 0) != 0xCAFEBABF && little != 0xFEEDFACE &&
        little != 0xFEEDFACF && little != 0xCEFAEDFE && little != 0xCFFAEDFE)
        FUZZ_CHECK(types.empty(), "a file that is no Mach-O image has no architectures");
    std::vector<OSUtils::OSArchitecture> architectures;
    bool const known = OSUtils::getApplicationArchitectures(bundlePath(), architectures);
    FUZZ_CHECK(known == !architectures.empty() && architectures.size() <= types.size(),
               "the bundle's architectures come from its executable's header");
    for (OSUtils::OSArchitecture architecture : architectures)
        FUZZ_CHECK(architecture == OSUtils::OS_ARCHITECTURE_I386 ||
                       architecture == OSUtils::OS_ARCHITECTURE_X86_64 ||
                       architecture == OSUtils::OS_ARCHITECTURE_ARM64,
                   "an architecture is one of the three");
    return 0;
}
