#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Midi/MidiSystem.h"

namespace brevant::test {

// A MIDI service with a real-time cycle in simulated time: the test runs cycles of the sizes it
// likes and reads every message with its absolute frame. Host time is 1000 s at frame 0 and runs
// with the frames.
class CycleMidi final : public midi::MidiSystem {
public:
    static constexpr double rate = 48000;
    static constexpr double hostAtZero = 1000;

    struct Message {
        std::int64_t frame = 0;
        std::vector<std::uint8_t> bytes;
        std::uint32_t portMask = 0;
    };

    static double hostOf(double frame) { return hostAtZero + frame / rate; }

    std::vector<midi::Endpoint> destinations() override { return {}; }
    std::vector<midi::Endpoint> sources() override { return {}; }
    midi::EndpointRef createVirtualSource(const std::string&) override { return ++refs_; }
    midi::PortRef createOutputPort(const std::string&) override { return ++refs_; }
    midi::PortRef createInputPort(const std::string&, midi::ReceiveHandler) override { return ++refs_; }
    bool publish(midi::EndpointRef, std::span<const std::uint8_t>, std::int64_t) override { return ++queued, true; }
    bool send(midi::PortRef, std::span<const std::uint8_t>, std::int64_t) override { return ++queued, true; }
    void setDestinations(midi::PortRef, std::vector<midi::EndpointRef>) override {}
    void setSources(midi::PortRef, std::vector<midi::EndpointRef>) override {}
    void setSetupChangedHandler(std::function<void()>) override {}
    std::uint64_t droppedMessages() const override { return 0; }
    bool attachCycleSource(midi::CycleSource& source, std::vector<midi::EndpointRef>) override
    {
        source_ = &source;
        return true;
    }
    void detachCycleSource(midi::CycleSource&) override { source_ = nullptr; }

    // One cycle of `frames` frames from the current frame on.
    void cycle(std::uint32_t frames)
    {
        clock_.firstFrame = frame;
        clock_.frames = frames;
        clock_.sampleRate = rate;
        clock_.hostSeconds = hostOf(static_cast<double>(frame));
        // As the service does: asked first, and with nothing connected left alone when idle.
        if (source_ != nullptr && source_->hasWork()) {
            std::uint32_t mask = 0;
            const std::size_t n = source_->renderCycle(clock_, buffer_, mask);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_LT(buffer_[i].offset, frames);
                received.push_back({frame + buffer_[i].offset,
                                    {buffer_[i].bytes.begin(), buffer_[i].bytes.begin() + buffer_[i].size},
                                    mask});
            }
        }
        frame += frames;
    }
    // Cycles from a repeating pattern of sizes until `until` (a cycle may end past it).
    void runTo(std::int64_t until, const std::vector<std::uint32_t>& pattern)
    {
        for (std::size_t i = 0; frame < until; ++i)
            cycle(pattern[i % pattern.size()]);
    }
    // The server skipped our cycles for a while.
    void skip(std::int64_t frames) { frame += frames; }

    std::int64_t frame = 0;
    std::vector<Message> received;
    int queued = 0;

private:
    midi::CycleClock clock_;
    midi::EndpointRef refs_ = 0;
    midi::CycleSource* source_ = nullptr;
    std::array<midi::CycleMessage, 128> buffer_{};
};

} // namespace brevant::test
