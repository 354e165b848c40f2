#pragma once

// One stereo device that renders nowhere, for the benchmarks that run the engine without audio
// hardware; the streams it made stay reachable.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Engine/Output/OutputDevices.h"
#include "Platform/Audio/Devices/OfflineOutput.h"

namespace brevant {

class BenchDevices final : public OutputDevices {
public:
    std::vector<AudioDevice> outputDevices() const override { return {AudioDevice{1, "bench", "Bench", 2}}; }
    std::optional<AudioDeviceID> deviceIDForUID(const std::string&) const override { return 1; }
    std::optional<AudioDeviceID> defaultOutputDevice() const override { return 1; }
    int channelCount(AudioDeviceID) const override { return 2; }
    std::shared_ptr<AudioOutput> makeOutput(int sourceChannels) override
    {
        auto output = std::make_shared<OfflineOutput>(AudioFormat{48000, 2}, sourceChannels, 256);
        outputs.push_back(output);
        return output;
    }
    void bind(AudioOutput&, AudioDeviceID) override {}

    std::vector<std::shared_ptr<OfflineOutput>> outputs;
};

} // namespace brevant
