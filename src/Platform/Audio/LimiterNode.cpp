#include "Platform/Audio/LimiterNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevant {

namespace {

// Longest look-ahead the limiter holds: the longest attack at 192 kHz.
constexpr int kMaxLookAhead = 5760;
constexpr int kWindow = kMaxLookAhead + 1;

} // namespace

// Real-time state, sized once for the longest look-ahead.
struct LimiterNode::State {
    int lookAhead = -1; // samples of delay; -1 before the first chunk
    double rate = 0;
    float attack = 0;
    float decay = 0;
    float releaseCoefficient = 0;

    // Delay line per channel, and its write position.
    std::vector<float> delay = std::vector<float>(static_cast<std::size_t>(kMaxGraphChannels) * kWindow, 0.0f);
    int writePos = 0;
    // Sliding minimum of the wanted gain over lookAhead + 1 samples (monotonic queue).
    std::vector<std::int64_t> minIndex = std::vector<std::int64_t>(kWindow + 1, 0);
    std::vector<float> minValue = std::vector<float>(kWindow + 1, 1.0f);
    int minHead = 0;
    int minCount = 0;
    std::int64_t sample = 0;
    // Released gain, and the moving average over lookAhead + 1 samples that shapes the attack.
    float released = 1.0f;
    std::vector<float> box = std::vector<float>(kWindow, 1.0f);
    int boxPos = 0;
    double boxSum = 0;
    // Samples in a row that came in silent with the gain released: once they fill the window,
    // the delay line holds silence and the gain stays at unity, so silence only goes through.
    int quiet = 0;
};

LimiterNode::LimiterNode() : state_(std::make_unique<State>())
{}
LimiterNode::~LimiterNode() = default;

bool LimiterNode::setParameter(int number, float value) noexcept
{
    if (std::isnan(value))
        return false;
    switch (number) {
    case kAttackTime:
        attack_.store(std::clamp(value, 0.001f, 0.03f), std::memory_order_relaxed);
        return true;
    case kDecayTime:
        decay_.store(std::clamp(value, 0.001f, 0.06f), std::memory_order_relaxed);
        return true;
    case kPreGain:
        preGainDb_.store(std::clamp(value, -40.0f, 40.0f), std::memory_order_relaxed);
        return true;
    default:
        return false;
    }
}

std::optional<float> LimiterNode::parameter(int number) const noexcept
{
    switch (number) {
    case kAttackTime:
        return attack_.load(std::memory_order_relaxed);
    case kDecayTime:
        return decay_.load(std::memory_order_relaxed);
    case kPreGain:
        return preGainDb_.load(std::memory_order_relaxed);
    case kGainReduction:
        return gainReductionDb();
    default:
        return std::nullopt;
    }
}

void LimiterNode::setCeiling(float ceiling) noexcept
{
    if (!(ceiling > 0.0f))
        return;
    ceiling_.store(std::min(ceiling, 1.0f), std::memory_order_relaxed);
}

void LimiterNode::reset(int lookAhead, double sampleRate) noexcept
{
    State& s = *state_;
    s.lookAhead = lookAhead;
    s.rate = sampleRate;
    std::fill(s.delay.begin(), s.delay.end(), 0.0f);
    s.writePos = 0;
    s.minHead = 0;
    s.minCount = 0;
    s.released = 1.0f;
    std::fill(s.box.begin(), s.box.end(), 1.0f);
    s.boxPos = 0;
    s.boxSum = static_cast<double>(lookAhead + 1);
    s.quiet = 0;
}

bool LimiterNode::atRest() const noexcept
{
    return state_->lookAhead >= 0 && state_->quiet > state_->lookAhead;
}

void LimiterNode::render(const RenderCycle& cycle, const NodeInput* inputs, int inputCount, float* const* out,
                         int outChannels) noexcept
{
    State& s = *state_;
    const int frames = cycle.frames;
    if (inputCount > 0 && inputs[0].planes)
        foldChannels(inputs[0].planes, inputs[0].channels, out, outChannels, frames, 1.0f, false);
    else
        foldChannels(nullptr, 0, out, outChannels, frames, 1.0f, false);

    const float attack = attack_.load(std::memory_order_relaxed);
    const float decay = decay_.load(std::memory_order_relaxed);
    if (attack != s.attack || cycle.sampleRate != s.rate) {
        s.attack = attack;
        const int lookAhead = std::clamp(static_cast<int>(std::lround(attack * cycle.sampleRate)), 1, kMaxLookAhead);
        if (lookAhead != s.lookAhead || cycle.sampleRate != s.rate)
            reset(lookAhead, cycle.sampleRate);
        s.decay = 0; // recompute below
    }
    if (clearPending_.exchange(false, std::memory_order_acq_rel) && s.lookAhead >= 0)
        reset(s.lookAhead, s.rate);
    if (decay != s.decay) {
        s.decay = decay;
        s.releaseCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (std::max(decay, 0.0001f) * cycle.sampleRate)));
    }

    const bool bypass = bypass_.load(std::memory_order_relaxed);
    const float preGain = bypass ? 1.0f : std::pow(10.0f, preGainDb_.load(std::memory_order_relaxed) / 20.0f);
    const float ceiling = ceiling_.load(std::memory_order_relaxed);
    const int window = s.lookAhead + 1;
    const int channels = std::min(outChannels, kMaxGraphChannels);
    float lowestGain = 1.0f;

    for (int i = 0; i < frames; ++i) {
        // The wanted gain for the sample entering the look-ahead.
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c) {
            const float x = out[c][i] * preGain;
            out[c][i] = x;
            peak = std::max(peak, std::fabs(x));
        }
        float wanted = 1.0f;
        if (!bypass && peak > ceiling)
            wanted = ceiling / peak;
        if (!(wanted >= 0.0f)) // not a number: mute until it has passed
            wanted = 0.0f;

        // Sliding minimum over the last `window` wanted gains.
        const std::int64_t now = s.sample++;
        while (s.minCount > 0) {
            const int last = (s.minHead + s.minCount - 1) % (kWindow + 1);
            if (s.minValue[static_cast<std::size_t>(last)] < wanted)
                break;
            --s.minCount;
        }
        {
            const int slot = (s.minHead + s.minCount) % (kWindow + 1);
            s.minIndex[static_cast<std::size_t>(slot)] = now;
            s.minValue[static_cast<std::size_t>(slot)] = wanted;
            ++s.minCount;
        }
        while (s.minIndex[static_cast<std::size_t>(s.minHead)] <= now - window) {
            s.minHead = (s.minHead + 1) % (kWindow + 1);
            --s.minCount;
        }
        const float held = s.minValue[static_cast<std::size_t>(s.minHead)];

        // Down at once, back up with the decay time.
        // A step too small to move the float lands on the target: otherwise the gain would stay a
        // hair below unity for ever after the first reduction.
        if (held <= s.released) {
            s.released = held;
        } else {
            const float next = s.released + (held - s.released) * s.releaseCoefficient;
            s.released = next == s.released ? held : next;
        }

        // The average over the window ramps the gain down before the peak leaves the delay.
        s.boxSum += static_cast<double>(s.released) - static_cast<double>(s.box[static_cast<std::size_t>(s.boxPos)]);
        s.box[static_cast<std::size_t>(s.boxPos)] = s.released;
        s.boxPos = s.boxPos + 1 == window ? 0 : s.boxPos + 1;
        if (s.boxPos == 0) { // refresh the sum now and then so that rounding cannot build up
            double sum = 0;
            for (int k = 0; k < window; ++k)
                sum += static_cast<double>(s.box[static_cast<std::size_t>(k)]);
            s.boxSum = sum;
        }
        const float gain = std::min(1.0f, static_cast<float>(s.boxSum / window));
        s.quiet = peak == 0.0f && s.released == 1.0f ? std::min(s.quiet + 1, kWindow) : 0;
        lowestGain = std::min(lowestGain, gain);

        // Out of the delay line, in through it.
        const int readPos =
            s.writePos - s.lookAhead < 0 ? s.writePos - s.lookAhead + kWindow : s.writePos - s.lookAhead;
        for (int c = 0; c < channels; ++c) {
            float* line = s.delay.data() + static_cast<std::size_t>(c) * kWindow;
            line[s.writePos] = out[c][i];
            float y = line[readPos] * gain;
            if (!bypass) {
                if (y > ceiling)
                    y = ceiling;
                else if (y < -ceiling)
                    y = -ceiling;
                else if (y != y)
                    y = 0.0f;
            }
            out[c][i] = y;
        }
        s.writePos = s.writePos + 1 == kWindow ? 0 : s.writePos + 1;
    }
    for (int c = channels; c < outChannels; ++c)
        std::fill(out[c], out[c] + frames, 0.0f);
    reductionDb_.store(lowestGain >= 1.0f ? 0.0f : -20.0f * std::log10(std::max(lowestGain, 1e-9f)),
                       std::memory_order_relaxed);
}

} // namespace brevant
