// Real crashes: a child process installs crash capture and dies; filing its record must give
// one readable report naming the crash.

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Crash/CrashRecord.h"
#include "Platform/Crash/CrashReports.h"

using namespace brevant;

namespace {

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Waits without a time limit and returns standard output only, so what a tool writes to its error
// stream is not in the result.
std::string run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return process.readAllStandardOutput().toStdString();
}

struct ChildEnd {
    bool signalled = false;
    int signal = 0;
};

// Runs the crash child; `beforeWait` may act on its pid once it printed a line.
ChildEnd runChild(const std::filesystem::path& folder, const std::string& how, bool signalWhenReady = false)
{
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    // In the child, the pipe becomes standard output before the crash program replaces this
    // process. If that fails, it exits with 127, which is no signal, so a test that expects a
    // crash fails.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(BREVANT_CRASH_CHILD, BREVANT_CRASH_CHILD, folder.c_str(), how.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The read blocks until the child has printed, so the signal is not sent before it is ready.
    // The parent has closed its own write end, so a child that dies silently ends the read with 0
    // instead of hanging it.
    if (signalWhenReady) {
        char buffer[16];
        EXPECT_GT(::read(out[0], buffer, sizeof buffer), 0);
        ::kill(pid, SIGSEGV);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    // WTERMSIG has a meaning only for a process ended by a signal, so the number stays 0
    // otherwise.
    return {WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Hidden names are listed too, so a pending record, whose name starts with a dot, counts as a
// file.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path());
    return out;
}

struct CrashCase {
    const char* how;
    int signal;
    const char* termination; // a regular expression
    const char* frame0Function; // empty: frame 0 is in the C library
    // Empty when no exception line is to be looked for.
    const char* exceptionLine;
};

class CrashCapture : public testing::TestWithParam<CrashCase> {};

} // namespace

TEST_P(CrashCapture, DiesBySignalAndIsFiledOnceAsReport)
{
    const CrashCase& c = GetParam();
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString() + "/CrashReports";

    // In the "wait" case the child does not fault by itself: the signal comes from this process
    // once the child is ready.
    const ChildEnd end = runChild(folder, c.how, std::string(c.how) == "wait");
    ASSERT_TRUE(end.signalled);
    EXPECT_EQ(end.signal, c.signal);

    // Filing turns the record into a report and removes the record, so the folder holds one file
    // before and one after.
    ASSERT_EQ(filePendingCrashRecords(folder, "Brevant"), 1u);
    const auto files = filesIn(folder);
    ASSERT_EQ(files.size(), 1u) << "the record is gone once its report exists";
    const std::string name = files.front().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(^Crash \d{4}-\d\d-\d\d \d\d-\d\d-\d\dZ [0-9a-f]{8}\.txt$)")))
        << name;

    const std::string text = readAll(files.front());
    const std::string signalLine =
        "Signal:       " + CrashReports::signalName(c.signal) + " (" + std::to_string(c.signal) + ")";
    EXPECT_NE(text.find(signalLine), std::string::npos) << text;
    // The newlines on both sides make the pattern cover the whole line, so extra text after the
    // address or pid would not match.
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\nTermination:  ") + c.termination + "\n"))) << text;
    EXPECT_NE(text.find("\nThread 0 (crashed):\n"), std::string::npos);
    EXPECT_NE(text.find("App:          Brevant 1.2.3 (build 123)"), std::string::npos);
    if (*c.exceptionLine != 0) {
        EXPECT_NE(text.find(std::string("\n") + c.exceptionLine + "\n"), std::string::npos) << text;
    }

    if (*c.frame0Function != 0) {
        // Frame 0: "  0  crash_child   0x<address> 0x<base> + <offset>".
        std::smatch frame0;
        // Captures the module name and the offset, which the report gives in decimal.
        ASSERT_TRUE(
            std::regex_search(text, frame0, std::regex(R"(\n  0  (\S+) +0x[0-9a-f]{16} 0x[0-9a-f]{16} \+ (\d+)\n)")))
            << text;
        EXPECT_EQ(frame0[1].str(), "crash_child");
        std::ostringstream offset;
        // addr2line reads addresses as hex, so the offset is converted: 4660 becomes 0x1234.
        offset << "0x" << std::hex << std::stoull(frame0[2].str());
        // Resolves the offset against the program file, which proves that the report alone, with
        // the matching binary, leads back to the crashing function.
        const std::string function =
            run("addr2line", {"-f", "-C", "-e", BREVANT_CRASH_CHILD, QString::fromStdString(offset.str())});
        EXPECT_NE(function.find(c.frame0Function), std::string::npos) << function;

        // The build ID ties a report to one exact build, so it must equal the one readelf finds in
        // the child program.
        const std::string notes = run("readelf", {"-n", BREVANT_CRASH_CHILD});
        std::smatch id;
        ASSERT_TRUE(std::regex_search(notes, id, std::regex(R"(Build ID: ([0-9a-f]+))")));
        EXPECT_NE(text.find("  crash_child  " + id[1].str() + "\n"), std::string::npos)
            << "binary image with its build-id";
    }

    // Filing again adds nothing.
    EXPECT_EQ(filePendingCrashRecords(folder, "Brevant"), 0u);
    EXPECT_EQ(filesIn(folder).size(), 1u);
}

// A null write faults at address 0. abort raises its signal itself, so the termination line names
// a sending pid in place of an address. An uncaught exception also ends in SIGABRT, and only the
// exception line tells it from a plain abort.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashCapture,
    testing::Values(CrashCase{"null-write", SIGSEGV, "SEGV_MAPERR at 0x0", "crashByNullWrite", ""},
                    CrashCase{"abort", SIGABRT, "sent by pid \\d+", "", ""},
                    CrashCase{"throw", SIGABRT, "sent by pid \\d+", "", "C++ exception: std::runtime_error: boom"},
                    CrashCase{"thread-fault", SIGSEGV, "SEGV_MAPERR at 0x0", "crashByNullWrite", ""},
                    CrashCase{"wait", SIGSEGV, "sent by pid \\d+", "", ""}),
    [](const testing::TestParamInfo<CrashCase>& info) {
        std::string name = info.param.how;
        // googletest allows no dashes in parameter names, so "null-write" becomes "nullwrite".
        std::erase(name, '-');
        return name;
    });

TEST(CrashCaptureExit, CleanExitLeavesNoRecordAndKilledProcessNoReport)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    EXPECT_FALSE(runChild(folder, "clean-exit").signalled);
    EXPECT_TRUE(filesIn(folder).empty());

    // A record without a crash part (the process was killed outright) goes without a report.
    std::ofstream(folder / ".pending-99999.rec") << "brevant crash record 1\napp: Brevant\npid: 99999\n";
    // The count is of records dealt with, not of reports written: this one is removed and counted
    // though no report comes of it.
    EXPECT_EQ(filePendingCrashRecords(folder, "Brevant"), 1u);
    EXPECT_TRUE(filesIn(folder).empty());
}

TEST(CrashCaptureExit, RecordOfARunningProcessIsLeftAlone)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(BREVANT_CRASH_CHILD, BREVANT_CRASH_CHILD, folder.c_str(), "wait", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[16];
    // Waits until the child has printed, so its record exists when the filing below runs.
    ASSERT_GT(::read(out[0], buffer, sizeof buffer), 0);
    // The child is still alive, so its record may yet receive a crash and must be neither filed
    // nor deleted. That is why it is killed only after these checks.
    EXPECT_EQ(filePendingCrashRecords(folder, "Brevant"), 0u);
    EXPECT_EQ(filesIn(folder).size(), 1u);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
}

TEST(CrashCaptureExit, UnfiledRecordOfAnEarlierProcessWithTheSamePidIsKept)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    // The process ID stays the same across execl, so the child can plant a record under the very
    // ID the crash program will have.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Left by an earlier process that had this pid and crashed.
        const std::string old = folder.string() + "/.pending-" + std::to_string(::getpid()) + ".rec";
        // A complete record with a crash part: signal 8 is SIGFPE, and its time lies well before
        // the crash that follows. The write leaves out the array's closing zero.
        const char record[] =
            "brevant crash record 1\napp: Brevant\ncrash\nsignal: 8\ncode: 1\naddress: 0x10\ntime: 1600000000\n";
        const int fd = ::open(old.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0 || ::write(fd, record, sizeof record - 1) < 0)
            ::_exit(126);
        ::close(fd);
        ::execl(BREVANT_CRASH_CHILD, BREVANT_CRASH_CHILD, folder.c_str(), "null-write", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed setup exits with 126 or 127 instead of by a signal, so it stops the test here.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Both records are filed, so starting capture did not overwrite the older one of the same
    // process ID.
    EXPECT_EQ(filePendingCrashRecords(folder, "Brevant"), 2u);
    const auto reports = CrashReports::reportURLs(folder);
    ASSERT_EQ(reports.size(), 2u);
    // Reports are listed newest first: the fresh SIGSEGV comes before the old SIGFPE.
    EXPECT_NE(readAll(reports[0]).find("Signal:       SIGSEGV (11)"), std::string::npos);
    EXPECT_NE(readAll(reports[1]).find("Signal:       SIGFPE (8)"), std::string::npos);
    EXPECT_EQ(filesIn(folder).size(), 2u);
}
