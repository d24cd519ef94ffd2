// The progress bridge: a report of the library becomes the "<ProgressData/>" document and the
// flat record the host's callback receives.
#include <cstring>

#include "driver/ApplicationContext.h"
#include "driver/PIMDriverInterface.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

// The report's text fields may be null, and neither a std::string nor the parser can be handed a
// null text, so null is turned into an empty string here.
char const* textOf(char const* text) {
    return text ? text : "";
}

std::string decimal(double value) {
    std::string text;
    StringUtils::DoubleToNativeString(value, text);
    return text;
}

// "<conflictingProcess>", then "&lt;br&gt;- " and the name of each process, then
// "&lt;br&gt;</conflictingProcess>". False when the message is not an XML document.
bool buildConflictingProcessText(char const* message, std::string& out) {
    ZOLTUtils::XMLParser1 parser;
    // On false `out` is left untouched, so handleProgress keeps the report's own message in the
    // record.
    if (!parser.initWithXMLString(textOf(message)))
        return false;
    int count = 0;
    void* list = parser.getNodeListForXQuery("//errorData/conflictingProcesses/process", &count);
    out = "<conflictingProcess>";
    // Processes A and B give two "- " entries and three escaped breaks, the third closing the
    // list. A null list or a count of 0 still gives the element, with the closing break alone.
    for (int i = 0; list && i < count; ++i) {
        std::string name;
        parser.getNodeValueAtIndexFromNodeList(list, i, name);
        out += "&lt;br&gt;- ";
        out += name;
    }
    out += "&lt;br&gt;</conflictingProcess>";
    return true;
}

// The progress XML of the report into out, with the given texts; the message as a subtree
// when subtreeIfXml and it parses as an XML document (asSubtree tells whether it did). True
// when the text reads back through the module's own parser.
bool buildProgressXml(kxpimProgressInfo* report, std::string const& sessionID,
                      std::string const& message, bool subtreeIfXml, std::string& out,
                      bool& asSubtree) {
    ZOLTUtils::XMLParser1 parser;
    parser.initWithXMLString("<ProgressData/>");
    void* root = nullptr;
    parser.getRootNode(root);
    parser.addChildToNode("MsgName", "kxpimProgressCallback", root);
    void* data = nullptr;
    parser.addChildToNode("MsgData", "", root, data);
    parser.addChildToNode("sessionID", sessionID, data);
    parser.addChildToNode("progressType", StringUtils::IntToNativeString(report->progressType),
                          data);
    // As the library gave it: the status rule is for the record only.
    parser.addChildToNode("errorCode", StringUtils::IntToNativeString(report->errorCode), data);
    parser.addChildToNode("overallProgressPercentage", decimal(report->overallProgressPercentage),
                          data);
    parser.addChildToNode("downloadPercentage", decimal(report->downloadPercentage), data);
    parser.addChildToNode("installPercentage", decimal(report->installPercentage), data);
    parser.addChildToNode("downloadSpeed", decimal(report->downloadSpeed), data);
    std::string size;
    StringUtils::LongToNativeString(report->sizeDownloaded, size);
    parser.addChildToNode("sizeDownloaded", size, data);
    parser.addChildToNode("timeElapsed", decimal(report->timeElapsed), data);

    // A message that is an XML document stands as a subtree, moved from its own parser into
    // this document; any other message is the element's text.
    ZOLTUtils::XMLParser1 messageParser;
    void* messageRoot = nullptr;
    asSubtree = subtreeIfXml && messageParser.initWithXMLString(message) &&
                messageParser.getRootNode(messageRoot) && messageRoot;
    if (asSubtree) {
        void* generic = nullptr;
        parser.addChildToNode("genericProgressMessage", "", data, generic);
        parser.addChildToNode(messageRoot, generic);
    } else {
        parser.addChildToNode("genericProgressMessage", message, data);
    }
    // Nothing better can be built when the document cannot be written at all.
    return !parser.getXMLString(out) || parser.readsBack(out);
}

// Shortens text by at least excess bytes (to nothing at most), at a character boundary.
void cutBy(std::string& text, size_t excess) {
    size_t keep = excess >= text.size() ? 0 : text.size() - excess;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    text.resize(keep);
}

} // namespace

// The callback type carries nothing but the report, so the driver has to be reached through the
// application context.
extern "C" int clientProgressCallBack(kxpimProgressInfo* report) {
    // Called from the library's C code on any thread: nothing may escape.
    try {
        return ApplicationContext::GetInstance()->getDriver().handleProgress(report);
    } catch (...) {
        // The same value handleProgress returns, so the library cannot tell a failed report from a
        // delivered one.
        return 0;
    }
}

void PIMDriverInterface::getXmlForProgressData(kxpimProgressInfo* report, std::string& out) {
    if (!report)
        return;
    std::string sessionID = textOf(report->sessionID);
    std::string message = textOf(report->genericProgressMessage);
    bool asSubtree = false;
    if (buildProgressXml(report, sessionID, message, true, out, asSubtree))
        return;
    // A message document nested too deep to read back within the progress XML goes in as
    // its text instead.
    if (asSubtree && buildProgressXml(report, sessionID, message, false, out, asSubtree))
        return;
    // Longer than the reader takes even so: the message (and then the session's id) is cut
    // to fit, so that the host can still read the rest. The record keeps the library's own
    // message pointer for the end of an operation.
    for (std::string* text : {&message, &sessionID}) {
        const size_t limit = ZOLTUtils::XMLParser1::kMaxTextBytes;
        cutBy(*text, out.size() > limit ? out.size() - limit : 1);
        if (buildProgressXml(report, sessionID, message, false, out, asSubtree))
            return;
    }
}

int PIMDriverInterface::handleProgress(kxpimProgressInfo* report) {
    if (!report)
        return 0;
    NRIMProgressInfo record;
    // Whatever a kind does not set below reaches the host as zero or null, for example `message`
    // and `summaryFilePath` in a progress record.
    std::memset(&record, 0, sizeof record);

    std::string xml;
    getXmlForProgressData(report, xml);
    record.progressXml = xml.c_str();
    // Error code 101 becomes status 1 in the record, while the XML text keeps 101.
    record.status = getNRIMStatusFromKXPIMStatus(report->errorCode);
    record.overallProgressPercentage = report->overallProgressPercentage;
    record.downloadSpeed = report->downloadSpeed;
    record.timeElapsed = report->timeElapsed;

    // The record only borrows pointers into these strings, into `xml` and into the report. They
    // are declared outside the switch to outlive it, and the pointers hold only until this method
    // returns, so a host that needs a text later must copy it.
    std::string summaryPath;
    std::string conflicting;
    switch (report->progressType) {
    case kxpimProgressTypeProgress:
    case kxpimProgressTypeProgressDetail:
        // Types 2 and 4 share one kind; the host can still tell them apart by progressType in the
        // XML.
        record.kind = NRIMProgressKindProgress;
        break;
    case kxpimProgressTypeOperationEnd:
    case kxpimProgressTypeFinalEnd: {
        record.kind = NRIMProgressKindOperationEnd;
        // Type 8 gives 0 and type 16 gives 1.
        record.endFlag = report->progressType == kxpimProgressTypeFinalEnd ? 1 : 0;
        ApplicationContext* context = ApplicationContext::GetInstance();
        // The exit code takes the mapped status, not the library's raw code. This block runs for
        // both end types, so an operation end followed by a final end goes through it twice.
        context->setExitCode(record.status);
        context->generateSummaryInLog();
        context->generateSummaryFile(summaryPath);
        record.summaryFilePath = summaryPath.c_str();
        // The library's message, possibly null, is the default. It is replaced only when the
        // status is 131 and the message parses as XML.
        record.message = report->genericProgressMessage;
        if (record.status == kxpimStatusConflictingProcesses &&
            buildConflictingProcessText(report->genericProgressMessage, conflicting))
            record.message = conflicting.c_str();
        break;
    }
    default:
        record.kind = NRIMProgressKindInformation;
        break;
    }

    // Loaded once, so the null test and the call use the same pointer even if the host changes the
    // callback meanwhile. Without a callback, the exit code and summary work above has still been
    // done.
    if (NRIMProgressCallback callback = hostProgressCallback.load())
        callback(&record);
    return 0;
}
