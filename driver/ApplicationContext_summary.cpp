// The two summaries of a session: the block written straight into "Install.log", and the
// summary file "Summary.htm".
#include "driver/ApplicationContext.h"
#include "driver/LoggerLockHolder.h"
#include "driver/VNLogger.h"
#include "platform/AtomicFile.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

namespace {

char const* const kComponent = "ApplicationContext";

// The summary folder lies in the world-writable /Users/Shared tree, so the link rule runs with
// the parent walk and the hard-link test: a symbolic link at the path is removed (never its
// target) and a plain file written in its place; a linked parent folder or a second hard link
// is refused. The test made, the write itself replaces the file atomically, in the very folder
// that was tested.
bool writeSummaryFile(std::string const& path, std::string const& content) {
    platform::AnchoredPath anchor;
    if (!ZOLTUtils::FileUtils::ApplyLinkRule(path, true, anchor))
        return false;
    return platform::writeFileAtomically(anchor, content, platform::kDefaultFileMode,
                                         platform::FileModeRule::NarrowedByUmask);
}

// The collected texts stand inside the file's <PRE> frame as text, never as markup: "&", "<"
// and ">" become their entities. The block's own lines hold none of the three, so the block
// is escaped whole.
std::string escapedForHtml(std::string const& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

void ApplicationContext::generateSummaryInLog() {
    // Written under loggerLock straight to the VNLogger, so the block reaches "Install.log"
    // whatever log function the host installed. Nothing may stop the caller.
    try {
        std::string text =
            StringUtils::StdStringFromStringWithFormat("Exit Code: %d", exitCode.load());
        LoggerLockHolder hold;
        if (logger)
            logger->getLogSummary(text);
        if (globalLogger)
            globalLogger->logMessage(zolt::INFO, kModuleName, kComponent, "", "", text.c_str(),
                                     nullptr);
    } catch (...) {
    }
}

void ApplicationContext::generateSummaryFile(std::string& folder) {
    if (folder.empty() || folder == ".") {
        folder.clear();
        ZOLTUtils::FileUtils::GetDirectoryPath(ZOLTUtils::FileUtils::PATH_TYPE_SHARED_ORVEK, folder,
                                               nullptr);
        ZOLTUtils::FileUtils::AppendPath(folder, "Installer", nullptr);
        if (!ZOLTUtils::FileUtils::PathExists(folder, nullptr)) {
            ZOLTUtils::FileUtils::CreateDirectoryAtPathEx(folder, nullptr, false);
            // Outside loggerLock: the log function takes it.
            if (LogMessageFnPtr fn = kLogMessageFnPtr.load())
                fn(zolt::INFO, kModuleName, kComponent, "", "",
                   "Creating Installer folder at common location: %s", folder.c_str());
        }
    }
    std::string path = folder;
    ZOLTUtils::FileUtils::AppendPath(path, "Summary.htm", nullptr);

    std::string body = StringUtils::StdStringFromStringWithFormat("Exit Code: %d", exitCode.load());
    {
        LoggerLockHolder hold;
        if (logger)
            logger->getLogSummary(body);
    }
    std::string content = StringUtils::UTF8ToNative("<PRE>" + escapedForHtml(body) + "</PRE>");
    writeSummaryFile(path, content);
    folder = path;
}
