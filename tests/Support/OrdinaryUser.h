#pragma once

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Runs `body` in a child process that holds no more rights than an ordinary user: a test run as
// root gives the child the "nobody" account (65534), so that file permissions bind it. The
// child's files must be ones that account may reach (make them inside `body`). Gives the
// child's exit code: `body`'s result, or -1 when it could not be started or dropped no rights.
inline int runAsOrdinaryUser(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testing_support
