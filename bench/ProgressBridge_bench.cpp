// Reports per second through the progress bridge, against the same document built and
// serialised directly with libxml2. The bridge run goes the whole way a library's report
// goes: clientProgressCallBack, the session's driver, the "<ProgressData/>" document, the
// record, and the host's callback, which reads the XML text. The direct run builds the same
// elements with the same number formats, tries the message as XML the same way, and
// serialises pretty-printed. Both run in one process, one after the other, and the ratio of
// their times is printed at the end (target: the bridge within 1.5 times the direct build).
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/RatioReporter.h"
#include "driver/KXIM.h"
#include "driver/PIMDriverInterface.h"
#include "platform/MachineRoot.h"

#ifndef KXIM_SAMPLE_PIM
#error "KXIM_SAMPLE_PIM names the sample product-install library (bench/ProgressBridge.cmake)"
#endif

namespace {

const char *const kPlainMessage = "Installed share/orvek-demo/LICENSE.txt";
const char *const kXmlMessage =
    "<status><step>3</step><file>share/orvek-demo/LICENSE.txt</file></status>";

size_t hostBytes = 0;

int hostCallback(NRIMProgressInfo *record) {
    // A host copies or parses the text; reading all of it is the least it does.
    hostBytes += std::strlen(record->progressXml);
    benchmark::DoNotOptimize(record->progressXml);
    return 0;
}

// A machine root of its own holding the sample library, and a session whose start stored
// the host's callback (mode -1: the library is loaded, no library session is made, so
// nothing but the bench sends reports).
struct BridgeSession {
    std::string root;
    bool ready = false;

    BridgeSession() {
        char pattern[] = "/tmp/kxim-bench-progress-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        root = pattern;
        platform::setMachineRoot(root);
        setenv("KXIM_ROOT", root.c_str(), 1);
        setenv("KXIM_CONSOLE_USER", "", 1);
        std::error_code error;
        std::string razir = root + "/Library/Application Support/Orvek/Orvek Shared Base/RAZir";
        std::filesystem::create_directories(razir, error);
        std::filesystem::copy_file(KXIM_SAMPLE_PIM, razir + "/KXPIM.dylib", error);
        if (error) {
            std::fprintf(stderr, "ProgressBridge_bench: cannot install %s: %s\n", KXIM_SAMPLE_PIM,
                         error.message().c_str());
            return;
        }
        NRIMProductInstallationInfo info;
        std::memset(&info, 0, sizeof info);
        info.progressCallback = hostCallback;
        int code = nrim_startWorkflowWithMode(&info, kxpimUserModeCallbackOnly);
        if (code != 0) {
            std::fprintf(stderr, "ProgressBridge_bench: nrim_startWorkflowWithMode: %d\n", code);
            return;
        }
        ready = true;
    }

    // Called from main, not from a static destructor: the module's own statics must still
    // be alive when the session ends.
    void end() {
        if (ready)
            nrim_endWorkflow();
        ready = false;
        std::error_code error;
        if (!root.empty())
            std::filesystem::remove_all(root, error);
        root.clear();
    }
};

BridgeSession &bridgeSession() {
    static BridgeSession session;
    return session;
}

struct Report {
    std::string sessionID = "sample-4242-1";
    std::string message;
    kxpimProgressInfo info;

    explicit Report(const char *text) : message(text) {
        std::memset(&info, 0, sizeof info);
        info.sessionID = &sessionID[0];
        info.progressType = kxpimProgressTypeProgress;
        info.overallProgressPercentage = 60.0f;
        info.downloadPercentage = 100.0f;
        info.installPercentage = 60.0f;
        info.sizeDownloaded = 1234567;
        info.timeElapsed = 0.75f;
        info.genericProgressMessage = &message[0];
    }
};

void runBridge(benchmark::State &state, const char *message) {
    BridgeSession &session = bridgeSession();
    if (!session.ready) {
        state.SkipWithError("no session: see the message above");
        return;
    }
    Report report(message);
    for (auto _ : state)
        clientProgressCallBack(&report.info);
    state.SetItemsProcessed(state.iterations());
}

std::string number(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void addText(xmlNodePtr parent, const char *name, const std::string &text) {
    // xmlNewTextChild escapes the text, as the bridge's serialiser does.
    xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

void buildDirect(const kxpimProgressInfo &report, std::string &out) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "ProgressData");
    xmlDocSetRootElement(doc, root);
    addText(root, "MsgName", "kxpimProgressCallback");
    xmlNodePtr data = xmlNewChild(root, nullptr, BAD_CAST "MsgData", nullptr);
    addText(data, "sessionID", report.sessionID ? report.sessionID : "");
    addText(data, "progressType", std::to_string(report.progressType));
    addText(data, "errorCode", std::to_string(report.errorCode));
    addText(data, "overallProgressPercentage", number("%f", report.overallProgressPercentage));
    addText(data, "downloadPercentage", number("%f", report.downloadPercentage));
    addText(data, "installPercentage", number("%f", report.installPercentage));
    addText(data, "downloadSpeed", number("%f", report.downloadSpeed));
    char size[32];
    std::snprintf(size, sizeof size, "%lld", static_cast<long long>(report.sizeDownloaded));
    addText(data, "sizeDownloaded", size);
    addText(data, "timeElapsed", number("%f", report.timeElapsed));

    const char *message = report.genericProgressMessage ? report.genericProgressMessage : "";
    xmlDocPtr messageDoc =
        xmlReadMemory(message, static_cast<int>(std::strlen(message)), nullptr, nullptr,
                      XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
    xmlNodePtr messageRoot = messageDoc ? xmlDocGetRootElement(messageDoc) : nullptr;
    if (messageRoot) {
        xmlNodePtr generic = xmlNewChild(data, nullptr, BAD_CAST "genericProgressMessage", nullptr);
        xmlAddChild(generic, xmlDocCopyNode(messageRoot, doc, 1));
    } else {
        addText(data, "genericProgressMessage", message);
    }
    if (messageDoc)
        xmlFreeDoc(messageDoc);

    xmlChar *text = nullptr;
    int length = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &length, "UTF-8", 1);
    out.assign(reinterpret_cast<const char *>(text), static_cast<size_t>(length));
    xmlFree(text);
    xmlFreeDoc(doc);
}

void runDirect(benchmark::State &state, const char *message) {
    Report report(message);
    std::string out;
    for (auto _ : state) {
        buildDirect(report.info, out);
        hostBytes += std::strlen(out.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The document alone, as the bridge builds it, without the record, the session look-up and
// the host's callback: shows how much of the bridge's time is the document.
void runBridgeDocument(benchmark::State &state, const char *message) {
    PIMDriverInterface driver;
    Report report(message);
    std::string out;
    for (auto _ : state) {
        out.clear();
        driver.getXmlForProgressData(&report.info, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BridgeDocumentOnly_PlainMessage(benchmark::State &state) {
    runBridgeDocument(state, kPlainMessage);
}
void BM_Bridge_PlainMessage(benchmark::State &state) {
    runBridge(state, kPlainMessage);
}
void BM_Direct_PlainMessage(benchmark::State &state) {
    runDirect(state, kPlainMessage);
}
void BM_Bridge_XmlMessage(benchmark::State &state) {
    runBridge(state, kXmlMessage);
}
void BM_Direct_XmlMessage(benchmark::State &state) {
    runDirect(state, kXmlMessage);
}

BENCHMARK(BM_Direct_PlainMessage);
BENCHMARK(BM_Bridge_PlainMessage);
BENCHMARK(BM_BridgeDocumentOnly_PlainMessage);
BENCHMARK(BM_Direct_XmlMessage);
BENCHMARK(BM_Bridge_XmlMessage);

} // namespace

int main(int argc, char **argv) {
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_Bridge_PlainMessage", "BM_Direct_PlainMessage");
    reporter.printRatio("BM_Bridge_XmlMessage", "BM_Direct_XmlMessage");
    reporter.printRatio("BM_BridgeDocumentOnly_PlainMessage", "BM_Direct_PlainMessage");
    std::fflush(stdout);
    bridgeSession().end();
    benchmark::Shutdown();
    return 0;
}
