// The product-install library KXPIM.dylib as this module sees it: its status codes, the
// user mode and control codes it takes, the progress report it sends and the types of the
// twelve C functions the module binds by name. The library lies outside the module; only
// what the module relies on is fixed here. The report's layout crosses a C interface, so
// its offsets are fixed (x86-64, little-endian) and checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utils/LogMessageFnPtr.h"

// Every library function answers with one of these (other values pass through to the host).
typedef int kxpimStatus;
enum : kxpimStatus {
    kxpimStatusSuccess = 0,
    // Reported to the host as 1.
    kxpimStatusFailure = 101,
    // The operation could not go on because other processes must be closed first.
    kxpimStatusConflictingProcesses = 131,
};

// The user mode of a session: 1 by default; the host may give any other value, which is
// passed on. -1 asks the module to keep the progress callback only, with no library session.
enum kxpimUserMode : int32_t {
    kxpimUserModeCallbackOnly = -1,
    kxpimUserModeDefault = 1,
};

// Codes of kxpimControlProgress.
enum kxpimControlProgressEnum : int32_t {
    kxpimControlProgressCancel = 2,
    kxpimControlProgressRetry = 3,
};

// Progress types of a report: 2 and 4 are progress, 8 and 16 end an operation (16 being the
// final end); the others are informational.
enum : int32_t {
    kxpimProgressTypeProgress = 2,
    kxpimProgressTypeProgressDetail = 4,
    kxpimProgressTypeOperationEnd = 8,
    kxpimProgressTypeFinalEnd = 16,
};

// One progress report, valid during the callback only. Bytes not named are not read.
struct kxpimProgressInfo {
    char* sessionID;                 // 0x00, may be null
    int32_t progressType;            // 0x08
    int32_t errorCode;               // 0x0C, a kxpimStatus
    float overallProgressPercentage; // 0x10
    float downloadPercentage;        // 0x14
    float installPercentage;         // 0x18
    float downloadSpeed;             // 0x1C
    uint8_t reserved1[8];            // 0x20
    int64_t sizeDownloaded;          // 0x28
    float timeElapsed;               // 0x30
    uint8_t reserved2[12];           // 0x34
    char* genericProgressMessage;    // 0x40, may be null; plain text or an XML document
};

static_assert(offsetof(kxpimProgressInfo, sessionID) == 0x00, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, progressType) == 0x08, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, errorCode) == 0x0C, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, overallProgressPercentage) == 0x10,
              "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, downloadPercentage) == 0x14, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, installPercentage) == 0x18, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, downloadSpeed) == 0x1C, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, sizeDownloaded) == 0x28, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, timeElapsed) == 0x30, "kxpimProgressInfo layout");
static_assert(offsetof(kxpimProgressInfo, genericProgressMessage) == 0x40,
              "kxpimProgressInfo layout");

// The module's progress entry point as the library calls it; the result is always 0.
typedef int (*kxpimProgressCallback)(kxpimProgressInfo* report);

// The twelve functions, in binding order (kxpimTerminateSession is bound last).
typedef kxpimStatus (*kxpimCreateSessionFn)(void** session, LogMessageFnPtr logFunction,
                                            kxpimUserMode mode);
typedef kxpimStatus (*kxpimInstallProductFn)(void* session, char const* driverXml,
                                             kxpimProgressCallback callback);
// Bound, never called.
typedef kxpimStatus (*kxpimDownloadProductFn)(void* session, char const* text,
                                              kxpimProgressCallback callback);
typedef kxpimStatus (*kxpimUnInstallProductFn)(void* session, char const* text,
                                               kxpimProgressCallback callback);
// Bound, never called.
typedef kxpimStatus (*kxpimRepairProductFn)(void* session, char const* text,
                                            kxpimProgressCallback callback);
typedef kxpimStatus (*kxpimControlProgressFn)(void* session, kxpimControlProgressEnum code,
                                              char const* text);
// The module passes a null callback.
typedef kxpimStatus (*kxpimLaunchProductFn)(void* session, char const* text,
                                            kxpimProgressCallback callback);
typedef kxpimStatus (*kxpimCheckForUpdateFn)(void* session, char const* text,
                                             kxpimProgressCallback callback);
// The answer is set to a text of the library's, or left as it was.
typedef kxpimStatus (*kxpimGetAvailableUpdateInfoFn)(void* session, char const* text,
                                                     char** answer);
typedef kxpimStatus (*kxpimAreUpdatesEnabledFn)(bool* enabled);
// Takes no session; the module passes null as the last argument.
typedef kxpimStatus (*kxpimCheckAndReportConflictingProcessFn)(char const* text, char** answer,
                                                               void* reserved);
// Its result is ignored.
typedef kxpimStatus (*kxpimTerminateSessionFn)(void* session);
