// Child processes, standing in for NSTask and NSPipe: a program is started with posix_spawn
// and an argument list, never through a shell, so every argument reaches it byte for byte as
// one argument (blanks, quotes, "$(...)", ";" and non-UTF-8 bytes included). Captured output
// is read to its end before the child is waited for, so a child that prints more than a pipe
// holds cannot block. The child's standard input is /dev/null.
//
// A program that cannot be started (missing, not executable, not found on PATH) is a failed
// launch: runProcess returns false, launched stays false and `error` tells why. Once started,
// the child is always waited for; its exit is described by the result, never by a false
// return. EINTR is retried everywhere. Nothing here logs or throws.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Where the child's standard output and standard error go.
enum class ChildOutput {
    Inherit,         // both are the caller's own
    Discard,         // both go to /dev/null
    Capture,         // standard output into the result, standard error the caller's
    CaptureWithError // both into one pipe, in the order the child writes them
};

struct ChildResult {
    bool launched = false;       // the program was started
    bool exitedNormally = false; // it ended by exit(), not by a signal
    int terminationStatus = -1;  // exit status, or the signal number when killed
    std::string output;          // captured bytes (Capture, CaptureWithError)
    std::string error;           // why the launch failed (empty once launched)

    // The child ran and exited with status 0.
    bool succeeded() const { return launched && exitedNormally && terminationStatus == 0; }
};

// Runs program with the arguments (argv[0] is the program text itself) and waits for it.
// A program text without '/' is looked up on PATH as the shell would; one with '/' is used as
// it stands. True when the child was started; `result` describes it either way.
bool runProcess(const std::string &program, const std::vector<std::string> &arguments,
                ChildOutput output, ChildResult &result);

// The first executable file named `name` in the folders of PATH (an empty entry is the
// current folder); empty when there is none or the name contains '/'.
std::string findExecutableOnPath(const std::string &name);

} // namespace platform
