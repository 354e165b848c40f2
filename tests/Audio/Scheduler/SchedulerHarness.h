#pragma once

// Drives a cue scheduler deterministically: the test thread plays the device (one cycle at a
// time), fires the scheduler's timer before every cycle and waits until each player's reader has
// decoded what is queued, so that the output can be compared sample by sample.

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Scheduler/CueScheduler.h"
#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/PlayerNode.h"

namespace brevant::schedulertest {

// An output pulled by the test: every cycle is captured per channel.
class PulledOutput : public AudioOutput {
public:
    explicit PulledOutput(AudioFormat format) : captured(static_cast<std::size_t>(format.channelCount)), format_(format)
    {}

    AudioFormat format() const override { return format_; }
    void start(RenderSource& source) override { source_ = &source; }
    void stop() override { source_ = nullptr; }
    bool isRunning() const override { return source_ != nullptr; }
    std::int64_t currentSampleTime() const override { return sampleTime_; }
    void setChannelMap(const std::vector<int>&) override {}
    void setConfigurationChangeHandler(std::function<void()>) override {}

    void pump(int frames)
    {
        std::vector<std::vector<float>> planes(captured.size(), std::vector<float>(static_cast<std::size_t>(frames)));
        std::vector<float*> pointers;
        for (auto& plane : planes) {
            pointers.push_back(plane.data());
        }
        if (source_ != nullptr) {
            source_->render(pointers.data(), format_.channelCount, frames, sampleTime_);
        }
        sampleTime_ += frames;
        for (std::size_t c = 0; c < planes.size(); ++c) {
            captured[c].insert(captured[c].end(), planes[c].begin(), planes[c].end());
        }
    }

    // Cycles the server runs without the engine (dropped): the host clock moves on, the
    // engine's sample clock does not.
    void drop(double seconds) { droppedSeconds_ += seconds; }

    std::int64_t sampleTime() const { return sampleTime_; }
    // The device's own clock: time passes only as it is pumped (or dropped), however busy the
    // machine is.
    double seconds() const { return static_cast<double>(sampleTime_) / format_.sampleRate + droppedSeconds_; }
    std::vector<std::vector<float>> captured;

private:
    AudioFormat format_;
    RenderSource* source_ = nullptr;
    std::int64_t sampleTime_ = 0;
    double droppedSeconds_ = 0;
};

class TempFolder {
public:
    TempFolder()
    {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path()
                / ("brevant-scheduler-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a 32-bit float WAV with `channels` channels, `sample(frame, channel)` giving the values.
inline std::filesystem::path writeWav(const std::filesystem::path& path, double rate, int channels, std::int64_t frames,
                                      const std::function<float(std::int64_t, int)>& sample)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path.string());
    }
    std::vector<float> interleaved(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            interleaved[static_cast<std::size_t>(i * channels + c)] = sample(i, c);
        }
    }
    sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
    return path;
}

// Noise quantised to 1/4096 steps, different per seed; never 0 so that a lane's first sample shows.
inline std::vector<float> noise(std::int64_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(1, 2000);
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (auto& value : out) {
        const int level = step(random) - 1001;
        value = static_cast<float>(level == 0 ? 1 : level) / 4096.0f;
    }
    return out;
}

// One engine with a wide output; lane i's file carries its audio in channel i only, so the output
// channel i holds lane i alone, untouched by mixing.
struct Rig {
    static constexpr int channels = 8;
    static constexpr int cycle = 256;

    explicit Rig(double rate = 48000, CueScheduler::Timing timing = CueScheduler::Timing::manual,
                 player::Reader* reader = nullptr)
        : rate(rate), output(std::make_shared<PulledOutput>(AudioFormat{rate, channels})),
          engine([device = output.get()] { return device->seconds(); }), scheduler(timing, reader)
    {
        engine.setOutput(output);
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{rate, channels});
        engine.start();
    }

    ~Rig()
    {
        scheduler.stop();
        engine.stop();
    }

    // Writes one lane file per source (channel i holds source i) and loads them.
    std::optional<std::vector<std::optional<CueScheduler::LaneLoad>>>
    load(const std::vector<std::vector<float>>& sources, double duration)
    {
        std::vector<CueScheduler::LaneRequest> requests;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const auto path = folder.path() / ("lane" + std::to_string(i) + ".wav");
            const auto& source = sources[i];
            writeWav(path, rate, channels, static_cast<std::int64_t>(source.size()),
                     [&](std::int64_t frame, int channel) {
                         return channel == static_cast<int>(i) ? source[static_cast<std::size_t>(frame)] : 0.0f;
                     });
            requests.push_back({path, 0, 0, 0});
        }
        auto loaded = loadRequests(requests, duration);
        return loaded;
    }

    std::optional<std::vector<std::optional<CueScheduler::LaneLoad>>>
    loadRequests(const std::vector<CueScheduler::LaneRequest>& requests, double duration)
    {
        {
            std::lock_guard guard(scheduler.lock);
            scheduler.setBoundsLocked(duration, 0, duration);
        }
        auto loaded = scheduler.load(requests);
        attachPlayers();
        return loaded;
    }

    void attachPlayers()
    {
        for (const auto& node : scheduler.laneNodes()) {
            if (!engine.isAttached(*node)) {
                engine.attach(node);
                engine.connect(*node, engine.mainMixer(), nextBus++, AudioFormat{rate, channels});
            }
        }
    }

    // Waits until every active player's reader has decoded what the next cycles play (0.1 s past
    // its render position, or all that is queued when that is less).
    void waitForReaders()
    {
        std::vector<std::pair<std::shared_ptr<PlayerNode>, std::int64_t>> wanted;
        {
            std::lock_guard guard(scheduler.lock);
            for (auto* lane : scheduler.activeLanesLocked()) {
                const auto soon = lane->renderSample().value_or(0) + static_cast<std::int64_t>(0.1 * lane->sampleRate);
                wanted.emplace_back(lane->node, std::min(lane->queuedThroughSample, soon));
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (const auto& [node, through] : wanted) {
            while (node->isPlaying() && node->preparedThrough() < through
                   && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }

    // Renders `frames` frames: before each cycle the timer fires and `beforeCycle` runs.
    void render(std::int64_t frames, const std::function<void()>& beforeCycle = {})
    {
        for (std::int64_t done = 0; done < frames; done += cycle) {
            scheduler.fireTimer();
            if (beforeCycle) {
                beforeCycle();
            }
            waitForReaders();
            output->pump(static_cast<int>(std::min<std::int64_t>(cycle, frames - done)));
        }
    }

    // The first output sample at which channel `channel` is not silent, or -1.
    std::int64_t firstSound(int channel) const
    {
        const auto& samples = output->captured[static_cast<std::size_t>(channel)];
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] != 0.0f) {
                return static_cast<std::int64_t>(i);
            }
        }
        return -1;
    }

    double rate;
    TempFolder folder;
    std::shared_ptr<PulledOutput> output;
    AudioEngine engine;
    CueScheduler scheduler;
    int nextBus = 0;
};

// Reference audio built from the source alone, the way the plan says it plays.
struct Reference {
    const std::vector<float>& source;
    double rate;
    std::vector<float> out;

    std::int64_t at(double seconds) const { return static_cast<std::int64_t>(std::llround(seconds * rate)); }

    void play(std::int64_t from, std::int64_t to)
    {
        for (std::int64_t i = from; i < to; ++i) {
            out.push_back(i >= 0 && i < static_cast<std::int64_t>(source.size()) ? source[static_cast<std::size_t>(i)]
                                                                                 : 0.0f);
        }
    }
    void silence(std::int64_t frames) { out.insert(out.end(), static_cast<std::size_t>(frames), 0.0f); }
    // Equal-power crossfade from the audio after `leave` into the audio after `land`.
    void bridge(std::int64_t leave, std::int64_t land, std::int64_t frames)
    {
        for (std::int64_t i = 0; i < frames; ++i) {
            const double phase = ((static_cast<double>(i) + 0.5) / static_cast<double>(frames)) * 3.141592653589793 / 2;
            const auto tail = static_cast<std::size_t>(leave + i);
            const auto head = static_cast<std::size_t>(land + i);
            const float a = tail < source.size() ? source[tail] : 0.0f;
            const float b = head < source.size() ? source[head] : 0.0f;
            out.push_back(a * static_cast<float>(std::cos(phase)) + b * static_cast<float>(std::sin(phase)));
        }
    }
};

// Samples of `actual` from `start` on that differ from `expected`.
inline std::int64_t differingSamples(const std::vector<float>& actual, std::int64_t start,
                                     const std::vector<float>& expected)
{
    std::int64_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto index = static_cast<std::size_t>(start) + i;
        if (index >= actual.size() || actual[index] != expected[i]) {
            ++differing;
        }
    }
    return differing;
}

} // namespace brevant::schedulertest
