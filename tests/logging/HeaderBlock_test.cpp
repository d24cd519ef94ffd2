// The header block of the file target: the default block, and logHeader's three ways.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/SegmentProbe.h"
#include "support/MachineRootTest.h"
#include "support/ScopedEnvironment.h"

namespace {

using segtest::SegmentProbe;
using segtest::fieldsOf;
using segtest::linesOf;
using segtest::messagesOf;
using kximtest::readFile;
using kximtest::writeFile;

// Compared exactly with the first and last line of the default block, so one star more or less
// fails those tests.
const std::string kStars(78, '*');

// The one version string feeds two header entries: "14.2.1" shows up both as "OS Name: Mac OS
// 14.2.1" and as "OS Version: 14.2.1".
void writeSystemVersion(const std::string& root, const std::string& version) {
    writeFile(root + "/System/Library/CoreServices/SystemVersion.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\"><dict><key>ProductVersion</key><string>" + version +
                  "</string></dict></plist>\n");
}

// Call this before open(): the default block's entries can already be read from header.lines when
// open() returns, so a bundle placed later would come too late for them.
void installSuite(const std::string& root, const std::string& version) {
    writeFile(root + "/Applications/Utilities/Orvek Corvane/QXD/Corvane.app/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" +
                  version + "</string></dict></plist>\n");
}

class HeaderBlockTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        environment_.set("LANGUAGE", "fr");
        writeSystemVersion(root(), "14.2.1");
        folder = mapped("/Library/Logs/Orvek/Installers");
        kximtest::makeFolders(folder);
    }
    void TearDown() override {
        if (target) target->onUnregisterTarget();
        target.reset();
        MachineRootTest::TearDown();
    }
    // A registered target on folder/Install.log.
    SegmentProbe& open() {
        target = std::make_unique<SegmentProbe>("VUDerov");
        EXPECT_TRUE(target->setLogFile("Install.log", folder.c_str()));
        EXPECT_TRUE(target->onRegisterTarget());
        return *target;
    }
    std::string content() const { return readFile(folder + "/Install.log"); }
    std::vector<std::string> messages() const { return messagesOf(content()); }

    std::string folder;
    std::unique_ptr<SegmentProbe> target;

private:
    kximtest::ScopedEnvironment environment_;
};

// Builds the expected messages, one per line of the block: star line, entries sorted by label,
// star line. That makes 6 messages without the suite and 7 with it; "QXD Version: " sorts after
// the "OS" labels and so comes last.
std::vector<std::string> defaultBlock(bool withSuite) {
    std::vector<std::string> block = {kStars, "Bit: 64", "OS Locale: fr_FR",
                                      "OS Name: Mac OS 14.2.1", "OS Version: 14.2.1"};
    if (withSuite) block.push_back("QXD Version: 3.2.1");
    block.push_back(kStars);
    return block;
}

TEST_F(HeaderBlockTest, DefaultBlockDescribesTheMachineInLabelOrder) {
    // defaultBlock() has "Bit: 64" written into it, so the comparison can only hold where pointers
    // are 8 bytes wide.
    if (sizeof(void*) != 8) GTEST_SKIP() << "expects a 64-bit machine";
    SegmentProbe& t = open();
    // The null block pointer asks for the target's own default block.
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", nullptr, true);
    EXPECT_EQ(messages(), defaultBlock(false));
}

TEST_F(HeaderBlockTest, InstalledSuiteAddsItsVersionLast) {
    if (sizeof(void*) != 8) GTEST_SKIP() << "expects a 64-bit machine";
    installSuite(root(), "3.2.1");
    SegmentProbe& t = open();
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", nullptr, true);
    EXPECT_EQ(messages(), defaultBlock(true));
}

TEST_F(HeaderBlockTest, UnreadableSuiteVersionLeavesTheEntryOut) {
    // The bundle is there, its Info.plist has no version.
    writeFile(root() + "/Applications/Utilities/Orvek Corvane/QXD/Corvane.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    SegmentProbe& t = open();
    EXPECT_EQ(t.header.lines.count("QXD Version: "), 0u);
    // The four left are Bit, OS Locale, OS Name and OS Version. The count shows that the missing
    // version removes the whole entry and does not leave a label with an empty value.
    EXPECT_EQ(t.header.lines.size(), 4u);
}

TEST_F(HeaderBlockTest, HeaderLinesAreOrdinaryInfoLinesTimedNow) {
    SegmentProbe& t = open();
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", nullptr, true);
    auto lines = linesOf(content());
    // Without this check an empty file would pass, since the loop below would run zero times.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        auto fields = fieldsOf(line);
        // Has to be an assertion that stops the test: the lines below index the fields up to 7 and
        // would read past the end of a shorter vector.
        ASSERT_EQ(fields.size(), 11u) << line;
        EXPECT_EQ(fields[1], "[INFO]");
        EXPECT_EQ(fields[2], "sid");
        EXPECT_EQ(fields[5], "comp");
        EXPECT_EQ(fields[6], "");
        EXPECT_EQ(fields[7], "");
        EXPECT_TRUE(std::regex_search(fields[0], std::regex(R"(:\d{3}$)"))) << fields[0];
    }
    // Five seconds of slack allow for a slow run; a time left at its initial 0 would still fail.
    EXPECT_GE(t.lastLogTime, time(nullptr) - 5);
}

// An empty new file is not by itself a reason for a header. The pending flag starts out false, and
// only that flag makes a line bring the header with it.
TEST_F(HeaderBlockTest, FreshTargetWritesNoHeaderBeforeItsFirstLines) {
    SegmentProbe& t = open();
    EXPECT_FALSE(t.headerPending);
    t.line("first");
    t.line("second");
    EXPECT_EQ(messages(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(HeaderBlockTest, PendingHeaderIsWrittenOnceBeforeTheNextLine) {
    SegmentProbe& t = open();
    t.line("before");
    // Set by hand here to stand for the state in which the next line owes a header. Writing
    // "after" pays it and clears the flag, so "again" follows without a second block: 1 + 6 + 2 =
    // 9 messages.
    t.headerPending = true;
    t.line("after");
    t.line("again");
    std::vector<std::string> expected = {"before"};
    for (const auto& l : defaultBlock(false)) expected.push_back(l);
    expected.push_back("after");
    expected.push_back("again");
    if (sizeof(void*) != 8) GTEST_SKIP() << "expects a 64-bit machine";
    EXPECT_EQ(messages(), expected);
    EXPECT_FALSE(t.headerPending);
}

TEST_F(HeaderBlockTest, GivenBlockIsWrittenAloneAndLeavesTheDefault) {
    SegmentProbe& t = open();
    // A copy, not a reference, so that the comparison after the call can reveal a change.
    const auto before = t.header.lines;
    zolt::stLogHeader given;
    given.topLine = "=== top ===";
    given.bottomLine = "=== bottom ===";
    // With merge left at its default, the given block replaces the default one for this call only.
    // It has no entries, so just its two border lines are written.
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", &given, true);
    EXPECT_EQ(messages(), (std::vector<std::string>{"=== top ===", "=== bottom ==="}));
    EXPECT_EQ(t.header.lines, before);
    EXPECT_EQ(t.header.topLine, kStars);
}

TEST_F(HeaderBlockTest, EmptyBlockWritesNothing) {
    SegmentProbe& t = open();
    zolt::stLogHeader given;
    // Empty border lines are left out altogether; they do not become blank log lines.
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", &given, true);
    EXPECT_EQ(content(), "");
}

TEST_F(HeaderBlockTest, MergedEntriesStayForLaterHeaders) {
    SegmentProbe& t = open();
    zolt::stLogHeader given;
    // With merge set, the given entries are put into the target's own block: an existing label
    // gets the new value, a new label is added in sorted position.
    given.merge = true;
    given.lines["OS Locale: "] = "de_DE";
    given.lines["Cpu: "] = "arm64";  // sorts between "Bit: " and "OS Locale: "
    given.lines["Empty: "] = "";     // an empty value still writes its label
    given.bottomLine = "--- end ---"; // the top line stays: it is empty here
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", &given, true);
    // Asks for the default block, which by now contains the merged entries; that is why both calls
    // must write the same lines.
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", nullptr, true);
    auto all = messages();
    ASSERT_EQ(all.size() % 2, 0u);
    // Each call writes 8 lines (top, six entries, bottom), so the 16 messages split into two equal
    // halves.
    std::vector<std::string> first(all.begin(), all.begin() + all.size() / 2);
    std::vector<std::string> second(all.begin() + all.size() / 2, all.end());
    EXPECT_EQ(first, second) << "the merge changed the default block for good";
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], kStars);
    // A prefix test, so the result does not depend on the pointer width of the machine.
    EXPECT_EQ(first[1].rfind("Bit: ", 0), 0u);
    EXPECT_EQ(first[2], "Cpu: arm64");
    EXPECT_EQ(first[3], "Empty: ");
    EXPECT_EQ(first[4], "OS Locale: de_DE");
    EXPECT_EQ(first[5], "OS Name: Mac OS 14.2.1");
    EXPECT_EQ(first[6], "OS Version: 14.2.1");
    EXPECT_EQ(first[7], "--- end ---");
}

TEST_F(HeaderBlockTest, MergeReplacesTheTopLineWhenGiven) {
    SegmentProbe& t = open();
    zolt::stLogHeader given;
    given.merge = true;
    // Only the top line is given. The empty bottom line does not overwrite the existing one, so
    // the block still ends with stars.
    given.topLine = "### new top ###";
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", &given, true);
    auto all = messages();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "### new top ###");
    EXPECT_EQ(all.back(), kStars);
    EXPECT_EQ(t.header.topLine, "### new top ###");
}

TEST_F(HeaderBlockTest, TargetAboveInfoWritesNoHeaderAndClearsThePendingMark) {
    SegmentProbe& t = open();
    // Header lines carry the INFO level, which this target now filters out.
    t.setLogLevel(zolt::WARN);
    t.headerPending = true;
    t.logHeader(zolt::INFO, "sid", "dom", "sub", "comp", nullptr, true);
    EXPECT_FALSE(t.headerPending);
    t.headerPending = true;
    // The ERROR line passes the filter, but the header it would have brought along does not. The
    // pending flag is cleared anyway, so the header is dropped and not kept for a later line.
    t.writeLogArgs(zolt::ERROR, "sid", "dom", "sub", "comp", nullptr, nullptr, "problem",
                   nullptr, 0, true);
    EXPECT_FALSE(t.headerPending);
    EXPECT_EQ(messages(), (std::vector<std::string>{"problem"}));
}

TEST_F(HeaderBlockTest, UnregisteredTargetDropsLockedHeaderLines) {
    // Built without open() because the target must have a file but no registration.
    target = std::make_unique<SegmentProbe>("VUDerov");
    ASSERT_TRUE(target->setLogFile("Install.log", folder.c_str()));
    target->headerPending = true;
    target->logHeader(zolt::INFO, "sid", "dom", "sub", "comp", nullptr, true);
    EXPECT_FALSE(target->headerPending);
    EXPECT_EQ(content(), "");
    // Destroyed here so that TearDown finds a null pointer and does not unregister a target that
    // was never registered.
    target.reset();
}

} // namespace
