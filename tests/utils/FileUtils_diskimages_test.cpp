/*
 * Exercises FileUtils's disk-image functions: mounting, unmounting, finding the image behind a
 * mount, finding the image the running program came from, and reading the data an image's trailer
 * points to. A scripted hdiutil at the mapped system path records its arguments and answers from
 * files in one folder, so a test writes statuses and image lists there before it calls FileUtils.
 * Two further fixtures build on this one: the first adds a mount table, removable flags and a
 * system version, the second writes image files with trailers. The log function and the volume
 * sources are set globally, so TearDown resets them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/MainProgram.h"
#include "platform/MountedVolumes.h"
#include "platform/PathStandardizer.h"
#include "platform/PropertyList.h"
#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "support/ScriptedTool.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace {

using kximtest::readRecordedRuns;
using platform::PropertyListValue;
using ZOLTUtils::FileUtils;
using Args = std::vector<std::string>;

struct Entity {
    std::string mountPoint; // empty: no "mount-point" key
    std::string devEntry;   // empty: no "dev-entry" key
};

class FileUtilsDiskImagesTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        record = root() + "/hdiutil.rec";
        answers = root() + "/answers";
        kximtest::makeFolders(answers);
        // Each verb answers with its status file (default 0); "info" prints, when present, an
        // error text on standard error and then its list.
        kximtest::writeScript(
            mapped("/usr/bin/hdiutil"),
            kximtest::recordArgumentsLine(record) + "\nA=" + kximtest::shellQuote(answers) +
                "\nstatus=0\n[ -f \"$A/$1.status\" ] && status=$(cat \"$A/$1.status\")\n"
                "if [ \"$1\" = info ]; then\n"
                "  [ -f \"$A/info.stderr\" ] && cat \"$A/info.stderr\" >&2\n"
                "  [ -f \"$A/info.plist\" ] && cat \"$A/info.plist\"\n"
                "fi\nexit $status");
        // This recorder is shared between tests, so older messages must go before a test looks at
        // the first one or at the complete list.
        kximtest::recordedByLogFunction().clear();
        ZOLTUtils::SetLogger(reinterpret_cast<void *>(&kximtest::recordingLogFunction), nullptr);
    }
    void TearDown() override {
        ZOLTUtils::SetLogger(nullptr, nullptr);
        // Done here for the derived fixture that sets these sources, which has no TearDown of its
        // own.
        platform::setMountedVolumeSources("", "");
        MachineRootTest::TearDown();
    }
    // The status file stays until it is written again, so a verb set to fail keeps failing for the
    // rest of the test.
    void setStatus(const std::string &verb, int status) {
        kximtest::writeFile(answers + "/" + verb + ".status", std::to_string(status));
    }
    // Builds one entry of the "images" array. With withPath false the "image-path" key is left out
    // altogether, which is a different input from an empty path.
    static PropertyListValue image(const std::string &path, const std::vector<Entity> &entities,
                                   bool withPath = true) {
        PropertyListValue item = PropertyListValue::dictionary();
        if (withPath) {
            item.set("image-path", PropertyListValue::string(path));
        }
        PropertyListValue list = PropertyListValue::array();
        for (const Entity &e : entities) {
            PropertyListValue entity = PropertyListValue::dictionary();
            entity.set("content-hint", PropertyListValue::string("Apple_HFS"));
            if (!e.mountPoint.empty()) {
                entity.set("mount-point", PropertyListValue::string(e.mountPoint));
            }
            if (!e.devEntry.empty()) {
                entity.set("dev-entry", PropertyListValue::string(e.devEntry));
            }
            list.append(entity);
        }
        item.set("system-entities", list);
        return item;
    }
    // Each call replaces the list that "info" prints. ASSERT_TRUE ends only this helper, so after
    // a failed write the calling test still goes on.
    void setImageList(const std::vector<PropertyListValue> &images) {
        PropertyListValue list = PropertyListValue::dictionary();
        PropertyListValue array = PropertyListValue::array();
        for (const PropertyListValue &item : images) {
            array.append(item);
        }
        list.set("images", array);
        ASSERT_TRUE(platform::writePropertyListFile(answers + "/info.plist", list));
    }
    // These are the messages sent to the function registered in SetUp, not those sent to a logger
    // passed with a call.
    std::vector<std::string> hookTexts() const { return kximtest::recordedByLogFunction().texts(); }

    std::string record;
    std::string answers;
};

TEST_F(FileUtilsDiskImagesTest, UnmountRunsDetachQuietly) {
    std::string mount = root() + "/Volumes/My Installer $(x)";
    kximtest::RecordingLogger logger;
    EXPECT_TRUE(FileUtils::UnmountDmgAtPath(mount, &logger));
    EXPECT_EQ(readRecordedRuns(record), (std::vector<Args>{{"detach", mount, "-quiet"}}));
    EXPECT_TRUE(logger.messages().empty());

    // A nonzero status from detach must turn into a false result and one error. The first call
    // logged nothing, so the logger holds just this message.
    setStatus("detach", 16);
    EXPECT_FALSE(FileUtils::UnmountDmgAtPath(mount, &logger));
    ASSERT_EQ(logger.texts(), std::vector<std::string>{"Error Failed to unmount"});
    EXPECT_EQ(logger.messages()[0].level, 50);
}

TEST_F(FileUtilsDiskImagesTest, MissingToolIsAFailure) {
    kximtest::removeTree(mapped("/usr/bin"));
    kximtest::RecordingLogger logger;
    EXPECT_FALSE(FileUtils::UnmountDmgAtPath("/Volumes/X", &logger));
    std::string mountPoint = "/Volumes/X", at = "stale";
    bool mine = true;
    EXPECT_FALSE(FileUtils::MountDmgAtPath("/a.dmg", mountPoint, at, false, mine, &logger));
    // A failed mount empties the reported location but leaves the ownership flag alone, whereas
    // the failed lookup below leaves its output as it was.
    EXPECT_EQ(at, "");
    EXPECT_TRUE(mine);
    std::string imagePath = "untouched";
    EXPECT_FALSE(FileUtils::GetDmgPathFromMountPath("/Volumes/X", imagePath));
    EXPECT_EQ(imagePath, "untouched");
}

TEST_F(FileUtilsDiskImagesTest, MountAttachesReadOnlyAtTheMountPoint) {
    std::string imageFile = root() + "/it's \"an\" image; rm -rf x.dmg";
    std::string mountPoint = root() + "/Volumes/Inst \xC3\xA9";
    std::string at;
    bool mine = false;
    kximtest::RecordingLogger logger;
    EXPECT_TRUE(FileUtils::MountDmgAtPath(imageFile, mountPoint, at, false, mine, &logger));
    EXPECT_EQ(at, mountPoint);
    EXPECT_TRUE(mine);
    // The image path and the mount point hold spaces, quotes and a semicolon, yet each must arrive
    // as one argument.
    Args expected = {"attach",      imageFile,   "-noverify", "-noautoopen", "-nobrowse",
                     "-noautofsck", "-readonly", "-quiet",    "-mountpoint", mountPoint};
    EXPECT_EQ(readRecordedRuns(record), std::vector<Args>{expected});
    EXPECT_TRUE(logger.messages().empty());

    // An empty mount point is refused even though the script would still answer attach with status
    // 0.
    std::string empty;
    EXPECT_FALSE(FileUtils::MountDmgAtPath(imageFile, empty, at, false, mine, &logger));
}

TEST_F(FileUtilsDiskImagesTest, FailedAttachFindsTheImageAlreadyMounted) {
    setStatus("attach", 1);
    // The asked path "/images/./Inst.dmg" and the listed "/images//Inst.dmg" both standardise to
    // "/images/Inst.dmg". The first entity of that image has no mount point, so the location comes
    // from the second one.
    setImageList(
        {image("/images/other.dmg", {{"/Volumes/Other", ""}}),
         image("/images//Inst.dmg", {{"", "/dev/disk4"}, {"/Volumes/Inst", "/dev/disk4s1"}})});
    std::string mountPoint = "/Volumes/Wanted", at;
    bool mine = true;
    kximtest::RecordingLogger logger;
    // The list's path is compared once both are standardised.
    EXPECT_TRUE(
        FileUtils::MountDmgAtPath("/images/./Inst.dmg", mountPoint, at, false, mine, &logger));
    EXPECT_EQ(at, "/Volumes/Inst");
    // The flag turns false because the image was mounted before this call, not by it.
    EXPECT_FALSE(mine);
    EXPECT_EQ(logger.texts(),
              std::vector<std::string>{
                  "NOTE Failed to mount the package dmg. checking if already mounted..."});
    auto runs = readRecordedRuns(record);
    // The first run is the failed attach, the second the query for the list.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (Args{"info", "-plist"}));
}

TEST_F(FileUtilsDiskImagesTest, FailedAttachOfAnImageNotInTheListFails) {
    setStatus("attach", 1);
    // The two asked images fail for different reasons: one is not listed at all, the other is
    // listed but none of its entities has a mount point.
    setImageList({image("/images/other.dmg", {{"/Volumes/Other", ""}}),
                  image("/images/nomount.dmg", {{"", "/dev/disk5"}})});
    struct Case {
        std::string imageFile;
    } cases[] = {{"/images/absent.dmg"}, {"/images/nomount.dmg"}};
    for (const Case &c : cases) {
        std::string mountPoint = "/Volumes/X", at = "stale";
        bool mine = true;
        EXPECT_FALSE(FileUtils::MountDmgAtPath(c.imageFile, mountPoint, at, false, mine));
        EXPECT_EQ(at, "") << c.imageFile;
        EXPECT_TRUE(mine) << c.imageFile;
    }
}

TEST_F(FileUtilsDiskImagesTest, FailedAttachWithUnusableListFails) {
    setStatus("attach", 1);
    // After the first case the tool succeeds and each list breaks at a deeper level: the text, the
    // top-level type, the type of "images", then the type of "system-entities".
    struct Case {
        const char *name;
        std::string list; // empty: the tool fails instead
    } cases[] = {
        {"tool fails", ""},
        {"not a property list", "garbage <plist"},
        {"not a dictionary", "<?xml version=\"1.0\"?><plist><array/></plist>"},
        {"images not an array",
         "<?xml version=\"1.0\"?><plist><dict><key>images</key><string>x</string></dict></plist>"},
        {"entities not an array",
         "<?xml version=\"1.0\"?><plist><dict><key>images</key><array><dict>"
         "<key>image-path</key><string>/a.dmg</string><key>system-entities</key><string/>"
         "</dict></array></dict></plist>"},
    };
    for (const Case &c : cases) {
        kximtest::RecordingLogger logger;
        if (c.list.empty()) {
            setStatus("info", 1);
        } else {
            // Needed because the failing status written by the first case would otherwise still
            // apply.
            setStatus("info", 0);
            kximtest::writeFile(answers + "/info.plist", c.list);
        }
        std::string mountPoint = "/Volumes/X", at = "stale";
        bool mine = true;
        EXPECT_FALSE(FileUtils::MountDmgAtPath("/a.dmg", mountPoint, at, false, mine, &logger))
            << c.name;
        EXPECT_EQ(at, "") << c.name;
        // Only the case where the tool itself fails logs this error; a list that cannot be used
        // gives a false result without it.
        bool reported = logger.contains("Error Failed to find the already mounted location ....");
        EXPECT_EQ(reported, c.list.empty()) << c.name;
    }
}

TEST_F(FileUtilsDiskImagesTest, ImageBehindAMountPointOrDeviceEntry) {
    setImageList({image("/images/a.dmg", {{"/Volumes/A", "/dev/disk3s1"}}),
                  image("/images/b.dmg", {{"", "/dev/disk4"}, {"/Volumes/B", "/dev/disk4s1"}})});
    // The comparison is exact: a trailing slash or a different letter case finds nothing.
    // "/dev/disk4" is found through an entity that has a device entry but no mount point.
    struct Case {
        std::string asked;
        bool ok;
        std::string image;
    } cases[] = {
        {"/Volumes/A", true, "/images/a.dmg"},
        {"/dev/disk4", true, "/images/b.dmg"},
        {"/Volumes/B", true, "/images/b.dmg"},
        {"/Volumes/B/", false, ""},
        {"/volumes/a", false, ""},
        {"/Volumes/C", false, ""},
    };
    for (const Case &c : cases) {
        // Set anew for each case, so the check below shows that a failed lookup does not write to
        // it.
        std::string imagePath = "untouched";
        EXPECT_EQ(FileUtils::GetDmgPathFromMountPath(c.asked, imagePath), c.ok) << c.asked;
        EXPECT_EQ(imagePath, c.ok ? c.image : std::string("untouched")) << c.asked;
    }
    // This lookup takes no logger here, so its message goes to the registered log function; the
    // front one belongs to the first case.
    EXPECT_EQ(hookTexts().front(), "DMGMount path is /Volumes/A ");
}

TEST_F(FileUtilsDiskImagesTest, ImageBehindAMountPointEdgeCases) {
    std::string imagePath = "untouched";
    EXPECT_FALSE(FileUtils::GetDmgPathFromMountPath("", imagePath));
    // An empty path is turned down before the tool is started, so nothing is recorded.
    EXPECT_TRUE(readRecordedRuns(record).empty());

    // Both images claim "/Volumes/A". The first match has no path, and the lookup fails there
    // rather than going on to the second.
    setImageList({image("", {{"/Volumes/A", ""}}, false),
                  image("/images/second.dmg", {{"/Volumes/A", ""}})});
    EXPECT_FALSE(FileUtils::GetDmgPathFromMountPath("/Volumes/A", imagePath));
    EXPECT_EQ(imagePath, "untouched");

    // The tool's complaints join its output and spoil the list.
    setImageList({image("/images/a.dmg", {{"/Volumes/A", ""}})});
    // The script writes this line before the list, so the joined text no longer starts as a
    // property list.
    kximtest::writeFile(answers + "/info.stderr", "hdiutil: warning\n");
    EXPECT_FALSE(FileUtils::GetDmgPathFromMountPath("/Volumes/A", imagePath));
    // The error text has to go before the next call, or that call would fail because of it and say
    // nothing about the exit status.
    kximtest::removeTree(answers + "/info.stderr");
    // Its exit status is not examined.
    setStatus("info", 1);
    EXPECT_TRUE(FileUtils::GetDmgPathFromMountPath("/Volumes/A", imagePath));
    EXPECT_EQ(imagePath, "/images/a.dmg");
}

TEST_F(FileUtilsDiskImagesTest, LargeImageListIsReadToItsEnd) {
    std::vector<PropertyListValue> images;
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i);
        images.push_back(image("/images/disk-image-with-a-long-name-" + n + ".dmg",
                               {{"/Volumes/Volume " + n, "/dev/disk" + n + "s1"}}));
    }
    setImageList(images);
    // Guards the test's purpose: the output must be far larger than the usual Linux pipe buffer of
    // 65,536 bytes, so the reader has to keep draining it while the tool is still writing.
    ASSERT_GT(kximtest::readFile(answers + "/info.plist").size(), 200000u);
    std::string imagePath;
    // Volume 2999 is the last entry, so output cut short anywhere could not give this answer.
    EXPECT_TRUE(FileUtils::GetDmgPathFromMountPath("/Volumes/Volume 2999", imagePath));
    EXPECT_EQ(imagePath, "/images/disk-image-with-a-long-name-2999.dmg");

    // With attach failing, the mount call has to read the same long list, this time searching by
    // image path for the entry before the last.
    setStatus("attach", 1);
    std::string mountPoint = "/x", at;
    bool mine = true;
    EXPECT_TRUE(FileUtils::MountDmgAtPath("/images/disk-image-with-a-long-name-2998.dmg",
                                          mountPoint, at, false, mine));
    EXPECT_EQ(at, "/Volumes/Volume 2998");
}

TEST_F(FileUtilsDiskImagesTest, TranslocationIsNotAvailable) {
    std::string original = "untouched";
    // The call gets a file URL and must fail without touching the output string.
    EXPECT_FALSE(FileUtils::GetMountPathForTranslocatedApp(
        "file:///private/var/folders/x/AppTranslocation/ABC/d/App.app", original));
    EXPECT_EQ(original, "untouched");
}

// The running program's volume: a mount table and sysfs of the test's own.
class FileUtilsSelfImageTest : public FileUtilsDiskImagesTest {
protected:
    // The base SetUp must come first, since the image list goes into the answers folder it makes.
    // After this, just one mount passes all the checks: it is removable, holds the bundle and is
    // in the image list. Tests then take away one condition at a time.
    void SetUp() override {
        FileUtilsDiskImagesTest::SetUp();
        volume = mapped("/Volumes/Orvek Installer");
        // GetSelfDmgPath takes no bundle argument and works with the running program's own bundle,
        // so the volume must hold an entry of exactly that name.
        bundleName = platform::lastPathComponent(platform::mainBundlePath());
        ASSERT_FALSE(bundleName.empty());
        kximtest::makeFolders(volume + "/" + bundleName);
        kximtest::writeFile(volume + "/" + bundleName + "/marker", "m");
        setVersion("14.2.1");
        // Device 8:0 gets no removable flag. Device 7:1 gets one, but its mount holds no bundle,
        // so being removable is not enough to be chosen.
        writeMountTable({{"/", "8:0"}, {mapped("/Volumes/Other"), "7:1"}, {volume, "7:3"}});
        setRemovable("7:3", "1");
        setRemovable("7:1", "1");
        setImageList({image("/images/Installer.dmg", {{volume, "/dev/disk4s1"}})});
    }
    // Writes the version that decides how a volume is matched: by content from 10.12 on, by path
    // before that. Calling it again replaces the version.
    void setVersion(const std::string &version) {
        PropertyListValue plist = PropertyListValue::dictionary();
        plist.set("ProductVersion", PropertyListValue::string(version));
        kximtest::makeFolders(mapped("/System/Library/CoreServices"));
        ASSERT_TRUE(platform::writePropertyListFile(
            mapped("/System/Library/CoreServices/SystemVersion.plist"), plist));
    }
    // Fields in the mount table are separated by spaces, so a space inside a path is written as
    // the octal escape \040: "/a b" becomes "/a\040b". Other special characters are not escaped,
    // so test paths must not contain them.
    static std::string escaped(const std::string &path) {
        std::string out;
        for (char c : path) {
            out += c == ' ' ? std::string("\\040") : std::string(1, c);
        }
        return out;
    }
    // Writes one line per mount in the layout of Linux's mountinfo, with ids from 20 up. The pair
    // {"/", "8:0"} as first entry gives "20 1 8:0 / / rw,relatime shared:1 - hfs /dev/disk rw". It
    // then points the platform code at this table and at the test's own sysfs folder.
    void writeMountTable(const std::vector<std::pair<std::string, std::string>> &mounts) {
        std::string table;
        int id = 20;
        for (const auto &mount : mounts) {
            table += std::to_string(id++) + " 1 " + mount.second + " / " + escaped(mount.first) +
                     " rw,relatime shared:1 - hfs /dev/disk rw\n";
        }
        kximtest::writeFile(root() + "/mountinfo", table);
        platform::setMountedVolumeSources(root() + "/mountinfo", root() + "/sys");
    }
    // The device number links the two sources: "7:3" in the table leads to
    // sys/dev/block/7:3/removable. A device without a call here has no flag file.
    void setRemovable(const std::string &device, const std::string &flag) {
        kximtest::writeFile(root() + "/sys/dev/block/" + device + "/removable", flag + "\n");
    }

    std::string volume;
    std::string bundleName;
};

TEST_F(FileUtilsSelfImageTest, FindsTheImageOfTheRemovableVolume) {
    std::string imagePath, volumePath;
    EXPECT_TRUE(FileUtils::GetSelfDmgPath(volume, imagePath, volumePath));
    EXPECT_EQ(imagePath, "/images/Installer.dmg");
    EXPECT_EQ(volumePath, volume);
    auto texts = hookTexts();
    ASSERT_FALSE(texts.empty());
    // The logged text ends with a space after the bundle path, and the comparison includes it.
    EXPECT_EQ(texts[0], "getSelfDmgPath sourcePathValue: " + volume +
                            " appPath: " + platform::mainBundlePath() + " ");
}

TEST_F(FileUtilsSelfImageTest, FailuresEmptyTheImagePath) {
    // Each case breaks one condition of the working setup. In the last one the volume is accepted
    // first and its image is then not found, so volumePath stays set while imagePath is emptied.
    struct Case {
        const char *name;
        std::string removable; // "": no flag file
        std::string source;
        bool imageListed;
        bool setsVolume; // only a removable volume is taken, and kept when its image is unknown
    } cases[] = {
        {"not removable", "0", "", true, false},
        {"flag unreadable", "", "", true, false},
        {"no matching volume", "1", "/elsewhere", true, false},
        {"image not listed", "1", "", false, true},
    };
    for (const Case &c : cases) {
        // Removing the whole folder clears the flags left by SetUp and by the case before; without
        // this, "flag unreadable" would still find one.
        kximtest::removeTree(root() + "/sys");
        if (!c.removable.empty()) {
            setRemovable("7:3", c.removable);
        }
        if (c.imageListed) {
            setImageList({image("/images/Installer.dmg", {{volume, "/dev/disk4s1"}})});
        } else {
            setImageList({image("/images/other.dmg", {{"/Volumes/Other", ""}})});
        }
        std::string imagePath = "stale", volumePath;
        // An empty source stands for the volume itself. "/elsewhere" is never created under the
        // root, so there is no bundle in it to compare.
        std::string source = c.source.empty() ? volume : root() + c.source;
        EXPECT_FALSE(FileUtils::GetSelfDmgPath(source, imagePath, volumePath)) << c.name;
        EXPECT_EQ(imagePath, "") << c.name;
        EXPECT_EQ(volumePath, c.setsVolume ? volume : std::string()) << c.name;
    }
}

TEST_F(FileUtilsSelfImageTest, ContentsMustMatchFrom1012On) {
    // Another folder holding an equal copy of the bundle matches the volume by content.
    std::string copy = root() + "/copy";
    kximtest::writeFile(copy + "/" + bundleName + "/marker", "m");
    std::string imagePath, volumePath;
    EXPECT_TRUE(FileUtils::GetSelfDmgPath(copy, imagePath, volumePath));
    EXPECT_EQ(volumePath, volume);

    // The file keeps its name and only its content differs, so comparing names would not be enough
    // to reject the copy.
    kximtest::writeFile(copy + "/" + bundleName + "/marker", "changed");
    EXPECT_FALSE(FileUtils::GetSelfDmgPath(copy, imagePath, volumePath));
    // The successful call above left the image's path in this string, so an empty value shows that
    // the failing call cleared it.
    EXPECT_EQ(imagePath, "");
}

TEST_F(FileUtilsSelfImageTest, ContentComparisonFromTenTwelveOnAndNotBefore) {
    std::string copy = root() + "/copy";
    kximtest::writeFile(copy + "/" + bundleName + "/marker", "m");
    // Versions must be compared number by number. As text "9.9" would sort after "10.12", and in
    // 11.0 and 15.1 the minor number is below 12 although the system is newer.
    struct Case {
        const char *version;
        bool byContent;
    } cases[] = {{"10.11.6", false}, {"10.12", true}, {"10.15.7", true}, {"11.0", true},
                 {"15.1", true},     {"9.9", false}};
    for (const Case &c : cases) {
        setVersion(c.version);
        std::string imagePath = "stale", volumePath;
        EXPECT_EQ(FileUtils::GetSelfDmgPath(copy, imagePath, volumePath), c.byContent)
            << c.version;
        EXPECT_EQ(imagePath, c.byContent ? "/images/Installer.dmg" : "") << c.version;
    }
}

TEST_F(FileUtilsSelfImageTest, BeforeTenTwelveThePathDecides) {
    setVersion("10.11.6");
    // The copy equals the bundle on the volume, so from 10.12 on this call would succeed; here
    // only its place outside /Volumes counts.
    std::string copy = root() + "/copy";
    kximtest::writeFile(copy + "/" + bundleName + "/marker", "m");
    std::string imagePath = "stale", volumePath;
    // Outside /Volumes there is nothing to find on old systems.
    EXPECT_FALSE(FileUtils::GetSelfDmgPath(copy, imagePath, volumePath));
    EXPECT_EQ(imagePath, "");
    // The answer falls before any image list is asked for, so the tool has not run.
    EXPECT_TRUE(readRecordedRuns(record).empty());
    // Inside, the prefix is enough, even without the bundle being there.
    kximtest::removeTree(volume + "/" + bundleName);
    EXPECT_TRUE(FileUtils::GetSelfDmgPath(volume, imagePath, volumePath));
    EXPECT_EQ(imagePath, "/images/Installer.dmg");
}

TEST_F(FileUtilsSelfImageTest, NoVolumesNoImage) {
    // The table named here does not exist, which must act like a system without volumes: a false
    // result and an emptied image path.
    platform::setMountedVolumeSources(root() + "/absent-mountinfo", root() + "/sys");
    std::string imagePath = "stale", volumePath;
    EXPECT_FALSE(FileUtils::GetSelfDmgPath(volume, imagePath, volumePath));
    EXPECT_EQ(imagePath, "");
}

// Disk-image files with a trailer written by the tests.
class FileUtilsEmbeddedDataTest : public FileUtilsDiskImagesTest {
protected:
    // Writes eight bytes with the highest first: the value 6 becomes seven zero bytes and then 06.
    // The string must already reach to at + 8, since bytes are replaced, not added.
    static void putBigEndian(std::string &bytes, std::size_t at, unsigned long long value) {
        for (int i = 7; i >= 0; --i) {
            bytes[at + static_cast<std::size_t>(7 - i)] =
                static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    // body, then a 512-byte trailer naming offset and length.
    std::string writeImage(const std::string &body, unsigned long long offset,
                           unsigned long long length) {
        std::string trailer(512, '\0');
        trailer.replace(0, 4, "koly");
        // The offset fills bytes 216 to 223 of the trailer and the length bytes 224 to 231, so the
        // two fields touch without overlapping.
        putBigEndian(trailer, 216, offset);
        putBigEndian(trailer, 224, length);
        std::string path = root() + "/image.dmg";
        // The body starts the file, so a position in the body is also the file offset to put in
        // the trailer. Each call overwrites the same image.
        kximtest::writeFile(path, body + trailer);
        return path;
    }
};

const std::string kPlist =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string></dict>"
    "</plist>";

TEST_F(FileUtilsEmbeddedDataTest, ReadsThePropertyListTheTrailerNames) {
    std::string body = "HEADER" + kPlist + "TAIL";
    // "HEADER" is six bytes long, hence offset 6. "TAIL" follows the list, so the result is right
    // only if the length is respected as well.
    std::string path = writeImage(body, 6, kPlist.size());
    std::string data;
    EXPECT_TRUE(FileUtils::GetEmbeddedDataFromDMG(path, data));
    EXPECT_EQ(data, kPlist);
    EXPECT_EQ(hookTexts(), std::vector<std::string>{"Mounted DMG path : " + path});
}

TEST_F(FileUtilsEmbeddedDataTest, StopsAtTheFirstNul) {
    // The explicit length of 7 is needed, as building the string from the literal alone would stop
    // at the zero byte.
    std::string body = std::string("abc\0def", 7);
    std::string data;
    EXPECT_TRUE(FileUtils::GetEmbeddedDataFromDMG(writeImage(body, 0, 7), data));
    EXPECT_EQ(data, "abc");
    // A region of length zero is valid and yields an empty string, replacing the "abc" from
    // before.
    EXPECT_TRUE(FileUtils::GetEmbeddedDataFromDMG(writeImage(body, 0, 0), data));
    EXPECT_EQ(data, "");
    // A region that ends exactly at the end of the file is inside it.
    std::string path = writeImage("xyz", 3, 512);
    EXPECT_TRUE(FileUtils::GetEmbeddedDataFromDMG(path, data));
    EXPECT_EQ(data, "koly");
}

TEST_F(FileUtilsEmbeddedDataTest, LongRegionsAreReadInFull) {
    // The region is 300,010 bytes long, and its ten closing zero bytes must not show up in the
    // result.
    std::string text(300000, 'p');
    std::string data;
    EXPECT_TRUE(FileUtils::GetEmbeddedDataFromDMG(
        writeImage(text + std::string(10, '\0'), 0, text.size() + 10), data));
    EXPECT_EQ(data, text);
}

TEST_F(FileUtilsEmbeddedDataTest, HugeSparseRegionsCostNothingOrAreRefused) {
    // Both regions lie inside their files, so the second is refused for its size alone: the limit
    // is somewhere from 1 GiB up to below 3 GiB. The first starts with a zero byte and so yields
    // an empty string.
    struct Case {
        const char *name;
        off_t bodySize;
        bool ok;
    } cases[] = {{"1 GiB of zeros", off_t(1) << 30, true},
                 {"3 GiB named by the trailer", off_t(3) << 30, false}};
    for (const Case &c : cases) {
        std::string trailer(512, '\0');
        putBigEndian(trailer, 216, 0);
        putBigEndian(trailer, 224, static_cast<unsigned long long>(c.bodySize));
        std::string path = root() + "/sparse.dmg";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Writing only at bodySize leaves a hole before the trailer. It reads as zeros, and on
        // file systems with sparse files it takes almost no disk space.
        ASSERT_EQ(pwrite(fd, trailer.data(), trailer.size(), c.bodySize),
                  static_cast<ssize_t>(trailer.size()));
        close(fd);
        std::string data = "untouched";
        EXPECT_EQ(FileUtils::GetEmbeddedDataFromDMG(path, data), c.ok) << c.name;
        EXPECT_EQ(data, c.ok ? std::string() : std::string("untouched")) << c.name;
    }
}

TEST_F(FileUtilsEmbeddedDataTest, RegionsOutsideTheFileAreRefused) {
    // The body of 100 bytes plus the trailer makes 612. The second case ends at 50 + 563 = 613,
    // one byte too far. In the third, the sum wraps in 64 bits to 0x10, so a plain test of offset
    // + length against 612 would let it through. The last two become negative if taken as signed
    // numbers.
    const unsigned long long size = 100 + 512;
    struct Case {
        const char *name;
        unsigned long long offset;
        unsigned long long length;
    } cases[] = {
        {"offset past the end", size + 1, 0},
        {"length past the end", 50, size - 49},
        {"sum wraps around", 0xFFFFFFFFFFFFFFF0ull, 0x20},
        {"huge length", 0, 0x8000000000000000ull},
        {"all ones", 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
    };
    for (const Case &c : cases) {
        std::string path = writeImage(std::string(100, 'x'), c.offset, c.length);
        std::string data = "untouched";
        EXPECT_FALSE(FileUtils::GetEmbeddedDataFromDMG(path, data)) << c.name;
        EXPECT_EQ(data, "untouched") << c.name;
    }
}

TEST_F(FileUtilsEmbeddedDataTest, ShortMissingAndUnreadableFiles) {
    // One byte less than a trailer. The file can be read, so the call fails without the "Unable to
    // read" message.
    kximtest::writeFile(root() + "/short.dmg", std::string(511, 'x'));
    std::string data = "untouched";
    EXPECT_FALSE(FileUtils::GetEmbeddedDataFromDMG(root() + "/short.dmg", data));
    EXPECT_EQ(data, "untouched");
    EXPECT_FALSE(kximtest::recordedByLogFunction().contains("Unable to read"));

    // The second path is a folder, which exists but cannot be read as a file; it must be reported
    // just like the absent one.
    for (const std::string &path : {root() + "/absent.dmg", root()}) {
        kximtest::recordedByLogFunction().clear();
        EXPECT_FALSE(FileUtils::GetEmbeddedDataFromDMG(path, data)) << path;
        // Filtering by level keeps the other messages of the call out of the count.
        auto errors = kximtest::recordedByLogFunction().atLevel(50);
        ASSERT_EQ(errors.size(), 1u) << path;
        EXPECT_EQ(errors[0].text, "Unable to read DMG file from path: " + path);
    }
    EXPECT_EQ(data, "untouched");
}

} // namespace
