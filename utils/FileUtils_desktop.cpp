// Attributes of files and hand-overs to the desktop: permission bits, the hidden flag of a
// folder, the working folder, opening and revealing in the file viewer, and whether the disk
// under a path is a solid-state drive.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>

#include "platform/ChildProcess.h"
#include "platform/FileFlags.h"
#include "platform/PathStandardizer.h"
#include "platform/Workspace.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

namespace {

const char kComponent[] = "FileUtils";
const char kFolderMissing[] = "Directory to open not present at location '%s'";

bool IsExistingFolder(std::string const &path) {
    bool isFolder = false;
    return FileUtils::PathExists(path, isFolder) && isFolder;
}

// Sets or clears UF_HIDDEN and keeps every other flag. This platform has no such flag, so
// the write is refused; its answer is not examined, as the flag change is best effort.
bool ChangeHiddenFlag(std::string const &path, bool hidden, void *logger) {
    if (!IsExistingFolder(path)) {
        LogUtilityMessage(logger, 40, kComponent, kFolderMissing, path.c_str());
        return false;
    }
    std::uint32_t flags = 0;
    if (!platform::fileFlags(path, flags)) {
        return false;
    }
    flags = hidden ? (flags | platform::kUserHiddenFlag) : (flags & ~platform::kUserHiddenFlag);
    platform::setFileFlags(path, flags);
    return true;
}

std::string WithoutTrailingBlanks(std::string const &text) {
    std::string::size_type last = text.find_last_not_of(" \t");
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string WithoutLeadingBlanks(std::string const &text) {
    std::string::size_type first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

} // namespace

bool FileUtils::SetMode(std::string const &path, int mode) {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool FileUtils::HideDirectoryAtPath(std::string const &path, void *logger) {
    return ChangeHiddenFlag(path, true, logger);
}

bool FileUtils::UnHideDirectoryAtPath(std::string const &path, void *logger) {
    return ChangeHiddenFlag(path, false, logger);
}

bool FileUtils::OpenDirectoryAtPath(std::string const &path, void *logger) {
    if (!IsExistingFolder(path)) {
        LogUtilityMessage(logger, 40, kComponent, kFolderMissing, path.c_str());
        return false;
    }
    // The workspace's answer is not examined: asking is the operation.
    platform::workspaceOpen(path);
    return true;
}

bool FileUtils::LocateFile(std::string const &path, void *logger) {
    if (!PathExists(path)) {
        LogUtilityMessage(logger, 40, kComponent,
                          "LocateFile : File to locate not present at location '%s'", path.c_str());
        return false;
    }
    platform::workspaceSelectFile(path, platform::deletingLastPathComponent(path));
    return true;
}

bool FileUtils::SetWorkingDirectory(std::string const &path) {
    return ::chdir(path.c_str()) == 0;
}

bool FileUtils::IsDriveSSD(std::string &path, bool &solidState) {
    const std::string label = "Solid State:";
    platform::ChildResult result;
    if (!platform::runProcess("diskutil", {"info", path}, platform::ChildOutput::Capture, result)) {
        return false;
    }
    std::string kept;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::string::size_type at = line.find(label);
        if (at == std::string::npos) {
            continue;
        }
        // The label goes with the blanks on both sides of it; the rest of the line stays.
        std::string before = line.substr(0, at);
        std::string after = line.substr(at + label.size());
        kept += WithoutTrailingBlanks(before) + WithoutLeadingBlanks(after);
    }
    solidState = kept.find("Yes") != std::string::npos;
    return true;
}

} // namespace ZOLTUtils
