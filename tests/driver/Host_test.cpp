// The module driven only as a host drives it: loaded with dlopen, its six exports looked up
// by name, the request records laid out by hand at their fixed offsets, the progress records
// read back the same way, and the session's files checked afterwards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "DriverFixture.h"

using drivertest::countOf;
using drivertest::DriverTest;

namespace {

// Records are passed as void*, so the compiler does not check their layout. The offsets in
// hostCallback and HostRequest have to follow the module's records by hand.
typedef int (*StartFn)(void*);
typedef int (*StartModeFn)(void*, int32_t);
typedef int (*ActionFn)(void*);
typedef int (*InfoFn)(void*, char**);
typedef int (*EndFn)();
typedef int (*SetLoggerFn)(void*);

// What the host's callback read from each record, by offset.
struct HostRecord {
    float overall;
    int32_t kind;
    int32_t status;
    uint8_t endFlag;
    std::string xml;
    std::string summaryPath;
    // Keeps a null pointer apart from an empty text, since both leave the string empty.
    bool hasSummaryPath;
    std::string message;
    bool hasMessage;
    float elapsed;
    float speed;
};

// Guards hostRecords, because the callback can run on the library's threads while the test reads.
std::mutex hostMutex;
std::vector<HostRecord> hostRecords;

// Copying the bytes reads a value at any offset without alignment or aliasing rules getting in the
// way.
template <typename T> T at(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Copies the texts while the callback still runs, so nothing kept here points into the module's
// memory afterwards. The lock is taken just for the push.
int hostCallback(void* record) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    HostRecord r;
    r.overall = at<float>(bytes, 0x00);
    r.kind = at<int32_t>(bytes, 0x04);
    r.status = at<int32_t>(bytes, 0x0C);
    r.endFlag = at<uint8_t>(bytes, 0x10);
    const char* xml = at<const char*>(bytes, 0x18);
    const char* path = at<const char*>(bytes, 0x20);
    const char* message = at<const char*>(bytes, 0x28);
    r.xml = xml ? xml : "<null>";
    r.hasSummaryPath = path != nullptr;
    r.summaryPath = path ? path : "";
    r.hasMessage = message != nullptr;
    r.message = message ? message : "";
    r.elapsed = at<float>(bytes, 0x30);
    r.speed = at<float>(bytes, 0x38);
    std::lock_guard<std::mutex> hold(hostMutex);
    hostRecords.push_back(r);
    return 0;
}

// An 80-byte request record laid out by hand.
struct HostRequest {
    // The last slot is the language pointer at 0x48, and 0x48 + 8 gives the 80 bytes. The
    // alignment of 8 is that of the pointers inside.
    alignas(8) unsigned char bytes[80];
    HostRequest(const char* action, const char* data, const char* dir = nullptr,
                const char* language = nullptr) {
        // The garbage written below starts at 0x10 and is 0x28 long, so it ends right before the
        // dir slot at 0x38 and leaves the five pointers alone.
        std::memset(bytes, 0, sizeof bytes);
        put(0x00, reinterpret_cast<void*>(&hostCallback));
        put(0x08, data);
        put(0x38, dir);
        put(0x40, action);
        put(0x48, language);
        // The fields the module does not read hold garbage in a real host.
        std::memset(bytes + 0x10, 0xA5, 0x28);
    }
    // T sets how many bytes are written, so a slot needs a value of its own width. A test can also
    // call this later to overwrite a slot, as with the null callback.
    template <typename T> void put(size_t offset, T value) {
        std::memcpy(bytes + offset, &value, sizeof value);
    }
    void* get() { return bytes; }
};

} // namespace

class HostTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        {
            // The list is global and outlives a test, so records of an earlier test have to go
            // first.
            std::lock_guard<std::mutex> hold(hostMutex);
            hostRecords.clear();
        }
        // RTLD_NOW resolves undefined functions at load time, so a missing one fails here with a
        // dlerror text and not in the middle of a test.
        module = dlopen(KXIM_BINARY_DIR "/libKXIM.so", RTLD_NOW);
        ASSERT_NE(module, nullptr) << dlerror();
        start = reinterpret_cast<StartFn>(dlsym(module, "nrim_startWorkflow"));
        startMode = reinterpret_cast<StartModeFn>(dlsym(module, "nrim_startWorkflowWithMode"));
        action = reinterpret_cast<ActionFn>(dlsym(module, "nrim_UserAction"));
        info = reinterpret_cast<InfoFn>(dlsym(module, "nrim_GetInformation"));
        end = reinterpret_cast<EndFn>(dlsym(module, "nrim_endWorkflow"));
        setLogger = reinterpret_cast<SetLoggerFn>(dlsym(module, "kximSetLoggerFnPtr"));
        ASSERT_TRUE(start && startMode && action && info && end && setLogger);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, hence the null checks. The session has to end
        // while the module's code is still loaded. A test may have called end() already, since a
        // repeated call gives 0 too.
        if (end)
            end();
        if (module)
            dlclose(module);
        DriverTest::TearDown();
    }
    // Hands out a copy made under the lock, so a test can walk it while threads still report.
    std::vector<HostRecord> records() {
        std::lock_guard<std::mutex> hold(hostMutex);
        return hostRecords;
    }

    void* module = nullptr;
    // Hides the fixture's start(), so a start call in these tests goes through the looked-up
    // export.
    StartFn start = nullptr;
    StartModeFn startMode = nullptr;
    ActionFn action = nullptr;
    InfoFn info = nullptr;
    EndFn end = nullptr;
    SetLoggerFn setLogger = nullptr;
};

TEST_F(HostTest, WholeSessionAsAHostSeesIt) {
    scriptedpim::Report progress;
    // Type 2 comes out as kind 3, and type 16 below as kind 4 with the end flag set.
    progress.progressType = 2;
    progress.overall = 42.5f;
    progress.speed = 3.0f;
    progress.elapsed = 1.5f;
    progress.message = std::string("copying");
    scriptedpim::Report done;
    done.progressType = 16;
    done.errorCode = 0;
    done.message = std::string("<Done/>");
    scriptedpim::LogLine warning = scriptedpim::logLine(40, "disk space low on %s", "Macintosh HD");
    script([&](scriptedpim::Script& s) {
        s.reports["kxpimInstallProduct"] = {progress, done};
        s.logs["kxpimInstallProduct"] = {warning};
        // The records are read right after the calls without waiting, and in a fixed order, so the
        // library's threads have to be done before the action returns.
        s.delivery = scriptedpim::Delivery::Threads;
        s.updatesEnabled = true;
    });

    HostRequest startRequest(nullptr, nullptr);
    ASSERT_EQ(start(startRequest.get()), 0);

    HostRequest install("install", "<DriverInfo/>", "/Applications/Product.app", "en_US");
    EXPECT_EQ(action(install.get()), 0);

    HostRequest enabled("isProductUpdateEnabled", nullptr);
    // The module allocates the answer and the host releases it with free.
    char* answer = nullptr;
    EXPECT_EQ(info(enabled.get(), &answer), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "true");
    std::free(answer);

    auto got = records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, 3);
    EXPECT_EQ(got[0].overall, 42.5f);
    EXPECT_EQ(got[0].speed, 3.0f);
    EXPECT_EQ(got[0].elapsed, 1.5f);
    // A progress record carries its text just inside the XML. Path and message come with kind 4.
    EXPECT_FALSE(got[0].hasSummaryPath);
    EXPECT_FALSE(got[0].hasMessage);
    EXPECT_NE(got[0].xml.find("<overallProgressPercentage>42.500000</overallProgressPercentage>"),
              std::string::npos);
    EXPECT_EQ(got[1].kind, 4);
    EXPECT_EQ(got[1].endFlag, 1);
    EXPECT_EQ(got[1].status, 0);
    EXPECT_EQ(got[1].summaryPath, summaryPath());
    EXPECT_EQ(got[1].message, "<Done/>");
    EXPECT_NE(got[1].xml.find("<Done/>"), std::string::npos);

    auto installed = calls("kxpimInstallProduct");
    ASSERT_EQ(installed.size(), 1u);
    // The host sent an empty DriverInfo, so this element shows that the text was completed on its
    // way through the export.
    EXPECT_NE(installed[0].text->find("<InstallDir>/Applications/Product.app</InstallDir>"),
              std::string::npos);

    std::string summary = summaryFile();
    EXPECT_EQ(summary.rfind("<PRE>Exit Code: 0\n", 0), 0u);
    EXPECT_NE(summary.find("\nWARN: disk space low on Macintosh HD\n"), std::string::npos);

    EXPECT_EQ(end(), 0);
    // Read after end(), because the closing line and the session's summary are written there.
    std::string log = installLog();
    EXPECT_NE(log.find("START Orvek Setup"), std::string::npos);
    EXPECT_NE(log.find("Orvek Setup Version: 6.4.0.361"), std::string::npos);
    EXPECT_NE(log.find("disk space low on Macintosh HD"), std::string::npos);
    EXPECT_NE(log.find("END Orvek Setup"), std::string::npos);
    // One summary for the operation's end, one for the session's end.
    EXPECT_EQ(countOf(log, "-------------------------------------- Summary "), 2u);
    EXPECT_EQ(calls("kxpimTerminateSession").size(), 1u);
}

TEST_F(HostTest, BadInputFromTheHostNeverCrashes) {
    // Has to stay null through the refused calls below, which shows that a refusal leaves the out
    // pointer alone.
    char* answer = nullptr;
    EXPECT_EQ(start(nullptr), 1);
    EXPECT_EQ(startMode(nullptr, -1), 1);
    EXPECT_EQ(action(nullptr), 1);
    EXPECT_EQ(info(nullptr, &answer), 1);
    HostRequest noName(nullptr, "x");
    EXPECT_EQ(action(noName.get()), 1);
    EXPECT_EQ(info(noName.get(), &answer), 1);
    HostRequest noCallback("install", "x");
    noCallback.put<void*>(0x00, nullptr);
    EXPECT_EQ(start(noCallback.get()), 1);
    HostRequest request("getAvailableUpdates", "x");
    EXPECT_EQ(info(request.get(), nullptr), 1);
    EXPECT_EQ(answer, nullptr);
    // Ending without a session, and ending twice, both count as success.
    EXPECT_EQ(end(), 0);
    EXPECT_EQ(end(), 0);
    EXPECT_EQ(setLogger(nullptr), 0);
}

TEST_F(HostTest, MissingOrBrokenLibraryIsARefusal) {
    closeLibrary();
    // The file exists, so the refusal comes from loading it and not from a missing path.
    kximtest::writeFile(libraryPath(), "not a shared object");
    HostRequest request(nullptr, nullptr);
    EXPECT_EQ(start(request.get()), 1);
    HostRequest install("install", "<DriverInfo/>");
    EXPECT_EQ(action(install.get()), 1);
    EXPECT_EQ(end(), 0);
    EXPECT_NE(installLog().find("Unable to load library at path: "), std::string::npos);
}

// The library reports and logs from its own threads while the host keeps calling the
// exports; everything arrives, nothing races, nothing deadlocks on the logger lock.
TEST_F(HostTest, ConcurrencyLibraryThreadsWhileTheHostCalls) {
    scriptedpim::Report progress;
    progress.progressType = 4;
    progress.message = std::string("<Step/>");
    scriptedpim::Report end8;
    end8.progressType = 8;
    end8.errorCode = 131;
    end8.message = std::string(
        "<r><errorData><conflictingProcesses><process>A</process></conflictingProcesses>"
        "</errorData></r>");
    scriptedpim::LogLine warning = scriptedpim::logLine(40, "background warning %s", "w");
    scriptedpim::LogLine error = scriptedpim::logLine(50, "background error %s", "e");
    script([&](scriptedpim::Script& s) {
        s.reports["kxpimCheckForUpdate"] = {progress, end8};
        s.logs["kxpimCheckForUpdate"] = {warning, error};
        // The threads may go on after the action has returned, so they can overlap with the host's
        // loop.
        s.delivery = scriptedpim::Delivery::Background;
        s.threads = 3;
        s.repeat = 20;
        s.answers["kxpimGetAvailableUpdateInfo"] = std::string("<Updates/>");
    });
    HostRequest startRequest(nullptr, nullptr);
    ASSERT_EQ(start(startRequest.get()), 0);
    HostRequest check("checkForUpdate", "x");
    EXPECT_EQ(action(check.get()), 0);
    // The host goes on while the library's threads run.
    for (int i = 0; i < 30; ++i) {
        HostRequest updates("getAvailableUpdates", "x");
        char* answer = nullptr;
        EXPECT_EQ(info(updates.get(), &answer), 0);
        HostRequest enabled("isProductUpdateEnabled", nullptr);
        char* flag = nullptr;
        EXPECT_EQ(info(enabled.get(), &flag), 0);
        std::free(flag);
        HostRequest launch("launchApp", "x");
        EXPECT_EQ(action(launch.get()), 0);
    }
    // Terminating joins the library's threads: every report is in before end() returns.
    EXPECT_EQ(end(), 0);
    auto got = records();
    // 3 threads times 20 repeats times 2 reports gives 120 records. Half of them are ends, hence
    // the 60 rewritten messages below. One warning and one error per pass likewise give 60 of
    // each.
    EXPECT_EQ(got.size(), 3u * 20u * 2u);
    size_t conflicts = 0;
    for (const HostRecord& r : got)
        if (r.kind == 4 &&
            r.message == "<conflictingProcess>&lt;br&gt;- A&lt;br&gt;</conflictingProcess>")
            ++conflicts;
    EXPECT_EQ(conflicts, 60u);
    std::string log = installLog();
    // The last summary of the session counts every message of every thread.
    size_t last = log.rfind("Exit Code: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.substr(last, 15), "Exit Code: 131\n");
    EXPECT_NE(log.find(" - 0 fatal error(s), 60 error(s), 60 warnings(s) "), std::string::npos);
}
