/*
 * Generates a stereo test file with sox, then judges frame by frame whether a recording holds that
 * file's samples unbroken. Two searches give positions: the first non-zero recorded sample, and
 * the place in the file where a run of recorded samples lies. The final check takes such a pair as
 * its starting point and walks the recording cycle by cycle, tolerating a limited number of bad
 * cycles when the recording reports losses. It ends with a fault, a note that no judgement was
 * possible, or neither when the file was followed to its end.
 */
#include "EndToEnd/HeardSignal.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace brevant::e2e {
namespace {

// Both are 16-bit samples scaled the same way; a level is applied in single precision.
constexpr float tolerance = 1e-5f;

float sample(const std::vector<float>& channel, std::size_t k, float gain)
{
    // Reading past the end gives silence, so a block that outlasts the file still matches if its
    // tail is silent.
    return k < channel.size() ? channel[k] * gain : 0.0f;
}

// Recorded frames [a, b) equal the signal's from `k` on at `gain` (silence past its end).
bool matches(const Signal& signal, const Recording& recording, std::size_t a, std::size_t b, std::size_t k, float gain)
{
    for (std::size_t i = a; i < b; ++i, ++k)
        if (std::abs(recording.left[i] - sample(signal.left, k, gain)) > tolerance
            || std::abs(recording.right[i] - sample(signal.right, k, gain)) > tolerance)
            return false;
    return true;
}

bool silent(const Recording& recording, std::size_t a, std::size_t b)
{
    for (std::size_t i = a; i < b; ++i)
        if (recording.left[i] != 0.0f || recording.right[i] != 0.0f)
            return false;
    return true;
}

// The first frame of [a, b) that differs from the signal's from `k` on, described.
std::string difference(const Signal& signal, const Recording& recording, std::size_t a, std::size_t b, std::size_t k,
                       float gain)
{
    // Each frame goes through matches on its own, so the frame named here fails by the same
    // tolerance that rejected the block.
    for (std::size_t i = a; i < b; ++i, ++k)
        if (!matches(signal, recording, i, i + 1, k, gain))
            return "recorded frame " + std::to_string(i) + " (" + std::to_string(recording.left[i]) + ", "
                   + std::to_string(recording.right[i]) + ") is not the file's frame " + std::to_string(k) + " ("
                   + std::to_string(sample(signal.left, k, gain)) + ", " + std::to_string(sample(signal.right, k, gain))
                   + ")";
    return {};
}

} // namespace

Signal makeSignal(const std::filesystem::path& file, double seconds)
{
    Signal signal{file, {}, {}};
    const QString name = QString::fromStdString(file.string());
    QProcess sox;
    // -D turns dither off and -R makes the noise repeatable, so equal durations give equal
    // samples. The two synth types go to one channel each: noise on the left, a 440 Hz sine on the
    // right.
    sox.start(QStringLiteral("sox"), {"-D", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", name, "synth",
                                      QString::number(seconds), "whitenoise", "sine", "440", "gain", "-12"});
    sox.waitForFinished(60000);
    // Read back as the program reads it: 16-bit samples over 32768.
    QProcess read;
    read.start(QStringLiteral("sox"), {name, "-t", "f32", "-"});
    read.waitForFinished(60000);
    const QByteArray raw = read.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    // Samples are interleaved left, right; an odd last one is dropped. If sox writes nothing, both
    // channels stay empty.
    for (qsizetype i = 0; i + 1 < raw.size() / static_cast<qsizetype>(sizeof(float)); i += 2) {
        signal.left.push_back(samples[i]);
        signal.right.push_back(samples[i + 1]);
    }
    return signal;
}

std::optional<std::size_t> firstSound(const std::vector<float>& recorded, std::size_t from)
{
    for (std::size_t i = from; i < recorded.size(); ++i)
        if (recorded[i] != 0.0f)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> offsetInSignal(const Signal& signal, const std::vector<float>& recorded, std::size_t at,
                                          std::size_t notBefore)
{
    // Only the left channel is searched: its noise makes a run of 256 samples distinctive, while
    // the sine on the right repeats itself.
    constexpr std::size_t span = 256;
    if (at + span > recorded.size())
        return std::nullopt;
    for (std::size_t k = notBefore; k + span <= signal.frames(); ++k) {
        std::size_t i = 0;
        while (i < span && std::abs(recorded[at + i] - signal.left[k + i]) < 1e-6f)
            ++i;
        if (i == span)
            return k;
    }
    return std::nullopt;
}

Hearing hear(const Signal& signal, std::size_t offset, float gain, const Recording& recording, std::size_t heard)
{
    Hearing hearing;
    // Blocks of the recording: from the first frame heard to the end of its cycle, then cycle by
    // cycle.
    std::vector<std::size_t> bounds{heard};
    // A negative xrun count is taken as zero, since the cast would turn it into a huge allowance.
    std::size_t reports = static_cast<std::size_t>(std::max(recording.xruns, 0));
    for (const auto& cycle : recording.cycles)
        if (cycle.frame > heard && cycle.frame < recording.left.size()) {
            // Cycles must come in ascending frame order, as neighbouring bounds are subtracted as
            // unsigned values.
            bounds.push_back(cycle.frame);
            reports += cycle.lostBefore != 0 ? 1 : 0;
        }
    bounds.push_back(recording.left.size());
    // Each report excuses two cycles, and a run of lost cycles is one report whatever its length:
    // 1 xrun and 2 such runs allow 6.
    const std::size_t excusable = 2 * reports;
    const std::string reported = std::to_string(recording.xruns) + " xruns and "
                                 + std::to_string(reports - static_cast<std::size_t>(std::max(recording.xruns, 0)))
                                 + " runs of lost cycles reported";

    // Where in the file the next block lies; unknown after an excused cycle.
    std::size_t k = offset;
    bool known = true;
    std::size_t lastKnown = offset;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::size_t a = bounds[i];
        const std::size_t b = bounds[i + 1];
        if (!known) {
            // Found again after an excused cycle: later in the file, never earlier.
            const auto found = offsetInSignal(signal, recording.left, a, lastKnown);
            known = found.has_value();
            k = found.value_or(lastKnown);
            // With 10000 frames in the file, lastKnown 9600, blocks of 256 and one cycle excused,
            // 9600 + 2 * 256 passes the end, so silence here is expected.
            if (!known && silent(recording, a, b)
                && lastKnown + (b - a) * (hearing.excusedCycles + 1) >= signal.frames()) {
                // The file ended within the excused cycles.
                hearing.end = a;
                return hearing;
            }
        }
        if (known && matches(signal, recording, a, b, k, gain)) {
            if (k + (b - a) >= signal.frames()) {
                // The file ends inside this block. With 1000 frames, k 900 and a block from 512 to
                // 768, 100 more frames are compared and the end is 612. The min keeps the
                // subtraction from wrapping when k starts beyond the file.
                hearing.compared += signal.frames() - std::min(k, signal.frames());
                hearing.end = a + (signal.frames() - std::min(k, signal.frames()));
                // The excused stretch is estimated from this block's length; above a tenth of the
                // file, too little was compared to judge.
                if (hearing.excusedCycles * (b - a) > signal.frames() / 10)
                    hearing.unjudged = "only " + std::to_string(hearing.compared) + " of the file's "
                                       + std::to_string(signal.frames()) + " frames could be compared (" + reported
                                       + ")";
                return hearing;
            }
            hearing.compared += b - a;
            k += b - a;
            lastKnown = k;
            continue;
        }
        // The allowance covers the whole recording and is not renewed after a good block, so
        // without reports the first mismatch is a fault.
        if (hearing.excusedCycles >= excusable) {
            hearing.fault = (known ? difference(signal, recording, a, b, k, gain)
                                   : "recorded frames from " + std::to_string(a)
                                         + " on are nowhere in the file after frame " + std::to_string(lastKnown))
                            + " (" + reported + ", " + std::to_string(hearing.excusedCycles) + " cycles excused)";
            return hearing;
        }
        ++hearing.excusedCycles;
        // If the place was unknown, lastKnown stays put, so the next search still starts from the
        // last established position.
        if (known)
            lastKnown = k;
        known = false;
    }
    // Reached when the blocks run out before the file does.
    hearing.unjudged = "the recording ends " + std::to_string(lastKnown) + " frames into the file";
    return hearing;
}

} // namespace brevant::e2e
