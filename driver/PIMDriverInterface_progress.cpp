// The progress bridge: a report of the library becomes the "<ProgressData/>" document and the
// flat record the host's callback receives.
#include <cstring>

#include "driver/ApplicationContext.h"
#include "driver/PIMDriverInterface.h"
#include "utils/StringUtils.h"

extern "C" int clientProgressCallBack(kxpimProgressInfo* report) {
    // Called from the library's C code on any thread: nothing may escape.
    try {
        return ApplicationContext::GetInstance()->getDriver().handleProgress(report);
    } catch (...) {
        return 0;
    }
}

void PIMDriverInterface::getXmlForProgressData(kxpimProgressInfo*, std::string& out) {
    out = "<ProgressData/>";
}

int PIMDriverInterface::handleProgress(kxpimProgressInfo* report) {
    if (!report)
        return 0;
    NRIMProgressInfo record;
    std::memset(&record, 0, sizeof record);

    std::string xml;
    getXmlForProgressData(report, xml);
    record.progressXml = xml.c_str();
    record.status = getNRIMStatusFromKXPIMStatus(report->errorCode);
    record.overallProgressPercentage = report->overallProgressPercentage;
    record.downloadSpeed = report->downloadSpeed;
    record.timeElapsed = report->timeElapsed;

    std::string summaryPath;
    std::string conflicting;
    switch (report->progressType) {
    case kxpimProgressTypeProgress:
    case kxpimProgressTypeProgressDetail:
        record.kind = NRIMProgressKindProgress;
        break;
    case kxpimProgressTypeOperationEnd:
    case kxpimProgressTypeFinalEnd: {
        record.kind = NRIMProgressKindOperationEnd;
        record.endFlag = report->progressType == kxpimProgressTypeFinalEnd ? 1 : 0;
        ApplicationContext* context = ApplicationContext::GetInstance();
        context->setExitCode(record.status);
        context->generateSummaryInLog();
        context->generateSummaryFile(summaryPath);
        record.summaryFilePath = summaryPath.c_str();
        record.message = report->genericProgressMessage;
        break;
    }
    default:
        record.kind = NRIMProgressKindInformation;
        break;
    }

    if (NRIMProgressCallback callback = hostProgressCallback.load())
        callback(&record);
    return 0;
}
