/*
 * Turns segments of cue time into audio queued on one player node, and the node's render times
 * back into cue time. schedule() gives a segment its length in samples, records it at
 * nextStartSample, then queues file audio, a bridge, clicks or nothing; silence is simply a gap in
 * the sample count. currentTime(), activeSegment() and playedSegments() read those records, so
 * segments must be scheduled in playing order. makeBridge() renders a loop's crossfade from values
 * gathered by bridgeInput(), and schedule() uses the result only when its length fits.
 */
#include "Audio/Scheduler/LaneScheduler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Catching/RunCatchingExceptions.h"
#include "Platform/Core/Logging.h"
#include "Platform/Media/AudioFile.h"

namespace brevant {

namespace {

constexpr double epsilon = 0.000001;
// Far beyond any cue (about 3 million years at 48 kHz) yet far from overflow when added to.
constexpr double sampleBound = 4.0e18;

std::int64_t positive(std::int64_t x)
{
    return std::max<std::int64_t>(x, 0);
}

// A zero bpm makes barLine infinite rather than trapping, and the bpm test then rejects it. A NaN
// fails both comparisons, and zero beats or bars give a barLine of 0, so such grids stay silent.
bool gridSounds(const BeatGrid& grid)
{
    const double barLine = 60.0 / grid.bpm * static_cast<double>(grid.beatsPerBar) * grid.barsPerLine;
    return grid.bpm > 0 && barLine > 0;
}

} // namespace

// NaN becomes 0, and the clamp keeps llround within its range. Two results can also be subtracted
// without overflow: at most 8.0e18 apart, below the 64-bit limit of about 9.2e18.
std::int64_t nearestSample(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::llround(std::clamp(x, -sampleBound, sampleBound)));
}

LaneScheduler::LaneScheduler(player::Reader* reader)
    : node(reader != nullptr ? std::make_shared<PlayerNode>(*reader) : std::make_shared<PlayerNode>())
{}

// Makes this a click lane: the file goes, and the records and sample counters restart at 0. The
// node's own queue is not touched here, so armClick() primes the lanes again afterwards if they
// were primed.
AudioFormat LaneScheduler::loadClick(std::optional<BeatGrid> grid, double rate, AudioFormat format)
{
    file.reset();
    clickGrid = grid;
    clickRate = rate;
    clickFormat = format;
    sampleRate = format.sampleRate;
    totalFrames = 0;
    offsetSeconds = 0;
    trimStartSeconds = 0;
    trimEndSeconds = 0;
    bridges.clear();
    segments.clear();
    frameCorrection = 0;
    nextStartSample = 0;
    queuedThroughSample = 0;
    return format;
}

// Lists the beats heard between start and end, timed relative to start. At 120 bpm, rate 1 and
// anchor 0, the range 1.0 to 2.0 s gets the beats at 1.0 and 1.5; the one at 2.0 belongs to the
// next segment. Rate 2 halves the spacing to 0.25 s. The caller's budget falls by one per beat,
// and at 0 no more are made.
std::vector<ClickRenderer::Beat> LaneScheduler::clickBeats(const BeatGrid& grid, double rate, double start, double end,
                                                           std::int64_t& budget)
{
    std::vector<ClickRenderer::Beat> beats;
    const double r = rate > 0 ? rate : 1.0;
    const double beat = 60.0 / grid.bpm;
    if (!(grid.bpm > 0) || !(beat > 0)) {
        return beats;
    }
    // A click that began shortly before the segment still rings into it, so the search starts one
    // click length early. Such a beat gets a negative time.
    const double lo = start - ClickRenderer::clickSeconds;
    if (!(lo < end)) {
        return beats;
    }
    const double step = beat / r;
    const double first = std::ceil((lo - grid.anchorSeconds) / step - epsilon);
    // The cast below needs a finite value that fits, and under 4.0e15 a beat index is still exact
    // as a double.
    if (!std::isfinite(first) || std::fabs(first) > 4.0e15) {
        return beats;
    }
    for (auto k = static_cast<std::int64_t>(first); budget > 0; ++k) {
        const double t = grid.anchorSeconds + static_cast<double>(k) * step;
        if (!(t < end - epsilon)) {
            break;
        }
        // The tolerance in the ceil counts beats, this one seconds: with more than a second
        // between beats, the first index can fall slightly too early and is skipped here.
        if (t >= lo - epsilon) {
            beats.push_back(ClickRenderer::classify(t - start, k, r, grid.beatsPerBar));
            --budget;
        }
    }
    return beats;
}

// Renders the clicks once, into the first channel, and copies them to the others. Returns null
// when the buffer cannot be made at full length; queueBuffer() ignores null, so the segment is
// then silent.
std::shared_ptr<const PcmBuffer> LaneScheduler::clickBuffer(std::span<const ClickRenderer::Beat> beats,
                                                            std::int64_t frames, const AudioFormat& format)
{
    std::shared_ptr<PcmBuffer> buffer;
    try {
        buffer = std::make_shared<PcmBuffer>(format, frames);
    } catch (const std::exception&) {
        return nullptr;
    }
    buffer->setFrameLength(frames);
    if (buffer->channelCount() < 1 || buffer->frameLength() != frames) {
        return nullptr;
    }
    ClickRenderer::renderInto(beats, format.sampleRate, buffer->channel(0), frames);
    for (int channel = 1; channel < buffer->channelCount(); ++channel) {
        std::copy_n(buffer->channel(0), frames, buffer->channel(channel));
    }
    return buffer;
}

// Returns no time when the sample follows directly on what is queued, and an explicit one after a
// gap. With audio queued through 48000, a piece at 48000 gets none, while one at 52800 gets its
// time and leaves 4800 silent frames.
std::optional<AudioTime> LaneScheduler::timeFor(std::int64_t sample) const
{
    if (sample == queuedThroughSample) {
        return std::nullopt;
    }
    return AudioTime::atSample(sample, sampleRate);
}

void LaneScheduler::queueBuffer(const std::shared_ptr<const PcmBuffer>& buffer, std::int64_t at)
{
    if (!buffer) {
        return;
    }
    const auto when = timeFor(at);
    const auto failure = attemptFailureText([&] { node->scheduleBuffer(buffer, when); });
    if (failure) {
        qCCritical(schedulerLog(), "Lane could not queue audio: %s", failure->c_str());
        return;
    }
    // Moves on only after a successful queueing. After a failure the next piece no longer lines up
    // with the queue's end, so timeFor() gives it an explicit time and it keeps its place.
    queuedThroughSample = at + buffer->frameLength();
}

// Fixes the segment's length and record first, then picks its sound in order: lead-in, count-in,
// click, bridge, file. Whatever returns early after the record leaves silence of the right length,
// so later segments stay in place.
void LaneScheduler::schedule(const PlanSeg& segment, std::span<const Loop> /*loops*/)
{
    const double sr = sampleRate;
    const double s = segment.start;
    const double e = segment.end;
    std::int64_t n = 0;
    std::int64_t applied = 0;
    if (segment.isBridge) {
        // A bridge's length comes from its duration alone, by the same formula as in
        // lacksBridgeFor(). The two must agree, or finished bridges would not fit.
        n = positive(nearestSample((e - s) * sr));
    } else {
        // Rounding both ends, not the length, keeps adjoining segments from drifting. Ends at 0,
        // 100.4 and 200.8 samples give lengths of 100 and 101, in total 201; rounded lengths would
        // add up to 200.
        const std::int64_t m = positive(nearestSample(e * sr) - nearestSample(s * sr));
        n = m;
        if (!segment.isLeadIn && frameCorrection != 0) {
            // The pending correction is spent whole, on the first file or click segment that keeps
            // at least one frame. With -120 pending, a segment of 100 frames is left alone and the
            // correction waits; one of 4800 becomes 4680.
            if (m + frameCorrection >= 1) {
                n = m + frameCorrection;
                applied = frameCorrection;
                frameCorrection = 0;
            }
        }
    }
    const std::int64_t position = nextStartSample;
    const Seg record{position, n, s, segment.loopID, segment.isFinal, segment.isLeadIn};
    // A run of empty segments at one sample (a loop shorter than a sample) keeps one record, so
    // the list cannot grow without bound while nothing plays.
    if (n == 0 && !segments.empty() && segments.back().frames == 0 && segments.back().startSample == position) {
        segments.back() = record;
    } else {
        segments.push_back(record);
    }
    // Advances even when nothing gets queued below: positions count silence as well as sound.
    nextStartSample += n;
    if (n == 0) {
        return;
    }
    std::optional<AudioFormat> format;
    if (file) {
        format = file->processingFormat();
    } else if (clickFormat) {
        format = clickFormat;
    }
    if (!format) {
        return;
    }
    if (segment.isLeadIn) {
        // start() hands these beats to the click lane only, so the other lanes are silent during
        // the lead-in. They are taken out here and so play once.
        if (leadInBeats) {
            const auto beats = std::move(*leadInBeats);
            leadInBeats.reset();
            queueBuffer(clickBuffer(beats, n, *format), position);
        }
        return;
    }
    // A segment wholly inside the count-in plays its clicks instead of the lane's own sound, file
    // included. One that only partly overlaps it plays as usual.
    if (countIn && !segment.isBridge && countIn->from - epsilon <= s && e <= countIn->to + epsilon) {
        const auto beats = clickBeats(countIn->grid, countIn->rate, s, e, clickBudget);
        if (!beats.empty()) {
            queueBuffer(clickBuffer(beats, n, *format), position);
        }
        return;
    }
    if (!file) {
        if (clickGrid && gridSounds(*clickGrid)) {
            const auto beats = clickBeats(*clickGrid, clickRate, s, e, clickBudget);
            if (!beats.empty()) {
                queueBuffer(clickBuffer(beats, n, *format), position);
            }
        }
        return;
    }
    if (segment.isBridge && segment.loopID) {
        const auto found = bridges.find(*segment.loopID);
        // A missing bridge, or one made for another length, is passed over: the file then plays
        // straight through from s to e without a crossfade.
        if (found != bridges.end() && found->second && found->second->frameLength() == n) {
            queueBuffer(found->second, position);
            return;
        }
    }
    queueFileRegion(s, e, position, n, applied);
}

bool LaneScheduler::lacksBridgeFor(const PlanSeg& segment) const
{
    if (!segment.isBridge || !segment.loopID || !file) {
        return false;
    }
    const std::int64_t n = positive(nearestSample((segment.end - segment.start) * sampleRate));
    // makeBridge() returns null below two frames, so reporting such a segment would ask for a
    // bridge that never comes.
    if (n < 2) {
        return false;
    }
    const auto found = bridges.find(*segment.loopID);
    return found == bridges.end() || !found->second || found->second->frameLength() != n;
}

// Queues the part of the file that is audible between s and e. At 48 kHz, with the file offset 2
// s, its first 0.5 s trimmed and a segment from 0 to 4 s, sound begins at 2.5 s: file frame 24000,
// queued 120000 samples into the segment, for 72000 frames.
void LaneScheduler::queueFileRegion(double s, double e, std::int64_t position, std::int64_t n,
                                    std::int64_t appliedCorrection)
{
    const double sr = sampleRate;
    const std::int64_t total = totalFrames;
    const double fileSeconds = total >= 1 ? static_cast<double>(total) / sr : 0.0;
    // When the two trims overlap, the end falls back to the trimmed start, so nothing is audible
    // and the test below returns.
    const double audibleEnd = offsetSeconds + std::max(trimStartSeconds, fileSeconds - trimEndSeconds);
    const double a = std::max(s, offsetSeconds + trimStartSeconds);
    const double b = std::min(audibleEnd, e);
    if (!(a < b)) {
        return;
    }
    const std::int64_t offset = nearestSample(offsetSeconds * sr);
    const std::int64_t aSample = nearestSample(a * sr);
    const std::int64_t bSample = nearestSample(b * sr);
    const std::int64_t first = positive(std::min(aSample - offset, total));
    const std::int64_t last = std::min(bSample - offset, total);
    if (last < 0 || first >= last) {
        return;
    }
    const std::int64_t lead = positive(aSample - nearestSample(s * sr));
    // A negative correction has already shortened n, so this cuts the file's last frames to fit
    // the segment.
    const std::int64_t available = n - lead;
    if (available < 1) {
        return;
    }
    // A positive correction lets the read run past the segment's end by that many frames, up to
    // the audible end; with +3 and last at 96000, the limit is 96003. Raising it to last first
    // covers ends that round a frame apart.
    std::int64_t limit = std::min(nearestSample(sr * audibleEnd) - offset, total);
    limit = std::max(limit, last);
    limit = std::min(limit, last + std::max<std::int64_t>(appliedCorrection, 0));
    const std::int64_t count = std::min(available, limit - first);
    if (count < 1) {
        return;
    }
    const std::int64_t at = position + lead;
    const auto when = timeFor(at);
    const auto failure = attemptFailureText([&] { node->scheduleSegment(file, first, count, when); });
    if (failure) {
        qCCritical(schedulerLog(), "Lane could not queue audio: %s", failure->c_str());
        return;
    }
    queuedThroughSample = at + count;
}

// Turns a failure to play into false. CueScheduler::start() lists only lanes that returned true as
// started, and fails itself when it had candidates and none of them started.
bool LaneScheduler::start(std::optional<AudioTime> at, PlayerNode::Placement placement)
{
    const auto failure = attemptFailureText([&] { node->play(at, placement); });
    if (failure) {
        qCCritical(schedulerLog(), "Lane refused to start: %s", failure->c_str());
        return false;
    }
    return true;
}

void LaneScheduler::keepReadFrom(double cueSeconds)
{
    if (!file) {
        return;
    }
    // Before the audible part, the first sound is its first frame. Rounding time and offset
    // separately, as queueFileRegion() does, arrives at the same file frame that gets queued.
    const double audible = std::max(cueSeconds, offsetSeconds + trimStartSeconds);
    node->keepRead(file, nearestSample(audible * sampleRate) - nearestSample(offsetSeconds * sampleRate));
}

// Remembers the latest render as belonging to the old queue, so that renderReading() ignores it
// until the node reports a different one.
void LaneScheduler::forgetRenders()
{
    renderBeforeRestart_ = node->lastRenderTime();
}

std::optional<std::int64_t> LaneScheduler::renderSample() const
{
    const auto reading = renderReading();
    return reading ? std::optional<std::int64_t>(reading->sample) : std::nullopt;
}

std::optional<LaneScheduler::RenderReading> LaneScheduler::renderReading() const
{
    const auto last = node->lastRenderTime();
    if (!last || (!last->isSampleTimeValid() && !last->isHostTimeValid())) {
        return std::nullopt;
    }
    // A node that has not rendered since its queue started over still reports its old timeline
    // (nothing applied the stop yet, e.g. while the output restarted): mapping that count onto
    // the new segments would read a position, and played spans, the node never reached. The
    // host clock tells renders apart even when a rate change rescales the sample count.
    if (renderBeforeRestart_) {
        const bool same =
            last->hostSeconds ? last->hostSeconds == renderBeforeRestart_->hostSeconds : *last == *renderBeforeRestart_;
        if (same) {
            return std::nullopt;
        }
    }
    const auto playerTime = node->playerTimeForNodeTime(*last);
    if (!playerTime) {
        return std::nullopt;
    }
    // A player time below zero reads as sample 0, so callers get no negative position.
    return RenderReading{positive(playerTime->sampleTime), last->hostSeconds};
}

// Finds the latest segment that starts at or before the sample. For one starting at sample 48000
// with 24000 frames and cue time 10 s, sample 60000 at 48 kHz gives 10.25 s; sample 90000 is past
// its end and stays at 10.5 s. Without a sample or a match, the last mapped time holds.
double LaneScheduler::currentTime(std::optional<std::int64_t> sample)
{
    if (!sample) {
        return lastMappedTime;
    }
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->startSample <= *sample) {
            const auto into = std::min(*sample - it->startSample, it->frames);
            lastMappedTime = it->cueStart + static_cast<double>(into) / std::max(sampleRate, 1.0);
            return lastMappedTime;
        }
    }
    return lastMappedTime;
}

// Searches as currentTime() does but changes nothing. Past the end of the last segment, that
// segment still counts as active.
std::optional<LaneScheduler::ActiveSegment> LaneScheduler::activeSegment(std::optional<std::int64_t> sample) const
{
    if (!sample) {
        return std::nullopt;
    }
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->startSample <= *sample) {
            return ActiveSegment{it->loopID, it->isFinal};
        }
    }
    return std::nullopt;
}

std::vector<PlayedSpans::Segment> LaneScheduler::playedSegments() const
{
    std::vector<PlayedSpans::Segment> out;
    out.reserve(segments.size());
    for (const auto& segment : segments) {
        // Lead-in clicks are not cue audio, so their time must not count as played.
        if (!segment.isLeadIn) {
            out.push_back(PlayedSpans::Segment{segment.startSample, segment.frames, segment.cueStart});
        }
    }
    return out;
}

// A loop whose bridge is dropped here is reported by lacksBridgeFor() again if its bridge segment
// comes up.
void LaneScheduler::keepBridges(const std::unordered_set<Uuid>& keep)
{
    const bool allKept =
        std::all_of(bridges.begin(), bridges.end(), [&](const auto& entry) { return keep.contains(entry.first); });
    if (allKept) {
        return;
    }
    std::erase_if(bridges, [&](const auto& entry) { return !keep.contains(entry.first); });
}

std::optional<LaneScheduler::BridgeInput> LaneScheduler::bridgeInput() const
{
    if (!file) {
        return std::nullopt;
    }
    return BridgeInput{
        file, offsetSeconds, sampleRate, totalFrames, file->processingFormat(), trimStartSeconds, trimEndSeconds};
}

namespace {

// `frames` frames of the file's audible part (inside both trims) from `fileSeconds`, silence
// elsewhere; all silence when the file cannot be read.
std::unique_ptr<PcmBuffer> readAudible(AudioFileReader* reader, const LaneScheduler::BridgeInput& input,
                                       double fileSeconds, std::int64_t frames)
{
    auto result = std::make_unique<PcmBuffer>(input.format, frames);
    result->setFrameLength(frames);
    for (int channel = 0; channel < result->channelCount(); ++channel) {
        std::fill_n(result->channel(channel), frames, 0.0f);
    }
    // The read fills one plane per channel, so a file whose channel count differs from the
    // format's cannot be read into this buffer.
    if (reader == nullptr || reader->processingFormat().channelCount != input.format.channelCount) {
        return result;
    }
    const double sr = input.sampleRate;
    const std::int64_t total = input.totalFrames;
    const std::int64_t lo = positive(nearestSample(std::max(input.trimStartSeconds, 0.0) * sr));
    const std::int64_t hi = std::min(total - nearestSample(sr * std::max(input.trimEndSeconds, 0.0)), total);
    if (lo >= hi) {
        return result;
    }
    const std::int64_t p = nearestSample(fileSeconds * sr);
    // A start before the audible part leaves silence in front. With p at 19200 and lo at 24000,
    // the first 4800 frames stay zero and reading begins at frame 24000.
    const std::int64_t destination = positive(lo - p);
    const std::int64_t from = std::max(p, lo);
    if (hi <= from || destination >= frames) {
        return result;
    }
    const std::int64_t count = std::min(frames - destination, hi - from);
    if (count <= 0) {
        return result;
    }
    std::vector<float*> planes;
    for (int channel = 0; channel < result->channelCount(); ++channel) {
        planes.push_back(result->channel(channel) + destination);
    }
    try {
        reader->setFramePosition(from);
        std::int64_t done = 0;
        while (done < count) {
            std::vector<float*> at = planes;
            for (auto& plane : at) {
                plane += done;
            }
            const auto got = reader->read(at.data(), count - done);
            // A read may return fewer frames than asked, so the loop continues from there; when
            // nothing more comes, the rest stays silent.
            if (got <= 0) {
                break;
            }
            done += got;
        }
    } catch (const std::exception&) {
        // Wipes what was already read too, so a failed read gives full silence and not a piece
        // that breaks off.
        for (int channel = 0; channel < result->channelCount(); ++channel) {
            std::fill_n(result->channel(channel), frames, 0.0f);
        }
    }
    return result;
}

} // namespace

// Crossfades from the audio that follows the loop's end into the audio at its start. Returns null
// for fewer than two frames or when a buffer fails; schedule() then plays the file straight on.
std::shared_ptr<const PcmBuffer> LaneScheduler::makeBridge(const BridgeInput& input, const Loop& loop,
                                                           std::int64_t frames)
{
    if (frames < 2 || !input.file || !input.format.isValid()) {
        return nullptr;
    }
    std::unique_ptr<AudioFileReader> reader;
    try {
        reader = AudioFileReader::open(input.file->path());
    } catch (const std::exception&) {
        reader.reset(); // that side of the crossfade is silence
    }
    try {
        auto out = std::make_shared<PcmBuffer>(input.format, frames);
        // Loop times are cue times; subtracting the offset turns them into file times.
        const auto tail = readAudible(reader.get(), input, loop.endSeconds - input.offsetSeconds, frames);
        const auto head = readAudible(reader.get(), input, loop.startSeconds - input.offsetSeconds, frames);
        out->setFrameLength(frames);
        std::vector<float> fadeOut(static_cast<std::size_t>(frames));
        std::vector<float> fadeIn(static_cast<std::size_t>(frames));
        for (std::int64_t i = 0; i < frames; ++i) {
            // Cosine and sine of one angle keep the summed power constant, as their squares add up
            // to 1. Sampling mid-frame makes the fades mirror each other: two frames give 0.92 and
            // 0.38 going out, 0.38 and 0.92 coming in.
            const double phase = ((static_cast<double>(i) + 0.5) / static_cast<double>(frames)) * std::numbers::pi / 2;
            fadeOut[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(phase));
            fadeIn[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(phase));
        }
        for (int channel = 0; channel < input.format.channelCount; ++channel) {
            const float* t = tail->channel(channel);
            const float* h = head->channel(channel);
            float* o = out->channel(channel);
            for (std::int64_t i = 0; i < frames; ++i) {
                const auto k = static_cast<std::size_t>(i);
                o[i] = t[i] * fadeOut[k] + h[i] * fadeIn[k];
            }
        }
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace brevant
