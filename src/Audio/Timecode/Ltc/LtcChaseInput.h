#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Audio/Timecode/Ltc/LtcChannelBank.h"

namespace brevant {

class AudioDevices;
class SerialQueue;

// LTC from the channels of an audio input device: a capture stream of the device feeds a
// channel bank that decodes on its own queue and hands readings to the main thread.
class LtcChaseInput {
public:
    using Post = LtcChannelBank::Post;
    using Clock = LtcChannelBank::Clock;
    using Opener = std::function<std::unique_ptr<AudioInput>(const std::optional<std::string>& uid)>;

    // `clock`: the engine's monotonic clock, on the capture stamps' time base.
    LtcChaseInput(AudioDevices& devices, Post postToMain, Clock clock);
    // Tests: `open` makes the stream for a device (none: the default), or throws MediaError
    // with the reason; a null stream means the device is not connected. Without `drainTimer`
    // the caller drains the bank itself (a test in simulated time).
    LtcChaseInput(Opener open, Post postToMain, Clock clock, bool drainTimer = true);
    ~LtcChaseInput();
    LtcChaseInput(const LtcChaseInput&) = delete;
    LtcChaseInput& operator=(const LtcChaseInput&) = delete;

    // Where readings go, on the main thread; taken by each bank when it is made.
    LtcChannelBank::Deliver onReading;

    // uid: none for the default input device; channel negative: automatic. Returns the
    // failure text; nothing runs after a failure.
    std::optional<std::string> start(const std::optional<std::string>& uid, int channel,
                                     std::optional<TimecodeRate> rate);
    void stop();

    const std::string& info() const { return info_; }
    std::shared_ptr<LtcChannelBank> bank() const { return bank_; }
    AudioInput* stream() const { return stream_.get(); }

private:
    Opener open_;
    Post post_;
    Clock clock_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<LtcChannelBank> bank_;
    std::unique_ptr<AudioInput> stream_;
    std::string info_ = "not started";
    bool drainTimer_ = true;
};

} // namespace brevant
