// A segment cut while other processes write into the same log loses no line and tears none,
// and a writer that dies in the middle of a cut leaves no part of a segment behind.
#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/SegmentProbe.h"
#include "support/MachineRootTest.h"

namespace {

using segtest::SegmentProbe;
using kximtest::readFile;
using kximtest::writeFile;

constexpr int kWriters = 4;
constexpr int kLinesEach = 150;
constexpr size_t kPadding = 64 * 1024; // big lines: the file passes 15 MiB within seconds

std::string messageFor(int writer, int line) {
    return "W" + std::to_string(writer) + " L" + std::to_string(line) + " " +
           std::string(kPadding, static_cast<char>('a' + writer)) + " END";
}

// One writer process: registers its own target on the log and writes its lines. Each line
// carries a time stamp 1000 seconds after the previous one, so every locked write runs the
// segment check and cuts whenever the file has reached its threshold.
int runWriter(const std::string& folder, int writer) {
    SegmentProbe target("VUDerov");
    if (!target.setLogFile("Install.log", folder.c_str()) || !target.onRegisterTarget()) {
        return 2;
    }
    const uint64_t start = static_cast<uint64_t>(time(nullptr));
    for (int i = 0; i < kLinesEach; ++i) {
        std::string message = messageFor(writer, i);
        target.line(message.c_str(), true, (start + 1000ull * (i + 1)) * 1000ull);
    }
    target.onUnregisterTarget();
    return 0;
}

// The segment names of this log that stand in the folder, in age order.
std::vector<std::string> segmentsIn(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (struct dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            std::string date;
            if (zolt::LogTargetDefault::parseSegmentName(name, "Install", "log", date))
                files.push_back(folder + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

class SegmentsConcurrencyTest : public kximtest::MachineRootTest {};

TEST_F(SegmentsConcurrencyTest, ConcurrencyCutWhileOtherProcessesWriteLosesNothing) {
    const std::string folder = mapped("/Library/Logs/Orvek/Installers");
    kximtest::makeFolders(folder);
    // Keep every segment, so that all lines can be counted afterwards.
    writeFile(folder + "/vru.trace", "keeplogs");
    writeFile(folder + "/Install.log", "");

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            _exit(runWriter(folder, w));
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // Segments in age order, then the live file.
    std::vector<std::string> files = segmentsIn(folder);
    EXPECT_GE(files.size(), 1u) << "the writers filled at least one segment";
    files.push_back(folder + "/Install.log");

    std::map<std::string, int> seen;
    int headerLines = 0;
    for (const auto& file : files) {
        std::string content = readFile(file);
        ASSERT_TRUE(content.empty() || content.back() == '\n') << "torn end in " << file;
        for (const auto& line : segtest::linesOf(content)) {
            auto fields = segtest::fieldsOf(line);
            ASSERT_EQ(fields.size(), 11u) << "torn line in " << file;
            const std::string& message = fields.back();
            if (message.rfind("W", 0) != 0) {
                ++headerLines;
                continue;
            }
            size_t blank = message.find(' ', message.find(' ') + 1);
            ASSERT_NE(blank, std::string::npos);
            std::string key = message.substr(0, blank);
            int writer = message[1] - '0';
            int index = std::stoi(key.substr(key.find('L') + 1));
            ASSERT_EQ(message, messageFor(writer, index)) << "torn message " << key;
            ++seen[key];
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLinesEach)) << "lines lost";
    for (const auto& entry : seen) EXPECT_EQ(entry.second, 1) << entry.first;
    EXPECT_GT(headerLines, 0) << "each cut puts a header before the next line";
}

// The writer is killed once its segment holds a quarter of the live file: a file-size limit
// raises SIGXFSZ at that byte, and the handler kills the process outright.
void killSelf(int) {
    ::kill(::getpid(), SIGKILL);
}

TEST_F(SegmentsConcurrencyTest, ConcurrencyWriterKilledInTheMiddleOfACutLeavesNoPartOfASegment) {
    const std::string folder = mapped("/Library/Logs/Orvek/Installers");
    const std::string live = folder + "/Install.log";
    std::string content;
    for (int i = 0; content.size() < 16u << 20; ++i)
        content += "line " + std::to_string(i) + " " + std::string(200, 'x') + " end\n";
    writeFile(live, content);

    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::signal(SIGXFSZ, killSelf);
        const rlim_t limit = content.size() / 4;
        struct rlimit fileSize = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        SegmentProbe target("VUDerov");
        if (target.setLogFile("Install.log", folder.c_str())) {
            target.onRegisterTarget(); // the cut at registration
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed inside the cut";

    EXPECT_TRUE(segmentsIn(folder).empty()) << "no partial segment";
    EXPECT_TRUE(readFile(live) == content) << "the live file keeps every line";

    // The next writer makes the whole segment (the dead one's lock was given back).
    SegmentProbe target("VUDerov");
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    ASSERT_TRUE(target.onRegisterTarget());
    std::vector<std::string> files = segmentsIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(readFile(files[0]) == content) << "every line once, none torn";
    const key_t key = ftok(live.c_str(), 11);
    target.onUnregisterTarget();

    // The killed writer never left the file's semaphore set, so its count keeps the set
    // alive: remove it when that count is all that is left.
    const int set = key == -1 ? -1 : semget(key, 0, 0);
    if (set != -1 && semctl(set, 0, GETVAL) == 1) semctl(set, 0, IPC_RMID);
}

} // namespace
