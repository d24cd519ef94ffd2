// Number texts and parsing, formatting, the bounded copy and error texts of StringUtils.
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/ZOLTUtils.h"

namespace {

using std::string;

class StringUtilsNumbersTest : public kximtest::MachineRootTest {};

TEST_F(StringUtilsNumbersTest, IntegerTexts) {
    string out;
    // INT_MIN has no positive counterpart in int, so a conversion that negated first would
    // overflow.
    EXPECT_TRUE(StringUtils::IntToNativeString(INT_MIN, out));
    EXPECT_EQ(out, "-2147483648");
    EXPECT_EQ(StringUtils::IntToNativeString(INT_MAX), "2147483647");
    EXPECT_EQ(StringUtils::IntToUTF8(-7), "-7");
    EXPECT_TRUE(StringUtils::LongToNativeString(LLONG_MIN, out));
    // With 20 characters, this is the longest text a 64-bit integer can give.
    EXPECT_EQ(out, "-9223372036854775808");
    // The expected text presumes a 64-bit long.
    EXPECT_EQ(StringUtils::LongToUTF8(LONG_MAX), "9223372036854775807");
    EXPECT_EQ(StringUtils::LongToUTF8(0), "0");
}

TEST_F(StringUtilsNumbersTest, DoubleTextIsCompleteFixedNotation) {
    string out;
    EXPECT_TRUE(StringUtils::DoubleToNativeString(0.5, out));
    EXPECT_EQ(out, "0.500000");
    EXPECT_TRUE(StringUtils::DoubleToNativeString(-2.25, out));
    EXPECT_EQ(out, "-2.250000");
    EXPECT_TRUE(StringUtils::DoubleToNativeString(1e300, out));
    // 301 digits before the point, the point and six decimals make 308 characters, so a short
    // fixed buffer would cut the text.
    EXPECT_EQ(out.size(), 308u);
    EXPECT_EQ(out.substr(0, 4), "1000");
    EXPECT_EQ(out.substr(out.size() - 7), ".000000");
    EXPECT_TRUE(StringUtils::DoubleToNativeString(-std::numeric_limits<double>::max(), out));
    // The largest double has 309 digits before the point; with the sign, the point and six
    // decimals that gives 317, the longest text of a finite double in this notation.
    EXPECT_EQ(out.size(), 317u);
    EXPECT_TRUE(StringUtils::DoubleToNativeString(std::numeric_limits<double>::infinity(), out));
    EXPECT_EQ(out, "inf");
}

TEST_F(StringUtilsNumbersTest, NativeStringToLong) {
    // A leading 0x or 0X selects base 16, otherwise the text is read as decimal. Reading stops at
    // the first character that is no digit of the base, so "0x10.5" gives 16 and "-0x10" gives 0,
    // from the zero before the x. Text without digits gives 0, and values out of range are held at
    // LLONG_MAX or LLONG_MIN.
    struct Case {
        char const* text;
        long long expected;
    } const cases[] = {
        {"0x1A", 26},
        {"0X1a", 26},
        {"26", 26},
        {"   42", 42},
        {"\t-42", -42},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {" 0x10", 0},        // only the very first two characters select hexadecimal
        {"-0x10", 0},
        {"0x", 0},
        {"0xg", 0},
        {"0x10.5", 16},
        {"9223372036854775807", LLONG_MAX},
        {"9223372036854775808", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"-9223372036854775809", LLONG_MIN},
        {"0x7fffffffffffffff", LLONG_MAX},
        {"0xFFFFFFFFFFFFFFFFFF", LLONG_MAX},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(StringUtils::NativeStringToLong(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(StringUtilsNumbersTest, DecimalParsers) {
    // These parsers know no hexadecimal prefix: they read the 0 and stop at the x, where
    // NativeStringToLong would give 16.
    EXPECT_EQ(StringUtils::NativeStringToInt("0x10"), 0);
    EXPECT_EQ(StringUtils::NativeStringToInt("  -12x"), -12);
    EXPECT_EQ(StringUtils::NativeStringToInt("junk"), 0);
    EXPECT_EQ(StringUtils::UTF8ToInt("2147483647"), INT_MAX);
    EXPECT_EQ(StringUtils::UTF8ToInt(""), 0);
    // The value does not fit in 32 bits, so a detour through int would show.
    EXPECT_EQ(StringUtils::UTF8ToLong("9000000000"), 9000000000LL);
    EXPECT_EQ(StringUtils::UTF8ToLong("0x10"), 0);
    // Overflow is held at the largest value, not wrapped.
    EXPECT_EQ(StringUtils::UTF8ToLong("99999999999999999999"), LLONG_MAX);
}

TEST_F(StringUtilsNumbersTest, PointerTextsRoundTrip) {
    int local = 0;
    static int global = 0;
    // Covers a stack address, a static one, null, a small value and all bits set. The last exceeds
    // the signed range, so parsing it as a signed number would stop at the signed maximum and lose
    // the top bit.
    void const* pointers[] = {&local, &global, nullptr, reinterpret_cast<void*>(0xabc),
                              reinterpret_cast<void*>(~std::uintptr_t(0))};
    for (void const* pointer : pointers) {
        string text;
        EXPECT_TRUE(StringUtils::PtrToNativeStr(pointer, text));
        // The prefix is needed for the way back: NativeStrToPtr reads text without it as decimal,
        // so "4096" means address 4096.
        EXPECT_EQ(text.substr(0, 2), "0x") << text;
        EXPECT_EQ(StringUtils::NativeStrToPtr(text), pointer) << text;
    }
    string text;
    StringUtils::PtrToNativeStr(reinterpret_cast<void*>(0xabc), text);
    EXPECT_EQ(text, "0xabc");
    StringUtils::PtrToNativeStr(nullptr, text);
    // Null has the same form as other pointers, not the "(nil)" that glibc prints for %p.
    EXPECT_EQ(text, "0x0");
}

TEST_F(StringUtilsNumbersTest, NativeStrToPtrReadsOtherTexts) {
    EXPECT_EQ(StringUtils::NativeStrToPtr("4096"), reinterpret_cast<void*>(4096));
    EXPECT_EQ(StringUtils::NativeStrToPtr("0X1f"), reinterpret_cast<void*>(0x1f));
    EXPECT_EQ(StringUtils::NativeStrToPtr("0xzz"), nullptr);
    EXPECT_EQ(StringUtils::NativeStrToPtr("7"), reinterpret_cast<void*>(7));
    EXPECT_EQ(StringUtils::NativeStrToPtr(""), nullptr);
    // No digit can be read from this text, so the result is null, as it is for the empty text.
    EXPECT_EQ(StringUtils::NativeStrToPtr("(nil)"), nullptr);
}

TEST_F(StringUtilsNumbersTest, FormatCutsAt4095Bytes) {
    EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s-%d-%.2f", "a", 5, 1.5),
              "a-5-1.50");
    EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("plain"), "plain");
    string big(5000, 'x');
    // The running alphabet makes a shifted or repeated piece visible, which a row of equal letters
    // would hide.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    string result = StringUtils::StdStringFromStringWithFormat("%s", big.c_str());
    // 4095 characters and the terminator fill 4096 bytes; the rest is dropped without any sign to
    // the caller.
    EXPECT_EQ(result, big.substr(0, 4095));
    string exact(4095, 'y');
    EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s", exact.c_str()), exact);
    // The full text would have 4096 characters, one too many, so just the exclamation mark is
    // lost.
    EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s!", exact.c_str()), exact);
}

// vsnprintf has no defined behaviour for a null format; the call gives the empty text.
TEST_F(StringUtilsNumbersTest, FormatWithoutFormatGivesEmptyText) {
    // volatile forces a load at run time, so the compiler cannot see a null constant as the format
    // and warn about it or build on it.
    char const* volatile none = nullptr;
    EXPECT_EQ(StringUtils::StdStringFromStringWithFormat(none, 1), "");
}

class StringCopyTest : public kximtest::MachineRootTest {
protected:
    kximtest::RecordingLogger logger;
    // Returns void because ASSERT_EQ needs that; the assertion leaves before messages[0] is
    // touched when nothing was logged. It expects exactly one message, so a test that logs
    // repeatedly must clear the logger in between.
    void expectOneWarning(char const* text) {
        auto messages = logger.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].level, 40);
        EXPECT_EQ(messages[0].extra2, "StringUtils");
        EXPECT_EQ(messages[0].text, text);
    }
};

TEST_F(StringCopyTest, CopiesWhenTheSourceFits) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Size 6 is the tightest fit: five characters and the terminator. The '#' in buffer[6] shows
    // that nothing was written beyond the stated size.
    EXPECT_TRUE(StringUtils::StringCopy(buffer, 6, "hello", 5, &logger));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(buffer[6], '#');
    EXPECT_TRUE(logger.messages().empty());
    // The source length is only tested for zero: the whole source is copied.
    EXPECT_TRUE(StringUtils::StringCopy(buffer, 8, "abcdef", 1, &logger));
    EXPECT_STREQ(buffer, "abcdef");
}

TEST_F(StringCopyTest, CutsAndWarnsWhenTheBufferIsSmall) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // One byte short: four characters and the terminator are still written, though the result is
    // false. Callers thus get a terminated, shortened text along with the failure.
    EXPECT_FALSE(StringUtils::StringCopy(buffer, 5, "hello", 5, &logger));
    EXPECT_STREQ(buffer, "hell");
    EXPECT_EQ(buffer[5], '#');
    expectOneWarning("Failed to Copy SrcStr to DestStr, error: destination buffer is small");
    logger.clear();
    // A size of 1 leaves room for the terminator alone.
    EXPECT_FALSE(StringUtils::StringCopy(buffer, 1, "hello", 5, &logger));
    EXPECT_STREQ(buffer, "");
}

TEST_F(StringCopyTest, RefusesBadArguments) {
    struct Case {
        char const* name;
        bool nullDestination;
        char const* source;
        int size, length;
        char const* warning;
    } const cases[] = {
        {"null source", false, nullptr, 8, 3, "srcPtr or dstPtr is NULL"},
        {"null destination", true, "abc", 8, 3, "srcPtr or dstPtr is NULL"},
        {"zero size", false, "abc", 0, 3, "destination or source length is zero"},
        {"negative size", false, "abc", -4, 3, "destination or source length is zero"},
        {"zero source length", false, "abc", 8, 0, "destination or source length is zero"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        logger.clear();
        // Unlike a shortened copy, a refused call must not touch the destination, so this text has
        // to survive. In the null destination row the buffer is not passed at all.
        char buffer[8] = "keep";
        EXPECT_FALSE(StringUtils::StringCopy(c.nullDestination ? nullptr : buffer, c.size,
                                             c.source, c.length, &logger));
        EXPECT_STREQ(buffer, "keep");
        expectOneWarning(c.warning);
    }
}

TEST_F(StringCopyTest, WarnsThroughTheHookWithoutLogger) {
    // The recorder behind the hook keeps its messages between calls, so older ones must go before
    // the count of one below can hold.
    kximtest::recordedByLogFunction().clear();
    // The hook has to be in place before the copy, which gets no logger argument and therefore
    // reports through it.
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), nullptr);
    char buffer[2];
    EXPECT_FALSE(StringUtils::StringCopy(buffer, 2, "abc", 3));
    auto messages = kximtest::recordedByLogFunction().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 40);
    EXPECT_EQ(messages[0].extra1, "ZOLTUtils");
    EXPECT_EQ(messages[0].extra2, "StringUtils");
}

TEST_F(StringUtilsNumbersTest, ErrorTexts) {
    EXPECT_EQ(StringUtils::GetLastErrorString(ENOENT),
              "Error " + std::to_string(ENOENT) + " " + std::strerror(ENOENT));
    // Set directly before the call, since -1 stands for the current errno and other library calls
    // in between could change it.
    errno = EACCES;
    EXPECT_EQ(StringUtils::GetLastErrorString(-1),
              "Error " + std::to_string(EACCES) + " " + std::strerror(EACCES));
    string unknown = StringUtils::GetLastErrorString(99999);
    // The system's wording for an unknown number varies, so just the 12-character prefix is fixed
    // and some text must follow it.
    EXPECT_EQ(unknown.substr(0, 12), "Error 99999 ");
    EXPECT_GT(unknown.size(), 12u);
}

// Each thread's -1 reads its own errno, and the message texts never mix.
TEST_F(StringUtilsNumbersTest, ConcurrencyErrorTextsPerThread) {
    int const numbers[] = {ENOENT, EACCES, EEXIST, EINVAL, ENOSPC, EPERM};
    // Built before any thread starts, because strerror may use a buffer shared by all threads; the
    // threads then only read these strings.
    std::vector<string> expected;
    for (int n : numbers) expected.push_back("Error " + std::to_string(n) + " " + std::strerror(n));
    // Each thread counts in its own element, so no lock is needed, and the totals are read only
    // after the joins.
    std::vector<int> failures(std::size(numbers), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(numbers); ++t) {
        // t is captured by value because the loop changes it while threads run; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                errno = numbers[t];
                if (StringUtils::GetLastErrorString(-1) != expected[t]) ++failures[t];
                // Asks for the next thread's number, so two threads often want the same text at
                // once; the modulo takes index 5 back to 0.
                if (StringUtils::GetLastErrorString(numbers[(t + 1) % std::size(numbers)]) !=
                    expected[(t + 1) % std::size(numbers)]) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

} // namespace
