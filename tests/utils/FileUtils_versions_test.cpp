#include "utils/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "platform/PropertyList.h"
#include "support/MachOWriter.h"
#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"

namespace {

using namespace kximtest;
using StringUtils::PackageVersion;
using ZOLTUtils::FileUtils;

// This is the format, not the finished text, so it can be compared for any path. The two spaces
// before "version" are part of the expected message.
std::string const kFailure = "Error Failed to get the dylib %s  version";
std::string const kSuccess = "Version for the dylib %s successfully obtained";

// The default has four parts, so reading it gives 6, 4, 0 and 361 and leaves the fifth field of
// the record as it was.
std::string versionPlist(std::string const &version = "6.4.0.361") {
    return plistXml({{"CFBundleIdentifier", "com.orvek.test"}, {"CFBundleVersion", version}});
}

// A property list nested far deeper than any real one (a crafted file).
std::string deeplyNestedPlist(std::size_t depth = 200000) {
    // Each level adds 7 bytes to open and 8 to close, so 200000 levels make about 3 MB of small,
    // well-formed tags. A parser that recurses once per level without a limit could run out of
    // stack on it.
    std::string xml = "<plist version=\"1.0\"><dict><key>CFBundleVersion</key>";
    for (std::size_t i = 0; i < depth; ++i)
        xml += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</dict></plist>";
}

class LibraryVersion : public MachineRootTest {
protected:
    std::string write(std::string const &name, std::string const &bytes) {
        std::string path = root() + "/" + name;
        writeFile(path, bytes);
        return path;
    }
    std::string pipe(std::string const &name) {
        std::string path = root() + "/" + name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    // The formats of what was logged, in order.
    std::vector<std::string> formats() const {
        // Comparing formats instead of texts lets one expected list serve many cases, because the
        // path is not yet filled in.
        std::vector<std::string> out;
        for (auto const &m : logger_.messages())
            out.push_back(m.format);
        return out;
    }
    // The general entry point. It takes single-architecture files and also universal ones, which
    // it reports in the log before handing them on.
    bool thin(std::string const &path) {
        return FileUtils::GetDynamicLibraryVersion(path, v_, &logger_);
    }
    // Calls the universal reader directly, so the log lacks the line about the file being
    // universal.
    bool fat(std::string const &path) {
        return FileUtils::GetUniversalDynamicLibraryVersion(path, v_, &logger_);
    }
    // Works as a check over a whole loop too: the record is not reset between cases, so a single
    // stray write in one of them still shows at the end.
    void expectUntouched() const {
        EXPECT_EQ(v_.first, -1);
        EXPECT_EQ(v_.second, -2);
        EXPECT_EQ(v_.third, -3);
        EXPECT_EQ(v_.fourth, -4);
        EXPECT_EQ(v_.fifth, -5);
    }
    // Each field starts with its own negative number, which no version in these tests contains. A
    // field that was skipped, or filled from its neighbour, can therefore be told apart from a
    // parsed one.
    PackageVersion v_{-1, -2, -3, -4, -5};
    RecordingLogger logger_;
};

TEST_F(LibraryVersion, ThinLibraryGivesItsBundleVersion) {
    std::string path = write("lib.dylib", libraryWithPlist(versionPlist()));
    ASSERT_TRUE(thin(path));
    EXPECT_EQ(v_.first, 6);
    EXPECT_EQ(v_.second, 4);
    EXPECT_EQ(v_.third, 0);
    EXPECT_EQ(v_.fourth, 361);
    EXPECT_EQ(v_.fifth, -5); // the text has no fifth part
    EXPECT_EQ(logger_.texts(),
              std::vector<std::string>{"Version for the dylib " + path + " successfully obtained"});
    // Success is logged at level 30, while the failures below are expected at level 50.
    EXPECT_EQ(logger_.messages()[0].level, 30);
    EXPECT_EQ(logger_.messages()[0].extra2, "FileUtils");
}

TEST_F(LibraryVersion, BinaryEmbeddedPlistIsReadToo) {
    platform::PropertyListValue dict;
    dict.set("CFBundleVersion", platform::PropertyListValue::string("2.3"));
    std::string plistPath = root() + "/bin.plist";
    // The last argument asks for the binary form; the prefix check below proves that the file
    // really has it, since otherwise this test would only repeat the XML case.
    ASSERT_TRUE(platform::writePropertyListFile(plistPath, dict, true));
    std::string binary = readFile(plistPath);
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // prefix test.
    ASSERT_EQ(binary.rfind("bplist", 0), 0u);
    ASSERT_TRUE(thin(write("lib.dylib", libraryWithPlist(binary))));
    EXPECT_EQ(v_.first, 2);
    EXPECT_EQ(v_.second, 3);
    // "2.3" has two parts, so the third field keeps its marker.
    EXPECT_EQ(v_.third, -3);
}

TEST_F(LibraryVersion, UniversalLibraryReadsTheFirstSliceAndLogsEachStep) {
    // The second slice has no load commands and so no version. The result and the log must
    // therefore come from the first slice alone.
    std::string path = write("fat.dylib", universal({{kCpuX86_64, libraryWithPlist(versionPlist())},
                                                     {kCpuArm64, machO64(kCpuArm64, {})}}));
    // The call goes through the general entry point, yet the success line is expected once: the
    // outer call adds nothing after the universal reader has reported.
    ASSERT_TRUE(thin(path));
    EXPECT_EQ(v_.first, 6);
    EXPECT_EQ(v_.fourth, 361);
    EXPECT_EQ(v_.fifth, -5);
    // libraryWithPlist: raw 0x22, __TEXT (2 sections, the second is __info_plist): the walk
    // ends at __TEXT.
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::string>{
                  "Dynamic library is universal so calling the GetUniversalDynamicLibraryVersion "
                  "method",
                  "Type of load command 0x22", "Type of load command 0x19",
                  "Segment loaded: __TEXT and it contains sections: 2",
                  "Version for the dylib " + path + " successfully obtained"}));
}

TEST_F(LibraryVersion, UniversalWalkLogsEverySegmentBeforeTheText) {
    // Only a command of type 0x19 is followed by a "Segment loaded" line; the raw 0xC command in
    // between gets just its type line. The property list sits in the last segment, so the walk has
    // to pass all four commands.
    std::string image = machO64(
        kCpuX86_64, {MachOCommand::segment("__PAGEZERO"), MachOCommand::raw(0xC, 32),
                     MachOCommand::segment("__DATA", {{"__data", "abcd"}}),
                     MachOCommand::segment("__TEXT", {{"__info_plist", versionPlist("1.2.3")}})});
    std::string path = write("fat.dylib", universal({{kCpuX86_64, image}}));
    // Called directly, so the expected log starts with the first load command.
    ASSERT_TRUE(fat(path));
    EXPECT_EQ(v_.first, 1);
    EXPECT_EQ(v_.third, 3);
    EXPECT_EQ(v_.fourth, -4);
    EXPECT_EQ(
        logger_.texts(),
        (std::vector<std::string>{
            "Type of load command 0x19", "Segment loaded: __PAGEZERO and it contains sections: 0",
            "Type of load command 0xc", "Type of load command 0x19",
            "Segment loaded: __DATA and it contains sections: 1", "Type of load command 0x19",
            "Segment loaded: __TEXT and it contains sections: 1",
            "Version for the dylib " + path + " successfully obtained"}));
}

TEST_F(LibraryVersion, UniversalWith32BitSliceLogsItsMagic) {
    std::string path = write("fat32.dylib", universal({{kCpuI386, machO32(kCpuI386)}}));
    EXPECT_FALSE(thin(path));
    expectUntouched();
    auto messages = logger_.messages();
    // The three messages are the notice that the file is universal, the unexpected magic and the
    // closing failure.
    ASSERT_EQ(messages.size(), 3u);
    // feedface is the magic of a 32-bit Mach-O image; a 64-bit one has feedfacf.
    EXPECT_EQ(messages[1].text, "magic value of dylib not matched feedface");
    EXPECT_EQ(messages[1].level, 50);
    EXPECT_EQ(messages[2].format, kFailure);
    EXPECT_EQ(messages[2].text, "Error Failed to get the dylib " + path + "  version");
}

TEST_F(LibraryVersion, FailuresToOpenExamineOrMapHaveTheirOwnMessage) {
    struct Case {
        std::string path;
        char const *format;
    } const cases[] = {
        {root() + "/missing.dylib", "Error Failed open the dylib %s while getting its version"},
        {write("empty.dylib", ""), "Error Failed map the dylib %s while getting its version"},
        {root(), "Error Failed map the dylib %s while getting its version"}, // a folder
        // A named pipe without a writer: refused at once instead of waiting for one.
        {pipe("pipe.dylib"), "Error Failed map the dylib %s while getting its version"},
    };
    for (auto const &c : cases) {
        // Both entry points open and map the file themselves, so each has to report these failures
        // with the same single message.
        for (bool universalCall : {false, true}) {
            logger_.clear();
            EXPECT_FALSE(universalCall ? fat(c.path) : thin(c.path)) << c.path;
            // Comparing the whole list also proves that the general failure message is not added
            // after the specific one.
            EXPECT_EQ(formats(), std::vector<std::string>{c.format}) << c.path;
            EXPECT_EQ(logger_.messages()[0].level, 50);
        }
    }
    expectUntouched();
}

TEST_F(LibraryVersion, ImagesWithoutAVersionFailAfterTheWalk) {
    struct Case {
        char const *name;
        // Held as a string with its own length, because the images contain zero bytes that would
        // cut a C string short.
        std::string bytes;
    } const cases[] = {
        {"no-plist", machO64(kCpuX86_64, {MachOCommand::segment("__TEXT", {{"__text", "xx"}}),
                                          MachOCommand::segment("__LINKEDIT")})},
        {"no-commands", machO64(kCpuX86_64, {})},
        {"plist-in-data", machO64(kCpuX86_64, {MachOCommand::segment(
                                                  "__DATA", {{"__info_plist", versionPlist()}})})},
        {"no-version-key", libraryWithPlist(plistXml({{"CFBundleName", "x"}}))},
        {"version-not-text",
         libraryWithPlist("<plist><dict><key>CFBundleVersion</key><integer>6</integer></dict>"
                          "</plist>")},
        {"plist-is-array", libraryWithPlist("<plist><array><string>6.4</string></array></plist>")},
        {"plist-is-garbage", libraryWithPlist("garbage, not a property list")},
        {"plist-nested-too-deep", libraryWithPlist(deeplyNestedPlist())},
        {"32-bit", machO32(kCpuI386)},
        {"text", "#!/bin/sh\nexit 0\n"},
        {"tiny", "\xcf\xfa\xed\xfe"},
    };
    for (auto const &c : cases) {
        logger_.clear();
        std::string path = write(c.name, c.bytes);
        EXPECT_FALSE(thin(path)) << c.name;
        // Exactly one message: the walk through a thin file logs no load commands, and even the
        // 32-bit image gets no line about its magic, unlike a 32-bit slice in a universal file.
        EXPECT_EQ(formats(), std::vector<std::string>{kFailure}) << c.name;
    }
    expectUntouched();
}

TEST_F(LibraryVersion, PlistThatIsNoDictionaryLeavesOnlyItsSegment) {
    // The first __TEXT's property list is an array: the walk goes on and finds the second.
    std::string image = machO64(
        kCpuX86_64, {MachOCommand::segment("__TEXT", {{"__info_plist", "<plist><array/></plist>"}}),
                     MachOCommand::segment("__TEXT", {{"__info_plist", versionPlist("3.1")}})});
    // Stopping at the first __TEXT would find no version here, so success with 3 and 1 shows that
    // an unusable property list ends the search in its own segment only.
    ASSERT_TRUE(thin(write("two-text.dylib", image)));
    EXPECT_EQ(v_.first, 3);
    EXPECT_EQ(v_.second, 1);
}

// Lying and truncated headers: every one must fail cleanly, never reading outside the file
// (the AddressSanitizer build turns any such read into a crash).
TEST_F(LibraryVersion, LyingHeadersNeverReadOutsideTheFile) {
    // Every case starts from a copy of this valid image, so the damage made by its own function is
    // the only reason for it to fail.
    std::string good = libraryWithPlist(versionPlist());
    std::size_t text = kFirstCommand + 48; // libraryWithPlist: raw command of 48 bytes first
    // A 64-bit section record takes 80 bytes. Skipping one of them lands on the second record of
    // __TEXT, which is __info_plist.
    std::size_t infoSection = text + kSegmentSections + 80;
    std::vector<std::pair<std::string, std::string>> cases;
    // Copies the good image, lets the caller damage the copy and stores it under a name that later
    // serves as file name and failure text.
    auto lie = [&](std::string name, auto change) {
        std::string bytes = good;
        change(bytes);
        cases.emplace_back(std::move(name), std::move(bytes));
    };
    // Without a matching section the walk runs on until the count's lie meets the file's end.
    lie("count-past-end", [&](std::string &b) {
        putU32(b, kMachHeaderCommandCount, 0xFFFFFFFF);
        // The section name is at the start of its record, so index 11 is the last letter of
        // "__info_plist". Changing it to "__info_plisX" stops the search from succeeding before
        // the false count matters.
        b[infoSection + 11] = 'X';
    });
    // A 64-bit Mach-O header takes 32 bytes, so 20 cut it in the middle, after a magic that is
    // still valid.
    lie("truncated-header", [](std::string &b) { b.resize(20); });
    // The fixed part of a 64-bit segment command is 72 bytes long; here only 40 of them are left.
    lie("truncated-commands", [&](std::string &b) { b.resize(text + 40); });
    // Leaves 30 of the 80 bytes of the second section record: its name is still readable, but its
    // offset and size are not.
    lie("truncated-section-table", [&](std::string &b) { b.resize(infoSection + 30); });
    // The size of a load command is its second 32-bit word, hence the 4. The walk uses it to step
    // to the next command, which would lie far behind the end of the file.
    lie("command-size-past-end", [](std::string &b) { putU32(b, kFirstCommand + 4, 0x7FFFFFF0); });
    // Added in 32 bits, 0xFFFFFFF8 equals minus 8, so the next command would seem to start before
    // the current one and pass a plain test against the file's end.
    lie("command-size-wraps", [](std::string &b) { putU32(b, kFirstCommand + 4, 0xFFFFFFF8); });
    // A size of zero would keep the walk at the same command, and the huge count would let it
    // repeat that about four billion times.
    lie("zero-size-command", [](std::string &b) {
        putU32(b, kFirstCommand + 4, 0);
        putU32(b, kMachHeaderCommandCount, 0xFFFFFFFF);
    });
    // The same standstill, but with the first command turned into a segment, so that the branch
    // that reads sections meets the zero size as well.
    lie("zero-size-segment", [](std::string &b) {
        putU32(b, kFirstCommand, 0x19);
        putU32(b, kFirstCommand + 4, 0);
        putU32(b, kMachHeaderCommandCount, 0xFFFFFFFF);
    });
    // 0x10000000 records of 80 bytes are 0x500000000 bytes. The low 32 bits of that are zero, so a
    // product kept in 32 bits would look like an empty table that fits.
    lie("section-count-past-end",
        [&](std::string &b) { putU32(b, text + kSegmentSectionCount, 0x10000000); });
    // Here the product is 0x4FFFFFFFB0, which cut to 32 bits reads as minus 80. The real
    // __info_plist record is still in place, yet the false count must make the image fail.
    lie("section-count-huge",
        [&](std::string &b) { putU32(b, text + kSegmentSectionCount, 0xFFFFFFFF); });
    lie("section-offset-past-end",
        [&](std::string &b) { putU32(b, infoSection + kSectionOffset, 0xFFFFFF00); });
    lie("section-size-past-end", [&](std::string &b) {
        // Added to the section's offset in 64 bits this wraps round to offset minus 256, so a test
        // of the sum alone would accept it.
        std::uint64_t size = 0xFFFFFFFFFFFFFF00ULL;
        b.replace(infoSection + kSectionSize, 8, reinterpret_cast<char const *>(&size), 8);
    });
    lie("section-one-byte-too-long", [&](std::string &b) {
        std::uint64_t size = 0;
        std::memcpy(&size, &b[infoSection + kSectionSize], 8);
        std::uint32_t offset = getU32(b, infoSection + kSectionOffset);
        // Cutting the file exactly at the end of the property list makes the original size the
        // largest that fits. One byte more is then the smallest possible overrun.
        b.resize(offset + size); // plist is the last thing in the file
        size += 1;
        b.replace(infoSection + kSectionSize, 8, reinterpret_cast<char const *>(&size), 8);
    });
    for (auto const &c : cases) {
        logger_.clear();
        std::string path = write(c.first, c.second);
        EXPECT_FALSE(thin(path)) << c.first;
        // A thin file logs no steps, so the failure must be the only message.
        EXPECT_EQ(formats(), std::vector<std::string>{kFailure}) << c.first;
        // The same image as the first slice of a universal file.
        logger_.clear();
        // Inside a universal file the image no longer starts at offset 0, so the same lies are
        // also tested with positions that are relative to the slice.
        std::string fatPath = write(c.first + ".fat", universal({{kCpuX86_64, c.second}}));
        EXPECT_FALSE(fat(fatPath)) << c.first;
        auto all = formats();
        ASSERT_FALSE(all.empty());
        // The universal reader logs each command it passes, so only the last message is fixed.
        EXPECT_EQ(all.back(), kFailure) << c.first;
        // The genuine image has only a few commands. A walk that followed the count of 0xFFFFFFFF
        // would log a line per step and go far beyond 64.
        EXPECT_LT(all.size(), 64u) << c.first; // a lying count does not spin
    }
    expectUntouched();
}

TEST_F(LibraryVersion, LyingUniversalHeadersNeverReadOutsideTheFile) {
    // A universal file starts with an 8-byte header, followed by 20-byte entries with big-endian
    // fields. The first entry's slice offset is therefore at byte 16, which the cases below change
    // or read.
    std::string good = universal({{kCpuX86_64, libraryWithPlist(versionPlist())}});
    std::vector<std::pair<std::string, std::string>> cases;
    auto lie = [&](std::string name, auto change) {
        std::string bytes = good;
        change(bytes);
        cases.emplace_back(std::move(name), std::move(bytes));
    };
    // Keeps the header, which still promises one entry, and drops the entry itself.
    lie("header-only", [](std::string &b) { b.resize(8); });
    // Ends right after the entry's offset field; the complete entry would reach to byte 28.
    lie("entry-cut", [](std::string &b) { b.resize(20); });
    lie("slice-offset-past-end", [](std::string &b) { putBigEndianU32(b, 16, 0xFFFFFFF0); });
    // An offset equal to the file size is the first one that leaves no byte for the slice, which
    // catches a comparison that is off by one.
    lie("slice-offset-at-end",
        [](std::string &b) { putBigEndianU32(b, 16, static_cast<std::uint32_t>(b.size())); });
    lie("slice-header-cut", [](std::string &b) {
        // The field is stored big-endian, so the value has to be swapped before it can serve as a
        // position on this host.
        std::uint32_t offset = __builtin_bswap32(getU32(b, 16));
        // Only 24 of the slice header's 32 bytes remain.
        b.resize(offset + 24);
    });
    lie("slice-header-is-all", [](std::string &b) {
        std::uint32_t offset = __builtin_bswap32(getU32(b, 16));
        // The slice header is complete with a valid magic, but the load commands it counts would
        // begin exactly at the end of the file.
        b.resize(offset + 32);
    });
    lie("slice-count-past-end", [](std::string &b) {
        std::uint32_t offset = __builtin_bswap32(getU32(b, 16));
        putU32(b, offset + kMachHeaderCommandCount, 0xFFFFFFFF);
        // The header takes 32 bytes, the raw command 48 and the fixed part of the segment 72,
        // together 152. A cut at 200 thus falls inside the first 80-byte section record.
        b.resize(offset + 200);
    });
    for (auto const &c : cases) {
        logger_.clear();
        std::string path = write(c.first, c.second);
        EXPECT_FALSE(thin(path)) << c.first;
        auto all = formats();
        // At least two messages: the notice that the file is universal and the failure that closes
        // the log.
        ASSERT_GE(all.size(), 2u) << c.first;
        EXPECT_EQ(all.back(), kFailure) << c.first;
        // No magic was read from outside the file, so none is reported.
        for (auto const &f : all)
            EXPECT_NE(f, "magic value of dylib not matched %x") << c.first;
    }
    expectUntouched();
}

// Random lies in every field of real layouts (a fixed seed, so a failure repeats): each call
// ends, with true or false, and a false never touches the record.
TEST_F(LibraryVersion, RandomlyCorruptedImagesEndCleanly) {
    std::string thinImage = libraryWithPlist(versionPlist());
    std::string fatImage = universal({{kCpuX86_64, thinImage}});
    std::uint32_t state = 12345;
    auto next = [&state] {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
        // run.
        state = state * 1664525u + 1013904223u;
        return state;
    };
    // Values at the edges of signed and unsigned 32-bit numbers, with small sizes and the segment
    // command type 0x19. Purely random words would rarely hit these.
    std::uint32_t const lies[] = {0, 1, 8, 0x19, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF8};
    for (std::string const *good : {&thinImage, &fatImage}) {
        for (int round = 0; round < 300; ++round) {
            std::string bytes = *good;
            // One to three changes per round, so that damaged fields also occur in combination.
            for (int change = 0; change < 1 + round % 3; ++change) {
                // Picks a whole 4-byte word. With 10 bytes the quotient is 2, so the offset is 0
                // or 4 and the write ends inside the buffer.
                std::size_t offset = (next() % (bytes.size() / 4)) * 4;
                std::uint32_t value = next() % 2 ? lies[next() % 8] : next();
                putU32(bytes, offset, value);
            }
            // Every seventh round is also cut to a random shorter length, which may be zero.
            if (round % 7 == 0)
                bytes.resize(next() % bytes.size());
            // A fresh record for each round, because a round may succeed and fill it in.
            StringUtils::PackageVersion v{-1, -2, -3, -4, -5};
            std::string path = write("random.dylib", bytes);
            // Success is allowed, since a change can hit bytes that do not matter for the version;
            // what is checked is that a failure leaves the record alone.
            if (!FileUtils::GetDynamicLibraryVersion(path, v, &logger_)) {
                EXPECT_EQ(v.first, -1) << round;
                EXPECT_EQ(v.fifth, -5) << round;
            }
            logger_.clear();
        }
    }
}

// A logger that cuts the library file short when the walk reports its first load command,
// as another program replacing the file meanwhile would.
class ShrinkingLogger : public RecordingLogger {
public:
    void log(zolt::Log_Level level, char const *extra1, char const *extra2, char const *format,
             ...) override {
        va_list args;
        va_start(args, format);
        logit(level, extra1, extra2, format, args);
        va_end(args);
        if (!victim.empty() && std::strcmp(format, "Type of load command 0x%x") == 0) {
            EXPECT_EQ(::truncate(victim.c_str(), 0), 0);
            victim.clear();
        }
    }
    std::string victim;
};

TEST_F(LibraryVersion, FileThatShrinksWhileItIsReadFailsCleanly) {
    // The property list lies far behind the load commands, where the walk reads it last.
    std::string image =
        machO64(kCpuX86_64, {MachOCommand::segment("__DATA", {{"__data", std::string(1 << 20, 'd')}}),
                             MachOCommand::segment("__TEXT", {{"__info_plist", versionPlist()}})});
    std::string path = write("shrinking.dylib", universal({{kCpuX86_64, image}}));
    ASSERT_TRUE(fat(path)) << "the file as written holds a version";
    v_ = PackageVersion{-1, -2, -3, -4, -5};
    logger_.clear();

    ShrinkingLogger shrinking;
    shrinking.victim = path;
    EXPECT_FALSE(FileUtils::GetUniversalDynamicLibraryVersion(path, v_, &shrinking));
    expectUntouched();
    auto messages = shrinking.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().format, kFailure);
}

TEST_F(LibraryVersion, ByteSwappedUniversalMagicIsStillReadBigEndian) {
    // Only the magic is swapped. The count and the entry keep their big-endian bytes, so a reader
    // that took the byte order from the magic would get a wrong slice offset.
    std::string bytes = universal({{kCpuX86_64, libraryWithPlist(versionPlist("7.0"))}});
    putU32(bytes, 0, 0xCAFEBABE); // host order: reads back as FAT_CIGAM
    ASSERT_TRUE(thin(write("cigam.dylib", bytes)));
    EXPECT_EQ(v_.first, 7);
}

// ---- application bundles ----

class BundleVersion : public MachineRootTest {
protected:
    // Creates only the Info.plist; a test that needs an executable has to write it itself.
    std::string makeApp(std::string const &name,
                        std::vector<std::pair<std::string, std::string>> const &info) {
        std::string app = root() + "/" + name;
        writeFile(app + "/Contents/Info.plist", plistXml(info));
        return app;
    }
};

TEST_F(BundleVersion, ShortVersionStringOfTheInfoPlist) {
    std::string app = makeApp("Suite.app", {{"CFBundleShortVersionString", "5.2.1"}});
    // Slashes at the end of the bundle path, one or several, must not change the result.
    for (std::string path : {app, app + "/", app + "//"}) {
        std::string version = "old";
        EXPECT_TRUE(FileUtils::getApplicationVersion(path, version)) << path;
        EXPECT_EQ(version, "5.2.1");
    }
}

TEST_F(BundleVersion, FailuresLeaveTheVersionUntouched) {
    // This bundle does have a CFBundleVersion, so the failure shows that it is not used in place
    // of the missing short version string.
    std::string noEntry = makeApp("NoEntry.app", {{"CFBundleVersion", "1"}});
    std::string notText = root() + "/NotText.app";
    writeFile(notText + "/Contents/Info.plist",
              "<plist><dict><key>CFBundleShortVersionString</key><real>1.5</real></dict></plist>");
    std::string array = root() + "/Array.app";
    writeFile(array + "/Contents/Info.plist", "<plist><array><string>1</string></array></plist>");
    std::string garbage = root() + "/Garbage.app";
    writeFile(garbage + "/Contents/Info.plist", "garbage");
    for (std::string path :
         {std::string(), root() + "/Missing.app", noEntry, notText, array, garbage}) {
        std::string version = "old";
        EXPECT_FALSE(FileUtils::getApplicationVersion(path, version)) << path;
        EXPECT_EQ(version, "old");
    }
}

TEST_F(BundleVersion, ExecutablePathOfABundle) {
    std::string app = makeApp("Tool.app", {{"CFBundleExecutable", "Tool"}});
    // The file has to exist, because a name in the Info.plist alone is not enough, as the next
    // test shows.
    writeFile(app + "/Contents/MacOS/Tool", machO64(kCpuX86_64, {}));
    std::string path = "old";
    EXPECT_TRUE(FileUtils::GetBundleExecutablePath(app, path));
    EXPECT_EQ(path, app + "/Contents/MacOS/Tool");
    EXPECT_TRUE(FileUtils::GetBundleExecutablePath(app + "/", path));
    // The slash at the end of the bundle path must not appear twice in the result.
    EXPECT_EQ(path, app + "/Contents/MacOS/Tool");
}

TEST_F(BundleVersion, NoBundleOrNoExecutableLeavesThePathUntouched) {
    // The key names a file that is never created, so the lookup succeeds and the check for the
    // file fails.
    std::string noExecutable = makeApp("NoExe.app", {{"CFBundleExecutable", "Gone"}});
    std::string noKey = makeApp("NoKey.app", {{"CFBundleName", "x"}});
    writeFile(root() + "/plain-file", "x");
    for (std::string bundle :
         {std::string(), root() + "/Missing.app", root() + "/plain-file", noExecutable, noKey}) {
        std::string path = "old";
        EXPECT_FALSE(FileUtils::GetBundleExecutablePath(bundle, path)) << bundle;
        EXPECT_EQ(path, "old");
    }
}

} // namespace
