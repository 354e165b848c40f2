#include "Support/JackServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Core/UniqueFd.h"
#include "Support/DaemonChild.h"

extern char** environ;

namespace brevant::test {

namespace {

// One at a time: all JACK servers of a user share one metadata database (jackd2 keeps it in
// /dev/shm), and a server starting or stopping while another server's clients open it makes
// those clients fail or crash (SIGBUS). Tests wait for the server name instead.
constexpr int slotCount = 1;

void quiet(const char*)
{}

// Hang guards only: a starved machine can take long, and every wait below ends on its event.
constexpr auto startGuard = std::chrono::seconds(300);
constexpr auto exitGuard = std::chrono::seconds(120);

// A descriptor that becomes readable when the process ends (-1 on kernels without pidfd). Through
// syscall(): this C library's header declares pidfd_open without C linkage.
int processDescriptor(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Waits until one of the descriptors is readable or the time is up.
void waitForAny(std::initializer_list<int> fds, std::chrono::milliseconds limit)
{
    std::vector<pollfd> watched;
    for (const int fd : fds)
        if (fd >= 0)
            watched.push_back({fd, POLLIN, 0});
    poll(watched.data(), watched.size(), static_cast<int>(limit.count()));
}

// Reaps the child once it has ended; false when it has not ended within `limit`.
bool reapWithin(pid_t pid, int pidFd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || ended < 0)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (pidFd >= 0)
            waitForAny({pidFd}, left);
        else
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
}

void drain(int fd)
{
    if (fd < 0)
        return;
    char events[4096];
    while (read(fd, events, sizeof events) > 0) {}
}

bool acceptsClients(const std::string& server)
{
    // libjack reports every refused attempt on stderr; waiting for a server makes many.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(
        "brevant-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, server.c_str());
    if (probe == nullptr)
        return false;
    jack_client_close(probe);
    return true;
}

std::filesystem::path slotLockPath(int slot)
{
    return std::filesystem::temp_directory_path()
           / ("brevant-jack-slot-" + std::to_string(getuid()) + "-" + std::to_string(slot) + ".lock");
}

} // namespace

// Kept for the life of the process by system libraries, nothing of ours behind them: libjack's
// Berkeley DB environment for its metadata (never freed when a client fails to open) and the
// font library's pattern caches (reported at the exit of every test that draws text).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdb-5.3.so\nleak:libfontconfig.so\n";
}

JackServer::JackServer() : JackServer(Options{})
{}

JackServer::JackServer(Options options) : options_(options)
{
    // Counted from the first launch that found the name taken or the registry full: the time spent
    // waiting for the slot is another test's (or benchmark's) running time, not a fault.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (int round = 0;; ++round) {
        for (int slot = 0; slot < slotCount; ++slot) {
            const int fd = open(slotLockPath(slot).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
            // The last slot is waited for until its holder lets go.
            if (flock(fd, slot == slotCount - 1 ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                continue;
            }
            slotLock_ = fd;
            name_ = "brevant-test-" + std::to_string(getuid()) + "-" + std::to_string(slot);
            const Launch result = launch();
            if (result == Launch::started)
                return;
            close(fd);
            slotLock_ = -1;
            if (!deadline)
                deadline = std::chrono::steady_clock::now() + startGuard;
            if (result == Launch::registryFull)
                break;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            throw std::runtime_error("no JACK server could be started within " + std::to_string(startGuard.count())
                                     + " s:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + (getpid() + round * 37) % 200));
    }
}

JackServer::~JackServer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove(logPath_, ignored);
    if (slotLock_ >= 0)
        close(slotLock_);
}

void JackServer::start()
{
    if (pid_ > 0)
        return;
    if (launch() != Launch::started)
        throw std::runtime_error("jackd did not start again:\n" + log());
}

JackServer::Launch JackServer::launch()
{
    // A server of this name that runs without us (left by a crashed test) is not ours to use.
    if (acceptsClients(name_))
        return Launch::nameTaken;
    logPath_ = (std::filesystem::temp_directory_path() / (name_ + ".log")).string();
    const std::vector<std::string> arguments{"jackd",
                                             "-n",
                                             name_,
                                             "-t",
                                             "2000",
                                             "-d",
                                             "dummy",
                                             "-r",
                                             std::to_string(options_.sampleRate),
                                             "-p",
                                             std::to_string(options_.period),
                                             "-P",
                                             std::to_string(options_.playbackPorts),
                                             "-C",
                                             std::to_string(options_.capturePorts)};
    // The child's environment: ours, with device reservation over D-Bus switched off.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("JACK_NO_AUDIO_RESERVATION=", 0) != 0)
            environment.emplace_back(*entry);
    environment.emplace_back("JACK_NO_AUDIO_RESERVATION=1");

    // Watched before jackd starts, so that its socket's appearance is never missed.
    const UniqueFd sockets(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (sockets.get() >= 0)
        inotify_add_watch(sockets.get(), "/dev/shm", IN_CREATE);
    pid_ = startDaemon(arguments, std::move(environment), logPath_);

    // Woken when the child ends (its pidfd) and when jackd makes its socket (in /dev/shm); the
    // probe decides. A probe refused between two events is tried again a little later.
    const UniqueFd exited(processDescriptor(pid_));
    const auto deadline = std::chrono::steady_clock::now() + startGuard;
    while (!acceptsClients(name_)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            const std::string output = log();
            if (output.find("Too many servers") != std::string::npos)
                return Launch::registryFull;
            if (output.find("already active") != std::string::npos)
                return Launch::nameTaken;
            throw std::runtime_error("jackd ended at start (is jackd2 installed?):\n" + output);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string output = log();
            stop();
            throw std::runtime_error("jackd did not accept clients within " + std::to_string(startGuard.count())
                                     + " s:\n" + output);
        }
        waitForAny({exited.get(), sockets.get()}, std::chrono::milliseconds(50));
        drain(sockets.get());
    }
    return Launch::started;
}

void JackServer::stop()
{
    // A client of ours closing on the server's thread while the server takes its clients away can
    // leave libjack locked for the rest of the process: the closes asked for go first.
    if (pid_ > 0) {
        thaw();
        (void)devices::settleServerCalls(std::chrono::minutes(2));
    }
    end(SIGTERM);
}

void JackServer::kill()
{
    end(SIGKILL);
}

void JackServer::freeze()
{
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void JackServer::thaw()
{
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

void JackServer::end(int signal)
{
    if (pid_ <= 0)
        return;
    const UniqueFd exited(processDescriptor(pid_));
    ::kill(pid_, signal);
    ::kill(pid_, SIGCONT); // a frozen server ends too
    // A clean exit removes the server's shared memory and registry entry; a killed server leaves
    // them for the next start to clean up. So the server gets all the time it takes, and is
    // killed only when it hangs.
    if (!reapWithin(pid_, exited.get(), exitGuard)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // Semaphores of clients that were still connected when the server ended stay behind.
    std::error_code ignored;
    const std::string marker = "_" + name_ + "_";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("jack_sem.", 0) == 0 && file.find(marker) != std::string::npos)
            std::filesystem::remove(entry.path(), ignored);
    }
}

std::string JackServer::log() const
{
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string firstWaitingForTheServer(JackServer& server, const std::vector<WindowCall>& calls,
                                     std::chrono::seconds failSafe)
{
    std::atomic<std::size_t> next{0};
    std::promise<void> finished;
    auto returned = finished.get_future();
    std::thread window([&] {
        for (; next.load() < calls.size(); ++next)
            calls[next.load()].second();
        finished.set_value();
    });
    const bool allReturned = returned.wait_for(failSafe) == std::future_status::ready;
    const std::size_t stuck = next.load();
    server.thaw();
    window.join();
    return allReturned ? std::string() : calls[stuck].first;
}

} // namespace brevant::test
