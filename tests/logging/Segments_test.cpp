// Segments and clean-up of the file target: the threshold, the dated copy, the truncation in
// place, the header before the next line, the "keeplogs" marker and the removal of old
// segments.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "logging/zolt.h"
#include "support/SegmentProbe.h"
#include "support/MachineRootTest.h"

namespace {

using kximtest::exists;
using segtest::FixedZone;
using segtest::localText;
using segtest::SegmentProbe;
using segtest::messagesOf;
using kximtest::readFile;
using kximtest::writeFile;
using zolt::LogTargetDefault;

// 15 * 1024 * 1024 bytes, the threshold that applies unless the level has one of its own.
const long long k15MiB = 15728640;

// A file of `size` bytes that starts with `head`; the rest is a hole, so large sizes cost
// nothing to make.
void makeSizedFile(const std::string& path, const std::string& head, long long size) {
    // The file is written short and then extended by truncate; the added range reads as zero
    // bytes. A failed assertion leaves this helper but not the calling test.
    writeFile(path, head);
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

long long sizeOf(const std::string& path) {
    struct stat info {};
    // lstat measures a link itself, not what it points to. A missing file gives -1, which keeps it
    // apart from an empty one with 0.
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order. Sorting makes the lists comparable, and for segment names it is
    // also the order of age, since date and time have fixed widths.
    std::sort(names.begin(), names.end());
    return names;
}

class SegmentsTest : public kximtest::MachineRootTest {
protected:
    SegmentsTest() : zone_("XYZ-3") {}
    void SetUp() override {
        MachineRootTest::SetUp();
        folder = mapped("/Library/Logs/Orvek/Installers");
        kximtest::makeFolders(folder);
        live = folder + "/Install.log";
    }
    void TearDown() override {
        if (target) target->onUnregisterTarget();
        target.reset();
        zolt::setClockForTesting(0);
        MachineRootTest::TearDown();
    }
    // Holds the clock of segment names at one second, so a test knows the name the next cut
    // takes however slow the machine is; returns the path of that name.
    std::string holdClockAt(time_t when) {
        zolt::setClockForTesting(when);
        return folder + "/Install " + localText(when, "%Y-%m-%d %H-%M-%S") + ".log";
    }
    // A target on folder/Install.log; registered unless asked otherwise.
    SegmentProbe& open(bool registerIt = true) {
        target = std::make_unique<SegmentProbe>("VUDerov");
        EXPECT_TRUE(target->setLogFile("Install.log", folder.c_str()));
        if (registerIt) {
            EXPECT_TRUE(target->onRegisterTarget());
        }
        return *target;
    }
    std::vector<std::string> segments() const {
        std::vector<std::string> found;
        for (const auto& name : namesIn(folder)) {
            std::string date;
            struct stat info {};
            if (LogTargetDefault::parseSegmentName(name, "Install", "log", date) &&
                ::lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
                found.push_back(name);
        }
        return found;
    }
    // The name of a segment made `daysAgo` days back at the given clock time.
    static std::string segmentName(int daysAgo, const char* clock) {
        return "Install " + localText(time(nullptr) - daysAgo * 86400, "%Y-%m-%d") + " " +
               clock + ".log";
    }

    std::string folder, live;
    std::unique_ptr<SegmentProbe> target;

private:
    FixedZone zone_;
};

// ---- the rules ----

TEST(SegmentRules, ThresholdByLevel) {
    // Level 10 allows 50 MiB and level 20 allows 20 MiB; the others get 15 MiB. The odd values 35,
    // 0 and -1 show that unlisted levels fall back to 15 MiB instead of failing.
    const struct {
        int level;
        long long bytes;
    } cases[] = {{10, 52428800}, {20, 20971520}, {30, 15728640}, {40, 15728640},
                 {35, 15728640}, {70, 15728640}, {0, 15728640},  {-1, 15728640}};
    for (const auto& c : cases)
        EXPECT_EQ(LogTargetDefault::segmentSizeThreshold(c.level), c.bytes) << c.level;
}

TEST(SegmentRules, SegmentNamesOfOneLogOnly) {
    // The name must match from first to last character: stem, one blank, date, one blank, time,
    // then the extension. An empty extension means the name ends after the time, so the same text
    // is accepted with "" and refused with "log".
    const struct {
        const char* name;
        const char* stem;
        const char* extension;
        bool is;
    } cases[] = {
        {"Install 2026-12-19 08-16-30.log", "Install", "log", true},
        {"Install 2026-12-19 23-59-59.log", "Install", "log", true},
        {"Install 2026-12-19 08-16-30", "Install", "", true},
        {"Install.log", "Install", "log", false},
        {"Installer.log", "Install", "log", false},
        {"Install.log.old", "Install", "log", false},
        {"Install 2026-12-19 notes.txt", "Install", "log", false},
        {"Install 2026-12-19 08-16-30.log.old", "Install", "log", false},
        {"Install 2026-12-19 08-16-30.txt", "Install", "log", false},
        {"Install 2026-12-19 08-16-30", "Install", "log", false},
        {"Install 2026-12-1x 08-16-30.log", "Install", "log", false},
        {"Install 2026-12-19_08-16-30.log", "Install", "log", false},
        {"Install  2026-12-19 08-16-30.log", "Install", "log", false},
        {"Other 2026-12-19 08-16-30.log", "Install", "log", false},
        {"ZInstall 2026-12-19 08-16-30.log", "Install", "log", false},
    };
    for (const auto& c : cases) {
        std::string date = "unchanged";
        EXPECT_EQ(LogTargetDefault::parseSegmentName(c.name, c.stem, c.extension, date), c.is)
            << c.name;
        // The date is compared for accepted names alone; what the output holds after a refusal is
        // left open here.
        if (c.is) {
            EXPECT_EQ(date, "2026-12-19") << c.name;
        }
    }
}

TEST(SegmentRules, KeepDatesAreTodayAndTheDaysBefore) {
    FixedZone zone("XYZ-3");
    time_t now = time(nullptr);
    // The count includes today, so 4 means today and the three days before it, newest first.
    auto dates = LogTargetDefault::keepDates(4);
    ASSERT_EQ(dates.size(), 4u);
    // Allow for a run across midnight: compare with the dates of the second after the call.
    time_t later = time(nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(dates[i] == localText(now - i * 86400, "%Y-%m-%d") ||
                    dates[i] == localText(later - i * 86400, "%Y-%m-%d"))
            << i << ": " << dates[i];
    }
    // A count of zero or less gives an empty list, not an error.
    EXPECT_TRUE(LogTargetDefault::keepDates(0).empty());
    EXPECT_TRUE(LogTargetDefault::keepDates(-2).empty());
}

TEST_F(SegmentsTest, KeepLogsMarkerMustHoldExactlyTheWord) {
    // The content counts up to its first zero byte, so "keeplogs" followed by a zero byte and more
    // text still matches. A line break, another case or a missing letter does not.
    const struct {
        std::string content;
        bool keeps;
    } cases[] = {
        {"keeplogs", true},
        {std::string("keeplogs\0more", 13), true},
        {"keeplogs\n", false},
        {"KEEPLOGS", false},
        {"keeplog", false},
        {"keeplogsX", false},
        {"", false},
    };
    for (const auto& c : cases) {
        writeFile(folder + "/vru.trace", c.content);
        EXPECT_EQ(LogTargetDefault::markerKeepsLogs(folder), c.keeps) << c.content;
    }
    ::unlink((folder + "/vru.trace").c_str());
    // A missing marker behaves like one with the wrong word: the clean-up stays on.
    EXPECT_FALSE(LogTargetDefault::markerKeepsLogs(folder));
}

TEST_F(SegmentsTest, FifoUnderTheMarkersNameDoesNotHangTheCheck) {
    ASSERT_EQ(::mkfifo((folder + "/vru.trace").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears. There is none here, so
    // the check must answer without waiting for one.
    EXPECT_FALSE(LogTargetDefault::markerKeepsLogs(folder));
}

// ---- the segment ----

TEST_F(SegmentsTest, ThresholdIsInclusive) {
    // One byte below the limit, registration must leave the file alone and ask for no header.
    makeSizedFile(live, "old content\n", k15MiB - 1);
    SegmentProbe& t = open();
    EXPECT_TRUE(segments().empty()) << "one byte short of the limit";
    EXPECT_EQ(sizeOf(live), k15MiB - 1);
    EXPECT_FALSE(t.headerPending);

    // A single extra byte brings the file to exactly the limit, and that is already enough for a
    // cut.
    ASSERT_EQ(::truncate(live.c_str(), k15MiB), 0);
    EXPECT_TRUE(t.SegmentLogFile(true));
    EXPECT_EQ(segments().size(), 1u);
    EXPECT_EQ(sizeOf(live), 0);
    EXPECT_TRUE(t.headerPending);
}

TEST_F(SegmentsTest, DebugLevelWaitsForItsOwnThreshold) {
    makeSizedFile(live, "x", k15MiB);
    // Not registered yet, because registration would run the check before the level below is set
    // and could cut at 15 MiB.
    SegmentProbe& t = open(false);
    t.level = zolt::DEBUG;
    // True means that the check went through, not that a segment was made: the folder still has
    // none.
    EXPECT_TRUE(t.SegmentLogFile(true));
    EXPECT_TRUE(segments().empty());
    ASSERT_EQ(::truncate(live.c_str(), 20971520), 0);
    EXPECT_TRUE(t.SegmentLogFile(true));
    EXPECT_EQ(segments().size(), 1u);
}

TEST_F(SegmentsTest, RegistrationCutsAFullFileIntoADatedSegment) {
    const std::string head = "a line from yesterday\n";
    makeSizedFile(live, head, k15MiB);
    // The clock is read before and after, and the name may carry any second in between, as the cut
    // can fall on either side of a tick.
    time_t before = time(nullptr);
    SegmentProbe& t = open();
    time_t after = time(nullptr);

    auto found = segments();
    ASSERT_EQ(found.size(), 1u);
    std::set<std::string> allowed;
    for (time_t s = before; s <= after; ++s)
        allowed.insert("Install " + localText(s, "%Y-%m-%d %H-%M-%S") + ".log");
    EXPECT_EQ(allowed.count(found[0]), 1u) << found[0];
    // The whole old content is in the segment; the live file is empty and still the same file.
    std::string segmentPath = folder + "/" + found[0];
    // The size shows that the segment holds the full 15 MiB, the next check that it starts with
    // the old text.
    EXPECT_EQ(sizeOf(segmentPath), k15MiB);
    EXPECT_EQ(readFile(segmentPath).substr(0, head.size()), head);
    EXPECT_EQ(sizeOf(live), 0);

    // The next line is preceded by the header block, at the top of the emptied file.
    t.line("first after the cut");
    t.line("second");
    auto messages = messagesOf(readFile(live));
    // The header block opens and closes with a row of 78 stars. Counted from the end, the last two
    // messages are the lines written here, and the one before them is the closing row.
    ASSERT_GE(messages.size(), 8u);
    EXPECT_EQ(messages.front(), std::string(78, '*'));
    EXPECT_EQ(messages[1].rfind("Bit: ", 0), 0u);
    EXPECT_EQ(messages[messages.size() - 3], std::string(78, '*'));
    EXPECT_EQ(messages[messages.size() - 2], "first after the cut");
    EXPECT_EQ(messages.back(), "second");
}

TEST_F(SegmentsTest, PeriodicCheckOfTheWritePathCutsAGrownFile) {
    SegmentProbe& t = open();
    // A line stamped 1000 seconds on makes the next locked write run the check.
    const uint64_t later = (static_cast<uint64_t>(time(nullptr)) + 1000) * 1000;
    t.line("last line of the old segment", true, later);
    ASSERT_EQ(::truncate(live.c_str(), k15MiB), 0); // the file grew meanwhile
    t.line("first line of the new file");
    auto found = segments();
    ASSERT_EQ(found.size(), 1u);
    // The segment is 15 MiB of mostly zero bytes; the first 4096 are enough to find the line that
    // was written.
    auto oldLines = messagesOf(readFile(folder + "/" + found[0]).substr(0, 4096));
    ASSERT_FALSE(oldLines.empty());
    EXPECT_EQ(oldLines[0], "last line of the old segment");
    auto messages = messagesOf(readFile(live));
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), std::string(78, '*'));
    EXPECT_EQ(messages.back(), "first line of the new file");
    // The time of the check comes from the stamp of the line, turned back into seconds, and not
    // from the machine's clock, which is about 1000 seconds behind it.
    EXPECT_EQ(t.lastSegmentCheck, static_cast<time_t>(later / 1000));
}

TEST_F(SegmentsTest, PeriodicCheckRunsOnceTheLastLineIs900SecondsOn) {
    const struct {
        int seconds; // from the last check to the last line's time
        bool cuts;
    } cases[] = {{899, false}, {900, true}};
    for (const auto& c : cases) {
        for (const auto& name : segments()) ::unlink((folder + "/" + name).c_str());
        writeFile(live, "");
        SegmentProbe& t = open();
        const time_t base = t.lastSegmentCheck;
        ASSERT_EQ(::truncate(live.c_str(), k15MiB), 0);
        t.lastLogTime = base + c.seconds;
        t.line("next");
        EXPECT_EQ(segments().size(), c.cuts ? 1u : 0u) << c.seconds;
        EXPECT_EQ(t.lastSegmentCheck, c.cuts ? base + c.seconds : base) << c.seconds;
        EXPECT_EQ(sizeOf(live) < k15MiB, c.cuts) << c.seconds;
    }
}

TEST_F(SegmentsTest, LiveFileIsEmptiedInPlaceForOtherWriters) {
    makeSizedFile(live, "old\n", k15MiB);
    struct stat before {};
    ASSERT_EQ(::stat(live.c_str(), &before), 0);
    // Another writer holding the file open for appending.
    int other = ::open(live.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    open();
    struct stat after {};
    ASSERT_EQ(::stat(live.c_str(), &after), 0);
    // The same inode means the file was emptied in place. Had it been renamed and replaced, the
    // other writer's descriptor would still lead to the old file.
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(::write(other, "late\n", 5), 5);
    ::close(other);
    // O_APPEND places a write at the current end, which is 0 after the cut, so the file holds this
    // line alone without a gap of zero bytes before it.
    EXPECT_EQ(readFile(live), "late\n");
}

TEST_F(SegmentsTest, MissingLiveFileMakesNoSegmentAndAsksAgain) {
    SegmentProbe& t = open();
    ::unlink(live.c_str());
    // The file was removed behind the target's back. The check reports failure and must not leave
    // a segment or a pending header behind.
    EXPECT_FALSE(t.SegmentLogFile(true));
    EXPECT_TRUE(segments().empty());
    EXPECT_FALSE(t.headerPending);
}

TEST_F(SegmentsTest, SecondCutInTheSameSecondKeepsTheFirstAtItsHead) {
    const std::string segment = holdClockAt(time(nullptr));
    SegmentProbe& t = open(false);
    makeSizedFile(live, "first fill\n", k15MiB);
    const std::string first = readFile(live);
    ASSERT_TRUE(t.SegmentLogFile(true));
    makeSizedFile(live, "second fill\n", k15MiB + 7);
    const std::string second = readFile(live);
    t.headerPending = false;
    EXPECT_TRUE(t.SegmentLogFile(true));
    EXPECT_EQ(segments(), std::vector<std::string>{segment.substr(folder.size() + 1)});
    EXPECT_TRUE(readFile(segment) == first + second) << "both fills, in order, once each";
    EXPECT_EQ(sizeOf(live), 0);
    EXPECT_TRUE(t.headerPending);
}

// Whatever another user leaves at the name the next cut takes, in a log folder every user may
// write, the cut still happens, in full, at that name: a name that is not this log's plain
// file is replaced (never what it leads to or shares data with), and a plain file is kept
// at the head of the segment.
TEST_F(SegmentsTest, NamePlantedAtTheNextSegmentNeverStopsTheCut) {
    const std::string victim = root() + "/victim";
    const std::string missing = root() + "/never-made";
    struct Case {
        const char* planted;
        std::function<void(const std::string& name)> plant;
        std::string keptAtTheHead;
    };
    const std::vector<Case> cases = {
        {"a symbolic link to a file",
         [&](const std::string& name) { ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0); },
         ""},
        {"a dangling symbolic link",
         [&](const std::string& name) { ASSERT_EQ(::symlink(missing.c_str(), name.c_str()), 0); },
         ""},
        {"a second hard link of a file",
         [&](const std::string& name) { ASSERT_EQ(::link(victim.c_str(), name.c_str()), 0); },
         ""},
        {"a FIFO",
         [&](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); }, ""},
        {"a plain file",
         [&](const std::string& name) { writeFile(name, "planted line\n"); },
         "planted line\n"},
    };
    time_t second = time(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        for (const auto& name : namesIn(folder)) ::unlink((folder + "/" + name).c_str());
        writeFile(victim, "precious");
        const std::string segment = holdClockAt(++second);
        c.plant(segment);
        makeSizedFile(live, "content\n", k15MiB);
        const std::string content = readFile(live);
        SegmentProbe t("VUDerov");
        ASSERT_TRUE(t.setLogFile("Install.log", folder.c_str()));
        EXPECT_TRUE(t.SegmentLogFile(true));

        struct stat info {};
        ASSERT_EQ(::lstat(segment.c_str(), &info), 0);
        ASSERT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_TRUE(readFile(segment) == c.keptAtTheHead + content);
        EXPECT_EQ(sizeOf(live), 0);
        EXPECT_EQ(readFile(victim), "precious");
        ASSERT_EQ(::stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_FALSE(exists(missing));
    }
}

TEST_F(SegmentsTest, FolderAtTheSegmentNameLeavesTheLinesInTheLiveFile) {
    const std::string segment = holdClockAt(time(nullptr));
    kximtest::makeFolders(segment);
    SegmentProbe& t = open(false);
    makeSizedFile(live, "content\n", k15MiB);
    t.SegmentLogFile(true);
    EXPECT_EQ(sizeOf(live), k15MiB);
    EXPECT_EQ(readFile(live).substr(0, 8), "content\n");
}

// ---- the truncation ----

TEST_F(SegmentsTest, CleanFileEmptiesAPlainFile) {
    SegmentProbe& t = open(false);
    writeFile(live, "lines\n");
    EXPECT_TRUE(t.cleanFile());
    EXPECT_EQ(sizeOf(live), 0);
    // cleanFile works on the file itself and does not leave the target's stream open.
    EXPECT_FALSE(t.stream.is_open());
}

TEST_F(SegmentsTest, HardLinkedLiveFileKeepsItsContentWhenCut) {
    SegmentProbe& t = open();
    makeSizedFile(live, "old\n", k15MiB);
    std::string second = root() + "/second";
    ASSERT_EQ(::link(live.c_str(), second.c_str()), 0);
    EXPECT_FALSE(t.SegmentLogFile(true)) << "the stream cannot be re-opened on it either";
    // The content now stands in the segment and, since the truncation was refused, in both
    // names of the live file.
    EXPECT_EQ(segments().size(), 1u);
    EXPECT_EQ(sizeOf(second), k15MiB);
}

// ---- the clean-up ----

TEST_F(SegmentsTest, CutKeepsTheFourNewestOfTheLastFourDays) {
    // Index 0 is five days old, 1 and 2 are from yesterday, 3 to 5 from today. Today's carry the
    // first seconds of the day, so the segment made by the cut normally sorts after them.
    const std::vector<std::string> old = {
        segmentName(5, "10-00-00"), segmentName(1, "09-00-00"), segmentName(1, "10-00-00"),
        segmentName(0, "00-00-01"), segmentName(0, "00-00-02"), segmentName(0, "00-00-03")};
    for (const auto& name : old) writeFile(folder + "/" + name, "segment\n");
    // Neighbours that only look alike are never touched.
    const std::vector<std::string> others = {"Installer.log", "Install.log.old",
                                             "Install 2026-12-19 notes.txt", "Other.log"};
    for (const auto& name : others) writeFile(folder + "/" + name, "other\n");
    // A folder, a nested file and a dangling link get segment names eight and nine days old. Going
    // by name and date alone would remove them; the clean-up is limited to regular files directly
    // in the log folder.
    kximtest::makeFolders(folder + "/" + segmentName(9, "10-00-00"));
    writeFile(folder + "/sub/" + segmentName(9, "10-00-00"), "nested\n");
    ASSERT_EQ(::symlink("/nowhere", (folder + "/" + segmentName(8, "10-00-00")).c_str()), 0);

    // The live file is filled last, so registration makes the new segment with the old ones
    // already in place and then cleans up.
    makeSizedFile(live, "full\n", k15MiB);
    open();

    auto kept = segments();
    // The one of five days ago goes at once; of the six left the four newest stay: the new
    // segment and today's three, so both of yesterday's go.
    ASSERT_EQ(kept.size(), 4u);
    std::set<std::string> keptSet(kept.begin(), kept.end());
    EXPECT_EQ(keptSet.count(old[0]), 0u);
    EXPECT_EQ(keptSet.count(old[1]), 0u);
    EXPECT_EQ(keptSet.count(old[2]), 0u);
    for (size_t i = 3; i < old.size(); ++i) EXPECT_EQ(keptSet.count(old[i]), 1u) << old[i];
    for (const auto& name : others) EXPECT_TRUE(exists(folder + "/" + name)) << name;
    EXPECT_TRUE(exists(folder + "/" + segmentName(9, "10-00-00")));
    EXPECT_TRUE(exists(folder + "/sub/" + segmentName(9, "10-00-00")));
    EXPECT_TRUE(exists(folder + "/" + segmentName(8, "10-00-00")));
    EXPECT_TRUE(exists(live));
}

TEST_F(SegmentsTest, ExceptLastNDropsOldDaysThenTheOldestOfTheRest) {
    const std::vector<std::string> old = {
        segmentName(5, "10-00-00"), segmentName(1, "09-00-00"), segmentName(1, "10-00-00"),
        segmentName(0, "00-00-01"), segmentName(0, "00-00-02"), segmentName(0, "00-00-03")};
    for (const auto& name : old) writeFile(folder + "/" + name, "segment\n");
    SegmentProbe& t = open(false);
    // The result 0 reports success and is not a count: two segments are deleted here.
    EXPECT_EQ(t.removeLogFilesExceptLastN(4), 0);
    // The five-day-old segment goes by date. Five remain, one more than allowed, so yesterday's
    // earlier one goes too, and the list from index 2 on is left.
    std::vector<std::string> expected(old.begin() + 2, old.end());
    EXPECT_EQ(segments(), expected);
}

TEST_F(SegmentsTest, KeepLogsMarkerKeepsEverySegment) {
    const std::vector<std::string> old = {segmentName(30, "10-00-00"),
                                          segmentName(5, "10-00-00"),
                                          segmentName(0, "00-00-01"),
                                          segmentName(0, "00-00-02"),
                                          segmentName(0, "00-00-03"),
                                          segmentName(0, "00-00-04")};
    for (const auto& name : old) writeFile(folder + "/" + name, "segment\n");
    writeFile(folder + "/vru.trace", "keeplogs");
    makeSizedFile(live, "full\n", k15MiB);
    open();
    // With the marker in place neither age nor number matters: the six old segments stay, even the
    // one of 30 days ago, and the cut adds a seventh.
    EXPECT_EQ(segments().size(), old.size() + 1);
    EXPECT_EQ(readFile(folder + "/vru.trace"), "keeplogs") << "the marker is only read";
}

TEST_F(SegmentsTest, MarkerWithMoreThanTheWordLeavesTheCleanUpOn) {
    for (const char* content : {"keeplogs\n", "KEEPLOGS"}) {
        writeFile(folder + "/" + segmentName(6, "10-00-00"), "segment\n");
        writeFile(folder + "/vru.trace", content);
        makeSizedFile(live, "full\n", k15MiB);
        // A new target is used in each round and not registered, so the explicit call below makes
        // the cut and the clean-up.
        SegmentProbe t("VUDerov");
        ASSERT_TRUE(t.setLogFile("Install.log", folder.c_str()));
        t.SegmentLogFile(true);
        EXPECT_FALSE(exists(folder + "/" + segmentName(6, "10-00-00"))) << content;
        // Both rounds can fall into the same second. A segment left over from the first would then
        // occupy the name the second one needs, and the cut would be refused.
        for (const auto& name : segments()) ::unlink((folder + "/" + name).c_str());
    }
}

TEST_F(SegmentsTest, RemovalByDaysKeepsEveryRecentSegment) {
    // Six segments within the last four days, more than the count of four, to show that removal by
    // days puts no limit on their number.
    const std::vector<std::string> recent = {
        segmentName(0, "00-00-01"), segmentName(0, "00-00-02"), segmentName(0, "00-00-03"),
        segmentName(1, "00-00-01"), segmentName(2, "00-00-01"), segmentName(3, "00-00-01")};
    for (const auto& name : recent) writeFile(folder + "/" + name, "segment\n");
    // One second before midnight four days ago, the latest time that falls outside today and the
    // three days before.
    writeFile(folder + "/" + segmentName(4, "23-59-59"), "old\n");
    SegmentProbe& t = open(false);
    EXPECT_EQ(t.removeLogFilesBeforeNDays(4), 0);
    std::vector<std::string> sorted = recent;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(segments(), sorted);
    // The same number now limits the count: the six recent segments shrink to four.
    EXPECT_EQ(t.removeLogFilesExceptLastN(4), 0);
    EXPECT_EQ(segments().size(), 4u);
}

TEST_F(SegmentsTest, NonPositiveCountsDeleteNothing) {
    writeFile(folder + "/" + segmentName(20, "10-00-00"), "old\n");
    writeFile(folder + "/" + segmentName(0, "10-00-00"), "new\n");
    SegmentProbe& t = open(false);
    // Taken literally, keeping zero segments or zero days would delete everything. Such counts do
    // nothing and still report success with 0.
    for (int n : {0, -1, -100}) {
        EXPECT_EQ(t.removeLogFilesExceptLastN(n), 0);
        EXPECT_EQ(t.removeLogFilesBeforeNDays(n), 0);
    }
    EXPECT_EQ(segments().size(), 2u);
}

// ---- the rename ----

TEST_F(SegmentsTest, RenameMovesTheLiveFileToItsSegmentName) {
    writeFile(live, "content\n");
    SegmentProbe& t = open(false);
    time_t before = time(nullptr);
    // The target is not registered and nothing is near a threshold: the rename moves the file
    // whatever its size.
    ASSERT_TRUE(t.renameLogFile());
    time_t after = time(nullptr);
    std::set<std::string> allowed;
    for (time_t s = before; s <= after; ++s)
        allowed.insert(folder + "/Install " + localText(s, "%Y-%m-%d %H-%M-%S") + ".log");
    // The name is built from the clock inside the call, so each second between the two readings is
    // accepted.
    EXPECT_EQ(allowed.count(t.getRenamedFilePath()), 1u) << t.getRenamedFilePath();
    EXPECT_EQ(readFile(t.getRenamedFilePath()), "content\n");
    EXPECT_EQ(t.logFilePath, live) << "the target keeps the old name";
    EXPECT_FALSE(exists(live));
    // No file at the live path: every check fails until the file is opened again.
    EXPECT_FALSE(t.SegmentLogFile(true));
}

TEST_F(SegmentsTest, SecondRenameWithinOneSecondIsRefused) {
    SegmentProbe& t = open(false);
    holdClockAt(time(nullptr));
    writeFile(live, "first\n");
    ASSERT_TRUE(t.renameLogFile());
    std::string first = t.getRenamedFilePath();
    writeFile(live, "second\n");
    EXPECT_FALSE(t.renameLogFile());
    EXPECT_EQ(t.getRenamedFilePath(), first);
    EXPECT_EQ(readFile(first), "first\n");
    EXPECT_EQ(readFile(live), "second\n");
}

TEST_F(SegmentsTest, RenameOfAMissingFileFails) {
    SegmentProbe& t = open(false);
    ::unlink(live.c_str());
    EXPECT_FALSE(t.renameLogFile());
    // The path of the renamed file is recorded on success alone, so it is still empty after this
    // failure.
    EXPECT_EQ(t.getRenamedFilePath(), "");
}

} // namespace
