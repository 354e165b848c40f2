#pragma once

// What each thread of another process is doing, as /proc tells it: for a test's report of a
// program that stopped answering, and for a test that waits until a stopped program has stopped.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brevant::test {

// A thread's name and scheduling state from its stat line ("T" stopped, "S" asleep, "R" running).
struct ThreadStat {
    std::string name;
    char state = '?';
};

inline ThreadStat threadStat(const std::filesystem::path& task)
{
    std::ifstream file(task / "stat");
    std::string line;
    std::getline(file, line);
    // The name sits in parentheses and may hold any character; the state follows the last one.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
        return {};
    return {line.substr(open + 1, close - open - 1), line[close + 2]};
}

inline std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether every thread of `pid` has stopped (a stop signal takes effect on each thread only when
// it is next scheduled).
inline bool everyThreadStopped(pid_t pid)
{
    std::error_code error;
    bool any = false;
    for (const auto& task :
         std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(pid) / "task", error)) {
        if (threadStat(task.path()).state != 'T')
            return false;
        any = true;
    }
    return any && !error;
}

// One line per thread: its id, name, state, the kernel function it waits in and the system call
// it is in (number and arguments), the main thread first.
inline std::string describeThreads(pid_t pid)
{
    std::string text;
    std::error_code error;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    if (!std::filesystem::exists(tasks, error))
        return "  (no such process)\n";
    const auto describe = [&](const std::filesystem::path& task) {
        const ThreadStat stat = threadStat(task);
        text += "  " + task.filename().string() + " " + stat.name + " " + stat.state + " wchan "
                + firstLine(task / "wchan") + " syscall " + firstLine(task / "syscall") + "\n";
    };
    describe(tasks / std::to_string(pid));
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
        if (task.path().filename() != std::to_string(pid))
            describe(task.path());
    return text;
}

} // namespace brevant::test
