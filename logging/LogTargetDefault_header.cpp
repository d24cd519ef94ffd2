// The header block of the file target: the default block that describes the machine, built
// once at construction, and logHeader, which writes the default block, a given one, or the
// default after merging a given one into it. Each header line is an ordinary log line.
#include "logging/LogTargetDefault.h"

#include "utils/FileUtils.h"
#include "utils/LocalizationUtils.h"
#include "utils/OSUtils.h"
#include "utils/StringUtils.h"

namespace zolt {

void LogTargetDefault::initializeHeader() {
    using ZOLTUtils::FileUtils;
    using ZOLTUtils::OSUtils;

    std::string locale;
    ZOLTUtils::LocalizationUtils::GetOSLocale(locale);
    // A version that cannot be read counts as 0.0.0, a bitness that cannot be read as 0.
    OSUtils::OSVersion version{0, 0, 0};
    OSUtils::GetCurrentOSVersion(version);
    std::string osName;
    OSUtils::GetCurrentOSName(version, osName);
    std::string osVersion;
    OSUtils::GetOSVersionStringFromOSVersion(version, osVersion);
    OSUtils::OSBitness bitness = static_cast<OSUtils::OSBitness>(0);
    OSUtils::GetCurrentOSBitness(bitness);
    std::string bits = StringUtils::IntToNativeString(static_cast<int>(bitness));

    // The desktop suite's version, only when its bundle is installed and readable.
    std::string suite;
    FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_ORVEK_CORVANE_UTILITIES, suite, nullptr);
    std::string suiteVersion;
    if (FileUtils::AppendPath(suite, "QXD/Corvane.app") && FileUtils::PathExists(suite) &&
        FileUtils::getApplicationVersion(suite, suiteVersion)) {
        header.lines["QXD Version: "] = suiteVersion;
    }

    header.topLine = std::string(78, '*');
    header.lines["OS Name: "] = osName;
    header.lines["OS Version: "] = osVersion;
    header.lines["OS Locale: "] = locale;
    header.lines["Bit: "] = bits;
    header.bottomLine = std::string(78, '*');
}

void LogTargetDefault::logHeader(Log_Level level, char const* sessionId, char const* domain,
                                 char const* subDomain, char const* component,
                                 stLogHeader* given, bool useLock) {
    headerPending = false;

    stLogHeader block;
    if (given == nullptr) {
        block = header;
    } else if (!given->merge) {
        block = *given;
    } else {
        // The merge stays in the default block for every later header of this target.
        if (!given->topLine.empty()) {
            header.topLine = given->topLine;
        }
        for (auto const& entry : given->lines) {
            header.lines[entry.first] = entry.second;
        }
        if (!given->bottomLine.empty()) {
            header.bottomLine = given->bottomLine;
        }
        block = header;
    }

    // Each line is written literally (no values) and timed now, through the virtual write.
    auto writeLine = [&](std::string const& text) {
        writeLogArgs(level, sessionId, domain, subDomain, component, nullptr, nullptr,
                     text.c_str(), nullptr, 0, useLock);
    };
    if (!block.topLine.empty()) {
        writeLine(block.topLine);
    }
    for (auto const& entry : block.lines) {
        writeLine(entry.first + entry.second);
    }
    if (!block.bottomLine.empty()) {
        writeLine(block.bottomLine);
    }
}

} // namespace zolt
