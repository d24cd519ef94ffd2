// The progress bridge: every report of the library reaches the host as a "<ProgressData/>"
// text and a 64-byte record; a report that ends an operation sets the exit code and writes
// both summaries first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "DriverFixture.h"
#include "driver/ApplicationContext.h"
#include "driver/VNLogger.h"
#include "utils/XMLParser1.h"

using drivertest::countOf;
using drivertest::DriverTest;
using drivertest::Received;

namespace {

int exitCode() {
    return ApplicationContext::GetInstance()->getExitCode();
}

// A report with its texts held by the caller.
struct ReportHolder {
    // The info record points into the two strings beside it, so the holder has to outlive the call
    // and must not be copied: the copy's pointers would still lead to the first holder's texts.
    std::string sessionID = "S-1";
    std::optional<std::string> message;
    kxpimProgressInfo info;
    explicit ReportHolder(int type, int code = 0, std::optional<std::string> text = std::nullopt)
        : message(std::move(text)) {
        std::memset(&info, 0, sizeof info);
        info.sessionID = &sessionID[0];
        info.progressType = type;
        info.errorCode = code;
        // An empty text gives a pointer to its terminator and a missing one gives null, so a test
        // can tell the two cases apart.
        info.genericProgressMessage = message ? &(*message)[0] : nullptr;
    }
    // Clears the recorder first, so what it holds afterwards comes from this report alone. If
    // nothing arrived, the size check has already failed and the empty Received lets the test go
    // on.
    Received send() {
        drivertest::ProgressRecorder::instance().clear();
        EXPECT_EQ(clientProgressCallBack(&info), 0);
        auto all = drivertest::ProgressRecorder::instance().all();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Received() : all[0];
    }
};

// The text between <tag> and </tag>, or "<absent>".
std::string element(const std::string& xml, const std::string& tag) {
    // Looks for the first tag without attributes. For "errorCode" the value starts 9 + 2
    // characters after the hit, past the name and both brackets. Entities are not decoded, so
    // expected values are written in escaped form.
    size_t open = xml.find("<" + tag + ">");
    if (open == std::string::npos)
        return xml.find("<" + tag + "/>") != std::string::npos ? "" : "<absent>";
    open += tag.size() + 2;
    size_t close = xml.find("</" + tag + ">", open);
    return close == std::string::npos ? "<absent>" : xml.substr(open, close - open);
}

} // namespace

class ProgressTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        start();
    }
};

TEST_F(ProgressTest, ProgressTypesMapToKinds) {
    // 2 and 4 are progress, 8 and 16 end an operation, and the rest falls to kind 2. The value
    // counts as a whole and not by its bits: 17 contains 16 and 9 contains 8, yet both give kind
    // 2.
    struct Case {
        int type;
        int kind;
        int endFlag;
    } cases[] = {{0, 2, 0}, {1, 2, 0}, {2, 3, 0},  {3, 2, 0},  {4, 3, 0},  {5, 2, 0},
                 {8, 4, 0}, {9, 2, 0}, {16, 4, 1}, {17, 2, 0}, {-1, 2, 0}, {32, 2, 0}};
    for (const Case& c : cases) {
        ReportHolder report(c.type, 0, std::string("m"));
        Received r = report.send();
        EXPECT_EQ(r.kind, c.kind) << c.type;
        EXPECT_EQ(r.endFlag, c.endFlag) << c.type;
        EXPECT_TRUE(r.paddingZero) << c.type;
        EXPECT_TRUE(r.xmlSet) << c.type;
        EXPECT_EQ(r.summaryPath.has_value(), c.kind == 4) << c.type;
        EXPECT_EQ(r.message.has_value(), c.kind == 4) << c.type;
    }
}

TEST_F(ProgressTest, ProgressReportLeavesExitCodeAndWritesNoSummary) {
    // Differs from the report's 7, so an unwanted write to the exit code would show. The 7 has to
    // reach the record's status but not the context.
    ApplicationContext::GetInstance()->setExitCode(5);
    ReportHolder report(2, 7, std::string("downloading"));
    report.info.overallProgressPercentage = 42.5f;
    report.info.downloadSpeed = 1.25f;
    report.info.timeElapsed = 3.5f;
    Received r = report.send();
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.overall, 42.5f);
    EXPECT_EQ(r.speed, 1.25f);
    EXPECT_EQ(r.elapsed, 3.5f);
    EXPECT_FALSE(r.summaryPath);
    EXPECT_FALSE(r.message);
    EXPECT_EQ(exitCode(), 5);
    EXPECT_FALSE(kximtest::exists(summaryPath()));
    EXPECT_EQ(installLog().find("Exit Code:"), std::string::npos);
}

TEST_F(ProgressTest, OperationEndSetsExitCodeAndWritesBothSummaries) {
    // Differs from the report's 0, so the test sees the success being written and not a value left
    // from before.
    ApplicationContext::GetInstance()->setExitCode(5);
    ReportHolder report(8, 0, std::string("done"));
    Received r = report.send();
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.endFlag, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(exitCode(), 0);
    ASSERT_TRUE(r.summaryPath);
    EXPECT_EQ(*r.summaryPath, summaryPath());
    ASSERT_TRUE(r.message);
    EXPECT_EQ(*r.message, "done");
    // One search over both lines also proves that the exit code stands directly above the
    // summary's heading.
    EXPECT_NE(installLog().find("Exit Code: 0\n-------------------------------------- Summary"),
              std::string::npos);
    std::string file = summaryFile();
    EXPECT_EQ(file.rfind("<PRE>Exit Code: 0\n", 0), 0u);
    EXPECT_EQ(file.substr(file.size() - 6), "</PRE>");

    ReportHolder final(16, 0, std::string("all done"));
    r = final.send();
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.endFlag, 1);
}

// A summary file that cannot be written still gives the host its path.
TEST_F(ProgressTest, UnwritableSummaryFileStillGivesItsPath) {
    std::string real = root() + "/real-installer";
    kximtest::makeFolders(real);
    kximtest::makeFolders(mapped("/Users/Shared/Orvek"));
    // The installer folder becomes a link to another folder. Nothing may be written through it, as
    // the missing Summary.htm in the real folder shows, yet the summary still goes to the log and
    // the host gets the usual path.
    ASSERT_EQ(::symlink(real.c_str(), installerFolder().c_str()), 0);
    ReportHolder report(8, 0, std::string("done"));
    Received r = report.send();
    ASSERT_TRUE(r.summaryPath);
    EXPECT_EQ(*r.summaryPath, summaryPath());
    EXPECT_FALSE(kximtest::exists(real + "/Summary.htm"));
    EXPECT_NE(installLog().find("Exit Code: 0\n-------------------------------------- Summary"),
              std::string::npos);
}

// 101 becomes 1 in the record, in the exit code and in the summary. The XML keeps the library's
// own number.
TEST_F(ProgressTest, ErrorCodeOneHundredAndOneIsReportedAsOne) {
    ReportHolder report(16, 101, std::string("failed"));
    Received r = report.send();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(exitCode(), 1);
    EXPECT_EQ(element(r.xml, "errorCode"), "101");
    EXPECT_EQ(summaryFile().rfind("<PRE>Exit Code: 1\n", 0), 0u);
}

TEST_F(ProgressTest, ConflictingProcessesBecomeTheHostsMessage) {
    std::string xml =
        "<Report><errorData><conflictingProcesses><process>Safari</process>"
        "<process>Mail &amp; Co</process></conflictingProcesses></errorData></Report>";
    ReportHolder report(8, 131, xml);
    Received r = report.send();
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(exitCode(), 131);
    ASSERT_TRUE(r.message);
    // Each name gets an escaped break and a dash in front, and one more break closes the list. The
    // entity in the second name has become a plain "&".
    EXPECT_EQ(*r.message, "<conflictingProcess>&lt;br&gt;- Safari&lt;br&gt;- Mail & Co"
                          "&lt;br&gt;</conflictingProcess>");

    ReportHolder none(8, 131, std::string("<Report><errorData/></Report>"));
    r = none.send();
    ASSERT_TRUE(r.message);
    EXPECT_EQ(*r.message, "<conflictingProcess>&lt;br&gt;</conflictingProcess>");
}

TEST_F(ProgressTest, ConflictingProcessesOnlyForParsedMessagesThatEndAnOperation) {
    // Status 131 alone is not enough: the text has to parse and the type has to end an operation.
    // Here the first condition is missing, in the loop below the second, and the last report has
    // another status.
    ReportHolder plain(16, 131, std::string("Close Safari first"));
    Received r = plain.send();
    ASSERT_TRUE(r.message);
    EXPECT_EQ(*r.message, "Close Safari first");

    std::string xml = "<errorData><conflictingProcesses><process>Safari</process>"
                      "</conflictingProcesses></errorData>";
    for (int type : {2, 4, 1}) {
        ReportHolder progress(type, 131, xml);
        r = progress.send();
        EXPECT_FALSE(r.message) << type;
        EXPECT_EQ(r.status, 131) << type;
    }
    // Another status leaves the library's message as it is.
    ReportHolder other(8, 5, xml);
    r = other.send();
    ASSERT_TRUE(r.message);
    EXPECT_EQ(*r.message, xml);
}

TEST_F(ProgressTest, ProgressXmlHoldsEveryFieldInOrder) {
    ReportHolder report(4, 101, std::string("plain <text> & more"));
    // The numbers set here differ from each other, so two swapped fields could not pass. The size
    // is beyond 32 bits, and the fractions are exact in binary, so their six decimals carry no
    // rounding.
    report.info.overallProgressPercentage = 42.5f;
    report.info.downloadPercentage = 10.0f;
    report.info.installPercentage = 0.25f;
    report.info.downloadSpeed = 1.5f;
    report.info.sizeDownloaded = 1234567890123LL;
    report.info.timeElapsed = 2.0f;
    Received r = report.send();
    const std::string& xml = r.xml;
    EXPECT_NE(xml.find("<ProgressData>"), std::string::npos) << xml;
    EXPECT_EQ(element(xml, "MsgName"), "kxpimProgressCallback");
    struct Field {
        const char* tag;
        const char* text;
    } fields[] = {
        {"sessionID", "S-1"},
        {"progressType", "4"},
        {"errorCode", "101"},
        {"overallProgressPercentage", "42.500000"},
        {"downloadPercentage", "10.000000"},
        {"installPercentage", "0.250000"},
        {"downloadSpeed", "1.500000"},
        {"sizeDownloaded", "1234567890123"},
        {"timeElapsed", "2.000000"},
        {"genericProgressMessage", "plain &lt;text&gt; &amp; more"},
    };
    size_t last = xml.find("<MsgData>");
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(xml.find("<MsgName>"), last);
    for (const Field& f : fields) {
        EXPECT_EQ(element(xml, f.tag), f.text) << f.tag << "\n" << xml;
        // Each tag has to start after the one before it, beginning at MsgData. A missing tag gives
        // npos, which is greater than any position, so it is the value check above that catches
        // it.
        size_t at = xml.find(std::string("<") + f.tag + ">");
        EXPECT_GT(at, last) << f.tag;
        last = at;
    }
}

TEST_F(ProgressTest, XmlMessageStandsAsASubtree) {
    ReportHolder report(2, 0, std::string("<Result code=\"4\"><Item>one</Item></Result>"));
    Received r = report.send();
    size_t generic = r.xml.find("<genericProgressMessage>");
    ASSERT_NE(generic, std::string::npos) << r.xml;
    // Each search starts at the previous hit, and the result has to lie before the closing tag,
    // which proves the nesting. The last check rules out an escaped copy of the message.
    size_t result = r.xml.find("<Result code=\"4\">", generic);
    ASSERT_NE(result, std::string::npos) << r.xml;
    EXPECT_NE(r.xml.find("<Item>one</Item>", result), std::string::npos);
    EXPECT_LT(result, r.xml.find("</genericProgressMessage>"));
    EXPECT_EQ(r.xml.find("&lt;Result"), std::string::npos);
}

TEST_F(ProgressTest, ProgressXmlAlwaysReadsBack) {
    // The host reads the text with what it has; the module's own parser must at least take
    // it. A message document that would not read back where it stands goes in as its text.
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i)
            xml += "<m>";
        xml += "x";
        for (int i = 0; i < depth; ++i)
            xml += "</m>";
        return xml;
    };
    enum class Form { Subtree, Text, Cut };
    struct Case {
        const char* name;
        std::string message;
        Form form;
    };
    const std::vector<Case> cases = {
        {"declared entity", "<!DOCTYPE m [<!ENTITY e \"x\">]><m>&e;</m>", Form::Text},
        {"three levels below the limit", nested(253), Form::Subtree},
        {"nested past the limit under MsgData", nested(254), Form::Text},
        {"nested close to the limit", nested(255), Form::Text},
        {"namespaces", "<p:m xmlns:p=\"urn:p\"><p:x p:k=\"1\"/></p:m>", Form::Subtree},
        {"longer than the reader takes", std::string(ZOLTUtils::XMLParser1::kMaxTextBytes, 'x'),
         Form::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportHolder report(2, 0, c.message);
        Received r = report.send();
        ZOLTUtils::XMLParser1 back;
        ASSERT_TRUE(back.initWithXMLString(r.xml)) << r.xml.substr(0, 2000);
        const std::string generic = "/ProgressData/MsgData/genericProgressMessage";
        std::string value;
        EXPECT_TRUE(back.stringValueForXQuery("count(" + generic + "/*)", value));
        EXPECT_EQ(c.form == Form::Subtree ? "1" : "0", value);
        EXPECT_TRUE(back.stringValueForXQuery(generic, value));
        if (c.form == Form::Cut) {
            EXPECT_LT(value.size(), c.message.size());
            EXPECT_GT(value.size(), c.message.size() - 1000);
            EXPECT_EQ(0u, c.message.find(value));
        } else if (c.form == Form::Text) {
            EXPECT_EQ(c.message, value);
        }
        EXPECT_TRUE(back.stringValueForXQuery("/ProgressData/MsgData/sessionID", value));
        EXPECT_EQ("S-1", value);
    }
}

TEST_F(ProgressTest, MalformedEmptyAndNullMessagesAreText) {
    ReportHolder malformed(8, 0, std::string("<a><b></a>"));
    Received r = malformed.send();
    EXPECT_EQ(element(r.xml, "genericProgressMessage"), "&lt;a&gt;&lt;b&gt;&lt;/a&gt;");
    ASSERT_TRUE(r.message);
    EXPECT_EQ(*r.message, "<a><b></a>");

    ReportHolder empty(8, 0, std::string());
    r = empty.send();
    EXPECT_EQ(element(r.xml, "genericProgressMessage"), "");
    ASSERT_TRUE(r.message);
    EXPECT_EQ(*r.message, "");

    // In the XML a null text and an empty one look alike; in the record null stays null and empty
    // stays an empty text.
    ReportHolder null(8, 131, std::nullopt);
    null.info.sessionID = nullptr;
    r = null.send();
    EXPECT_EQ(element(r.xml, "genericProgressMessage"), "");
    EXPECT_EQ(element(r.xml, "sessionID"), "");
    EXPECT_FALSE(r.message); // a null message stays null, also for 131
    EXPECT_EQ(r.status, 131);
}

TEST_F(ProgressTest, NullReportIsIgnored) {
    EXPECT_EQ(clientProgressCallBack(nullptr), 0);
    EXPECT_TRUE(received().empty());
}

TEST_F(ProgressTest, ReportsFromTheLibraryDuringAnAction) {
    scriptedpim::Report progress;
    progress.progressType = 2;
    progress.overall = 50;
    scriptedpim::Report end;
    end.progressType = 16;
    end.errorCode = 3;
    end.message = std::string("finished");
    // The reports come from inside kxpimUnInstallProduct, so they take the route through the
    // library and not a direct call as in the tests above.
    script([&](scriptedpim::Script& s) { s.reports["kxpimUnInstallProduct"] = {progress, end}; });
    NRIMProductInstallationInfo info = request("uninstall", "x");
    EXPECT_EQ(nrim_UserAction(&info), 0);
    auto all = received();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, 3);
    EXPECT_EQ(all[0].overall, 50.0f);
    EXPECT_EQ(all[1].kind, 4);
    EXPECT_EQ(all[1].status, 3);
    // The call's own status was 0, so the report's status stands.
    EXPECT_EQ(exitCode(), 3);
    EXPECT_EQ(summaryFile().rfind("<PRE>Exit Code: 3\n", 0), 0u);
}

namespace {

// The host's view of the last record: its 64 bytes as they were during the callback, and the
// two texts it pointed to.
struct RawRecord {
    unsigned char bytes[64];
    std::string xml;
    std::string summaryPath;
};
// The callback gets nothing but the record, so its copy goes to a global. There is no lock,
// because the test that uses it reports from its own thread.
RawRecord lastRaw;

int rawCallback(NRIMProgressInfo* info) {
    // The record and its texts are copied during the call, so the test does not depend on how long
    // they live.
    std::memcpy(lastRaw.bytes, info, sizeof lastRaw.bytes);
    lastRaw.xml = info->progressXml ? info->progressXml : "<null>";
    lastRaw.summaryPath = info->summaryFilePath ? info->summaryFilePath : "<null>";
    return 0;
}

template <typename T> void put(unsigned char* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

template <typename T> T get(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

// Every byte of the record: values at their offsets, zeros elsewhere, and for the end of an
// operation the library's own message pointer handed on as it is.
TEST_F(ProgressTest, RecordIsFilledByteForByte) {
    NRIMProductInstallationInfo info = request();
    info.progressCallback = &rawCallback;
    // SetUp has already started a session; this second start puts rawCallback in the place of the
    // fixture's callback.
    ASSERT_EQ(nrim_startWorkflowWithMode(&info, kxpimUserModeCallbackOnly), 0);
    // 101 becomes 1 for progress and for ends alike, while 131 stays. A null message is a null
    // pointer, so its slot stays zero. A 131 whose text does not parse passes on the library's own
    // pointer.
    struct Case {
        int type;
        int code;
        std::optional<std::string> message;
        int32_t kind;
        int32_t status;
        uint8_t endFlag;
        bool ownMessage; // 0x28 holds the report's pointer
    } cases[] = {
        {4, 101, std::string("busy"), 3, 1, 0, false},
        {7, 131, std::string("info"), 2, 131, 0, false},
        {8, 0, std::string("step done"), 4, 0, 0, true},
        {16, 101, std::string("failed"), 4, 1, 1, true},
        {16, 0, std::nullopt, 4, 0, 1, true},
        {16, 131, std::string("not xml"), 4, 131, 1, true},
    };
    for (const Case& c : cases) {
        ReportHolder report(c.type, c.code, c.message);
        report.info.overallProgressPercentage = 12.75f;
        // Both percentages and the size below have no place in the record, so the comparison would
        // fail if one of them turned up there.
        report.info.downloadPercentage = 99.0f;
        report.info.installPercentage = 1.0f;
        report.info.downloadSpeed = 2.5f;
        report.info.sizeDownloaded = 77;
        report.info.timeElapsed = 9.25f;
        // Overwrites the previous case's bytes, so a callback that did not run would fail the
        // comparison and not pass on an old record.
        std::memset(lastRaw.bytes, 0xEE, sizeof lastRaw.bytes);
        EXPECT_EQ(clientProgressCallBack(&report.info), 0);

        unsigned char expected[64];
        // The gaps from 0x08, 0x11, 0x34 and 0x3C stay zero here, so stray bytes between the
        // fields are found too. For kinds 2 and 3 the pointer slots at 0x20 and 0x28 have to be
        // zero as well.
        std::memset(expected, 0, sizeof expected);
        put<float>(expected, 0x00, 12.75f);
        put<int32_t>(expected, 0x04, c.kind);
        put<int32_t>(expected, 0x0C, c.status);
        put<uint8_t>(expected, 0x10, c.endFlag);
        // The address cannot be foretold, so it is taken over from the record, with a check that
        // it is not null; the text behind it is checked on its own. The summary path is treated
        // the same way.
        const char* xml = get<const char*>(lastRaw.bytes, 0x18);
        EXPECT_NE(xml, nullptr) << c.type;
        put(expected, 0x18, xml);
        if (c.kind == 4) {
            const char* path = get<const char*>(lastRaw.bytes, 0x20);
            EXPECT_NE(path, nullptr) << c.type;
            EXPECT_EQ(lastRaw.summaryPath, summaryPath()) << c.type;
            put(expected, 0x20, path);
        }
        if (c.ownMessage)
            put(expected, 0x28, static_cast<const char*>(report.info.genericProgressMessage));
        put<float>(expected, 0x30, 9.25f);
        put<float>(expected, 0x38, 2.5f);
        for (size_t at = 0; at < sizeof expected; ++at)
            EXPECT_EQ(lastRaw.bytes[at], expected[at]) << "type " << c.type << ", byte " << at;
        EXPECT_NE(lastRaw.xml.find("<ProgressData>"), std::string::npos) << c.type;
    }
}

class ProgressWithoutCallbackTest : public DriverTest {};

TEST_F(ProgressWithoutCallbackTest, EndOfOperationStillCountsWithoutAHostCallback) {
    installLibrary(SCRIPTED_PIM_NOLAUNCH);
    scriptedpim::Report end;
    end.progressType = 8;
    end.errorCode = 101;
    script([&](scriptedpim::Script& s) { s.reports["kxpimInstallProduct"] = {end}; });
    NRIMProductInstallationInfo info = request();
    // The binding stops at kxpimLaunchProduct, before the callback would be stored.
    EXPECT_EQ(nrim_startWorkflow(&info), 1);
    EXPECT_EQ(ApplicationContext::GetInstance()->getDriver().getHostProgressCallback(), nullptr);
    NRIMProductInstallationInfo install = request("install", "x");
    // The install function is bound before the binding stops, so the action still reaches the
    // library although the start was refused.
    EXPECT_EQ(nrim_UserAction(&install), 0);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(ApplicationContext::GetInstance()->getExitCode(), 1);
    EXPECT_EQ(summaryFile().rfind("<PRE>Exit Code: 1\n", 0), 0u);
}

TEST_F(ProgressWithoutCallbackTest, ReportBeforeAnySessionMakesOne) {
    // No start came before, so handling the report has to create the context itself. That context
    // has no callback yet, and the host receives nothing.
    ReportHolder report(2, 0, std::string("early"));
    EXPECT_EQ(clientProgressCallBack(&report.info), 0);
    EXPECT_NE(ApplicationContext::GetExistingInstance(), nullptr);
    EXPECT_TRUE(received().empty());
}

// Reports and messages from several library threads at once, inside one call.
TEST_F(ProgressTest, ConcurrencyReportsFromSeveralLibraryThreads) {
    scriptedpim::Report progress;
    progress.progressType = 2;
    progress.message = std::string("<Step n=\"1\"/>");
    scriptedpim::Report end;
    end.progressType = 8;
    end.errorCode = 0;
    end.message = std::string("done");
    scriptedpim::LogLine warning = scriptedpim::logLine(40, "thread warning %s", "x");
    script([&](scriptedpim::Script& s) {
        // One pass gives three reports and one warning. 4 threads times 10 repeats make 40 passes,
        // thus 120 records, 40 ends and 40 warnings.
        s.reports["kxpimCheckForUpdate"] = {progress, progress, end};
        s.logs["kxpimCheckForUpdate"] = {warning};
        s.delivery = scriptedpim::Delivery::Threads;
        s.threads = 4;
        s.repeat = 10;
    });
    NRIMProductInstallationInfo info = request("checkForUpdate", "x");
    EXPECT_EQ(nrim_UserAction(&info), 0);
    auto all = received();
    EXPECT_EQ(all.size(), 4u * 10u * 3u);
    size_t ends = 0;
    for (const Received& r : all) {
        if (r.kind == 4) {
            ++ends;
            EXPECT_TRUE(r.summaryPath);
        } else {
            EXPECT_NE(r.xml.find("<Step n=\"1\"/>"), std::string::npos);
        }
    }
    EXPECT_EQ(ends, 40u);
    EXPECT_EQ(ApplicationContext::GetInstance()->getLogger()->getWarnCount(), 40);
    // Ending the session writes one more summary after the threads are done, so the log is certain
    // to hold the full count; a summary written at an earlier end may have counted fewer warnings.
    nrim_endWorkflow();
    EXPECT_NE(installLog().find(" - 0 fatal error(s), 0 error(s), 40 warnings(s) "),
              std::string::npos);
}
