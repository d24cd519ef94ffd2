// Where a utility's message goes: logger argument, else the hook function, else the hook
// object, else nowhere.
#include "utils/ZOLTUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"

namespace {

using kximtest::RecordingLogger;

// The hooks belong to the ZOLTUtils module and the function's record is reached without an object,
// so both can carry over from one test to the next. Clearing that record in SetUp lets each test
// count its own messages.
class LogHooksTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        kximtest::recordedByLogFunction().clear();
    }
    void report(void* logger) {
        // With 7 and "x" the format must come out as "value 7 of x", the text that the tests below
        // compare.
        ZOLTUtils::LogUtilityMessage(logger, zolt::ERROR, "FileUtils", "value %d of %s", 7, "x");
    }
    // One recorder is passed as the logger argument and the other is installed as the hook object,
    // so a message shows by where it lands which route it took.
    RecordingLogger argument, hookObject;
    RecordingLogger& hookFunction() { return kximtest::recordedByLogFunction(); }
};

TEST_F(LogHooksTest, ReceiverIsChosenInOrder) {
    struct Case {
        const char* name;
        bool withArgument, withFunction, withObject;
        int toArgument, toFunction, toObject;
    } cases[] = {
        {"argument wins over both hooks", true, true, true, 1, 0, 0},
        {"function wins over object", false, true, true, 0, 1, 0},
        {"object alone", false, false, true, 0, 0, 1},
        {"nothing set", false, false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        argument.clear();
        hookObject.clear();
        hookFunction().clear();
        // Both hooks are set anew on each pass, null where the case wants none, so nothing
        // installed by the case before can receive this message.
        ZOLTUtils::SetLogger(c.withFunction ? reinterpret_cast<void*>(&kximtest::recordingLogFunction)
                                            : nullptr,
                             c.withObject ? &hookObject : nullptr);
        report(c.withArgument ? &argument : nullptr);
        EXPECT_EQ(argument.messages().size(), static_cast<size_t>(c.toArgument));
        EXPECT_EQ(hookFunction().messages().size(), static_cast<size_t>(c.toFunction));
        EXPECT_EQ(hookObject.messages().size(), static_cast<size_t>(c.toObject));
    }
}

TEST_F(LogHooksTest, LoggerArgumentGetsSlotSixWithComponentAsSecondExtra) {
    report(&argument);
    auto m = argument.messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].slot, 6);
    EXPECT_EQ(m[0].level, 50);
    // A logger argument gets an empty first extra, while the hook function gets "ZOLTUtils" in
    // that place, as the next test shows.
    EXPECT_EQ(m[0].extra1, "");
    EXPECT_EQ(m[0].extra2, "FileUtils");
    EXPECT_EQ(m[0].format, "value %d of %s");
    EXPECT_EQ(m[0].text, "value 7 of x");
}

TEST_F(LogHooksTest, HookFunctionGetsModuleAndComponent) {
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), nullptr);
    report(nullptr);
    auto m = hookFunction().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].level, 50);
    EXPECT_EQ(m[0].extra1, "ZOLTUtils");
    EXPECT_EQ(m[0].extra2, "FileUtils");
    EXPECT_EQ(m[0].text, "value 7 of x");
}

TEST_F(LogHooksTest, ClearingBothHooksSilencesTheUtilities) {
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), &hookObject);
    // Two null hooks are a valid setting, so the call reports success. The function and object
    // installed just before must both be dropped.
    EXPECT_TRUE(ZOLTUtils::SetLogger(nullptr, nullptr));
    report(nullptr);
    EXPECT_TRUE(hookFunction().messages().empty());
    EXPECT_TRUE(hookObject.messages().empty());
}

TEST_F(LogHooksTest, ConcurrencyHookChangesWhileReporting) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    for (int i = 0; i < 4; ++i)
        reporters.emplace_back([&] {
            while (!stop.load())
                report(nullptr);
        });
    auto change = [this](int i) {
        ZOLTUtils::SetLogger(i % 2 ? reinterpret_cast<void*>(&kximtest::recordingLogFunction)
                                   : nullptr,
                             i % 3 ? &hookObject : nullptr);
    };
    int i = 0;
    for (; i < 2000; ++i)
        change(i);
    // On until both hooks have received messages (a few seconds at most), so the check below
    // always has something to look at.
    auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((hookFunction().messages().empty() || hookObject.messages().empty()) &&
           std::chrono::steady_clock::now() < giveUp)
        change(i++);
    stop = true;
    for (auto& t : reporters)
        t.join();
    ZOLTUtils::SetLogger(nullptr, nullptr);
    // Every message reached a hook whole, through one of the two.
    for (RecordingLogger* hook : {&hookFunction(), &hookObject}) {
        std::vector<kximtest::LoggedMessage> received = hook->messages();
        EXPECT_FALSE(received.empty());
        for (const auto& m : received) {
            EXPECT_EQ(m.text, "value 7 of x");
            EXPECT_EQ(m.level, 50);
        }
    }
}

} // namespace
