#include "driver/VNLogger.h"

#include <cstdio>

#include "driver/ApplicationContext.h"
#include "utils/StringUtils.h"
#include "utils/ZOLTUtils.h"

VNLogger::VNLogger() : warnCount(0), errorCount(0), fatalCount(0) {
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(kLogMessageFnPtr.load()), nullptr);
}

VNLogger::~VNLogger() { ZOLTUtils::SetLogger(nullptr, nullptr); }

void VNLogger::logMessage(zolt::Log_Level, char const*, char const*, char const*, char const*,
                          char const*, va_list) {}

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
    text->append(kNewLine).append(word).append(message);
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
    buffer[0] = '\0';
    va_list copy;
    va_copy(copy, values);
    vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    StringUtils::NativeToUTF8(buffer, out);
    return true;
}

void VNLogger::refreshLoggerToRemoveErrors() {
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
    out.append(std::string(85, '-'));
    out.append(kNewLine);
}
