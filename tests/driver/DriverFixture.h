// What the driver's suites share: a fixture that installs the scripted product-install
// library into the test's machine root and opens it (so the test can script it before the
// module loads the same copy), a recorder standing in for the host's progress callback, and
// the paths of the session's files. Every test ends its workflow in TearDown, so the next
// test starts a fresh session.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedPim.h"
#include "driver/KXIM.h"
#include "support/MachineRootTest.h"

namespace drivertest {

// A copy of one record the host's callback received, texts included.
struct Received {
    float overall = 0;
    int32_t kind = 0;
    int32_t status = 0;
    uint8_t endFlag = 0;
    std::string xml;
    std::optional<std::string> summaryPath;
    std::optional<std::string> message;
    float elapsed = 0;
    float speed = 0;
    bool paddingZero = true; // reserved and padding bytes all zero
    bool xmlSet = false;
};

class ProgressRecorder {
public:
    static ProgressRecorder& instance() {
        static ProgressRecorder recorder;
        return recorder;
    }
    static int callback(NRIMProgressInfo* info) {
        instance().record(info);
        return 0;
    }
    void record(NRIMProgressInfo* info) {
        Received r;
        r.overall = info->overallProgressPercentage;
        r.kind = info->kind;
        r.status = info->status;
        r.endFlag = info->endFlag;
        r.xmlSet = info->progressXml != nullptr;
        if (info->progressXml)
            r.xml = info->progressXml;
        if (info->summaryFilePath)
            r.summaryPath = std::string(info->summaryFilePath);
        if (info->message)
            r.message = std::string(info->message);
        r.elapsed = info->timeElapsed;
        r.speed = info->downloadSpeed;
        auto const* bytes = reinterpret_cast<unsigned char const*>(info);
        for (size_t at : {0x08, 0x09, 0x0A, 0x0B, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x34,
                          0x35, 0x36, 0x37, 0x3C, 0x3D, 0x3E, 0x3F})
            if (bytes[at] != 0)
                r.paddingZero = false;
        std::lock_guard<std::mutex> hold(mutex);
        received.push_back(r);
    }
    std::vector<Received> all() {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex);
        received.clear();
    }

private:
    std::mutex mutex;
    std::vector<Received> received;
};

inline size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class DriverTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        kximtest::MachineRootTest::SetUp();
        ProgressRecorder::instance().clear();
        installLibrary(SCRIPTED_PIM_FULL);
    }

    void TearDown() override {
        nrim_endWorkflow();
        closeLibrary();
        ProgressRecorder::instance().clear();
        kximtest::MachineRootTest::TearDown();
    }

    // Copies a built scripted library into the root and opens it.
    void installLibrary(const char* built) {
        closeLibrary();
        kximtest::makeFolders(libraryFolder());
        kximtest::writeFile(libraryPath(), kximtest::readFile(built));
        openLibrary();
    }
    void openLibrary() {
        handle = dlopen(libraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto state = reinterpret_cast<scriptedpim::State* (*)()>(dlsym(handle, "scriptedPimState"));
        auto reset = reinterpret_cast<void (*)()>(dlsym(handle, "scriptedPimReset"));
        ASSERT_NE(state, nullptr);
        ASSERT_NE(reset, nullptr);
        reset();
        pimState = state();
    }
    // Gives up the test's own handle without resetting the library: from then on only the
    // module holds it, so the module's unload really unmaps it.
    void releaseLibrary() {
        if (handle)
            dlclose(handle);
        handle = nullptr;
        pimState = nullptr;
    }
    void closeLibrary() {
        if (!handle)
            return;
        auto reset = reinterpret_cast<void (*)()>(dlsym(handle, "scriptedPimReset"));
        if (reset)
            reset();
        dlclose(handle);
        handle = nullptr;
        pimState = nullptr;
    }

    std::string libraryFolder() const {
        return mapped("/Library/Application Support/Orvek/Orvek Shared Base/RAZir");
    }
    std::string libraryPath() const { return libraryFolder() + "/KXPIM.dylib"; }
    std::string logPath() const { return mapped("/Library/Logs/Orvek/Installers/Install.log"); }
    std::string installerFolder() const { return mapped("/Users/Shared/Orvek/Installer"); }
    std::string summaryPath() const { return installerFolder() + "/Summary.htm"; }
    std::string installLog() const { return kximtest::readFile(logPath()); }
    std::string summaryFile() const { return kximtest::readFile(summaryPath()); }

    scriptedpim::State& pim() { return *pimState; }
    // Changes the script under the library's lock.
    void script(const std::function<void(scriptedpim::Script&)>& change) {
        std::lock_guard<std::mutex> hold(pimState->mutex);
        change(pimState->script);
    }
    std::vector<scriptedpim::Call> calls(const std::string& function) {
        return pimState->callsOf(function);
    }
    std::vector<Received> received() { return ProgressRecorder::instance().all(); }

public:
    // A request record with the recorder as callback.
    static NRIMProductInstallationInfo request(const char* action = nullptr,
                                               const char* data = nullptr) {
        NRIMProductInstallationInfo info;
        std::memset(&info, 0, sizeof info);
        info.progressCallback = &ProgressRecorder::callback;
        info.actionName = action;
        info.requestData = data;
        return info;
    }

protected:
    // Starts a session in the given mode and expects success.
    void start(kxpimUserMode mode = kxpimUserModeDefault) {
        NRIMProductInstallationInfo info = request();
        ASSERT_EQ(nrim_startWorkflowWithMode(&info, mode), 0);
    }

private:
    void* handle = nullptr;
    scriptedpim::State* pimState = nullptr;
};

} // namespace drivertest
