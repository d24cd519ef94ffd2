// Property lists, XML and binary: the bytes are parsed as they stand and, as files, read as
// the system's SystemVersion.plist (in a machine root under the scratch folder), as a
// bundle's Info.plist and as a disk image whose trailer points at an embedded list. Every
// value read is looked at in each of its forms (numbers as integers, reals and truth values).
// A parsed value must be a consistent tree (keys and values paired, keys unique, no NUL in a
// text, no deeper than the reader's limit), and the file readers must answer what the parsed
// dictionary holds.
//
// Input: the whole file.
#include <cstdint>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "platform/MachineRoot.h"
#include "platform/ProcessInfo.h"
#include "platform/PropertyList.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"

using platform::PropertyListValue;
using ZOLTUtils::FileUtils;

namespace {

void inspect(PropertyListValue const& value, int depth) {
    FUZZ_CHECK(depth <= 257, "a parsed list is no deeper than the reader's limit");
    FUZZ_CHECK(value.text().find('\0') == std::string::npos ||
                   value.type() == PropertyListValue::Type::Data,
               "a parsed text holds no NUL");
    value.integerValue();
    value.realValue();
    value.boolValue();
    value.dateValue();
    if (value.isDictionary()) {
        FUZZ_CHECK(value.keys().size() == value.items().size(), "a key for every value");
        std::set<std::string> seen;
        for (std::size_t i = 0; i < value.keys().size(); ++i) {
            std::string const& key = value.keys()[i];
            FUZZ_CHECK(key.find('\0') == std::string::npos, "a key holds no NUL");
            FUZZ_CHECK(seen.insert(key).second, "keys are unique");
            FUZZ_CHECK(value.find(key) != nullptr, "every key is found");
            std::string text;
            FUZZ_CHECK(value.stringForKey(key, text) == value.items()[i].isString() &&
                           (!value.items()[i].isString() || text == value.items()[i].text()),
                       "stringForKey gives a string entry's text");
        }
    } else {
        FUZZ_CHECK(value.keys().empty(), "only a dictionary has keys");
    }
    if (!value.isDictionary() && !value.isArray())
        FUZZ_CHECK(value.items().empty(), "only a dictionary or an array has items");
    for (PropertyListValue const& item : value.items())
        inspect(item, depth + 1);
}

struct Files {
    std::string systemVersion;
    std::string bundle;
    std::string image;
};

Files const& files() {
    static Files const paths = [] {
        std::string root = fuzz::scratchFolder() + "/root";
        platform::setMachineRoot(root);
        return Files{root + "/System/Library/CoreServices/SystemVersion.plist",
                     fuzz::scratchFolder() + "/Fuzz.app", fuzz::scratchFolder() + "/Fuzz.dmg"};
    }();
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    PropertyListValue parsed;
    bool const isList = platform::parsePropertyList(data, size, parsed);
    if (isList)
        inspect(parsed, 0);
    bool const isDictionary = isList && parsed.isDictionary();
    std::string text;

    fuzz::writeFile(files().systemVersion, bytes);
    platform::OperatingSystemVersion const version = platform::operatingSystemVersion();
    if (isDictionary && parsed.stringForKey("ProductVersion", text)) {
        platform::OperatingSystemVersion const expected = platform::leadingVersionNumbers(text);
        FUZZ_CHECK(version.major == expected.major && version.minor == expected.minor &&
                       version.patch == expected.patch,
                   "the system version is SystemVersion.plist's ProductVersion");
    }
    ZOLTUtils::OSUtils::OSVersion current{};
    ZOLTUtils::OSUtils::GetCurrentOSVersion(current);

    fuzz::writeFile(files().bundle + "/Contents/Info.plist", bytes);
    std::string shortVersion;
    bool const hasVersion = FileUtils::getApplicationVersion(files().bundle, shortVersion);
    FUZZ_CHECK(hasVersion ==
                       (isDictionary && parsed.stringForKey("CFBundleShortVersionString", text)) &&
                   (!hasVersion || shortVersion == text),
               "a bundle's version is Info.plist's CFBundleShortVersionString");
    std::string executable;
    FileUtils::GetBundleExecutablePath(files().bundle, executable);

    fuzz::writeFile(files().image, bytes);
    std::string embedded;
    if (FileUtils::GetEmbeddedDataFromDMG(files().image, embedded)) {
        FUZZ_CHECK(embedded.find('\0') == std::string::npos && embedded.size() <= size,
                   "the embedded list is a text inside the image");
        PropertyListValue list;
        if (platform::parsePropertyList(embedded.data(), embedded.size(), list))
            inspect(list, 0);
    }
    return 0;
}
