/*
 * Checks a wrapper that loads a shared library, looks up symbols in it and unloads it. Two fixture
 * libraries are used, PLAIN_LIBRARY, which loads, and UNRESOLVED_LIBRARY, which does not. The
 * fixture installs a recording logger as the hook object, so each test can also tell which
 * operations stay silent and which one warns.
 */
#include "utils/NativeLibrary.h"

#include <gtest/gtest.h>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/ZOLTUtils.h"

namespace {

using kximtest::RecordingLogger;

class NativeLibraryTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        ZOLTUtils::SetLogger(nullptr, &hook);
    }
    RecordingLogger hook;
};

using AnswerFn = int (*)();

TEST_F(NativeLibraryTest, LoadsLooksUpAndUnloads) {
    ZOLTUtils::NativeLibrary lib;
    EXPECT_FALSE(lib.isLoaded());
    ASSERT_TRUE(lib.loadLibraryWithPath(PLAIN_LIBRARY));
    EXPECT_TRUE(lib.isLoaded());
    auto fn = reinterpret_cast<AnswerFn>(lib.getMethodHandle("kxim_fixture_answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    // A missing symbol gives null without a warning; the empty record at the end of the test
    // covers this look-up too.
    EXPECT_EQ(lib.getMethodHandle("no_such_symbol"), nullptr);
    EXPECT_TRUE(lib.unloadLibrary());
    EXPECT_FALSE(lib.isLoaded());
    // Unloading with nothing loaded answers false, so the result tells whether a library was
    // really let go.
    EXPECT_FALSE(lib.unloadLibrary());
    // A new load may follow an unload.
    EXPECT_TRUE(lib.loadLibraryWithPath(PLAIN_LIBRARY));
    EXPECT_TRUE(hook.messages().empty());
}

TEST_F(NativeLibraryTest, SecondLoadKeepsTheFirstLibrary) {
    ZOLTUtils::NativeLibrary lib;
    ASSERT_TRUE(lib.loadLibraryWithPath(PLAIN_LIBRARY));
    // While a library is loaded, a further load answers true without trying the path: this one
    // does not exist, yet nothing is logged and the first library's symbol is still found.
    EXPECT_TRUE(lib.loadLibraryWithPath("/no/such/library.so"));
    EXPECT_NE(lib.getMethodHandle("kxim_fixture_answer"), nullptr);
    EXPECT_TRUE(hook.messages().empty());
}

TEST_F(NativeLibraryTest, LookUpWithoutLibraryIsSilentNull) {
    ZOLTUtils::NativeLibrary lib;
    EXPECT_EQ(lib.getMethodHandle("kxim_fixture_answer"), nullptr);
    // The cast picks the one-argument overload taking a C string; a null name is accepted when no
    // library is loaded.
    EXPECT_EQ(lib.getMethodHandle(static_cast<char const*>(nullptr)), nullptr);
    EXPECT_FALSE(lib.unloadLibrary());
    EXPECT_TRUE(hook.messages().empty());
}

TEST_F(NativeLibraryTest, FailedLoadWarnsOnceAndStaysEmpty) {
    struct Case {
        const char* path;
    } cases[] = {{"/no/such/library.so"}, {UNRESOLVED_LIBRARY}, {""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        hook.clear();
        // A new object for each case, so that no earlier load can satisfy the look-up.
        ZOLTUtils::NativeLibrary lib;
        EXPECT_EQ(lib.getMethodHandle(c.path, "kxim_fixture_answer"), nullptr);
        EXPECT_FALSE(lib.isLoaded());
        auto messages = hook.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].slot, 6);
        EXPECT_EQ(messages[0].level, zolt::WARN);
        EXPECT_EQ(messages[0].extra1, "");
        EXPECT_EQ(messages[0].extra2, "NativeLibrary");
        EXPECT_EQ(messages[0].format, "Unable to load library at path: %s. Error: %s");
        // The part after "Error: " comes from the system and varies, so only the beginning is
        // compared: rfind with position 0 matches at the very start or not at all.
        EXPECT_EQ(messages[0].text.rfind(std::string("Unable to load library at path: ") + c.path +
                                              ". Error: ",
                                          0),
                  0u);
    }
}

TEST_F(NativeLibraryTest, TwoArgumentLookUpLoadsFirst) {
    ZOLTUtils::NativeLibrary lib;
    // The look-up loads the path itself when nothing is loaded yet, and the library stays loaded
    // afterwards.
    auto fn = reinterpret_cast<AnswerFn>(lib.getMethodHandle(PLAIN_LIBRARY, "kxim_fixture_answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_TRUE(lib.isLoaded());
}

} // namespace
