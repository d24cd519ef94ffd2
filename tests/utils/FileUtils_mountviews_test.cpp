// Volume roots and protected folders seen through other views of the mounts: a private mount
// namespace without /proc, a chroot whose "/" the mount table does not list, a bind mount of
// the machine root. Each case runs in a forked child with a mount namespace of its own, so
// what it mounts or unmounts vanishes with it; the child reports the checks that failed.
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/MachineRoot.h"
#include "platform/Mounts.h"
#include "support/MachineRootTest.h"
#include "utils/FileUtils.h"

namespace {

using kximtest::exists;
using ZOLTUtils::FileUtils;

// What a child found: whether it could set up its view, and every check that failed.
struct ChildReport {
    bool viewMade = false;
    std::string text;
};

class Checks {
public:
    void expect(bool holds, const std::string &what) {
        if (!holds) {
            failed_ += what + "\n";
        }
    }
    // The view could not be made: the reason, and the case is skipped.
    bool cannot(const std::string &why) {
        failed_ = why + ": " + std::strerror(errno);
        return false;
    }
    const std::string &text() const { return failed_; }

private:
    std::string failed_;
};

constexpr int kNoView = 77;

// Runs body in a child with a private mount namespace. The body returns false when it cannot
// make its view (it then says why through Checks::cannot).
ChildReport runWithPrivateMounts(const std::function<bool(Checks &)> &body) {
    ChildReport report;
    int channel[2];
    if (pipe(channel) != 0) {
        report.text = "no pipe";
        return report;
    }
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Checks checks;
        bool made = (unshare(CLONE_NEWNS) == 0 || checks.cannot("no mount namespace of its own")) &&
                    (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
                     checks.cannot("mounts not made private")) &&
                    body(checks);
        const std::string &text = checks.text();
        (void)!write(channel[1], text.data(), text.size());
        _exit(made ? 0 : kNoView);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        report.text = "no child";
        return report;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        report.text.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    report.viewMade = !(WIFEXITED(status) && WEXITSTATUS(status) == kNoView);
    if (!WIFEXITED(status) || (report.viewMade && WEXITSTATUS(status) != 0)) {
        report.text += "the child ended abnormally\n";
    }
    return report;
}

bool isFolder(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void writeText(const std::string &path, const std::string &text) {
    std::ofstream out(path);
    out << text;
}

class MountViewsTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        if (geteuid() != 0) {
            GTEST_SKIP() << "mount namespaces and mounts need root";
        }
    }
};

TEST_F(MountViewsTest, VolumeRootsWithoutTheMountTable) {
    const std::string volume = root() + "/volume";
    kximtest::makeFolders(volume);
    kximtest::writeFile(root() + "/plain/file", "p");
    ChildReport report = runWithPrivateMounts([&](Checks &checks) {
        if (mount("kxim", volume.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return checks.cannot("no tmpfs");
        }
        writeText(volume + "/keep", "k");
        if (umount2("/proc", MNT_DETACH) != 0) {
            return checks.cannot("/proc stays");
        }
        checks.expect(access("/proc/self/mountinfo", F_OK) != 0, "the mount table is gone");
        checks.expect(FileUtils::IsVolumeRoot("/"), "\"/\" is a volume root");
        checks.expect(FileUtils::IsVolumeRoot(volume), "a mounted folder is a volume root");
        checks.expect(!FileUtils::IsVolumeRoot(root()), "a plain folder is no volume root");
        std::string mountPoint;
        checks.expect(FileUtils::GetVolumePath(volume + "/keep", mountPoint) &&
                          mountPoint == volume,
                      "the volume of a file in it: " + mountPoint);
        checks.expect(FileUtils::IsOSSpecialPath("/", nullptr), "\"/\" is protected");
        checks.expect(!FileUtils::DeleteDirectoryAtPath(volume, true, true, nullptr, false, true),
                      "the guarded delete refuses the volume");
        checks.expect(exists(volume + "/keep"), "the volume keeps its content");
        checks.expect(
            FileUtils::DeleteDirectoryAtPath(root() + "/plain", true, true, nullptr, false, true),
            "a plain folder is deleted");
        return true;
    });
    if (!report.viewMade) {
        GTEST_SKIP() << report.text;
    }
    EXPECT_EQ(report.text, "");
    EXPECT_FALSE(exists(root() + "/plain"));
}

TEST_F(MountViewsTest, VolumeRootsInAChroot) {
    // With /proc the table lists the mounts inside the chroot but not its "/", a folder of
    // the outer volume; without /proc there is no table at all.
    for (bool withProc : {true, false}) {
        SCOPED_TRACE(withProc ? "with /proc" : "without /proc");
        const std::string jail = root() + (withProc ? "/jail-proc" : "/jail");
        kximtest::makeFolders(jail + "/proc");
        kximtest::makeFolders(jail + "/volume");
        kximtest::writeFile(jail + "/data/keep", "k");
        ChildReport report = runWithPrivateMounts([&](Checks &checks) {
            if (withProc && mount("proc", (jail + "/proc").c_str(), "proc", 0, nullptr) != 0) {
                return checks.cannot("no proc");
            }
            if (mount("kxim", (jail + "/volume").c_str(), "tmpfs", 0, "size=1m") != 0) {
                return checks.cannot("no tmpfs");
            }
            if (chroot(jail.c_str()) != 0 || chdir("/") != 0) {
                return checks.cannot("no chroot");
            }
            platform::setMachineRoot("");
            std::ifstream in("/proc/self/mountinfo");
            std::stringstream table;
            table << in.rdbuf();
            bool listsSlash = false;
            for (const platform::MountEntry &entry : platform::parseMountInfo(table.str())) {
                listsSlash |= entry.mountPoint == "/";
            }
            checks.expect(!listsSlash, "the table does not list \"/\"");
            checks.expect(FileUtils::IsVolumeRoot("/"), "\"/\" is a volume root");
            checks.expect(FileUtils::IsVolumeRoot("/volume"), "a mounted folder is a volume root");
            checks.expect(!FileUtils::IsVolumeRoot("/data"), "a plain folder is no volume root");
            std::string mountPoint;
            checks.expect(FileUtils::GetVolumePath("/data/keep", mountPoint) && mountPoint == "/",
                          "the volume of a file: " + mountPoint);
            checks.expect(FileUtils::IsOSSpecialPath("/", nullptr), "\"/\" is protected");
            if (!withProc) {
                // Without proc nothing of another file system lies in the chroot, so a faulty
                // guard could empty nothing but the fixture's own folders.
                checks.expect(
                    !FileUtils::DeleteDirectoryAtPath("/", true, true, nullptr, false, true),
                    "the guarded delete refuses \"/\"");
                checks.expect(exists("/data/keep"), "the chroot keeps its content");
            }
            return true;
        });
        if (!report.viewMade) {
            GTEST_SKIP() << report.text;
        }
        EXPECT_EQ(report.text, "");
    }
}

TEST_F(MountViewsTest, VolumeRootBelowAnOverlongPathIsKept) {
    // A folder chain longer than the kernel takes as one path, made and taken down a level at
    // a time: a relative path from its bottom is all that reaches a volume mounted there.
    const std::string level(200, 'd');
    const size_t depth = PATH_MAX / (level.size() + 1) + 1;
    auto walk = [&](bool make) {
        for (size_t i = 0; i < depth; ++i) {
            if ((make && mkdir(level.c_str(), 0755) != 0) || chdir(level.c_str()) != 0) {
                return false;
            }
        }
        return true;
    };
    const int previous = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(previous, 0);
    ChildReport report = runWithPrivateMounts([&](Checks &checks) {
        if (chdir(root().c_str()) != 0 || !walk(true) || mkdir("volume", 0755) != 0) {
            return checks.cannot("no folder chain");
        }
        if (mount("kxim", "volume", "tmpfs", 0, "size=1m") != 0) {
            return checks.cannot("no tmpfs");
        }
        writeText("volume/keep", "k");
        checks.expect(!FileUtils::DeleteDirectoryAtPath("volume", true, true, nullptr, false, true),
                      "the guarded delete refuses the volume");
        checks.expect(access("volume/keep", F_OK) == 0, "the volume keeps its content");
        return true;
    });
    bool removed = chdir(root().c_str()) == 0 && walk(false) && rmdir("volume") == 0;
    for (size_t i = 0; removed && i < depth; ++i) {
        removed = chdir("..") == 0 && rmdir(level.c_str()) == 0;
    }
    EXPECT_EQ(fchdir(previous), 0);
    close(previous);
    EXPECT_TRUE(removed) << "the folder chain is taken down";
    if (!report.viewMade) {
        GTEST_SKIP() << report.text;
    }
    EXPECT_EQ(report.text, "");
}

TEST_F(MountViewsTest, ProtectedFolderThroughABindMount) {
    kximtest::writeFile(mapped("/Applications/Kept/file"), "k");
    kximtest::makeFolders(mapped("/Applications/Tool.app"));
    kximtest::makeFolders(mapped("/System"));
    kximtest::writeFile(root() + "/src/new", "n");
    // The whole machine root seen again at view: view/Applications is no mount point, only
    // the same folder under another path.
    const std::string view = root() + "/view";
    kximtest::makeFolders(view);
    ChildReport report = runWithPrivateMounts([&](Checks &checks) {
        if (mount(root().c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return checks.cannot("no bind mount");
        }
        checks.expect(FileUtils::IsOSSpecialPath(view + "/Applications", nullptr),
                      "the folder is protected under the other path");
        checks.expect(!FileUtils::DeleteDirectoryAtPath(view + "/Applications", true, true, nullptr,
                                                        false, true),
                      "the guarded delete refuses it");
        checks.expect(exists(mapped("/Applications/Kept/file")), "it keeps its content");
        checks.expect(!FileUtils::MovePathToPath(root() + "/src", view + "/System", false, true),
                      "a move onto it fails");
        checks.expect(isFolder(mapped("/System")) && exists(root() + "/src/new"),
                      "the move changes neither side");
        checks.expect(FileUtils::DeleteDirectoryAtPath(view + "/Applications/Tool.app", true, true,
                                                       nullptr, false, true),
                      "a folder inside it is deleted");
        return true;
    });
    if (!report.viewMade) {
        GTEST_SKIP() << report.text;
    }
    EXPECT_EQ(report.text, "");
    EXPECT_FALSE(exists(mapped("/Applications/Tool.app")));
}

} // namespace
