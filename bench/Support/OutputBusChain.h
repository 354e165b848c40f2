#pragma once

// An output bus as a show builds it, for the render benchmarks: lanes go into `source`, then a
// gain stage raised by 15 dB, a limiter, the engine's main mixer (with a meter tap) and a fold
// mixer to the output node.

#include <initializer_list>
#include <memory>

#include "Platform/Audio/AudioEngine.h"
#include "Platform/Audio/GainNode.h"
#include "Platform/Audio/LimiterNode.h"
#include "Platform/Audio/MixerNode.h"

namespace brevant::bench {

struct OutputBusChain {
    std::shared_ptr<MixerNode> source = std::make_shared<MixerNode>();
    std::shared_ptr<GainNode> gain = std::make_shared<GainNode>();
    std::shared_ptr<LimiterNode> limiter = std::make_shared<LimiterNode>();
    std::shared_ptr<MixerNode> fold = std::make_shared<MixerNode>();
    std::shared_ptr<MeterTap> tap;

    // Binds the output to the engine and builds the chain at the output's rate, in stereo.
    OutputBusChain(AudioEngine& engine, std::shared_ptr<AudioOutput> output)
    {
        const AudioFormat stereo{output->format().sampleRate, 2};
        engine.setOutput(std::move(output));
        for (const auto& node : std::initializer_list<std::shared_ptr<AudioNode>>{source, gain, limiter, fold})
            engine.attach(node);
        engine.connect(*source, *gain, 0, stereo);
        engine.connect(*gain, *limiter, 0, stereo);
        engine.connect(*limiter, engine.mainMixer(), 0, stereo);
        engine.connect(engine.mainMixer(), *fold, 0, stereo);
        engine.connect(*fold, engine.outputNode(), 0, stereo);
        gain->setGlobalGain(15.0f);
        tap = engine.installTap(engine.mainMixer(), 1024, [](const PcmBuffer&) {});
    }
};

} // namespace brevant::bench
