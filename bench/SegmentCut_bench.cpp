// How long a segment cut holds the log's lock: SegmentLogFile on a live file of 160 MB (the
// copy into the dated segment, the truncation in place, the stream opened again, the
// clean-up's listing), against `cp` of the same file to a new name in the same folder. Both
// run in one process, one after the other, on a file just written (so both read it from the
// page cache, its pages already on the disk as a live log's are), and the ratio of their
// times is printed at the end (target: the cut within 1.5 times `cp`). A third row times the
// emptying in place alone, the step of the cut that `cp` does not make.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/RatioReporter.h"
#include "logging/LogTargetDefault.h"

extern char **environ;

namespace {

constexpr long long kFileBytes = 160LL * 1000 * 1000;

// A folder of its own, with the live file's content made once: log lines of the usual shape.
struct CutFolder {
    std::string folder;
    std::string lines;

    CutFolder() {
        char pattern[] = "/tmp/kxim-bench-cut-XXXXXX";
        folder = mkdtemp(pattern);
        const std::string line =
            "12/26/26 10:15:42:123 | [INFO] | 4242 | Installer | Session | Driver |  |  | 1234 "
            "| 0 | copied 4096 of 1048576 bytes of the payload\n";
        lines.reserve(static_cast<size_t>(kFileBytes) + line.size());
        while (static_cast<long long>(lines.size()) < kFileBytes)
            lines += line;
        lines.resize(static_cast<size_t>(kFileBytes));
    }
    ~CutFolder() {
        std::string command = "rm -rf '" + folder + "'";
        if (std::system(command.c_str()) != 0) {
            // nothing more to do
        }
    }
    std::string path(const char *name) const { return folder + "/" + name; }

    // The live file afresh, and nothing else in the folder. Its pages are written to the
    // disk before the timed part, so that their write-back does not fall into it.
    void refill() {
        if (DIR *dir = opendir(folder.c_str())) {
            while (struct dirent *entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    unlink(path(name.c_str()).c_str());
            }
            closedir(dir);
        }
        const int out = open(path("Install.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 ||
            write(out, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()) ||
            fsync(out) != 0) {
            std::abort();
        }
        close(out);
    }
};

CutFolder &cutFolder() {
    static CutFolder folder;
    return folder;
}

void BM_SegmentCut_160MB(benchmark::State &state) {
    CutFolder &files = cutFolder();
    zolt::LogTargetDefault target("VUDerov");
    if (!target.setLogFile("Install.log", files.folder.c_str())) {
        state.SkipWithError("setLogFile failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        files.refill();
        state.ResumeTiming();
        if (!target.SegmentLogFile(true)) {
            state.SkipWithError("the cut failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_Cp_160MB(benchmark::State &state) {
    CutFolder &files = cutFolder();
    const std::string from = files.path("Install.log");
    const std::string to = files.path("Install copy.log");
    char *argv[] = {const_cast<char *>("cp"), const_cast<char *>(from.c_str()),
                    const_cast<char *>(to.c_str()), nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        files.refill();
        state.ResumeTiming();
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// The one step of the cut that `cp` has no counterpart for: emptying the live file in place
// (ftruncate to 0), which must free the file's blocks.
void BM_EmptyInPlace_160MB(benchmark::State &state) {
    CutFolder &files = cutFolder();
    for (auto _ : state) {
        state.PauseTiming();
        files.refill();
        const int live = open(files.path("Install.log").c_str(), O_WRONLY);
        state.ResumeTiming();
        if (live < 0 || ftruncate(live, 0) != 0) {
            state.SkipWithError("ftruncate failed");
            return;
        }
        state.PauseTiming();
        close(live);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(BM_Cp_160MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyInPlace_160MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SegmentCut_160MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SegmentCut_160MB/real_time", "BM_Cp_160MB/real_time");
    const double cp = reporter.time("BM_Cp_160MB/real_time");
    const double empty = reporter.time("BM_EmptyInPlace_160MB/real_time");
    const double cut = reporter.time("BM_SegmentCut_160MB/real_time");
    if (cp > 0 && empty > 0 && cut > 0)
        std::printf("BM_SegmentCut_160MB beyond cp and the emptying in place: %.1f ms (%.2f times "
                    "their sum)\n",
                    cut - cp - empty, cut / (cp + empty));
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
