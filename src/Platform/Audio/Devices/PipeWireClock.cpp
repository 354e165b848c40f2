/*
 * Keeps PipeWire's forced graph rate in line with what callers want, by running pw-metadata from a
 * single worker thread. Callers only change the shared state under its mutex and wake the worker;
 * run() compares the wanted with the forced rate, talks to the daemon with the mutex released,
 * then publishes the result and wakes those waiting in apply(). One condition variable serves both
 * directions, hence notify_all throughout. The first pass of the worker puts back what dead
 * processes left before it forces a rate of its own.
 */
#include "Platform/Audio/Devices/PipeWireClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Audio/Devices/ForcedRateRecord.h"
#include "Platform/Core/PosixFile.h"
#include "Platform/Core/UniqueFd.h"

extern char** environ;

namespace brevant::devices {

namespace {

// A daemon answers pw-metadata in milliseconds; a busy machine may take a second.
constexpr auto metadataLimit = std::chrono::seconds(3);
constexpr std::size_t outputLimit = 64 * 1024;
constexpr const char* forceRateKey = "clock.force-rate";
constexpr const char* allowedRatesKey = "clock.allowed-rates";

// Runs a program to its end, or kills it at the limit; its standard output when it exited 0.
std::optional<std::string> runBounded(const std::vector<std::string>& arguments)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its
    // standard output does not carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go before reading starts, or the pipe would not report its
    // end when the child exits.
    writeEnd.close();
    if (spawned != 0)
        return std::nullopt;

    // One deadline covers both the reading and the wait for the exit. The time left is held at 0
    // or above, because poll() takes a negative timeout as no limit.
    const auto deadline = std::chrono::steady_clock::now() + metadataLimit;
    const auto left = [&] {
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count()));
    };
    std::string output;
    bool ended = false;
    while (!ended && left() > 0) {
        pollfd entry{readEnd.get(), POLLIN, 0};
        const int ready = poll(&entry, 1, left());
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = readSome(readEnd.get(), buffer, sizeof buffer);
        ended = n <= 0;
        // Output past the limit is still read but dropped, so the child does not block on a full
        // pipe. The size is tested before appending, so the text may pass the limit by up to 4095
        // bytes.
        if (n > 0 && output.size() < outputLimit)
            output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(pid, &status, WNOHANG)) == 0 && left() > 0)
        poll(nullptr, 0, 5); // it closed its output and is about to end
    if (waited == 0) {
        // After the kill the child is still waited for, so that it does not stay behind as a
        // zombie.
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return std::nullopt;
    }
    if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// pw-metadata prints each entry as: update: id:0 key:'clock.rate' value:'48000' type:''
std::optional<std::string> metadataValue(const std::string& printed, const std::string& key)
{
    // The opening quote before the key makes it match from its start: clock.rate is not found
    // inside default.clock.rate. The value runs to the next quote, 48000 in the line above.
    const std::string marker = "key:'" + key + "' value:'";
    const auto start = printed.find(marker);
    if (start == std::string::npos)
        return std::nullopt;
    const auto from = start + marker.size();
    const auto end = printed.find('\'', from);
    if (end == std::string::npos)
        return std::nullopt;
    return printed.substr(from, end - from);
}

// The rates of "[ 44100, 48000 ]" or "48000", in order; anything but a plain positive number is left out.
std::vector<double> ratesOf(const std::string& value)
{
    std::vector<double> rates;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] < '0' || value[i] > '9') {
            ++i;
            continue;
        }
        double rate = 0;
        // Another digit is taken only below 1e7, so a value cannot exceed 99999999, which a double
        // holds exactly.
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && rate < 1e7; ++i)
            rate = rate * 10 + (value[i] - '0');
        if (rate > 0)
            rates.push_back(rate);
    }
    return rates;
}

std::optional<std::string> readSetting(const char* key)
{
    // None stands both for a run that failed and for a key that was not printed.
    const auto printed = runBounded({"pw-metadata", "-n", "settings", "0", key});
    return printed ? metadataValue(*printed, key) : std::nullopt;
}

bool writeSetting(const char* key, const std::string& value)
{
    return runBounded({"pw-metadata", "-n", "settings", "0", key, value}).has_value();
}

std::string rateText(double rate)
{
    // Rounded to an integer first, since std::to_string on the double would give 48000.000000.
    return std::to_string(static_cast<long long>(std::llround(rate)));
}

// Puts back the values that processes killed while they forced the clock left behind, the last
// forced first. A value set since by someone else stays; a daemon that does not answer leaves
// the records for the next start.
void putBackWhatTheGoneLeft()
{
    const auto folder = ForcedRateRecord::runtimeFolder();
    if (!folder)
        return;
    auto left = ForcedRateRecord::leftBehind(*folder);
    std::error_code ignored;
    while (!left.empty()) {
        // Read again in each round, since putting one value back may uncover another record. If
        // one process found 0 and forced 48000, and a second found 48000 and forced 96000, then
        // 96000 leads back to 48000 and that to 0.
        const auto printed = runBounded({"pw-metadata", "-n", "settings", "0", forceRateKey});
        if (!printed)
            return;
        const auto current = metadataValue(*printed, forceRateKey).value_or("0");
        const auto forcedNow = std::find_if(left.begin(), left.end(), [&](const ForcedRateRecord::Entry& entry) {
            return !entry.forced.empty() && entry.forced == current;
        });
        if (forcedNow == left.end())
            break;
        if (!writeSetting(forceRateKey, forcedNow->before))
            return;
        // Removed only after the write succeeded, so a failed write keeps the record.
        std::filesystem::remove(forcedNow->file, ignored);
        left.erase(forcedNow);
    }
    // None of these records matches the value that stands now, so there is nothing of theirs to
    // put back.
    for (const auto& entry : left)
        std::filesystem::remove(entry.file, ignored);
}

} // namespace

// Shared by the callers, the worker and the deleters of holds. The mutex guards all of it but
// `changed`, which is set before the worker starts and is called unlocked.
struct PipeWireClock::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> changed;
    std::vector<double> allowed;
    bool refreshWanted = true;
    bool stopping = false;
    int holders = 0;
    // The rate asked for, and the rate forced on the graph now.
    std::optional<double> wanted;
    std::optional<double> forced;
};

PipeWireClock::PipeWireClock(std::function<void()> changed) : state_(std::make_shared<State>())
{
    state_->changed = std::move(changed);
    // Started last, because run() uses the state at once and calls `changed` without testing
    // whether it is empty.
    worker_ = std::thread([this] { run(); });
}

PipeWireClock::~PipeWireClock()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    worker_.join();
}

bool PipeWireClock::servesThisProcess()
{
    Dl_info info{};
    // Both JACK libraries export the same functions, so the path of the file that supplies
    // jack_client_open tells them apart.
    return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname != nullptr
           && std::string(info.dli_fname).find("pipewire-0.3/jack") != std::string::npos;
}

std::vector<double> PipeWireClock::allowedRates() const
{
    std::lock_guard lock(state_->mutex);
    return state_->allowed;
}

void PipeWireClock::refresh()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->refreshWanted = true;
    }
    state_->wake.notify_all();
}

void PipeWireClock::force(double rate)
{
    {
        std::lock_guard lock(state_->mutex);
        // The latest request wins: a rate replaced before the worker wakes is not written at all.
        state_->wanted = rate;
    }
    state_->wake.notify_all();
}

bool PipeWireClock::apply(std::optional<double> rate)
{
    std::unique_lock lock(state_->mutex);
    state_->wanted = rate;
    state_->wake.notify_all();
    // Two runs at most: reading what was there before, then writing.
    return state_->wake.wait_for(lock, 2 * metadataLimit + std::chrono::seconds(1), [&] {
        // If the rate already stands, this holds at the first test and no program is run. If
        // another caller changes the wanted rate meanwhile, the wait can last its full 7 seconds
        // and give false. Called from `changed`, it would block the very thread it waits for.
        return state_->stopping || (state_->forced == rate && state_->wanted == rate);
    }) && !state_->stopping;
}

std::shared_ptr<void> PipeWireClock::hold()
{
    {
        std::lock_guard lock(state_->mutex);
        ++state_->holders;
    }
    // The pointer itself is null and only its deleter matters, so a hold must be kept but not
    // tested as a bool. Copies of it count as one hold. The weak reference lets a hold outlive the
    // clock.
    return std::shared_ptr<void>(static_cast<void*>(nullptr), [weak = std::weak_ptr<State>(state_)](void*) {
        const auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            if (--state->holders > 0)
                return;
            state->wanted.reset();
        }
        state->wake.notify_all();
    });
}

void PipeWireClock::run()
{
    State& state = *state_;
    // The value of clock.force-rate before ours ("0": not forced), put back on release, and
    // kept in a record while ours stands, for the next start should this process be killed.
    std::string before = "0";
    const ForcedRateRecord record(ForcedRateRecord::runtimeFolder());
    bool lookedForLeftovers = false;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&] { return state.stopping || state.refreshWanted || state.wanted != state.forced; });
        if (state.refreshWanted && !state.stopping) {
            state.refreshWanted = false;
            lock.unlock();
            // Done once, before the first value is read as `before`; otherwise a dead process's
            // rate would be taken for the desktop's own.
            if (!std::exchange(lookedForLeftovers, true))
                putBackWhatTheGoneLeft();
            const auto allowed = readSetting(allowedRatesKey);
            const auto rates = allowed ? ratesOf(*allowed) : std::vector<double>{};
            lock.lock();
            state.allowed = rates;
            lock.unlock();
            // Called with the mutex released, so the handler may call allowedRates(), which locks
            // it.
            state.changed();
            lock.lock();
            continue;
        }
        // A copy, as `wanted` may change while the mutex is released; the next pass then sees the
        // difference. Stopping counts as wanting no rate.
        const auto target = state.stopping ? std::nullopt : state.wanted;
        if (target == state.forced) {
            if (state.stopping)
                return;
            continue;
        }
        // Only a step from unforced reads the old value. Going from 44100 to 96000 must keep the
        // first `before`, or 44100 would be put back on release.
        const bool first = !state.forced;
        lock.unlock();
        if (first && target)
            before = readSetting(forceRateKey).value_or("0");
        // The record goes down before the rate is forced and is removed only once the old value is
        // back, so a kill in between leaves it for the next start.
        if (target)
            record.write(before, rateText(*target));
        const bool written = writeSetting(forceRateKey, target ? rateText(*target) : before);
        if (!target && written)
            record.remove();
        lock.lock();
        // A write that failed is not tried again: the daemon is gone or hung, and with it the graph.
        state.forced = target;
        state.wake.notify_all();
    }
}

} // namespace brevant::devices
