// The progress bridge: a report of the product-install library, made from the input, goes
// through clientProgressCallBack as the library sends it, into a session whose host callback
// records what it is handed. The record must be what the report says, and the
// "<ProgressData/>" text must load with the module's own parser, hold the report's values in
// their elements, hold the message as the report gave it (its subtree when it is an XML
// document, else its text) and read back as the same document. A report that ends an
// operation writes the summaries into a machine root under the scratch folder.
//
// Input: part 0 the numbers (progress type, error code, the four percentages and speeds, the
// size, the time, and a byte whose two low bits leave the session id and the message null);
// part 1 the session id; part 2 the message, plain text or an XML document such as the
// library's list of conflicting processes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "XmlReadBack.h"
#include "driver/ApplicationContext.h"
#include "driver/KXIM.h"
#include "platform/MachineRoot.h"
#include "utils/XMLParser1.h"

using ZOLTUtils::XMLParser1;

namespace {

// What the host's callback was handed, copied while the record lived.
struct Delivery {
    int calls = 0;
    NRIMProgressInfo record{};
    std::string xml;
    bool hasSummaryPath = false;
    std::string summaryPath;
    bool hasMessage = false;
    std::string message;
    char const* messagePointer = nullptr;
};

Delivery delivery;

int hostCallback(NRIMProgressInfo* record) {
    ++delivery.calls;
    delivery.record = *record;
    FUZZ_CHECK(record->progressXml != nullptr, "the progress XML is always set");
    delivery.xml = record->progressXml;
    delivery.hasSummaryPath = record->summaryFilePath != nullptr;
    if (record->summaryFilePath)
        delivery.summaryPath = record->summaryFilePath;
    delivery.hasMessage = record->message != nullptr;
    delivery.messagePointer = record->message;
    if (record->message)
        delivery.message = record->message;
    return 0;
}

// Each report goes to a session of its own, ended after it: a session left open at exit would
// keep its log's semaphore set, and its "Install.log" would grow from report to report.
void startSession() {
    static bool rooted = false;
    if (!rooted) {
        std::string root = fuzz::scratchFolder() + "/root";
        ::mkdir(root.c_str(), 0755);
        platform::setMachineRoot(root);
        rooted = true;
    }
    NRIMProductInstallationInfo info{};
    info.progressCallback = hostCallback;
    ApplicationContext::GetInstance()->getDriver().startWorkFlow(&info, kxpimUserModeCallbackOnly);
}

void endSession() {
    ApplicationContext::Finalize();
    ::unlink(platform::systemPath("/Library/Logs/Orvek/Installers/Install.log").c_str());
}

std::string printed(char const* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string value(XMLParser1& parser, std::string const& query) {
    std::string text;
    FUZZ_CHECK(parser.stringValueForXQuery(query, text), "the progress XML has its element", query);
    return text;
}

// A text that reaches the document unchanged: UTF-8 of characters XML allows.
bool keptAsItIs(std::string const& text) {
    return fuzz::isUTF8(text) && fuzz::isXmlText(text);
}

void checkDocument(kxpimProgressInfo const& report, std::string const& sessionID,
                   std::string const& message) {
    XMLParser1 progress;
    FUZZ_CHECK(progress.initWithXMLString(delivery.xml),
               "the progress XML loads with the module's parser", fuzz::quoted(delivery.xml));
    std::string const data = "/ProgressData/MsgData/";
    FUZZ_CHECK(value(progress, "/ProgressData/MsgName") == "kxpimProgressCallback", "MsgName");
    static char const* const elements[] = {
        "sessionID",          "progressType",          "errorCode",     "overallProgressPercentage",
        "downloadPercentage", "installPercentage",     "downloadSpeed", "sizeDownloaded",
        "timeElapsed",        "genericProgressMessage"};
    int count = 0;
    void* list =
        progress.getChildrenNodeList(progress.getNodeForXQuery("/ProgressData/MsgData"), &count);
    FUZZ_CHECK(count == 10, "MsgData holds ten elements", fuzz::quoted(delivery.xml));
    for (int i = 0; i < count; ++i) {
        std::string name;
        progress.getNodeTag(progress.getNodeAtIndexFromNodeList(list, i), name);
        FUZZ_CHECK(name == elements[i], "the elements of MsgData in their order",
                   fuzz::quoted(delivery.xml));
    }
    if (keptAsItIs(sessionID))
        FUZZ_CHECK(value(progress, data + "sessionID") == sessionID, "sessionID",
                   fuzz::quoted(delivery.xml));
    FUZZ_CHECK(value(progress, data + "progressType") == std::to_string(report.progressType),
               "progressType");
    FUZZ_CHECK(value(progress, data + "errorCode") == std::to_string(report.errorCode),
               "errorCode");
    struct {
        char const* name;
        float number;
    } const reals[] = {
        {"overallProgressPercentage", report.overallProgressPercentage},
        {"downloadPercentage", report.downloadPercentage},
        {"installPercentage", report.installPercentage},
        {"downloadSpeed", report.downloadSpeed},
        {"timeElapsed", report.timeElapsed},
    };
    for (auto const& real : reals)
        FUZZ_CHECK(value(progress, data + real.name) == printed("%f", real.number), real.name,
                   fuzz::quoted(delivery.xml));
    FUZZ_CHECK(value(progress, data + "sizeDownloaded") ==
                   std::to_string(static_cast<long long>(report.sizeDownloaded)),
               "sizeDownloaded");

    // An XML message stands as its subtree; any other is the element's text. A message that
    // would not read back within the document may be given as text as well.
    std::string const element = data + "genericProgressMessage";
    XMLParser1 own;
    void* ownRoot = nullptr;
    bool isDocument = own.initWithXMLString(message) && own.getRootNode(ownRoot) && ownRoot;
    void* subtree = progress.getNodeForXQuery(element + "/*");
    if (isDocument && subtree) {
        std::string where;
        FUZZ_CHECK(fuzz::sameSubtree(own, own.getNodeForXQuery("/*"), progress, subtree, where),
                   "an XML message stands in the progress XML as it was",
                   where + "\n" + fuzz::quoted(delivery.xml));
    } else {
        FUZZ_CHECK(subtree == nullptr, "a message that is no XML document is text",
                   fuzz::quoted(delivery.xml));
        if (keptAsItIs(message))
            FUZZ_CHECK(value(progress, element) == message, "the message is the element's text",
                       fuzz::quoted(delivery.xml));
    }
    fuzz::checkReadsBack(progress);
}

void checkConflictingProcesses(std::string const& message) {
    std::string const open = "<conflictingProcess>";
    std::string const close = "&lt;br&gt;</conflictingProcess>";
    std::string const& text = delivery.message;
    FUZZ_CHECK(text.compare(0, open.size(), open) == 0 &&
                   text.size() >= open.size() + close.size() &&
                   text.compare(text.size() - close.size(), close.size(), close) == 0,
               "the conflicting-process text is framed", fuzz::quoted(text));
    XMLParser1 own;
    own.initWithXMLString(message);
    std::vector<std::string> processes;
    int count = 0;
    own.stringValueListForXQuery("//errorData/conflictingProcesses/process", processes, &count);
    std::string expected = open;
    for (std::string const& process : processes)
        expected += "&lt;br&gt;- " + process;
    expected += close;
    FUZZ_CHECK(text == expected, "the conflicting-process text lists the processes",
               fuzz::quoted(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    startSession();
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    fuzz::Bytes numbers(fuzz::part(parts, 0));
    static std::int32_t const types[] = {2, 4, 8, 16, 0, 1, 3, 5, 9, 17};
    static std::int32_t const codes[] = {0, 101, 131, 1, 2};
    std::uint8_t type = numbers.byte();
    std::uint8_t code = numbers.byte();

    kxpimProgressInfo report{};
    report.progressType = type < 240 ? types[type % 10] : static_cast<std::int32_t>(numbers.u32());
    report.errorCode = code < 240 ? codes[code % 5] : static_cast<std::int32_t>(numbers.u32());
    report.overallProgressPercentage = numbers.f32();
    report.downloadPercentage = numbers.f32();
    report.installPercentage = numbers.f32();
    report.downloadSpeed = numbers.f32();
    report.sizeDownloaded = static_cast<std::int64_t>(numbers.u64());
    report.timeElapsed = numbers.f32();
    std::uint8_t nulls = numbers.byte();

    // The report's texts are C strings: what the library sends ends at the first NUL.
    std::string sessionText = fuzz::part(parts, 1);
    std::string messageText = fuzz::part(parts, 2);
    std::vector<char> sessionID(sessionText.begin(), sessionText.end());
    sessionID.push_back('\0');
    std::vector<char> message(messageText.begin(), messageText.end());
    message.push_back('\0');
    report.sessionID = nulls & 1 ? nullptr : sessionID.data();
    report.genericProgressMessage = nulls & 2 ? nullptr : message.data();
    sessionText = nulls & 1 ? "" : sessionID.data();
    messageText = nulls & 2 ? "" : message.data();

    delivery = Delivery();
    FUZZ_CHECK(clientProgressCallBack(&report) == 0, "the progress entry point answers 0");
    FUZZ_CHECK(delivery.calls == 1, "the host's callback is called once");

    NRIMProgressInfo const& record = delivery.record;
    bool ends = report.progressType == 8 || report.progressType == 16;
    std::int32_t kind = ends ? 4 : report.progressType == 2 || report.progressType == 4 ? 3 : 2;
    std::int32_t status = report.errorCode == 101 ? 1 : report.errorCode;
    FUZZ_CHECK(record.kind == kind, "the record's kind");
    FUZZ_CHECK(record.status == status, "the record's status");
    FUZZ_CHECK(record.endFlag == (report.progressType == 16 ? 1 : 0), "the record's end flag");
    FUZZ_CHECK(std::memcmp(&record.overallProgressPercentage, &report.overallProgressPercentage,
                           sizeof(float)) == 0 &&
                   std::memcmp(&record.downloadSpeed, &report.downloadSpeed, sizeof(float)) == 0 &&
                   std::memcmp(&record.timeElapsed, &report.timeElapsed, sizeof(float)) == 0,
               "the record's numbers are the report's");
    static std::uint8_t const zeros[8] = {};
    FUZZ_CHECK(record.reserved1 == 0 && record.reserved2 == 0 && record.padding2 == 0 &&
                   std::memcmp(record.padding1, zeros, sizeof record.padding1) == 0,
               "the record's unused bytes are zero");
    FUZZ_CHECK(delivery.hasSummaryPath == ends, "a summary path exactly for an end");
    if (!ends) {
        FUZZ_CHECK(!delivery.hasMessage, "no message but for an end");
    } else {
        XMLParser1 own;
        bool isDocument = own.initWithXMLString(messageText);
        FUZZ_CHECK(delivery.message.size() <= fuzz::kMostExpansion * size + 65536,
                   "the host's message is not many times the report");
        if (status == 131 && isDocument)
            checkConflictingProcesses(messageText);
        else
            FUZZ_CHECK(delivery.messagePointer == report.genericProgressMessage,
                       "an end hands on the report's own message");
        FUZZ_CHECK(ApplicationContext::GetInstance()->getExitCode() == status,
                   "an end sets the exit code");
        FUZZ_CHECK(::access(delivery.summaryPath.c_str(), F_OK) == 0,
                   "an end writes the summary file", delivery.summaryPath);
    }
    checkDocument(report, sessionText, messageText);
    endSession();
    return 0;
}
