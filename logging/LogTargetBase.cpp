#include "logging/LogTargetBase.h"

#include "logging/zolt.h"
#include "platform/FileSystem.h"
#include "platform/Users.h"

namespace zolt {

namespace {

// The default log folder below the user's Library/Logs folder.
constexpr char kDefaultFolderBelowLogs[] = "/Corvane/QXD";
constexpr char kOwnerFolderBelowLogs[] = "/Corvane";

} // namespace

LogTargetBase::LogTargetBase() { setDefaultValues(); }

LogTargetBase::LogTargetBase(char const* identifierText) {
    if (identifierText) {
        identifier = identifierText;
    }
    setDefaultValues();
}

LogTargetBase::~LogTargetBase() {
    refCount = 0;
    if (refCountMutexReady) {
        pthread_mutex_destroy(&refCountMutex);
        refCountMutexReady = false;
    }
}

void LogTargetBase::setDefaultValues() {
    separator = " | ";
    fileName = "ZOLT.log";
    logFilePath.clear();
    isValid = true;
    refCount = 0;
    isRegistered = false;
    if (!refCountMutexReady) {
        // Initialised once: re-initialising a mutex that may be in use is undefined.
        pthread_mutex_init(&refCountMutex, nullptr);
        refCountMutexReady = true;
    }
    setLogLevel(INFO);
}

void LogTargetBase::setLogLevel(Log_Level requested) {
    level = requested;
    // Out of memory while building a marker path leaves the requested level, as a missing
    // marker folder does.
    try {
        applyMarkerRule(requested);
    } catch (...) {
        level = requested;
    }
}

void LogTargetBase::applyMarkerRule(Log_Level requested) {
    std::string folder;
    if (!getMarkerLogsPath(folder) && !getTempPath(folder)) {
        return;
    }
    std::string ownMarker = folder;
    if (!appendPath(ownMarker, fileName)) {
        return;
    }
    std::string ownTrace = ownMarker;
    if (!changeFileExtension(ownTrace, "trace")) {
        return;
    }
    if (fileExistsAtPath(ownTrace)) {
        level = TRACE;
        return;
    }
    std::string ownDebug = ownMarker;
    if (changeFileExtension(ownDebug, "debug")) {
        if (fileExistsAtPath(ownDebug)) {
            if (requested > DEBUG) {
                level = DEBUG;
            }
            return;
        }
    }
    std::string sharedTrace = folder;
    if (!appendPath(sharedTrace, "vru.trace")) {
        return;
    }
    if (fileExistsAtPath(sharedTrace)) {
        level = TRACE;
        return;
    }
    std::string sharedDebug = folder;
    if (!appendPath(sharedDebug, "vru.debug")) {
        return;
    }
    if (fileExistsAtPath(sharedDebug) && requested >= 21) {
        level = DEBUG;
    }
}

Log_Level LogTargetBase::getLogLevel() { return static_cast<Log_Level>(level); }

bool LogTargetBase::setIdentifier(char const* text) {
    if (!text) {
        return false;
    }
    identifier = text;
    return true;
}

std::string& LogTargetBase::getIdentifier() { return identifier; }

bool LogTargetBase::setLogFile(char const* fileNameText, char const* folder) {
    // Out of memory while building paths counts as a path that cannot be built.
    try {
        return chooseLogFile(fileNameText, folder);
    } catch (...) {
        isValid = false;
        return false;
    }
}

bool LogTargetBase::chooseLogFile(char const* fileNameText, char const* folder) {
    bool nameGiven = fileNameText && *fileNameText;
    std::string name = nameGiven ? std::string(fileNameText) : fileName;

    if (folder && *folder) {
        logFilePath = folder;
    } else {
        std::string logs;
        if (!getTempPath(logs)) {
            isValid = false;
            return false;
        }
        std::string defaultFolder = logs + kDefaultFolderBelowLogs;
        if (!folderExitsAtPath(defaultFolder)) {
            createDirectoryPath(defaultFolder);
            // The folder is shared by the maker's programs of every user of the console
            // session, so it goes to the console user with open permissions.
            platform::ConsoleUser user;
            if (platform::consoleUser(user)) {
                std::string ownerFolder = logs + kOwnerFolderBelowLogs;
                platform::setOwnerNoFollow(ownerFolder, user.uid, user.gid);
                platform::setPermissionsNoFollow(ownerFolder, 0777);
                platform::setOwnerNoFollow(defaultFolder, user.uid, user.gid);
                platform::setPermissionsNoFollow(defaultFolder, 0777);
            }
        }
        logFilePath = defaultFolder;
    }

    if (nameGiven && !isFileName(name)) {
        isValid = false;
        return false;
    }
    if (!appendPath(logFilePath, name)) {
        isValid = false;
        return false;
    }
    std::string baseName;
    if (getFilePathBaseName(logFilePath, baseName)) {
        fileName = baseName;
    }

    if (isRegistered) {
        isValid = SetStreamHandle(stream);
    } else {
        std::fstream probe;
        isValid = SetStreamHandle(probe);
        if (probe.is_open()) {
            probe.close();
        }
    }
    return isValid;
}

void LogTargetBase::incrementRefCount() {
    pthread_mutex_lock(&refCountMutex);
    ++refCount;
    pthread_mutex_unlock(&refCountMutex);
}

void LogTargetBase::decrementRefCount() {
    pthread_mutex_lock(&refCountMutex);
    if (refCount > 0) { // an unbalanced call must not wrap the count around
        --refCount;
    }
    pthread_mutex_unlock(&refCountMutex);
}

uint32_t LogTargetBase::getRefCount() { return refCount; }

} // namespace zolt
