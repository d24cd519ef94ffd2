// The six exports. Each one keeps every exception on this side of the C interface: a
// session that cannot be made (memory exhausted) is a refused call, result 1.
#include "driver/KXIM.h"

#include "driver/ApplicationContext.h"
#include "utils/ZOLTUtils.h"

extern "C" {

int nrim_startWorkflow(NRIMProductInstallationInfo* info) {
    try {
        return ApplicationContext::GetInstance()->startWorkflow(info, kxpimUserModeDefault);
    } catch (...) {
        return 1;
    }
}

int nrim_startWorkflowWithMode(NRIMProductInstallationInfo* info, kxpimUserMode mode) {
    try {
        return ApplicationContext::GetInstance()->startWorkflow(info, mode);
    } catch (...) {
        return 1;
    }
}

int nrim_UserAction(NRIMProductInstallationInfo* info) {
    try {
        return ApplicationContext::GetInstance()->userAction(info);
    } catch (...) {
        return 1;
    }
}

int nrim_GetInformation(NRIMProductInstallationInfo* info, char** answer) {
    try {
        return ApplicationContext::GetInstance()->getInfo(info, answer);
    } catch (...) {
        return 1;
    }
}

int nrim_endWorkflow(void) {
    try {
        ApplicationContext::Finalize();
    } catch (...) {
    }
    kLogMessageFnPtr.store(&ApplicationContext::logMessage);
    return 0;
}

int kximSetLoggerFnPtr(LogMessageFnPtr fn) {
    kLogMessageFnPtr.store(fn);
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(fn), nullptr);
    return 0;
}
}
