#pragma once

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace brevant::test {

// Starts a server program for a test: `arguments` (the program first, looked up on PATH) with
// `environment`, standard input from /dev/null and its output into `logPath`. The child gets
// SIGTERM when the thread that started it ends, so a crashed test leaves no server behind.
// Returns its pid; throws when it cannot be forked.
inline pid_t startDaemon(const std::vector<std::string>& arguments, std::vector<std::string> environment,
                         const std::string& logPath)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int logFile = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFile = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(nullFile, STDIN_FILENO);
        dup2(logFile, STDOUT_FILENO);
        dup2(logFile, STDERR_FILENO);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(logFile);
    close(nullFile);
    if (pid < 0)
        throw std::runtime_error(arguments.front() + " could not be started");
    return pid;
}

} // namespace brevant::test
