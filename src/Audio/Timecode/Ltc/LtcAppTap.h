#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Audio/Timecode/Ltc/LtcChannelBank.h"
#include "Audio/Timecode/Ltc/LtcMainPost.h"
#include "Platform/Audio/Devices/JackApplications.h"

namespace brevant {

class SerialQueue;
namespace devices {
class JackCapture;
}

// LTC from another application's audio: our client "Brevant LTC Tap" with one input port per
// output port of the application, feeding a channel bank. Muting takes the application's
// connections to device playback ports away while tapped and puts exactly those back on stop.
// The client is opened, connected and closed on a thread of ours, so that an audio server that
// does not answer holds up no caller: start() returns at once, the tap is opening until the
// client answers on the main thread, and a failure found then reaches onFailure.
class LtcAppTapInput {
public:
    using Post = LtcChannelBank::Post;
    using Clock = LtcChannelBank::Clock;

    static constexpr const char* clientName = "Brevant LTC Tap";

    LtcAppTapInput(JackApplications& apps, Post postToMain, Clock clock);
    ~LtcAppTapInput();
    LtcAppTapInput(const LtcAppTapInput&) = delete;
    LtcAppTapInput& operator=(const LtcAppTapInput&) = delete;

    LtcChannelBank::Deliver onReading;
    // Why a tap opened in the background could not start, on the main thread.
    std::function<void(const std::string&)> onFailure;

    // Returns the failure text found at once; nothing runs after a failure (nor with no
    // processes).
    std::optional<std::string> start(const std::vector<std::uint32_t>& processes, int channel, bool muted,
                                     std::optional<TimecodeRate> rate);
    void stop();
    // True from a start until its client has answered.
    bool isOpening() const { return opening_; }

    const std::vector<std::string>& channelNames() const { return channelNames_; }
    const std::vector<std::string>& tappedDeviceUIDs() const { return tappedDeviceUIDs_; }
    std::shared_ptr<LtcChannelBank> bank() const { return bank_; }
    // The connections muting took away (source port, destination port).
    const std::vector<std::pair<std::string, std::string>>& mutedConnections() const { return muted_; }

private:
    using Connections = std::vector<std::pair<std::string, std::string>>;
    void opened(std::uint64_t generation, std::shared_ptr<devices::JackCapture> capture, Connections muted,
                std::optional<std::string> failure, int channel, std::optional<TimecodeRate> rate);

    JackApplications& apps_;
    Post post_;
    Clock clock_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<devices::JackCapture> capture_;
    std::shared_ptr<LtcChannelBank> bank_;
    std::vector<std::string> channelNames_;
    std::vector<std::string> tappedDeviceUIDs_;
    Connections muted_;
    std::uint64_t generation_ = 0;
    bool opening_ = false;
    std::shared_ptr<LtcAppTapInput*> self_;
    // What the opener's thread posts through: closed when the tap goes.
    std::shared_ptr<GuardedPost> toMain_;
};

// The chase's handling of another application's audio: starts the tap on the application's
// processes, waits while it is not running, and rebuilds the tap (0.3 s after the last change
// of the JACK graph, or from the watchdog) when it restarts or plays to other devices. Also the
// queries of the LTC input meter. Main thread.
class LtcAppFollower {
public:
    struct Settings {
        bool chasingApp = false; // chase on, source LTC, input kind "application"
        std::optional<std::string> appKey;
        std::optional<std::string> appName;
        int channel = -1;
        bool muted = false;
        std::optional<TimecodeRate> rate;
    };
    using Defer = std::function<void(double seconds, std::function<void()>)>;

    // `settings` reads the chase's current settings; `notice` shows a failure as the engine's
    // notice; `waiting` tells the chase which application it waits for (none: not waiting);
    // `defer` runs a task on the main thread after a delay (the last one armed wins).
    LtcAppFollower(JackApplications& apps, LtcAppTapInput::Post postToMain, LtcAppTapInput::Clock clock,
                   std::function<Settings()> settings, std::function<void(const std::string&)> notice,
                   std::function<void(std::optional<std::string>)> waiting, Defer defer);
    ~LtcAppFollower();

    LtcChannelBank::Deliver onReading;

    // Returns the application's name when it is not running.
    std::optional<std::string> startAppTap();
    void stopAppTap();
    void retapIfNeeded();
    // The JACK graph changed (main thread): one check 0.3 s after the last change.
    void processesChanged();

    static bool tapNeedsRebuild(const std::set<std::uint32_t>& tapped, const std::vector<AudioProcess>& running);

    std::optional<int> lockedChannel() const;
    std::optional<std::string> lockedChannelName() const;
    float inputLevel() const;

    const LtcAppTapInput* tap() const { return tap_.get(); }
    const std::optional<std::string>& waitingForApp() const { return waitingForApp_; }
    int rebuilds() const { return rebuilds_; }

private:
    JackApplications& apps_;
    LtcAppTapInput::Post post_;
    LtcAppTapInput::Clock clock_;
    std::function<Settings()> settings_;
    std::function<void(const std::string&)> notice_;
    std::function<void(std::optional<std::string>)> waiting_;
    Defer defer_;
    std::unique_ptr<LtcAppTapInput> tap_;
    std::set<std::uint32_t> tappedObjects_;
    std::vector<std::string> tappedDevices_;
    std::optional<std::string> waitingForApp_;
    std::uint64_t changeGeneration_ = 0;
    int rebuilds_ = 0;
    std::shared_ptr<LtcAppFollower*> self_;
};

} // namespace brevant
