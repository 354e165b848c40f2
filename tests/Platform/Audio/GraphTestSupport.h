#pragma once

// A hand-driven output and small helpers for the audio graph tests: the test thread plays the
// real-time thread, one cycle per pump().

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/PlayerNode.h"

namespace brevant::testing {

class ManualOutput : public AudioOutput {
public:
    explicit ManualOutput(AudioFormat format) : format_(format) {}

    AudioFormat format() const override { return format_; }
    void start(RenderSource& source) override { source_ = &source; }
    void stop() override { source_ = nullptr; }
    bool isRunning() const override { return source_ != nullptr; }
    std::int64_t currentSampleTime() const override { return sampleTime_; }
    void setChannelMap(const std::vector<int>&) override {}
    void setConfigurationChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    void raiseConfigurationChange()
    {
        if (handler_)
            handler_();
    }

    // Renders one cycle and appends it to what was captured.
    void pump(int frames)
    {
        std::vector<std::vector<float>> planes(static_cast<std::size_t>(format_.channelCount),
                                               std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        std::vector<float*> pointers;
        for (auto& plane : planes)
            pointers.push_back(plane.data());
        renderInto(pointers.data(), frames);
        captured.resize(planes.size());
        for (std::size_t c = 0; c < planes.size(); ++c)
            captured[c].insert(captured[c].end(), planes[c].begin(), planes[c].end());
    }

    // One cycle into planes the caller owns (no allocation here).
    void renderInto(float* const* planes, int frames)
    {
        if (source_)
            source_->render(planes, format_.channelCount, frames, sampleTime_);
        sampleTime_ += frames;
    }

    // The same as a device that clears its planes itself renders: false when the source left
    // them as they were.
    bool renderUnlessSilentInto(float* const* planes, int frames)
    {
        const bool sounded = source_ && source_->renderUnlessSilent(planes, format_.channelCount, frames, sampleTime_);
        sampleTime_ += frames;
        return sounded;
    }

    std::int64_t sampleTime() const { return sampleTime_; }
    std::vector<std::vector<float>> captured;

private:
    AudioFormat format_;
    RenderSource* source_ = nullptr;
    std::int64_t sampleTime_ = 0;
    std::function<void()> handler_;
};

// A temporary folder removed at the end of the test.
class TempFolder {
public:
    TempFolder()
    {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path()
                / ("brevant-graph-" + std::to_string(device()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a 32-bit float WAV; `sample(frame, channel)` gives the values.
inline std::filesystem::path writeWav(const std::filesystem::path& path, int rate, int channels, std::int64_t frames,
                                      const std::function<float(std::int64_t, int)>& sample)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(std::string("cannot write ") + path.string());
    std::vector<float> interleaved(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<std::size_t>(i * channels + c)] = sample(i, c);
    sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
    return path;
}

inline std::shared_ptr<const PcmBuffer> makeBuffer(double rate, int channels, std::int64_t frames,
                                                   const std::function<float(std::int64_t, int)>& sample)
{
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat{rate, channels}, frames);
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            buffer->channel(c)[i] = sample(i, c);
    buffer->setFrameLength(frames);
    return buffer;
}

// Waits (at most 5 s) until the reader has the player's timeline ready through `through`
// engine samples.
inline bool waitPrepared(const PlayerNode& player, std::int64_t through)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (player.preparedThrough() < through) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Renders `frames` in cycles, before each cycle waiting until each player (started at engine
// sample `start`, with `end` engine samples of timeline queued) has what the cycle needs.
struct Fed {
    const PlayerNode* player;
    std::int64_t start;
    std::int64_t end;
};
inline void pumpFed(ManualOutput& output, std::int64_t frames, int cycle, const std::vector<Fed>& players)
{
    for (std::int64_t done = 0; done < frames; done += cycle) {
        const int n = static_cast<int>(std::min<std::int64_t>(cycle, frames - done));
        for (const Fed& fed : players)
            waitPrepared(*fed.player, std::clamp<std::int64_t>(output.sampleTime() + n - fed.start, 0, fed.end));
        output.pump(n);
    }
}

// A running engine on a manual stereo output with one mixer input per player:
// players -> main mixer -> output.
struct SimpleGraph {
    explicit SimpleGraph(double rate = 48000, int channels = 2)
        : output(std::make_shared<ManualOutput>(AudioFormat{rate, channels}))
    {
        engine.setOutput(output);
        engine.connect(engine.mainMixer(), engine.outputNode(), 0, AudioFormat{rate, channels});
        engine.start();
    }

    std::shared_ptr<PlayerNode> addPlayer(std::optional<AudioFormat> format = std::nullopt)
    {
        auto player = std::make_shared<PlayerNode>();
        engine.attach(player);
        engine.connect(*player, engine.mainMixer(), nextBus++, format);
        return player;
    }

    std::shared_ptr<ManualOutput> output;
    AudioEngine engine;
    int nextBus = 0;
};

} // namespace brevant::testing
