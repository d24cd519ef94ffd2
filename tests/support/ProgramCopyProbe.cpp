/*
 * Copies the running test program to a chosen place, runs selected tests there in a child process
 * and returns the report the child wrote. The steps depend on each other, so each failure is
 * reported and ends the call with empty text.
 */
#include "support/ProgramCopyProbe.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "support/MachineRootTest.h"
#include "support/ScopedEnvironment.h"

extern char** environ;

namespace kximtest {

std::string runProgramCopyProbe(const std::string& copyPath, const std::string& filter,
                                const std::string& variable, const std::string& reportPath) {
    {
        // Both streams close at the end of this block, before the copy is started: Linux refuses
        // to execute a file that is still open for writing.
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::ofstream out(copyPath, std::ios::binary);
        out << in.rdbuf();
        if (!in || !out) {
            ADD_FAILURE() << "cannot copy the test program to " << copyPath;
            return std::string();
        }
    }
    if (chmod(copyPath.c_str(), 0755) != 0) {
        ADD_FAILURE() << "cannot make " << copyPath << " executable";
        return std::string();
    }
    std::string filterArgument = "--gtest_filter=" + filter;
    std::string program = copyPath;
    char* argv[] = {program.data(), filterArgument.data(), nullptr};
    pid_t child = 0;
    int spawned = 0;
    {
        ScopedEnvironment environment;
        environment.set(variable, reportPath);
        // The child receives its environment here, so the variable need not outlive the block.
        // posix_spawn returns the error number itself, with 0 for success.
        spawned = posix_spawn(&child, copyPath.c_str(), nullptr, nullptr, argv, environ);
    }
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << copyPath;
        return std::string();
    }
    int status = 0;
    // A child killed by a signal has no exit status, hence WIFEXITED before WEXITSTATUS.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the probe " << filter << " in " << copyPath << " failed";
        return std::string();
    }
    return readFile(reportPath);
}

} // namespace kximtest
