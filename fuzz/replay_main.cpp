// The replay driver: a fuzz target built with any compiler and run over saved inputs, as
// libFuzzer runs it over files. Each argument is a file or a folder whose files (sorted by
// name, hidden ones skipped) are inputs. Every input goes through LLVMFuzzerTestOneInput
// once, in this one process; its name is printed first, so the output of a crash, a
// sanitizer report or a failed check ends with the input that caused it.
//
// Besides crashes and checks the replay catches what the fuzzers' memory limit catches: once
// an input has run, the process's peak resident size must still be below 2 GiB. It does not
// time inputs: a slow input is the fuzzers' finding, and the test's own time-out catches a
// hang.
//
// Exit status: 0 when every input ran, 1 when an argument cannot be read, names no input or
// an input passed the memory limit (a crash ends the process by itself).
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

long peakResidentKiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (std::string const& input : inputs) {
        std::fprintf(stderr, "replay: %s\n", input.c_str());
        std::fflush(stderr);
        std::ifstream file(input, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        // A copy of its own, as libFuzzer gives: a target that reads past the end trips the
        // sanitizer instead of reading the vector's spare capacity.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        data.shrink_to_fit();
        static std::uint8_t const none = 0;
        LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
        long peak = peakResidentKiB();
        if (peak >= kMemoryLimitKiB) {
            std::fprintf(stderr, "replay: %s: peak memory %ld MiB, over the 2048 MiB limit\n",
                         input.c_str(), peak / 1024);
            return 1;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs\n", inputs.size());
    return 0;
}
