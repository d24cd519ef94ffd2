// The replay driver: a fuzz target built with any compiler and run over saved inputs, as
// libFuzzer runs it over files. Each argument is a file or a folder whose files (sorted by
// name, hidden ones skipped) are inputs. Every input goes through LLVMFuzzerTestOneInput once,
// in a child process of its own, so that an input that crashes, trips a sanitizer, fails a
// check or leaks does not hide the inputs after it; the child's output (a sanitizer report, a
// failed check) follows the input's name.
//
// Besides those the replay catches what the fuzzers' memory limit catches: an input whose
// child's peak resident size reached 2 GiB fails. It does not time inputs: a slow input is
// the fuzzers' finding, and the test's own time-out catches a hang.
//
// The children's temporary files go into one folder of the replay's own, removed at the end.
//
// Exit status: 0 when every input passed; 1 when one failed (all of them are named at the
// end), or when an argument cannot be read or names no input.
#include <dirent.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr long kMemoryLimitKiB = 2048L * 1024;

bool collect(std::string const& path, std::vector<std::string>& inputs) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        inputs.push_back(path);
        return true;
    }
    DIR* folder = ::opendir(path.c_str());
    if (!folder) {
        std::fprintf(stderr, "replay: cannot list %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    for (std::string const& name : names) {
        std::string file = path + "/" + name;
        if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            inputs.push_back(file);
    }
    return true;
}

int removeEntry(char const* path, struct stat const*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// A folder for the children's temporary files, given to them as TMPDIR: a child that crashes
// leaves its scratch folder there, and the folder goes when the replay ends.
std::string makeTemporaryFolder() {
    char const* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxim-replay-XXXXXX";
    if (!::mkdtemp(&folder[0]))
        return std::string();
    ::setenv("TMPDIR", folder.c_str(), 1);
    return folder;
}

[[noreturn]] void runInput(std::string const& input) {
    std::ifstream file(input, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // A copy of its own, as libFuzzer gives: a target that reads past the end trips the
    // sanitizer instead of reading the vector's spare capacity.
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    data.shrink_to_fit();
    static std::uint8_t const none = 0;
    LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
    // exit, not _exit: the leak check and the targets' own clean-up run at exit.
    std::exit(0);
}

// Empty when the input passed, else what went wrong.
std::string replay(std::string const& input) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0)
        return "cannot fork";
    if (child == 0)
        runInput(input);
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child)
        return "cannot wait for the child";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (usage.ru_maxrss >= kMemoryLimitKiB)
        return "peak memory " + std::to_string(usage.ru_maxrss / 1024) +
               " MiB, over the 2048 MiB limit";
    return std::string();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], inputs))
            return 1;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    std::string const temporary = makeTemporaryFolder();
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> failed;
    for (std::string const& input : inputs) {
        std::fprintf(stderr, "replay: %s\n", input.c_str());
        std::string const problem = replay(input);
        if (!problem.empty()) {
            std::fprintf(stderr, "replay: %s FAILED: %s\n", input.c_str(), problem.c_str());
            failed.push_back(input);
        }
    }
    if (!temporary.empty())
        ::nftw(temporary.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    std::fprintf(stderr, "replay: %zu inputs, %zu failed\n", inputs.size(), failed.size());
    for (std::string const& input : failed)
        std::fprintf(stderr, "replay: failed: %s\n", input.c_str());
    return failed.empty() ? 0 : 1;
}
