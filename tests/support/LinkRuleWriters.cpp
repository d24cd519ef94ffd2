#include "support/LinkRuleWriters.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "driver/ApplicationContext.h"
#include "logging/zolt.h"
#include "support/Helpers.h"
#include "support/LogTargetProbe.h"
#include "support/MachineRootTest.h"
#include "support/Swapper.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser1.h"

namespace kximtest {

namespace {

const std::string kPrecious = "precious";
const std::string kOld = "old";

// The names the writers write under.
const char* const kLogName = "Install.log";
const char* const kSegmentName = "Install 2026-12-19 08-16-30.log";
const char* const kSummaryName = "Summary.htm";
const char* const kXmlName = "doc.xml";
const char* const kContentName = "file.txt";

// ---- the writers ----

// One target for every call: making one reads the system's facts for its header, which would
// make each try of a race slow.
LogTargetProbe& logTarget() {
    static LogTargetProbe* target = new LogTargetProbe("linkrule");
    return *target;
}

bool openLogFile(const std::string& folder, const std::string&, bool) {
    LogTargetProbe& target = logTarget();
    target.setPathField(folder + "/" + kLogName);
    if (!target.SetStreamHandle(target.streamField()))
        return false;
    target.WriteStream("line");
    target.streamField().close();
    return true;
}

bool cleanLogFile(const std::string& folder, const std::string&, bool) {
    LogTargetProbe& target = logTarget();
    target.setPathField(folder + "/" + kLogName);
    return target.cleanFile();
}

bool copySegment(const std::string& folder, const std::string& scratch, bool allowLinks) {
    const std::string source = scratch + "/" + kLogName;
    if (!exists(source))
        writeFile(source, "segment lines\n");
    std::string destination = folder + "/" + kSegmentName;
    return zolt::copyContentOfFileToFile(source, destination, allowLinks);
}

// The summary writer reports nothing: it wrote when a summary stands at the name.
bool writeSummary(const std::string& folder, const std::string&, bool) {
    std::string given = folder;
    ApplicationContext::GetInstance()->generateSummaryFile(given);
    return readFile(folder + "/" + kSummaryName).rfind("<PRE>Exit Code: ", 0) == 0;
}

bool saveXml(const std::string& folder, const std::string&, bool allowLinks) {
    ZOLTUtils::XMLParser1 parser;
    return parser.initWithXMLString("<a/>") &&
           parser.writeXMLToFilePathInUTF8(folder + "/" + kXmlName, allowLinks);
}

bool createFileWithContent(const std::string& folder, const std::string&, bool allowLinks) {
    return ZOLTUtils::FileUtils::CreateFileWithContentAtPath(folder + "/" + kContentName,
                                                             "file content\n", nullptr, allowLinks);
}

// ---- helpers of the cases ----

bool isSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

std::string pathIn(const std::string& folder, const LinkRuleWriter& writer) {
    return folder + "/" + writer.fileName;
}

// What the writer leaves at its name in a plain new folder: what every case that lets it write
// expects to find.
std::string freshContent(const LinkRuleWriter& writer, const LinkRuleFolders& folders) {
    const std::string fresh = folders.root + "/fresh";
    makeFolders(fresh);
    EXPECT_TRUE(writer.write(fresh, folders.scratch, false)) << "a plain write";
    EXPECT_TRUE(isRegularFile(pathIn(fresh, writer)));
    return readFile(pathIn(fresh, writer));
}

void makeLink(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

void makeHardLink(const std::string& existing, const std::string& at) {
    ASSERT_EQ(::link(existing.c_str(), at.c_str()), 0) << at;
}

// The temporary files of an atomic write: "." + name + "." + a suffix.
void expectNoTemporaryFiles(const std::string& folder, const LinkRuleWriter& writer) {
    const std::string prefix = "." + writer.fileName + ".";
    for (const std::string& name : namesIn(folder))
        EXPECT_NE(name.rfind(prefix, 0), 0u) << "left behind in " << folder << ": " << name;
}

// ---- the cases ----

bool always(const LinkRuleWriter&) {
    return true;
}

bool whenLinksCanBeAllowed(const LinkRuleWriter& writer) {
    return writer.linksCanBeAllowed;
}

void linkAtTheNameIsReplacedAndItsTargetKept(const LinkRuleWriter& writer,
                                             const LinkRuleFolders& folders) {
    const std::string expected = freshContent(writer, folders);
    const std::string path = pathIn(folders.work, writer);
    const std::string target = folders.elsewhere + "/target";
    writeFile(target, kPrecious);
    makeLink(target, path);
    EXPECT_TRUE(writer.write(folders.work, folders.scratch, false));
    EXPECT_TRUE(isRegularFile(path));
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(readFile(target), kPrecious);
}

void danglingTargetIsNeverCreated(const LinkRuleWriter& writer, const LinkRuleFolders& folders) {
    const std::string expected = freshContent(writer, folders);
    const std::string path = pathIn(folders.work, writer);
    const std::string never = folders.elsewhere + "/never";
    makeLink(never, path);
    EXPECT_TRUE(writer.write(folders.work, folders.scratch, false));
    EXPECT_FALSE(exists(never));
    EXPECT_TRUE(isRegularFile(path));
    EXPECT_EQ(readFile(path), expected);
}

void secondHardLinkIsRefusedWhenAsked(const LinkRuleWriter& writer,
                                      const LinkRuleFolders& folders) {
    const std::string expected = freshContent(writer, folders);
    const std::string path = pathIn(folders.work, writer);
    const std::string second = folders.elsewhere + "/second";
    writeFile(path, kOld);
    makeHardLink(path, second);
    const bool written = writer.write(folders.work, folders.scratch, false);
    if (writer.asksHardLinkTest) {
        EXPECT_FALSE(written);
        EXPECT_EQ(readFile(path), kOld);
        EXPECT_EQ(readFile(second), kOld);
    } else {
        EXPECT_TRUE(written);
        EXPECT_EQ(readFile(path), expected);
        // A whole new file takes the name: the other name keeps the old content.
        EXPECT_EQ(readFile(second), writer.replacesWholeFile ? kOld : expected);
    }
}

void linkedParentFolderIsRefused(const LinkRuleWriter& writer, const LinkRuleFolders& folders) {
    const std::string real = folders.elsewhere + "/real";
    const std::string linked = folders.root + "/linked";
    makeFolders(real);
    makeLink(real, linked);
    EXPECT_FALSE(writer.write(linked, folders.scratch, false));
    EXPECT_FALSE(exists(pathIn(real, writer))) << "nothing is made through the link";
    writeFile(pathIn(real, writer), kOld);
    EXPECT_FALSE(writer.write(linked, folders.scratch, false));
    EXPECT_EQ(readFile(pathIn(real, writer)), kOld) << "nothing is changed through the link";
    expectNoTemporaryFiles(real, writer);
}

void allowedLinksAreWrittenThrough(const LinkRuleWriter& writer,
                                   const LinkRuleFolders& folders) {
    const std::string expected = freshContent(writer, folders);
    // A linked parent folder.
    const std::string real = folders.elsewhere + "/real";
    const std::string linked = folders.root + "/linked";
    makeFolders(real);
    makeLink(real, linked);
    EXPECT_TRUE(writer.write(linked, folders.scratch, true));
    EXPECT_EQ(readFile(pathIn(real, writer)), expected);
    // A symbolic link at the name: an atomic write replaces the link itself, any other write
    // goes to its target.
    const std::string path = pathIn(folders.work, writer);
    const std::string target = folders.elsewhere + "/target";
    writeFile(target, kPrecious);
    makeLink(target, path);
    EXPECT_TRUE(writer.write(folders.work, folders.scratch, true));
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(isSymbolicLink(path), !writer.replacesWholeFile);
    EXPECT_EQ(readFile(target), writer.replacesWholeFile ? kPrecious : expected);
    // A second hard link.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    writeFile(path, kOld);
    const std::string second = folders.elsewhere + "/second";
    makeHardLink(path, second);
    EXPECT_TRUE(writer.write(folders.work, folders.scratch, true));
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(readFile(second), writer.replacesWholeFile ? kOld : expected);
}

// ---- the races ----

// A victim that was written holds a few bytes or many thousand lines: tell which, briefly.
void expectUnchanged(const std::string& victim) {
    const std::string content = readFile(victim);
    EXPECT_TRUE(content == kPrecious)
        << "the victim now holds " << content.size() << " bytes, beginning "
        << content.substr(0, 40);
}

// Bounds of a race: enough tries to catch a writer that checks and writes in two steps on an
// ordinary machine, and never more than a few seconds whatever the machine.
constexpr int kRaceTries = 100000;
constexpr std::chrono::seconds kRaceTime(1);

void writeWhileSwapping(const LinkRuleWriter& writer, const LinkRuleFolders& folders) {
    const auto deadline = std::chrono::steady_clock::now() + kRaceTime;
    for (int i = 0; i < kRaceTries && std::chrono::steady_clock::now() < deadline; ++i)
        writer.write(folders.work, folders.scratch, false);
}

void hardLinkSwappedInNeverReachesTheVictim(const LinkRuleWriter& writer,
                                            const LinkRuleFolders& folders) {
    const std::string path = pathIn(folders.work, writer);
    const std::string victim = folders.elsewhere + "/victim";
    const std::string plain = folders.elsewhere + "/plain";
    const std::string swapping = folders.work + "/swap-link";
    writeFile(victim, kPrecious);
    writeFile(plain, "plain\n");
    writeFile(path, "plain\n");
    {
        // The name is by turns a second name of the victim and one of a plain file. Each
        // rename drops the name's earlier link, so the victim's link count falls back to one
        // as soon as the name moves on.
        Swapper swapper([&] {
            for (const std::string* file : {&victim, &plain})
                if (::link(file->c_str(), swapping.c_str()) == 0)
                    ::rename(swapping.c_str(), path.c_str());
        });
        writeWhileSwapping(writer, folders);
    }
    expectUnchanged(victim);
    expectNoTemporaryFiles(folders.work, writer);
}

void parentSwappedForALinkNeverReachesTheVictim(const LinkRuleWriter& writer,
                                                const LinkRuleFolders& folders) {
    // The victim has the writer's very name, in a folder the link leads to.
    const std::string victimFolder = folders.elsewhere + "/victims";
    const std::string victim = pathIn(victimFolder, writer);
    const std::string link = folders.root + "/work-link";
    const std::string aside = folders.root + "/work-aside";
    writeFile(victim, kPrecious);
    makeLink(victimFolder, link);
    bool exchange = true;
    {
        // By turns the real folder and a link to the victim's, under the writer's path.
        Swapper swapper([&] {
            if (exchange && ::renameat2(AT_FDCWD, folders.work.c_str(), AT_FDCWD, link.c_str(),
                                        RENAME_EXCHANGE) == 0)
                return;
            if (exchange && (errno == EINVAL || errno == ENOSYS))
                exchange = false;
            if (!exchange && ::rename(folders.work.c_str(), aside.c_str()) == 0) {
                ::rename(link.c_str(), folders.work.c_str());
                ::rename(folders.work.c_str(), link.c_str());
                ::rename(aside.c_str(), folders.work.c_str());
            }
        });
        writeWhileSwapping(writer, folders);
    }
    expectUnchanged(victim);
    EXPECT_EQ(namesIn(victimFolder), std::vector<std::string>{writer.fileName})
        << "nothing was made beside the victim";
    expectNoTemporaryFiles(folders.work, writer);
    expectNoTemporaryFiles(link, writer);
}

} // namespace

LinkRuleFolders::LinkRuleFolders(const std::string& rootFolder)
    : root(rootFolder), work(rootFolder + "/work"), elsewhere(rootFolder + "/elsewhere"),
      scratch(rootFolder + "/scratch") {
    for (const std::string& folder : {work, elsewhere, scratch})
        makeFolders(folder);
}

const std::vector<LinkRuleWriter>& linkRuleWriters() {
    static const std::vector<LinkRuleWriter> writers = {
        // name, file name, asks the hard-link test, links can be allowed, replaces the whole
        // file, the write, what ends it.
        {"LogFileOpen", kLogName, true, false, false, openLogFile, {}},
        {"LogFileClean", kLogName, true, false, false, cleanLogFile, {}},
        {"SegmentCopy", kSegmentName, true, true, false, copySegment, {}},
        {"SummaryFile", kSummaryName, true, false, true, writeSummary,
         [] { ApplicationContext::Finalize(); }},
        {"XmlSave", kXmlName, false, true, true, saveXml, {}},
        {"FileContent", kContentName, false, true, true, createFileWithContent, {}},
    };
    return writers;
}

const std::vector<LinkRuleCase>& linkRuleCases() {
    static const std::vector<LinkRuleCase> cases = {
        {"LinkAtTheNameIsReplacedAndItsTargetKept", always,
         linkAtTheNameIsReplacedAndItsTargetKept},
        {"DanglingTargetIsNeverCreated", always, danglingTargetIsNeverCreated},
        {"SecondHardLinkIsRefusedWhenAsked", always, secondHardLinkIsRefusedWhenAsked},
        {"LinkedParentFolderIsRefused", always, linkedParentFolderIsRefused},
        {"AllowedLinksAreWrittenThrough", whenLinksCanBeAllowed, allowedLinksAreWrittenThrough},
        {"HardLinkSwappedInNeverReachesTheVictim", always,
         hardLinkSwappedInNeverReachesTheVictim},
        {"ParentSwappedForALinkNeverReachesTheVictim", always,
         parentSwappedForALinkNeverReachesTheVictim},
    };
    return cases;
}

} // namespace kximtest
