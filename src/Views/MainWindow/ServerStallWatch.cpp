/*
 * Polls the main output's cycle count on a timer and reports a stall when it stands still too
 * long. Play state sets the pace, poll compares the count with the last one, and setStalled turns
 * a change into a log line, a notice and a signal.
 */
#include "Views/MainWindow/ServerStallWatch.h"

#include "App/Support/TimerSource.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Logging.h"

namespace brevant {

const QString ServerStallWatch::noticeText =
    QStringLiteral("The audio server has stopped running: nothing is heard until it runs again.");

ServerStallWatch::ServerStallWatch(PlaybackEngine& engine, std::shared_ptr<TimerSource> timers, QObject* parent)
    : QObject(parent), engine_(engine), timers_(std::move(timers))
{
    timer_ = timers_->makeTimer([this] { poll(); });
    lastMoved_ = timers_->now();
    connect(&engine_, &PlaybackEngine::isPlayingChanged, this, &ServerStallWatch::pace);
    pace();
}

ServerStallWatch::~ServerStallWatch() = default;

void ServerStallWatch::pace()
{
    const double interval = engine_.isPlaying() ? pollSeconds : restingPollSeconds;
    if (interval == interval_)
        return;
    // A start reads the count at once: a server that stopped while at rest is told as it begins.
    if (interval_ > 0)
        poll();
    interval_ = interval;
    timer_->start(interval, interval / 4, true);
}

void ServerStallWatch::poll()
{
    const double now = timers_->now();
    const auto& output = engine_.mainBus().output();
    const std::optional<std::uint64_t> count = output ? output->serverCycleCount() : std::nullopt;
    // A device that keeps its own time, or another stream than the one counted before.
    if (!count || count != lastCount_) {
        lastCount_ = count;
        lastMoved_ = now;
        setStalled(false);
        return;
    }
    // lastMoved_ is the time of the poll that last saw a new count. At 0.25 s per poll, the second
    // unchanged one reaches 0.5 s; at rest the first, after 1 s, already does.
    if (now - lastMoved_ >= stallSeconds)
        setStalled(true);
}

void ServerStallWatch::setStalled(bool stalled)
{
    if (stalled == stalled_)
        return;
    stalled_ = stalled;
    if (stalled) {
        qCCritical(engineLog()).noquote()
            << "The audio server has run no cycle for" << QString::number(stallSeconds) << "s: nothing is heard";
        engine_.setNotice(noticeText.toStdString());
    } else {
        qCInfo(engineLog()).noquote() << "The audio server runs its cycles again";
        // Another notice set in the meantime is left standing.
        if (engine_.notice() == noticeText.toStdString())
            engine_.setNotice(std::nullopt);
    }
    emit stalledChanged();
}

} // namespace brevant
