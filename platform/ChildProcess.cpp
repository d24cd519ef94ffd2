#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/SystemCall.h"

extern char **environ;

namespace platform {

namespace {

bool isExecutableFile(const std::string &path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return ::access(path.c_str(), X_OK) == 0;
}

void closeQuietly(int fd) {
    if (fd >= 0) {
        // close() is not retried on EINTR: on Linux the descriptor is gone either way.
        ::close(fd);
    }
}

// Owns the spawn attribute objects so every return path releases them.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ready = false;
    SpawnActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnActions() {
        if (ready) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
};

} // namespace

std::string findExecutableOnPath(const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::string();
    }
    const char *pathVariable = std::getenv("PATH");
    // The shell's default search list when PATH is unset.
    std::string folders = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type end = folders.find(':', start);
        std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = folder.empty() ? name : folder + "/" + name;
        if (isExecutableFile(candidate)) {
            return folder.empty() ? "./" + name : candidate;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return std::string();
}

bool runProcess(const std::string &program, const std::vector<std::string> &arguments,
                ChildOutput output, ChildResult &result) {
    result = ChildResult();

    std::string executable = program;
    if (program.find('/') == std::string::npos) {
        executable = findExecutableOnPath(program);
        if (executable.empty()) {
            result.error = "'" + program + "' not found on PATH";
            return false;
        }
    }
    // Checked up front so that a missing tool is a clear failed launch and never a child
    // that exits with 127 after the fork.
    if (!isExecutableFile(executable)) {
        result.error = "'" + executable + "' is not an executable file";
        return false;
    }

    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnActions spawnActions;
    if (!spawnActions.ready) {
        result.error = "cannot prepare the child process";
        return false;
    }
    posix_spawn_file_actions_t *actions = &spawnActions.actions;

    int pipeFds[2] = {-1, -1};
    bool capture = output == ChildOutput::Capture || output == ChildOutput::CaptureWithError;
    if (capture) {
        // Close-on-exec, so children started by other threads meanwhile do not inherit the
        // write end and keep our read from ever seeing its end.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            result.error = errorText(errno);
            return false;
        }
    }

    int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && capture) {
        rc = posix_spawn_file_actions_adddup2(actions, pipeFds[1], STDOUT_FILENO);
        if (rc == 0 && output == ChildOutput::CaptureWithError) {
            rc = posix_spawn_file_actions_adddup2(actions, pipeFds[1], STDERR_FILENO);
        }
    } else if (rc == 0 && output == ChildOutput::Discard) {
        rc = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (rc == 0) {
            rc = posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO);
        }
    }
    if (rc != 0) {
        closeQuietly(pipeFds[0]);
        closeQuietly(pipeFds[1]);
        result.error = errorText(rc);
        return false;
    }

    pid_t pid = -1;
    rc = posix_spawn(&pid, executable.c_str(), actions, nullptr, argv.data(), environ);
    closeQuietly(pipeFds[1]);
    if (rc != 0) {
        closeQuietly(pipeFds[0]);
        result.error = errorText(rc);
        return false;
    }
    result.launched = true;

    if (capture) {
        char buffer[65536];
        while (true) {
            ssize_t got =
                retryOnInterrupt([&] { return ::read(pipeFds[0], buffer, sizeof buffer); });
            if (got <= 0) {
                break;
            }
            result.output.append(buffer, static_cast<std::size_t>(got));
        }
        closeQuietly(pipeFds[0]);
    }

    int status = 0;
    pid_t waited = retryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
    if (waited == pid) {
        if (WIFEXITED(status)) {
            result.exitedNormally = true;
            result.terminationStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.terminationStatus = WTERMSIG(status);
        }
    }
    // A host that ignores SIGCHLD reaps children itself (ECHILD): the status stays unknown,
    // which callers read as a failure.
    return true;
}

} // namespace platform
