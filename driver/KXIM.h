// The module's exported C interface: the six functions a host installer application calls
// after it loaded the module, and the two records that cross that interface, with their
// layouts fixed (x86-64, little-endian) and checked at compile time.
//
// Error contract: every function returns an int: 0 for success; 1 for a refused request
// (missing record, progress callback, action or request name, or answer pointer; library not
// loaded, not found or not loadable, or a function of it missing; an action name outside the
// table); otherwise the product-install library's status, where 101 is reported as 1. An
// information request of another name returns 0. nrim_endWorkflow and kximSetLoggerFnPtr
// always return 0. No exception ever leaves these functions. They take no lock around the
// session: a host calls them one at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "driver/kxpim.h"
#include "utils/LogMessageFnPtr.h"

struct NRIMProgressInfo;

// The host's progress function; its result is ignored. The record and every text it points
// to live only for the duration of the call.
typedef int (*NRIMProgressCallback)(NRIMProgressInfo* progress);

// The host's request record. The module reads it during a call, never writes it and keeps
// no pointer into it (the callback is copied).
struct NRIMProductInstallationInfo {
    NRIMProgressCallback progressCallback; // 0x00, required by every start
    char const* requestData;               // 0x08, UTF-8: driver XML or the action's text
    void* reserved[5];                     // 0x10 to 0x37, not read
    char const* installDir;                // 0x38, may be null
    char const* actionName;                // 0x40, action or request name
    char const* installLanguage;           // 0x48, may be null
};

static_assert(sizeof(NRIMProductInstallationInfo) == 80, "NRIMProductInstallationInfo size");
static_assert(offsetof(NRIMProductInstallationInfo, progressCallback) == 0x00,
              "NRIMProductInstallationInfo layout");
static_assert(offsetof(NRIMProductInstallationInfo, requestData) == 0x08,
              "NRIMProductInstallationInfo layout");
static_assert(offsetof(NRIMProductInstallationInfo, installDir) == 0x38,
              "NRIMProductInstallationInfo layout");
static_assert(offsetof(NRIMProductInstallationInfo, actionName) == 0x40,
              "NRIMProductInstallationInfo layout");
static_assert(offsetof(NRIMProductInstallationInfo, installLanguage) == 0x48,
              "NRIMProductInstallationInfo layout");

// Kinds of a progress record.
enum : int32_t {
    NRIMProgressKindInformation = 2,
    NRIMProgressKindProgress = 3,
    NRIMProgressKindOperationEnd = 4,
};

// The record handed to the host's progress callback. Every byte is filled; bytes without a
// value are zero.
struct NRIMProgressInfo {
    float overallProgressPercentage; // 0x00
    int32_t kind;                    // 0x04: 3 progress, 4 end of an operation, 2 other
    int32_t reserved1;               // 0x08
    int32_t status;                  // 0x0C: the report's error code, 101 as 1
    uint8_t endFlag;                 // 0x10: kind 4 only: 1 for the final end
    uint8_t padding1[7];             // 0x11
    char const* progressXml;         // 0x18: the "<ProgressData/>" document, always set
    char const* summaryFilePath;     // 0x20: kind 4: the path of "Summary.htm", else null
    char const* message;             // 0x28: kind 4: conflicting processes or the report's text
    float timeElapsed;               // 0x30
    int32_t reserved2;               // 0x34
    float downloadSpeed;             // 0x38
    int32_t padding2;                // 0x3C
};

static_assert(sizeof(NRIMProgressInfo) == 64, "NRIMProgressInfo size");
static_assert(offsetof(NRIMProgressInfo, kind) == 0x04, "NRIMProgressInfo layout");
static_assert(offsetof(NRIMProgressInfo, status) == 0x0C, "NRIMProgressInfo layout");
static_assert(offsetof(NRIMProgressInfo, endFlag) == 0x10, "NRIMProgressInfo layout");
static_assert(offsetof(NRIMProgressInfo, progressXml) == 0x18, "NRIMProgressInfo layout");
static_assert(offsetof(NRIMProgressInfo, summaryFilePath) == 0x20, "NRIMProgressInfo layout");
static_assert(offsetof(NRIMProgressInfo, message) == 0x28, "NRIMProgressInfo layout");
static_assert(offsetof(NRIMProgressInfo, timeElapsed) == 0x30, "NRIMProgressInfo layout");
static_assert(offsetof(NRIMProgressInfo, downloadSpeed) == 0x38, "NRIMProgressInfo layout");

extern "C" {

// Starts a session in user mode 1: loads and binds the product-install library and creates a
// library session. The first of the four session calls creates the module's session (log
// folder, "Install.log", START banner), even when it then refuses.
int nrim_startWorkflow(NRIMProductInstallationInfo* info);
// As nrim_startWorkflow with the host's user mode; mode -1 keeps the callback only.
int nrim_startWorkflowWithMode(NRIMProductInstallationInfo* info, kxpimUserMode mode);
// Dispatches the action named in actionName to the library.
int nrim_UserAction(NRIMProductInstallationInfo* info);
// Answers the request named in actionName through *answer. For "isProductUpdateEnabled" the
// answer is a C string the host releases with free().
int nrim_GetInformation(NRIMProductInstallationInfo* info, char** answer);
// Ends the session: summary into the log, library session terminated, library unloaded, END
// banner. Then the module's own log function is in place again.
int nrim_endWorkflow(void);
// Replaces the log function of the module and of the utilities (null: silence). A library
// session keeps the function it was created with.
int kximSetLoggerFnPtr(LogMessageFnPtr fn);
}
