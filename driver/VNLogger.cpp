#include "driver/VNLogger.h"

#include <cstdio>

#include "driver/ApplicationContext.h"
#include "logging/LoggingCore.h"
#include "platform/MachineRoot.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "utils/ZOLTUtils.h"

namespace {

// Names both the file target and the target the channel addresses; the two must stay equal for
// messages to find the file.
char const* const kTargetIdentifier = "VUDerov";
char const* const kLogFileName = "Install.log";

} // namespace

VNLogger::VNLogger()
    : fileTarget(nullptr), logger(kTargetIdentifier, "", kTargetIdentifier, kTargetIdentifier, ""),
      consoleTarget(kTargetIdentifier), warnCount(0), errorCount(0), fatalCount(0) {
    fileTarget = new zolt::LogTargetDefault(kTargetIdentifier);
    std::string const folder = platform::systemPath("/Library/Logs/Orvek/Installers");
    // A folder or file that cannot be made leaves a target that refuses registration: the
    // session then writes nowhere but still collects its summary.
    ZOLTUtils::FileUtils::CreateDirectoryAtPathEx(folder, nullptr, false);
    // The file is set before registration because a target without a usable file is refused.
    fileTarget->setLogFile(kLogFileName, folder.c_str());
    zolt::LoggingCore::getInstance()->registerTarget(fileTarget);
    consoleTarget.setLogFile(kLogFileName, folder.c_str());
    // One id is generated per logger, so all messages of this object carry the same session id.
    logger.setSessionId(zolt::LoggingCore::generateSessionId().c_str());
    warnCount = errorCount = fatalCount = 0;
    // Last: from here on the utilities report through the driver's current log function.
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(kLogMessageFnPtr.load()), nullptr);
}

VNLogger::~VNLogger() {
    // First, so that the utilities no longer hold a log function while the targets are taken down.
    ZOLTUtils::SetLogger(nullptr, nullptr);
    zolt::LoggingCore* core = zolt::LoggingCore::getInstance();
    core->unregisterTarget(&consoleTarget); // never filed: changes nothing
    // Must precede the delete, or the registry would keep a pointer to a destroyed target.
    core->unregisterTarget(fileTarget);
    delete fileTarget;
    fileTarget = nullptr;
}

void VNLogger::logMessage(zolt::Log_Level level, char const* module, char const* component,
                          char const*, char const* context2, char const* format, va_list values) {
    if (!format)
        return;
    // Both fields stay on the shared channel until the next call and are read by both branches
    // below, so calls must not overlap.
    logger.setSubDomain(module);
    logger.setComponent(component);
    // This test works where a va_list parameter is a pointer, as on x86-64.
    if (values) {
        logger.logit(level, context2, module, format, values);
        return;
    }
    // No value list: the text is the message, written literally (a "%d" in it stays). The
    // registry's literal form takes the channel's fields as logit would.
    zolt::LoggingCore::getInstance()->log(
        logger.getTargetIdentifier().c_str(), level, logger.getSessionId().c_str(),
        logger.getDomain().c_str(), logger.getSubDomain().c_str(), logger.getComponent().c_str(),
        context2, module, format, 0);
}

void VNLogger::addForSummary(zolt::Log_Level level, char const*, char const*, char const*,
                             char const*, char const* format, va_list values) {
    std::string* text = nullptr;
    char const* word = nullptr;
    switch (static_cast<int>(level)) {
    case zolt::WARN:
        text = &warnText;
        word = "WARN: ";
        ++warnCount;
        break;
    case zolt::ERROR:
        text = &errorText;
        word = "ERROR: ";
        ++errorCount;
        break;
    case zolt::FATAL:
        text = &fatalText;
        word = "FATAL: ";
        ++fatalCount;
        break;
    default:
        return;
    }
    std::string message;
    getFormatMessage(message, format, values);
    // Masked as its log line is, by the file target's own rules, so the summaries never show
    // what the log hides; an entry with a token gives way to the notice on its own, and the
    // rest of the summary stays.
    std::string masked;
    bool tokenFound = false;
    text->append(kNewLine).append(word).append(
        fileTarget->maskedMessage(message, masked, tokenFound));
}

bool VNLogger::getFormatMessage(std::string& out, char const* format, va_list values) {
    if (!format)
        format = "";
    if (!values) {
        StringUtils::NativeToUTF8(format, out);
        return true;
    }
    // 4095 bytes: a message of at most 4094 characters, longer ones cut without a report.
    char buffer[4095];
    // Leaves an empty message if formatting fails before it writes anything.
    buffer[0] = '\0';
    va_list copy;
    // Formatting consumes the list it reads; working on a copy leaves the caller's list usable for
    // another pass.
    va_copy(copy, values);
    vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    StringUtils::NativeToUTF8(buffer, out);
    return true;
}

void VNLogger::refreshLoggerToRemoveErrors() {
    // Count and text are reset together, so the number in the summary keeps matching the entries
    // listed.
    errorCount = 0;
    errorText.clear();
}

void VNLogger::getMessageSummary(std::string& out) {
    out.append(fatalText).append(errorText).append(warnText);
}

void VNLogger::getLogSummary(std::string& out) {
    out.append(kNewLine);
    out.append("-------------------------------------- Summary "
               "--------------------------------------");
    out.append(kNewLine);
    // One fatal error, no errors and two warnings give " - 1 fatal error(s), 0 error(s), 2
    // warnings(s) ".
    out.append(" - ")
        .append(std::to_string(fatalCount))
        .append(" fatal error(s), ")
        .append(std::to_string(errorCount))
        .append(" error(s), ")
        .append(std::to_string(warnCount))
        .append(" warnings(s) ");
    out.append(kNewLine);
    getMessageSummary(out);
    out.append(kNewLine);
    // As wide as the title line: 38 dashes, 9 characters for the word with its spaces, and 38
    // dashes.
    out.append(std::string(85, '-'));
    out.append(kNewLine);
}
