/*
 * Turns a beat grid into a list of timed clicks, mixes them into mono samples and writes those to
 * an audio file. laneBeats places clicks over the whole duration or only in the bars before
 * sections, and classify decides the kind of each. render sizes a buffer for renderInto, which
 * adds up waveforms taken from a table per thread. write works through writeReplacing, so the
 * target is replaced only after the new file was written beside it.
 */
#include "Audio/Rendering/ClickRenderer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <system_error>
#include <unordered_set>

#include "Models/Common/Uuid.h"
#include "Platform/Media/AudioFile.h"

namespace brevant::ClickRenderer {

namespace {

constexpr double tolerance = 1e-6;
// A rendered lane never holds more clicks than this: an absurd tempo cannot exhaust memory or time.
constexpr std::size_t maxLaneClicks = 1'000'000;

// Rounding halves away from zero, kept inside the range where doubles are exact integers.
std::optional<std::int64_t> nearest(double x)
{
    if (!std::isfinite(x) || std::fabs(x) > 4.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(x));
}

double roundAway(double x)
{
    return std::round(x);
}

// The values index both sounds and ClickTables::shape, so the order here must match the order
// there.
enum Kind { downbeat = 0, plainBeat = 1, subdivision = 2 };

struct Sound {
    double frequency;
    float amplitude;
};

constexpr Sound sounds[3] = {{1760.0, 0.7f}, {1320.0, 0.45f}, {1320.0, 0.25f}};

// One click's shape per kind at one rate, before its amplitude: float(sin × envelope). Computing it
// once per rate instead of once per click keeps the live click cheap; the samples are identical.
struct ClickTables {
    double sampleRate = 0;
    std::int64_t length = 0;
    std::vector<float> shape[3];
};

const ClickTables& tablesFor(double sampleRate)
{
    // One table per thread needs no lock. The returned reference shows the new shapes once the
    // same thread asks for another rate, as the table is rebuilt in place.
    thread_local ClickTables tables;
    if (tables.sampleRate == sampleRate && !tables.shape[0].empty()) {
        return tables;
    }
    const auto length = static_cast<std::int64_t>(clickSeconds * sampleRate);
    // The click rises over its first millisecond, 48 samples at 48000 Hz, so that it does not
    // start with a jump. At least one sample keeps the division below valid.
    const auto attack = std::max<std::int64_t>(static_cast<std::int64_t>(0.001 * sampleRate), 1);
    tables.sampleRate = sampleRate;
    tables.length = std::max<std::int64_t>(length, 0);
    for (int kind = 0; kind < 3; ++kind) {
        auto& shape = tables.shape[kind];
        shape.assign(static_cast<std::size_t>(tables.length), 0.0f);
        for (std::int64_t i = 0; i < tables.length; ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            const double ramp = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
            const double envelope = std::exp(t / -0.006) * ramp;
            shape[static_cast<std::size_t>(i)] =
                static_cast<float>(std::sin(2.0 * std::numbers::pi * sounds[kind].frequency * t) * envelope);
        }
    }
    return tables;
}

Kind kindOf(const Beat& beat)
{
    if (beat.isDownbeat) {
        return downbeat;
    }
    return beat.isSubdivision ? subdivision : plainBeat;
}

// Clicks at anchor + k × step for k from ceil((from − anchor) / step − 1e-6) while below `end`.
void appendGridClicks(std::vector<Beat>& out, const BeatGrid& grid, double rate, double from, double end)
{
    const double step = 60.0 / grid.bpm / rate;
    if (!(step > 0) || !std::isfinite(step)) {
        return;
    }
    // With 120 bpm, rate 2 and anchor 0.1 the step is 0.25; from 1.0 the quotient is 3.6, so k
    // starts at 4 and the first click falls at 1.1.
    const double first = std::ceil((from - grid.anchorSeconds) / step - tolerance);
    // Checked before the cast, since converting a double that does not fit the integer type is
    // undefined.
    if (!std::isfinite(first) || std::fabs(first) > 4.0e15) {
        return;
    }
    // The limit counts what is already in the list, so all sections of a lane share it.
    for (auto k = static_cast<std::int64_t>(first); out.size() < maxLaneClicks; ++k) {
        const double t = grid.anchorSeconds + static_cast<double>(k) * step;
        if (t >= end - tolerance) {
            break;
        }
        if (t >= from - tolerance) {
            out.push_back(classify(t, k, rate, grid.beatsPerBar));
        }
    }
}

} // namespace

Beat classify(double time, std::int64_t k, double rate, std::int64_t beatsPerBar)
{
    // k counts steps from the anchor and q counts beats. At rate 2 with 4 beats to the bar, k = 3
    // is beat 1.5, a subdivision; k = 6 is beat 3, a plain beat; k = 8 is beat 4, a downbeat.
    // Negative k works the same way for times before the anchor.
    const double q = static_cast<double>(k) / rate;
    const bool onBeat = std::fabs(q - roundAway(q)) < tolerance;
    bool isDownbeat = false;
    if (onBeat) {
        if (beatsPerBar < 1) {
            isDownbeat = true;
        } else {
            const double bars = q / static_cast<double>(beatsPerBar);
            isDownbeat = std::fabs(bars - roundAway(bars)) < tolerance;
        }
    }
    return Beat{time, isDownbeat, !onBeat};
}

std::vector<Beat> laneBeats(const BeatGrid& grid, double duration, double rate,
                            const std::optional<std::vector<Track::SectionCountIn>>& sectionCountIns)
{
    const double r = rate > 0 ? rate : 1.0;
    const double beat = 60.0 / grid.bpm;
    std::vector<Beat> out;
    // No list at all means clicks through the whole duration, while an empty list yields no
    // clicks.
    if (!sectionCountIns) {
        if (!(duration > 0) || !(grid.bpm > 0) || !(beat > 0)) {
            return out;
        }
        appendGridClicks(out, grid, r, 0.0, duration);
        return out;
    }
    const double bar = grid.bpm > 0 ? beat * static_cast<double>(grid.beatsPerBar) : 0.0;
    for (const auto& entry : *sectionCountIns) {
        if (!entry.bars || *entry.bars < 1) {
            continue;
        }
        // A section at 10 s with 2 bars of 2 s clicks from 6 up to, but not at, 10. A count-in
        // reaching back before the lane is cut at 0.
        const double from = std::max(entry.start - static_cast<double>(*entry.bars) * bar, 0.0);
        const double end = std::min(entry.start, duration);
        if (!(from < end) || !(grid.bpm > 0)) {
            continue;
        }
        appendGridClicks(out, grid, r, from, end);
    }
    std::unordered_set<std::int64_t> seen;
    std::vector<Beat> unique;
    unique.reserve(out.size());
    for (const auto& click : out) {
        // Count-ins that overlap yield the same click twice. Times are compared in steps of 0.1
        // ms, so 1.5 and 1.50001 share the key 15000 and the first one stays.
        const auto key = nearest(click.time * 10000.0);
        if (key && !seen.insert(*key).second) {
            continue;
        }
        unique.push_back(click);
    }
    // Sections are taken in the order given, which need not be by time.
    std::stable_sort(unique.begin(), unique.end(), [](const Beat& a, const Beat& b) { return a.time < b.time; });
    return unique;
}

void renderInto(std::span<const Beat> beats, double sampleRate, float* out, std::int64_t frames)
{
    if (frames <= 0) {
        return;
    }
    // Cleared before the rate is checked, so an invalid rate leaves silence and not old samples.
    std::fill(out, out + frames, 0.0f);
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
        return;
    }
    const auto& tables = tablesFor(sampleRate);
    for (const auto& beat : beats) {
        const auto first = nearest(beat.time * sampleRate);
        if (!first) {
            continue;
        }
        const std::int64_t p = *first;
        // Trims a click to the buffer: one starting at frame -100 plays from its sample 100, and
        // one starting 50 frames before the end gets 50 samples.
        const std::int64_t from = std::max<std::int64_t>(0, -p);
        const std::int64_t to = std::min(tables.length, frames - p);
        if (from >= to) {
            continue;
        }
        const Kind kind = kindOf(beat);
        const float amplitude = sounds[kind].amplitude;
        const float* shape = tables.shape[kind].data();
        float* target = out + p;
        for (std::int64_t i = from; i < to; ++i) {
            // Added, not assigned, so clicks closer together than their length sound over each
            // other; the sum is not limited here.
            target[i] += amplitude * shape[i];
        }
    }
}

std::vector<float> render(std::span<const Beat> beats, double duration, double sampleRate)
{
    // Half a second at 44100 Hz gives 22050 samples. A product that is not finite or is too large
    // gives an empty result.
    const auto count = nearest(duration * sampleRate);
    if (!count || *count <= 0) {
        return {};
    }
    std::vector<float> out(static_cast<std::size_t>(*count), 0.0f);
    renderInto(beats, sampleRate, out.data(), *count);
    return out;
}

void write(std::span<const float> samples, double sampleRate, const std::filesystem::path& target)
{
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
        throw MediaError("The click could not be written: the sample rate is not valid.");
    }
    if (samples.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw MediaError("The click could not be written: it is too long for one audio file.");
    }
    writeReplacing(target, [&](const std::filesystem::path& location) {
        writeMonoAlacCaf(location, samples.data(), static_cast<std::int64_t>(samples.size()), sampleRate);
    });
}

// The step must leave the finished file at the path it is given. If it throws, the partial file is
// removed, the target stays as it was and the exception goes on to the caller.
void writeReplacing(const std::filesystem::path& target, const std::function<void(const std::filesystem::path&)>& step)
{
    auto name = target.stem().string() + " partial " + Uuid::random().toString();
    if (target.has_extension()) {
        name += target.extension().string();
    }
    // In the target's own directory, so that the rename normally stays within one file system; the
    // random part of the name keeps two writes apart.
    const auto partial = target.parent_path() / name;
    const auto discard = [&] {
        // Taking the error code keeps a failed removal from throwing over the error being
        // reported.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
    };
    try {
        step(partial);
    } catch (...) {
        discard();
        throw;
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0) {
        // Read before discard, whose file removal may change errno.
        const int error = errno != 0 ? errno : EIO;
        discard();
        throw MediaError("\"" + target.filename().string()
                         + "\" could not be replaced: " + std::generic_category().message(error));
    }
}

} // namespace brevant::ClickRenderer
