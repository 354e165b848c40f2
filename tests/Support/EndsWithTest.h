#pragma once

#include <csignal>
#include <functional>

#include <QProcess>

#include <sys/prctl.h>
#include <unistd.h>

namespace brevant::test {

// A program a test starts is killed when the test's thread ends, however it ends: one left
// running would hold the test runner's output pipe (the runner then waits for ever) and the
// audio lock the test was run under. `alsoInChild` sets up more of the child, by the same rule.
inline void endWithTest(QProcess& process, std::function<void()> alsoInChild = {})
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent, alsoInChild = std::move(alsoInChild)] {
        // Only async-signal-safe calls here: this runs in the forked child before exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        if (alsoInChild)
            alsoInChild();
    });
}

} // namespace brevant::test
