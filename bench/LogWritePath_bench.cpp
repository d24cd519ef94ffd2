// Cost per line of the log write path, against a bare write(2) of the same bytes to an
// O_APPEND file and against spdlog's basic file sink flushing every line (handed the finished
// line, and formatting a line of the same shape itself); one process, and four processes
// appending to one file. All in one run, so the ratios compare like with like.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "logging/LogTargetDefault.h"
#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "platform/MachineRoot.h"
#include "platform/Users.h"

namespace {

constexpr int kProcesses = 4;
constexpr int kLinesPerProcess = 5000;

// A machine root of its own, so the bench never touches the real user folders.
struct BenchRoot {
    std::string root;
    std::string folder;
    BenchRoot() {
        char pattern[] = "/tmp/kxim-bench-XXXXXX";
        root = mkdtemp(pattern);
        platform::setMachineRoot(root);
        setenv("KXIM_CONSOLE_USER", "", 1);
        std::string home = platform::homeDirectory();
        std::string command = "mkdir -p '" + home + "' '" + root + "/logs'";
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
        folder = root + "/logs";
    }
    ~BenchRoot() {
        std::string command = "rm -rf '" + root + "'";
        if (std::system(command.c_str()) != 0) {
            // nothing more to do
        }
    }
    std::string file(char const* name) const { return folder + "/" + name; }
};

BenchRoot& benchRoot() {
    static BenchRoot instance;
    return instance;
}

// The message of every benchmark; with the channel texts below it makes a line of about 155
// bytes (the thread and user ids vary its length).
constexpr char kSessionId[] = "4242";
constexpr char kDomain[] = "Installer";
constexpr char kSubDomain[] = "Session";
constexpr char kComponent[] = "Driver";
constexpr char kFormat[] = "Installing payload %d of %s, %d bytes copied so far";
// The same message for spdlog, which formats it with fmt from the same three values.
constexpr char kFmtFormat[] = "Installing payload {} of {}, {} bytes copied so far";

// A spdlog pattern giving a line of our shape: "%x %X:mmm" time text ("%D %T" is the same in
// the C locale), the level in brackets (spdlog's lower-case name, as long as ours), the
// session and the channel texts as literal text, the two empty extras, the thread id, the
// process id where we have the effective user id (a number spdlog asks the kernel for on each
// line, as we do), then the message. The " | " separators are ours.
constexpr char kShapedPattern[] =
    "%D %T:%e | [%l] | 4242 | Installer | Session | Driver |  |  | %t | %P | %v";

// The exact bytes the write path produces for the message, for the bare and spdlog runs.
std::string sampleLine() {
    static std::string line = [] {
        zolt::LogTargetDefault target("sample");
        std::string text;
        char message[256];
        snprintf(message, sizeof message, kFormat, 17, "Corvane.pkg", 1048576);
        target.formatLog(0, zolt::INFO, kSessionId, kDomain, kSubDomain, kComponent, "", "",
                         message, text);
        return text + "\n";
    }();
    return line;
}

// Runs `body(lines)` in kProcesses forked children at once; returns the wall time.
double inProcesses(std::function<void(int, int)> const& body) {
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        if (child == 0) {
            body(p, kLinesPerProcess);
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        waitpid(child, nullptr, 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reportLines(benchmark::State& state, double lines) {
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

int openAppend(char const* name) {
    std::string path = benchRoot().file(name);
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC, 0666);
}

void writeBare(int fd, std::string const& line, int lines) {
    for (int i = 0; i < lines; ++i) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            std::abort();
        }
    }
}

// ---- One process ----

void BM_BareWrite(benchmark::State& state) {
    std::string const line = sampleLine();
    int fd = openAppend("bare.log");
    for (auto _ : state) {
        writeBare(fd, line, 1);
    }
    close(fd);
    state.SetLabel(std::to_string(line.size()) + " bytes");
}

// The lock protocol's own cost: the semaphore pair around each bare write.
void BM_BareWriteWithSemaphorePair(benchmark::State& state) {
    std::string const line = sampleLine();
    int fd = openAppend("bare-sem.log");
    zolt::BinaryLock lock;
    if (!lock.create(benchRoot().file("bare-sem.log"), 11)) {
        state.SkipWithError("no semaphore set");
        return;
    }
    for (auto _ : state) {
        lock.wait();
        writeBare(fd, line, 1);
        lock.release();
    }
    close(fd);
}

std::shared_ptr<spdlog::logger> makeSpdlog(char const* name, bool truncate) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(benchRoot().file(name),
                                                                     truncate);
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern("%v", spdlog::pattern_time_type::local);
    logger->flush_on(spdlog::level::info);
    return logger;
}

// The fair comparison: spdlog formats the time, level, ids and message of every line itself.
std::shared_ptr<spdlog::logger> makeShapedSpdlog(char const* name, bool truncate) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(benchRoot().file(name),
                                                                     truncate);
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern(kShapedPattern, spdlog::pattern_time_type::local);
    logger->flush_on(spdlog::level::trace);
    return logger;
}

// Bytes of the file's first line and its number of lines, to show the rows wrote alike.
std::string lineReport(char const* name) {
    std::ifstream in(benchRoot().file(name));
    std::string first;
    std::string line;
    long count = 0;
    while (std::getline(in, line)) {
        if (count++ == 0) {
            first = line;
        }
    }
    return std::to_string(first.size() + 1) + " bytes, " + std::to_string(count) + " lines";
}

void BM_SpdlogFlushEveryLine(benchmark::State& state) {
    std::string line = sampleLine();
    line.pop_back(); // spdlog adds the newline
    auto logger = makeSpdlog("spdlog.log", true);
    for (auto _ : state) {
        logger->info(line);
    }
}

// spdlog doing what our path does: level check, time text, ids, the message formatted from
// the three values, a line of our shape, one flushed write.
void BM_SpdlogShapedLineFlushEveryLine(benchmark::State& state) {
    auto logger = makeShapedSpdlog("spdlog-shaped.log", true);
    for (auto _ : state) {
        logger->info(kFmtFormat, 17, "Corvane.pkg", 1048576);
    }
    logger->flush();
    state.SetLabel(lineReport("spdlog-shaped.log"));
}

// The full path: channel, registry, level filter, lock, time text, expansion, token rule,
// masking check, line, one flushed write.
void BM_FullWritePath(benchmark::State& state) {
    zolt::LogTargetDefault target("bench-one");
    if (!target.setLogFile("full.log", benchRoot().folder.c_str()) ||
        !zolt::LoggingCore::getInstance()->registerTarget(&target)) {
        state.SkipWithError("target not registered");
        return;
    }
    zolt::Logger logger("bench-one", kSessionId, kDomain, kSubDomain, kComponent);
    for (auto _ : state) {
        logger.info(kFormat, 17, "Corvane.pkg", 1048576);
    }
    zolt::LoggingCore::getInstance()->unregisterTarget(&target);
    state.SetLabel(lineReport("full.log"));
    truncate(benchRoot().file("full.log").c_str(), 0);
}

// The user-space share of the full path: everything but the lock and the write (the line is
// handed to a WriteStream that discards it, as the console target does).
void BM_WritePathWithoutLockAndWrite(benchmark::State& state) {
    struct Discarding : zolt::LogTargetDefault {
        using zolt::LogTargetDefault::LogTargetDefault;
        void WriteStream(char const* line) override { benchmark::DoNotOptimize(line); }
    } target("bench-cpu");
    zolt::LoggingCore::getInstance()->registerTarget(&target);
    zolt::LoggingCore* core = zolt::LoggingCore::getInstance();
    zolt::Logger logger("bench-cpu", kSessionId, kDomain, kSubDomain, kComponent);
    (void)core;
    for (auto _ : state) {
        target.writeLogArgs(zolt::INFO, kSessionId, kDomain, kSubDomain, kComponent, "", "",
                            "Installing payload 17 of Corvane.pkg, 1048576 bytes copied so far",
                            nullptr, 0, false);
    }
    zolt::LoggingCore::getInstance()->unregisterTarget(&target);
}

// The user-space share with the message's values: the channel, the registry, the expansion
// and the line, without the lock and the write (a target filed with a WriteStream that
// discards the line, written to with the lock flag off).
struct DiscardingTarget : zolt::LogTargetDefault {
    using zolt::LogTargetDefault::LogTargetDefault;
    void WriteStream(char const* line) override { benchmark::DoNotOptimize(line); }
    // The registry always asks for the lock; this target writes without it.
    bool writeLog(zolt::Log_Level level, char const* sessionId, char const* domain,
                  char const* subDomain, char const* component, char const* extra1,
                  char const* extra2, char const* format, va_list args, uint64_t timestampMs,
                  bool) override {
        return zolt::LogTargetDefault::writeLog(level, sessionId, domain, subDomain, component,
                                                extra1, extra2, format, args, timestampMs,
                                                false);
    }
};

void BM_ChannelToLineWithoutLockAndWrite(benchmark::State& state) {
    DiscardingTarget target("bench-values");
    zolt::LoggingCore::getInstance()->registerTarget(&target);
    zolt::Logger logger("bench-values", kSessionId, kDomain, kSubDomain, kComponent);
    for (auto _ : state) {
        logger.info(kFormat, 17, "Corvane.pkg", 1048576);
    }
    zolt::LoggingCore::getInstance()->unregisterTarget(&target);
}

// ---- Four processes on one file ----

void BM_BareWrite4Processes(benchmark::State& state) {
    std::string const line = sampleLine();
    close(openAppend("bare4.log"));
    std::string path = benchRoot().file("bare4.log");
    for (auto _ : state) {
        double seconds = inProcesses([&](int, int lines) {
            int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            writeBare(fd, line, lines);
        });
        state.SetIterationTime(seconds);
    }
    reportLines(state, static_cast<double>(state.iterations()) * kProcesses * kLinesPerProcess);
}

void BM_BareWriteWithSemaphorePair4Processes(benchmark::State& state) {
    std::string const line = sampleLine();
    close(openAppend("bare-sem4.log"));
    std::string path = benchRoot().file("bare-sem4.log");
    zolt::BinaryLock keeper;
    keeper.create(path, 11);
    for (auto _ : state) {
        double seconds = inProcesses([&](int, int lines) {
            int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            zolt::BinaryLock lock;
            lock.create(path, 11);
            for (int i = 0; i < lines; ++i) {
                lock.wait();
                writeBare(fd, line, 1);
                lock.release();
            }
        });
        state.SetIterationTime(seconds);
    }
    reportLines(state, static_cast<double>(state.iterations()) * kProcesses * kLinesPerProcess);
}

void BM_SpdlogFlushEveryLine4Processes(benchmark::State& state) {
    std::string line = sampleLine();
    line.pop_back();
    makeSpdlog("spdlog4.log", true);
    for (auto _ : state) {
        double seconds = inProcesses([&](int p, int lines) {
            auto logger = makeSpdlog(("spdlog4.log"), false);
            (void)p;
            for (int i = 0; i < lines; ++i) {
                logger->info(line);
            }
        });
        state.SetIterationTime(seconds);
    }
    spdlog::drop_all();
    reportLines(state, static_cast<double>(state.iterations()) * kProcesses * kLinesPerProcess);
}

void BM_SpdlogShapedLine4Processes(benchmark::State& state) {
    std::string path = benchRoot().file("spdlog-shaped4.log");
    makeShapedSpdlog("spdlog-shaped4.log", true);
    for (auto _ : state) {
        double seconds = inProcesses([&](int, int lines) {
            auto logger = makeShapedSpdlog("spdlog-shaped4.log", false);
            for (int i = 0; i < lines; ++i) {
                logger->info(kFmtFormat, 17, "Corvane.pkg", 1048576);
            }
        });
        state.SetIterationTime(seconds);
        truncate(path.c_str(), 0);
    }
    reportLines(state, static_cast<double>(state.iterations()) * kProcesses * kLinesPerProcess);
}

void BM_FullWritePath4Processes(benchmark::State& state) {
    std::string path = benchRoot().file("full4.log");
    close(openAppend("full4.log"));
    // Keeps the file's semaphore set alive while the children come and go.
    zolt::BinaryLock keeper;
    keeper.create(path, 11);
    for (auto _ : state) {
        double seconds = inProcesses([&](int p, int lines) {
            std::string id = "bench-four-" + std::to_string(p);
            zolt::LogTargetDefault target(id.c_str());
            target.setLogFile("full4.log", benchRoot().folder.c_str());
            zolt::LoggingCore::getInstance()->registerTarget(&target);
            zolt::Logger logger(id.c_str(), kSessionId, kDomain, kSubDomain, kComponent);
            for (int i = 0; i < lines; ++i) {
                logger.info(kFormat, 17, "Corvane.pkg", 1048576);
            }
            zolt::LoggingCore::getInstance()->unregisterTarget(&target);
        });
        state.SetIterationTime(seconds);
        truncate(path.c_str(), 0);
    }
    reportLines(state, static_cast<double>(state.iterations()) * kProcesses * kLinesPerProcess);
}

BENCHMARK(BM_BareWrite);
BENCHMARK(BM_BareWriteWithSemaphorePair);
BENCHMARK(BM_SpdlogFlushEveryLine);
BENCHMARK(BM_SpdlogShapedLineFlushEveryLine);
BENCHMARK(BM_FullWritePath);
BENCHMARK(BM_WritePathWithoutLockAndWrite);
BENCHMARK(BM_ChannelToLineWithoutLockAndWrite);
BENCHMARK(BM_BareWrite4Processes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWriteWithSemaphorePair4Processes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpdlogFlushEveryLine4Processes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpdlogShapedLine4Processes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWritePath4Processes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setlocale(LC_ALL, "C");
    benchRoot();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
