/*
 * Turns termination signals into a Qt signal emitted from the event loop. The handler can
 * interrupt code at nearly any point, so it just stores the signal number and adds 1 to an
 * eventfd; the notifier then calls readWakeups(), which empties the counter and emits the latest
 * number. The handler finds the descriptor through a file-wide atomic, which is therefore set
 * before the handlers go in and reset after they are taken out.
 */
#include "Platform/Core/EndRequestSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brevant {
namespace {

constexpr int endSignals[] = {SIGTERM, SIGHUP};

std::atomic<int> wakeFd{-1};
std::atomic<int> lastSignal{0};

// Async-signal-safe: an atomic store and a write.
void onEndSignal(int sig)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    lastSignal.store(sig, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    if (const int fd = wakeFd.load(std::memory_order_relaxed); fd >= 0) {
        const ssize_t written = ::write(fd, &one, sizeof one);
        static_cast<void>(written); // a full counter already wakes the reader
    }
    errno = saved;
}

bool ignoredAtStart(int sig)
{
    struct sigaction current {};
    // With a null new action, sigaction only reports the current one.
    return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

EndRequestSignals::EndRequestSignals(QObject* parent) : QObject(parent)
{
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0)
        return;
    wakeFd.store(fd_);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndRequestSignals::readWakeups);
    for (const int sig : endSignals) {
        if (ignoredAtStart(sig))
            continue;
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(sig, &action, nullptr);
    }
}

EndRequestSignals::~EndRequestSignals()
{
    if (fd_ < 0)
        return;
    for (const int sig : endSignals) {
        struct sigaction current {};
        // Leaves alone a signal that was skipped as ignored, or whose handler was replaced since.
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == onEndSignal) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            ::sigaction(sig, &action, nullptr);
        }
    }
    wakeFd.store(-1);
    // The notifier watches the descriptor, so it goes before the close.
    delete notifier_;
    ::close(fd_);
}

void EndRequestSignals::readWakeups()
{
    std::uint64_t count = 0;
    // Reading resets the counter: SIGTERM, then SIGHUP before this turn give a count of 2 and one
    // emit, with SIGHUP. An empty counter makes the non-blocking read fail, and nothing is
    // emitted.
    if (::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0)
        emit endRequested(lastSignal.load(std::memory_order_relaxed));
}

} // namespace brevant
