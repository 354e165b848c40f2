#pragma once

// A playback engine on offline outputs with a hand-driven clock: the test plays the audio device,
// the schedulers' fill timers and the tick timer, step by step.

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Audio/GraphTestSupport.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant::testing {

// Qt timers and queued calls need an application object on the main thread.
inline void ensureCoreApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "test_engine";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// One pretend device whose streams the test renders.
class OfflineDevices final : public OutputDevices {
public:
    explicit OfflineDevices(int channels = 2, double rate = 48000) : channels_(channels), rate_(rate) {}

    std::vector<AudioDevice> outputDevices() const override
    {
        return {AudioDevice{1, "offline", "Offline", channels_}};
    }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string& uid) const override
    {
        return uid == "offline" ? std::optional<AudioDeviceID>(1) : std::nullopt;
    }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return 1; }
    int channelCount(AudioDeviceID id) const override { return id == 1 ? channels_ : 0; }
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override
    {
        auto output = std::make_shared<OfflineOutput>(AudioFormat{rate_, channels_}, sourceChannels, 240);
        outputs.push_back(output);
        return output;
    }
    void bind(AudioOutput&, AudioDeviceID id) override
    {
        if (id != 1) {
            throw MediaError("no such device");
        }
    }

    std::vector<std::shared_ptr<OfflineOutput>> outputs;

private:
    int channels_;
    double rate_;
};

// Waits until the reader has the next cycles of the scheduler's playing lanes ready.
inline void waitUntilFed(CueScheduler& scheduler, double engineRate)
{
    std::vector<std::pair<std::shared_ptr<PlayerNode>, std::int64_t>> wanted;
    {
        std::lock_guard guard(scheduler.lock);
        for (auto* lane : scheduler.activeLanesLocked()) {
            // A live click lane may queue nothing at all (no grid): only what it queued is
            // awaited (a start waits for every lane's first audio, clicks included).
            if (lane->isClickLane() && !lane->playsAudio()) {
                const std::int64_t next = std::min(lane->nextStartSample, lane->renderSample().value_or(0) + 960);
                const std::int64_t through = std::min(next, lane->queuedThroughSample);
                if (through > 0) {
                    wanted.emplace_back(lane->node, through);
                }
                continue;
            }
            // A lead-in leaves a gap before the file's first region: only file audio is awaited.
            if (!lane->playsAudio()) {
                continue;
            }
            // The reader keeps a bounded lead: ask for the next few cycles only.
            const std::int64_t next = std::min(lane->nextStartSample, lane->renderSample().value_or(0) + 960);
            const auto firstAudio = std::find_if(lane->segments.begin(), lane->segments.end(),
                                                 [](const LaneScheduler::Seg& seg) { return !seg.isLeadIn; });
            if (firstAudio != lane->segments.end() && next > firstAudio->startSample) {
                // A lane at another rate is converted: the reader then counts engine samples and
                // holds back the converter's latency (the window asked for is 4 cycles long).
                const bool converted = lane->sampleRate > 0 && lane->sampleRate != engineRate;
                const auto through =
                    converted ? static_cast<std::int64_t>(next * (engineRate / lane->sampleRate)) - 256 : next;
                wanted.emplace_back(lane->node, through);
            } else if (firstAudio != lane->segments.end() && lane->queuedThroughSample > 0) {
                // Audio after a lead-in: a start waits until the reader has read its beginning.
                wanted.emplace_back(lane->node, 1);
            }
        }
    }
    for (const auto& [node, through] : wanted) {
        EXPECT_TRUE(waitPrepared(*node, through)) << "the reader fell behind";
    }
}

struct EngineRig {
    explicit EngineRig(int channels = 2, double rate = 48000)
        : devices(std::make_shared<OfflineDevices>(channels, rate)), sampleRate(rate)
    {
        ensureCoreApplication();
        PlaybackEngine::Options options;
        options.schedulerTiming = CueScheduler::Timing::manual;
        options.clock = [this] { return clockSeconds; };
        options.devices = devices;
        engine = std::make_unique<PlaybackEngine>(settings, options);
    }

    OfflineOutput& mainOutput() { return *devices->outputs.front(); }

    // Runs the device, the fill timers and the 30 Hz tick for `seconds` in 5 ms steps; with
    // `ticking` false the tick is left to the test.
    void advance(double seconds, bool ticking = true)
    {
        const auto frames = static_cast<std::int64_t>(std::llround(sampleRate * 0.005));
        const int steps = static_cast<int>(std::llround(seconds / 0.005));
        for (int i = 0; i < steps; ++i) {
            fireTimers();
            waitUntilFed(engine->scheduler(), sampleRate);
            if (auto* tail = engine->tailScheduler()) {
                waitUntilFed(*tail, sampleRate);
            }
            for (auto& output : devices->outputs) {
                output->renderFrames(frames);
            }
            clockSeconds += 0.005;
            sinceTick += 0.005;
            if (engine->tail() != nullptr) {
                engine->stepTail();
            }
            if (ticking && sinceTick >= PlaybackEngine::tickInterval - 1e-9) {
                sinceTick = 0;
                engine->tick();
            }
        }
    }

    void fireTimers()
    {
        engine->scheduler().fireTimer();
        if (auto* tail = engine->tailScheduler()) {
            tail->fireTimer();
        }
    }

    // Starts playback and lets the first audio reach the device.
    void play()
    {
        engine->play();
        fireTimers();
    }

    // Channel `channel` of the main output from frame `from` on.
    std::vector<float> captured(int channel, std::int64_t from = 0)
    {
        const auto& all = mainOutput().captured(channel);
        return {all.begin() + std::min<std::int64_t>(from, static_cast<std::int64_t>(all.size())), all.end()};
    }

    SettingsStore settings;
    std::shared_ptr<OfflineDevices> devices;
    double sampleRate;
    double clockSeconds = 1000.0;
    double sinceTick = 0;
    std::unique_ptr<PlaybackEngine> engine;
};

// Audio files of a test, removed with it.
struct Media {
    TempFolder folder;

    // A file whose every sample is `level` (DC), so gains read directly off the output.
    FileUrl constant(const std::string& name, double seconds, float level = 0.5f, int rate = 48000, int channels = 2)
    {
        const auto path = folder.path() / name;
        writeWav(path, rate, channels, static_cast<std::int64_t>(std::llround(seconds * rate)),
                 [level](std::int64_t, int) { return level; });
        return FileUrl::fromPath(path.string());
    }
};

// A cue with one lane per file (none: an empty lane).
inline Track cueWith(const std::vector<std::optional<FileUrl>>& files, double fileSeconds)
{
    Track track;
    track.name = "Cue";
    track.timecodeStartSeconds = 0;
    for (const auto& file : files) {
        Lane lane;
        lane.url = file;
        lane.fileDuration = file ? fileSeconds : 0;
        track.lanes.push_back(lane);
    }
    return track;
}

inline float peak(const std::vector<float>& samples)
{
    float best = 0;
    for (const float s : samples) {
        best = std::max(best, std::fabs(s));
    }
    return best;
}

} // namespace brevant::testing
