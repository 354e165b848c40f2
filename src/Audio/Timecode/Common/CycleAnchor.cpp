#include "Audio/Timecode/Common/CycleAnchor.h"

namespace brevant {

namespace {

double frameOfServer(std::uint32_t serverFrame, const midi::CycleClock& clock) noexcept
{
    const auto ahead = static_cast<std::int32_t>(serverFrame - static_cast<std::uint32_t>(clock.firstFrame));
    return static_cast<double>(clock.firstFrame + ahead);
}

// An engine that rendered nothing for a quarter of a second does not run.
bool rendersNow(const RenderStamp& latest, const midi::CycleClock& clock) noexcept
{
    return frameOfServer(latest.serverFrame, clock) + latest.frames
           >= static_cast<double>(clock.firstFrame) - clock.sampleRate / 4;
}

} // namespace

MarkReach MarkReach::of(const RenderStamp* latest, const TransportMark& mark, std::uint32_t applied,
                        const midi::CycleClock& clock) noexcept
{
    if (latest == nullptr || !latest->hasServerFrame || !(clock.sampleRate > 0))
        return {};
    // An engine that does not run: nothing to wait for.
    if (!rendersNow(*latest, clock))
        return {};
    const auto ahead = static_cast<std::int32_t>(latest->mark - mark.number);
    if (ahead > 0 || (ahead == 0 && !latest->markFramed))
        return {};
    MarkReach reach;
    const double heard = frameOfServer(latest->markServerFrame, clock) + mark.delaySeconds * clock.sampleRate;
    if (latest->markFramed && static_cast<std::int32_t>(latest->mark - applied) > 0) {
        reach.ended = true;
        reach.endFrame = heard - static_cast<double>(latest->markGap);
    }
    // A start still to come may yet be held for its audio: it is placed once a render settles it.
    if (ahead < 0 || !latest->markSettled) {
        reach.pending = true;
        return reach;
    }
    reach.placed = true;
    reach.frame = heard;
    reach.serverFrame = latest->markServerFrame;
    reach.sample = latest->markSample;
    reach.renderSample = latest->markSample - latest->markGap;
    reach.delaySeconds = mark.delaySeconds;
    return reach;
}

void MarkedReading::place(const AnchorReading& raw, const MarkReach& reach, double seconds) noexcept
{
    changed_ = reach.placed;
    changeSample_ = reach.renderSample;
    has_ = reach.placed && (!raw.framed || before(raw));
    raw_ = raw;
    placed_ = raw;
    placed_.seconds = seconds - reach.delaySeconds; // heard at the render's first frame
    placed_.framed = true;
    placed_.serverFrame = reach.serverFrame;
    placed_.sampled = true;
    placed_.sampleTime = reach.sample;
    last_ = has_ ? placed_ : raw;
}

AnchorReading MarkedReading::operator()(const AnchorReading& raw) noexcept
{
    if (has_ && raw == raw_)
        return placed_;
    if (before(raw))
        return last_;
    // Readings go on from the change's render: only those just after it can come from before it.
    changed_ = changed_ && !raw.sampled;
    has_ = false;
    last_ = raw;
    return raw;
}

const RenderStamp* LatestRender::read() noexcept
{
    const RenderStampCell* cell = cell_.load(std::memory_order_acquire);
    if (cell == nullptr)
        return nullptr;
    cell->tryRead(stamp_);
    return stamp_.hostSeconds >= 0 ? &stamp_ : nullptr;
}

double CycleAnchor::frameOf(const AnchorReading& reading, const midi::CycleClock& clock) noexcept
{
    if (reading.framed)
        return frameOfServer(reading.serverFrame, clock);
    return clock.frameAt(reading.hostSeconds);
}

bool CycleAnchor::follow(const AnchorReading& reading, const midi::CycleClock& clock, bool force,
                         const RenderStamp* latest) noexcept
{
    const double rate = clock.sampleRate;
    const auto carries = [&] {
        return latest != nullptr && latest->hasServerFrame && reading_.framed && reading_.sampled && rate > 0
               && latest->sampleTime >= reading_.sampleTime;
    };
    bool taken = true;
    if (reading.framed || !reading_.framed || force) {
        unframedSeen_ = 0;
    } else {
        if (reading.hostSeconds != unframedHost_) {
            unframedHost_ = reading.hostSeconds;
            ++unframedSeen_;
        }
        // A busy main thread can miss the frame of many readings in a row (a render began each
        // time between its reading and the frame): while the audio still renders on the server,
        // the framed anchor carried to the latest render stays exact where they would not be.
        taken = unframedSeen_ > 3 && !(carries() && rendersNow(*latest, clock));
    }
    if (taken)
        reading_ = reading;
    if (carries()) {
        double frame = frameOfServer(latest->serverFrame, clock);
        std::int64_t sample = latest->sampleTime;
        // The audio missed the cycles since its latest render: what it has not rendered yet plays
        // in this cycle at the earliest, never where it would have played without the stall.
        if (frame + latest->frames < static_cast<double>(clock.firstFrame)) {
            frame = static_cast<double>(clock.firstFrame);
            sample += latest->frames;
        }
        seconds_ = reading_.seconds + static_cast<double>(sample - reading_.sampleTime) / rate;
        frame_ = frame;
        carried_ = true;
        sampled_ = true;
        sample_ = sample;
    } else {
        seconds_ = reading_.seconds;
        frame_ = frameOf(reading_, clock);
        carried_ = false;
        sampled_ = reading_.sampled;
        sample_ = reading_.sampleTime;
    }
    return taken;
}

double CycleAnchor::jumpSince(const CycleAnchor& before, double rate) const noexcept
{
    const double moved =
        sampled_ && before.sampled_ ? static_cast<double>(sample_ - before.sample_) : frame_ - before.frame_;
    return seconds_ - before.seconds_ - moved / rate;
}

} // namespace brevant
