/*
 * Captures what chosen applications play through JACK and feeds it to a bank that reads timecode
 * from it, and keeps such a tap on one application while its processes come and go. A start has
 * two halves: the client is opened on the server-call queue, then the result is posted to the main
 * thread, where a generation number tells whether it is still wanted. Connections cut for muting
 * travel with the capture, so that whichever side drops it can put them back. The follower
 * compares what it tapped with what runs now and rebuilds by stopping and starting.
 */
#include "Audio/Timecode/Ltc/LtcAppTap.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <jack/jack.h>

#include "Audio/Scheduler/SerialQueue.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Audio/Timecode/Ltc/LtcLog.h"
#include "Platform/Audio/Devices/JackCapture.h"
#include "Platform/Audio/Devices/ServerCalls.h"
#include "Platform/Core/Logging.h"

namespace brevant {

namespace {

// Works on its own copy, so the caller's order stays and the log reads the same for the same ids,
// such as "[3, 12]".
std::string idList(std::vector<std::uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    return text + "]";
}

} // namespace

// `self_` is a shared cell holding this object's address: posted work keeps a weak reference to it
// and can tell when the object is gone.
LtcAppTapInput::LtcAppTapInput(JackApplications& apps, Post postToMain, Clock clock)
    : apps_(apps), post_(std::move(postToMain)), clock_(std::move(clock)),
      queue_(std::make_unique<SerialQueue>("ltc-in", true)), self_(std::make_shared<LtcAppTapInput*>(this)),
      toMain_(std::make_shared<GuardedPost>(post_))
{}

LtcAppTapInput::~LtcAppTapInput()
{
    // An opening still under way must not reach this object: a refused post makes the server's
    // thread retire the capture, and a post already queued finds `self_` expired and retires it
    // there.
    toMain_->close();
    self_.reset();
    stop();
}

namespace {

std::string captureFailure(const devices::JackCaptureError& error)
{
    const std::string status = " (JACK status " + std::to_string(error.status) + ").";
    switch (error.step) {
    case devices::JackCaptureError::Step::setUp:
        return "The LTC tap could not be set up" + status;
    case devices::JackCaptureError::Step::connect:
        return "The LTC tap could not be read" + status;
    case devices::JackCaptureError::Step::activate:
        return "The LTC tap could not start" + status;
    }
    return "The LTC tap could not be set up" + status;
}

// The application's connections to device playback ports, taken away. On the opener's thread.
std::vector<std::pair<std::string, std::string>> muteToDevices(jack_client_t* client,
                                                               const std::vector<JackApplications::Port>& ports)
{
    std::vector<std::pair<std::string, std::string>> muted;
    for (const auto& port : ports) {
        jack_port_t* handle = client ? jack_port_by_name(client, port.port.c_str()) : nullptr;
        if (handle == nullptr)
            continue;
        const char** connections = jack_port_get_all_connections(client, handle);
        // JACK gives null, not an empty list, for a port without connections.
        if (connections == nullptr)
            continue;
        for (const char** c = connections; *c != nullptr; ++c) {
            jack_port_t* destination = jack_port_by_name(client, *c);
            // Only ports marked physical are cut, so connections to other programs, the tap's own
            // among them, go on carrying the sound.
            const bool playback = destination != nullptr && (jack_port_flags(destination) & JackPortIsPhysical) != 0;
            // Only a connection really taken away is noted, so restoring never makes one that was
            // not there.
            if (playback && jack_disconnect(client, port.port.c_str(), *c) == 0)
                muted.emplace_back(port.port, *c);
        }
        jack_free(connections);
    }
    return muted;
}

// Puts the muted connections back and closes the client, on the server's thread.
void retireTap(std::shared_ptr<devices::JackCapture> capture, std::vector<std::pair<std::string, std::string>> muted)
{
    if (!capture)
        return;
    devices::serverCalls().post([capture = std::move(capture), muted = std::move(muted)]() mutable {
        // Restoring comes before the stop because it needs the client still open.
        if (jack_client_t* client = capture->client())
            for (const auto& [source, destination] : muted) {
                const int status = jack_connect(client, source.c_str(), destination.c_str());
                // EEXIST means that the connection is already back, which is the state wanted.
                if (status != 0 && status != EEXIST)
                    qCInfo(ltcLog()).noquote() << "LTC tap could not restore" << QString::fromStdString(source) << "→"
                                               << QString::fromStdString(destination);
            }
        capture->stop();
        capture.reset();
    });
}

} // namespace

// A returned text is a failure found at once. No text means that the opening is under way, or that
// no processes were given; a later failure arrives through `onFailure`.
std::optional<std::string> LtcAppTapInput::start(const std::vector<std::uint32_t>& processes, int channel, bool muted,
                                                 std::optional<TimecodeRate> rate)
{
    stop();
    if (processes.empty())
        return std::nullopt;
    auto devices = apps_.outputDeviceUIDs(processes);
    // Processes with no output device of their own are put down to the default one, which gives
    // the follower a device to compare with later.
    if (devices.empty())
        if (auto fallback = apps_.defaultOutputUID())
            devices.push_back(*fallback);
    if (devices.empty())
        return "The app plays to no output device.";
    const auto ports = apps_.outputPorts(processes);
    if (ports.empty())
        return "The LTC tap reports no audio format.";

    tappedDeviceUIDs_ = devices;
    // The `stop()` above raised the number as well, and so will any later start or stop; `opened`
    // knows the result of this start by it.
    const std::uint64_t generation = ++generation_;
    opening_ = true;
    std::weak_ptr<LtcAppTapInput*> weak = self_;
    // Runs on another thread, so it takes copies of all it needs and only a weak reference to this
    // object.
    devices::serverCalls().post([server = apps_.serverName(), ports, muted, toMain = toMain_, weak, generation, channel,
                                 rate] {
        std::shared_ptr<devices::JackCapture> capture;
        std::optional<std::string> failure;
        Connections taken;
        try {
            capture = std::make_shared<devices::JackCapture>(
                server, clientName,
                [&](jack_client_t*) {
                    std::vector<devices::JackCapture::Source> sources;
                    // Numbers the ports of each client so that their names differ: two ports of
                    // "Player" become "Player 1" and "Player 2".
                    std::map<std::string, int> perClient;
                    for (const auto& port : ports)
                        sources.push_back({port.port, port.client + " " + std::to_string(++perClient[port.client])});
                    return sources;
                },
                "The LTC tap reports no audio format.");
            // Needs the capture's client, and comes after its opening so that a failed opening
            // leaves the application audible.
            if (muted)
                taken = muteToDevices(capture->client(), ports);
        } catch (const devices::JackCaptureError& error) {
            failure = captureFailure(error);
        }
        // Copies rather than moves: when the post is refused, `capture` and `taken` are still here
        // to be retired.
        const bool posted = toMain->post([weak, generation, capture, taken, failure, channel, rate] {
            if (const auto self = weak.lock())
                (*self)->opened(generation, capture, taken, failure, channel, rate);
            else
                retireTap(capture, taken);
        });
        if (!posted) // the tap is gone
            retireTap(capture, taken);
    });
    return std::nullopt;
}

// On the main thread: feeds the bank from the client a start opened, unless the tap has been
// started or stopped since.
void LtcAppTapInput::opened(std::uint64_t generation, std::shared_ptr<devices::JackCapture> capture, Connections muted,
                            std::optional<std::string> failure, int channel, std::optional<TimecodeRate> rate)
{
    if (generation != generation_) {
        retireTap(std::move(capture), std::move(muted));
        return;
    }
    opening_ = false;
    std::shared_ptr<LtcChannelBank> bank;
    if (!failure) {
        const AudioFormat format = capture->format();
        LtcChannelBank::Options options;
        options.channels = format.channelCount;
        options.channel = channel;
        options.sampleRate = format.sampleRate;
        options.forcedRate = rate;
        options.maxAutoChannels = 32;
        bank = std::make_shared<LtcChannelBank>(options, post_, onReading, clock_);
        // A failure to start joins a failure to open, so both are cleaned up and reported in one
        // place.
        try {
            capture->start(*bank);
        } catch (const MediaError& error) {
            failure = "The LTC tap could not start: " + std::string(error.what());
        }
    }
    // After a failed opening `capture` is null and nothing needs retiring; after a failed start
    // the client is open and connections may be cut.
    if (failure) {
        retireTap(std::move(capture), std::move(muted));
        tappedDeviceUIDs_.clear();
        if (onFailure)
            onFailure(*failure);
        return;
    }
    // The members are filled only on success, so until then `bank()` has nothing to give and
    // readers see no level or channel.
    channelNames_ = capture->channelNames();
    capture_ = std::move(capture);
    bank_ = std::move(bank);
    muted_ = std::move(muted);
    LtcChannelBank::drainOn(*queue_, bank_);
}

void LtcAppTapInput::stop()
{
    // Makes `opened` turn away an opening that is still under way.
    ++generation_;
    opening_ = false;
    // No capture call reaches the bank once the stream has stopped.
    if (capture_)
        capture_->stop();
    // The move leaves `capture_` null, so stopping again, as the destructor may do, retires
    // nothing twice.
    retireTap(std::move(capture_), std::move(muted_));
    // The queue's timer goes before the bank is dropped.
    queue_->cancelTimer();
    bank_.reset();
    channelNames_.clear();
    tappedDeviceUIDs_.clear();
    muted_.clear();
}

LtcAppFollower::LtcAppFollower(JackApplications& apps, LtcAppTapInput::Post postToMain, LtcAppTapInput::Clock clock,
                               std::function<Settings()> settings, std::function<void(const std::string&)> notice,
                               std::function<void(std::optional<std::string>)> waiting, Defer defer)
    : apps_(apps), post_(std::move(postToMain)), clock_(std::move(clock)), settings_(std::move(settings)),
      notice_(std::move(notice)), waiting_(std::move(waiting)), defer_(std::move(defer)),
      self_(std::make_shared<LtcAppFollower*>(this))
{}

LtcAppFollower::~LtcAppFollower()
{
    // Goes first, so that a check deferred by `processesChanged` finds no follower to call.
    self_.reset();
    if (tap_)
        tap_->stop();
}

// Returns the name of the application being waited for. No value covers a tap started, no
// application chosen, and a failure, which goes to the notice instead.
std::optional<std::string> LtcAppFollower::startAppTap()
{
    const Settings s = settings_();
    if (!s.appKey)
        return std::nullopt;
    const auto matches = AudioProcess::matching(*s.appKey, apps_.list());
    if (matches.empty()) {
        waitingForApp_ = s.appName.value_or(*s.appKey);
        return waitingForApp_;
    }
    std::vector<std::uint32_t> ids;
    for (const auto& p : matches)
        ids.push_back(p.objectID);
    auto tap = std::make_unique<LtcAppTapInput>(apps_, post_, clock_);
    tap->onReading = onReading;
    // The tap is ours: it reports only while we hold it.
    tap->onFailure = [this](const std::string& failure) {
        if (notice_)
            notice_(failure);
        qCCritical(chaseLog()).noquote() << "Chase:" << QString::fromStdString(failure);
    };
    if (const auto failure = tap->start(ids, s.channel, s.muted, s.rate)) {
        // The tap was never stored, so it ends with this scope. After a rebuild the tapped ids are
        // empty too, and the next change of processes tries again.
        tap->onFailure(*failure);
        return std::nullopt;
    }
    tap_ = std::move(tap);
    // Kept as the state that `retapIfNeeded` compares with.
    tappedObjects_ = {ids.begin(), ids.end()};
    tappedDevices_ = tap_->tappedDeviceUIDs();
    return std::nullopt;
}

void LtcAppFollower::stopAppTap()
{
    if (tap_)
        tap_->stop();
    tap_.reset();
    tappedObjects_.clear();
    tappedDevices_.clear();
    waitingForApp_.reset();
}

void LtcAppFollower::processesChanged()
{
    // Each change outdates the checks deferred before it: three changes in quick succession lead
    // to one check, the third one's.
    const std::uint64_t generation = ++changeGeneration_;
    std::weak_ptr<LtcAppFollower*> weak = self_;
    defer_(0.3, [weak, generation] {
        const auto self = weak.lock();
        if (self && (*self)->changeGeneration_ == generation)
            (*self)->retapIfNeeded();
    });
}

// With 4 and 7 tapped, a rebuild is due when 7 is gone or when a new 9 is playing; a new 9 that is
// silent leaves the tap alone. With nothing tapped, any running process is enough.
bool LtcAppFollower::tapNeedsRebuild(const std::set<std::uint32_t>& tapped, const std::vector<AudioProcess>& running)
{
    std::set<std::uint32_t> ids;
    for (const auto& p : running)
        ids.insert(p.objectID);
    if (tapped.empty())
        return !ids.empty();
    // std::includes needs both ranges sorted, which the sets provide.
    if (!std::includes(ids.begin(), ids.end(), tapped.begin(), tapped.end()))
        return true;
    return std::any_of(running.begin(), running.end(),
                       [&](const AudioProcess& p) { return p.isPlaying && tapped.count(p.objectID) == 0; });
}

void LtcAppFollower::retapIfNeeded()
{
    const Settings s = settings_();
    if (!s.chasingApp || !s.appKey)
        return;
    const auto matches = AudioProcess::matching(*s.appKey, apps_.list());
    std::vector<std::uint32_t> ids;
    for (const auto& p : matches)
        ids.push_back(p.objectID);
    const auto devices = apps_.outputDeviceUIDs(ids);
    // Only a device that the tap did not know counts, as when an application put down to the
    // default output turns up on another; a device no longer used is no reason to rebuild.
    const bool newDevice = std::any_of(devices.begin(), devices.end(), [&](const std::string& d) {
        return std::find(tappedDevices_.begin(), tappedDevices_.end(), d) == tappedDevices_.end();
    });
    if (!newDevice && !tapNeedsRebuild(tappedObjects_, matches))
        return;
    // Logged before the stop, which clears the tapped ids.
    devLog("engine: chase ltc tap: rebuilt — tapped " + idList({tappedObjects_.begin(), tappedObjects_.end()}) + " now "
           + idList(ids));
    ++rebuilds_;
    stopAppTap();
    // When the last process has quit, this finds no match and gives the name to wait for. No value
    // is passed on as well, so the listener hears that nothing is awaited now.
    const auto waitingFor = startAppTap();
    if (waiting_)
        waiting_(waitingFor);
}

std::optional<int> LtcAppFollower::lockedChannel() const
{
    // The bank exists only once the opening has succeeded, so a tap still opening has no locked
    // channel.
    if (!settings_().chasingApp || !tap_ || !tap_->bank())
        return std::nullopt;
    return tap_->bank()->locked();
}

std::optional<std::string> LtcAppFollower::lockedChannelName() const
{
    const auto channel = lockedChannel();
    if (!channel)
        return std::nullopt;
    const auto& names = tap_->channelNames();
    if (*channel >= 0 && static_cast<std::size_t>(*channel) < names.size())
        return names[static_cast<std::size_t>(*channel)];
    // Channels count from 0 but are shown from 1: channel 0 without a name reads "ch 1".
    return "ch " + std::to_string(*channel + 1);
}

float LtcAppFollower::inputLevel() const
{
    // Without an application being chased or a bank to ask, the level reads as silence.
    if (!settings_().chasingApp || !tap_ || !tap_->bank())
        return 0;
    return tap_->bank()->peak();
}

} // namespace brevant
