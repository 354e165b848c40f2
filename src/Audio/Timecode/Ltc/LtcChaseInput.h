#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Audio/Timecode/Ltc/LtcChannelBank.h"
#include "Audio/Timecode/Ltc/LtcMainPost.h"

namespace brevant {

class AudioDevices;
class SerialQueue;

// LTC from the channels of an audio input device: a capture stream of the device feeds a
// channel bank that decodes on its own queue and hands readings to the main thread. On the
// system's devices the stream is opened and closed on a thread of ours, so that an audio server
// that does not answer holds up no caller: start() then returns at once, the input is opening
// until the stream answers on the main thread, and a failure found then reaches onFailure.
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
    // Why a stream opened in the background could not start, on the main thread.
    std::function<void(const std::string&)> onFailure;

    // uid: none for the default input device; channel negative: automatic. Returns the
    // failure text found at once; nothing runs after a failure.
    std::optional<std::string> start(const std::optional<std::string>& uid, int channel,
                                     std::optional<TimecodeRate> rate);
    void stop();
    // True from a start in the background until its stream has answered.
    bool isOpening() const { return opening_; }

    const std::string& info() const { return info_; }
    std::shared_ptr<LtcChannelBank> bank() const { return bank_; }
    AudioInput* stream() const { return stream_.get(); }

private:
    // What the stream needs to be bound once it is open.
    struct Request {
        std::optional<std::string> uid;
        int channel = -1;
        std::optional<TimecodeRate> rate;
    };
    std::optional<std::string> bind(std::shared_ptr<AudioInput> stream, const Request& request);
    void opened(std::uint64_t generation, std::shared_ptr<AudioInput> stream, std::optional<std::string> failure,
                const Request& request);
    void retire(std::shared_ptr<AudioInput> stream);

    Opener open_;
    Post post_;
    Clock clock_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<LtcChannelBank> bank_;
    std::shared_ptr<AudioInput> stream_;
    std::string info_ = "not started";
    bool drainTimer_ = true;
    // The system's devices, whose streams are opened and closed on devices::serverCalls(); none
    // for a test's opener.
    AudioDevices* devices_ = nullptr;
    std::uint64_t generation_ = 0;
    bool opening_ = false;
    std::shared_ptr<LtcChaseInput*> self_;
    // What the opener's thread posts through: closed when the input goes.
    std::shared_ptr<GuardedPost> toMain_;
};

} // namespace brevant
