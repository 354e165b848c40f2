/*
 * Pieces for output streams whose render thread must not block. Ticks cross threads under a
 * sequence lock, channel routes are separate atomics, and the gate pairs a source pointer with a
 * busy flag, so none of these takes a mutex. Work unfit for the render thread goes through
 * SignalRelay, which runs a handler on a thread of its own when its semaphore is posted or its
 * period runs out.
 */
#include "Platform/Audio/Devices/StreamParts.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>

namespace brevant::devices {

double monotonicSeconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Whole kilohertz print without decimals, others with one: 48000 gives "48 kHz", 44100 "44.1 kHz"
// and 11025 "11.0 kHz". The 1e12 bound keeps the cast to long long in range.
std::string sampleRateLabel(double rate)
{
    const double k = rate / 1000.0;
    char text[32];
    std::to_chars_result result{};
    if (std::floor(k) == k && std::abs(k) < 1e12)
        result = std::to_chars(text, text + sizeof text, static_cast<long long>(k));
    else
        result = std::to_chars(text, text + sizeof text, k, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return "? kHz";
    return std::string(text, result.ptr) + " kHz";
}

ChannelMap::ChannelMap(int sourceChannels) : entries_(static_cast<std::size_t>(std::max(sourceChannels, 0)))
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        entries_[i].store(static_cast<int>(i), std::memory_order_relaxed);
}

// A short map silences the remaining channels and surplus entries are ignored: {1, 0} on four
// channels gives 1, 0, -1, -1. Entries change one at a time, so a render call meanwhile may see
// old and new ones mixed.
void ChannelMap::set(const std::vector<int>& map) noexcept
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        entries_[i].store(i < map.size() ? map[i] : -1, std::memory_order_relaxed);
}

void routePlanes(const float* const* sources, const ChannelMap& map, int frames, float* const* device,
                 int deviceChannels) noexcept
{
    for (int s = 0; s < map.size(); ++s) {
        const int d = map.at(s);
        if (d < 0 || d >= deviceChannels)
            continue;
        const float* from = sources[s];
        float* to = device[d];
        // Adds to what is there, so sources mapped to one device channel mix, and the caller has
        // to prepare the device planes beforehand.
        for (int f = 0; f < frames; ++f)
            to[f] += from[f];
    }
}

void RenderGate::open(RenderSource& source) noexcept
{
    source_.store(&source);
}

// False means a render call was still busy at the limit, so the source must be kept alive. The
// gate stays closed to later calls either way.
bool RenderGate::close(std::chrono::milliseconds limit) noexcept
{
    source_.store(nullptr);
    // Sequentially consistent with enter(): a render call that saw the source has marked
    // itself busy before, so it is waited for here.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (busy_.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

[[gnu::hot]] RenderSource* RenderGate::enter() noexcept
{
    // Marked before the source is read. The other way round, close() could find the gate idle
    // between the two steps and return while the source is about to be used. A non-null result
    // leaves the mark set.
    busy_.store(true);
    RenderSource* source = source_.load();
    if (source == nullptr)
        busy_.store(false);
    return source;
}

void RenderTickCell::publish(std::int64_t sampleTime, double hostSeconds) noexcept
{
    // Plain load and store instead of an atomic increment: publish() and clear() rely on never
    // running at the same time.
    const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    sampleTime_.store(sampleTime, std::memory_order_relaxed);
    hostSeconds_.store(hostSeconds, std::memory_order_relaxed);
    valid_.store(true, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

std::optional<RenderTick> RenderTickCell::read() const noexcept
{
    // Retries while a write is under way or has happened in between, so the two times always
    // belong to the same tick.
    for (;;) {
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        const RenderTick tick{sampleTime_.load(std::memory_order_relaxed),
                              hostSeconds_.load(std::memory_order_relaxed)};
        const bool valid = valid_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before)
            return valid ? std::optional<RenderTick>(tick) : std::nullopt;
    }
}

void RenderTickCell::clear() noexcept
{
    const std::uint32_t s = sequence_.load(std::memory_order_relaxed);
    sequence_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    valid_.store(false, std::memory_order_relaxed);
    sequence_.store(s + 2, std::memory_order_release);
}

SignalRelay::SignalRelay(Handler handler, std::optional<std::chrono::milliseconds> period)
    : handler_(std::move(handler)), period_(period)
{
    // Must be ready before the thread starts, since run() waits on it straight away.
    sem_init(&semaphore_, 0, 0);
    thread_ = std::thread([this] { run(); });
}

SignalRelay::~SignalRelay()
{
    // Set before the post: a thread woken the other way round could miss it, go back to waiting
    // and never be joined.
    quit_.store(true);
    sem_post(&semaphore_);
    thread_.join();
    sem_destroy(&semaphore_);
}

void SignalRelay::signal() noexcept
{
    sem_post(&semaphore_);
}

void SignalRelay::run()
{
    for (;;) {
        bool signalled = true;
        if (period_) {
            // Taken afresh each round, so the period counts from the end of the last handler call,
            // not from its beginning.
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*period_).count();
            deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
            deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
            // Carries into the seconds, as the wait rejects a nanosecond part of a full second:
            // 700,000,000 plus a period of 500 ms becomes one more second and 200,000,000.
            if (deadline.tv_nsec >= 1'000'000'000) {
                deadline.tv_nsec -= 1'000'000'000;
                ++deadline.tv_sec;
            }
            // A wait cut short by a signal resumes towards the same deadline; only a timeout runs
            // the handler with false.
            while (sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline) != 0) {
                if (errno == ETIMEDOUT) {
                    signalled = false;
                    break;
                }
            }
        } else {
            while (sem_wait(&semaphore_) != 0) {}
        }
        // Coalesce everything posted meanwhile into this one run.
        while (sem_trywait(&semaphore_) == 0) {}
        // Checked after draining, which may have swallowed the destructor's post. A signal still
        // pending at destruction is dropped without a handler call.
        if (quit_.load())
            return;
        // Posts that arrive while the handler runs stay in the semaphore and cause one more run.
        handler_(signalled);
    }
}

} // namespace brevant::devices
