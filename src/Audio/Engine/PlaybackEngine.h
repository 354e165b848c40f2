#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Audio/Engine/LaneFailures.h"
#include "Audio/Engine/Transport/CrossfadeTail.h"
#include "Audio/Engine/Transport/CueLoops.h"
#include "Audio/Engine/Transport/EngineChase.h"
#include "Audio/Engine/Transport/EngineTimer.h"
#include "Audio/Engine/Transport/LoopDucking.h"
#include "Audio/Engine/Output/OutputDeviceSwitching.h"
#include "Audio/Engine/Output/OutputDevices.h"
#include "Audio/Engine/Output/OutputEngine.h"
#include "Audio/Engine/Playlist/PlaylistPlayback.h"
#include "Audio/Engine/Transport/PreRoll.h"
#include "Audio/Engine/Transport/TransportState.h"
#include "Audio/Engine/Transport/VolumeEnvelope.h"
#include "Audio/Scheduler/CuePlan.h"
#include "Audio/Scheduler/CueScheduler.h"
#include "Models/Timeline/BeatGrid.h"
#include "Models/Common/FileUrl.h"
#include "Models/Timeline/JumpQuantize.h"
#include "Models/Cue/Lane.h"
#include "Models/Timeline/Loop.h"
#include "Models/Cue/Playlist.h"
#include "Models/Show/Routing.h"
#include "Models/Show/Show.h"
#include "Models/Timeline/TimelineItems.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {

// What a playback engine is made with; the defaults are the application's.
struct PlaybackEngineOptions {
    // How the schedulers' fill timers run (manual: the owner fires them, as offline renders do).
    CueScheduler::Timing schedulerTiming = CueScheduler::Timing::automatic;
    // The instant now, in seconds; a monotonic clock when not given.
    std::function<double()> clock;
    // Where the buses play; the process-wide device catalogue when not given.
    std::shared_ptr<OutputDevices> devices;
    // Where playlist shuffles draw from; the system generator when not given.
    std::shared_ptr<PlaylistRandom> playlistRandom;
    // What device choice asks about the devices; the system's when the buses play on system
    // devices, else the given devices as they are.
    std::shared_ptr<AudioDeviceCatalogue> catalogue;
};

// The one playback object: loads a cue onto the cue scheduler, runs the transport, shapes every
// lane's volume, hands the outgoing cue of a crossfade to a fading tail, ticks 30 times a second
// while playing and reports through its callbacks. Lives on the main thread; published values
// are read through getters and announce every assignment with their change signal.
//
// Times are seconds on the cue's own timeline; instants ("dates") are seconds of the injected
// clock (a monotonic clock by default).
class PlaybackEngine : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    using Options = PlaybackEngineOptions;

    // One lane as loaded: identity, file and the channels it plays on (none: nowhere).
    struct LoadedLane {
        Uuid id;
        std::optional<FileUrl> url;
        std::optional<RowRoute> destination;
        bool operator==(const LoadedLane&) const = default;
    };

    // The position for views between ticks: where it is, whether it runs, and where it must stop.
    struct DisplayMotion {
        double position = 0;
        bool advancing = false;
        double cap = 0;
        bool operator==(const DisplayMotion&) const = default;
    };

    // The pending jump and loop exits as one value.
    struct TransportIntent {
        std::optional<CuePlan::Jump> jump;
        bool exitLoop = false;
        bool exitCueLoop = false;
        bool operator==(const TransportIntent&) const = default;
        static TransportIntent none() { return {}; }
    };

    // How to carry playback on after the cue was reloaded under a new routing.
    struct RoutingResume {
        double position = 0;
        bool playing = false;
        bool leadIn = false;
        TransportIntent intent;
        bool operator==(const RoutingResume&) const = default;
    };

    // What the buses and the transport were doing when an output restart began.
    struct OutputRestart {
        bool wasRunning = false;
        std::vector<RowRoute> runningExtras;
        std::optional<double> resumeFrom;
        bool startRequested = false;
        bool playRequested = false;
        std::optional<RoutingResume> reroute;
        TransportIntent intent;
    };

    // The source-mixer input a lane player occupies.
    struct LaneInput {
        const OutputEngine* bus = nullptr;
        int input = 0;
        RowRoute key;
    };

    struct CueTimes {
        double elapsed = 0;
        double remaining = 0;
        bool operator==(const CueTimes&) const = default;
    };

    static constexpr double tickInterval = 1.0 / 30.0;
    static constexpr double tailStepInterval = 1.0 / 60.0;
    static constexpr double defaultStopFadeSeconds = 2.0;
    static constexpr double maxStopFadeSeconds = 10.0;

    explicit PlaybackEngine(SettingsStore& settings, Options options = {}, QObject* parent = nullptr);
    ~PlaybackEngine() override;
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // --- Published state ---
    bool isPlaying() const { return transport_.isPlaying(); }
    std::int64_t positionEpoch() const { return positionEpoch_; }
    double duration() const { return duration_; }
    const std::optional<FileUrl>& currentURL() const { return currentURL_; }
    const std::optional<Uuid>& currentCueID() const { return currentCueID_; }
    const std::optional<std::string>& outputDeviceUID() const { return outputDeviceUID_; }
    const std::optional<std::string>& backupOutputDeviceUID() const { return backupOutputDeviceUID_; }
    const std::optional<double>& outputSampleRate() const { return outputSampleRate_; }
    const std::optional<DeviceKey>& adoptedDevice() const { return adoptedDevice_; }
    const RowRoute& mainRoute() const { return mainRoute_; }
    double stopFadeSeconds() const { return stopFadeSeconds_; }
    bool limiterEnabled() const { return limiterEnabled_; }
    const std::optional<std::string>& notice() const { return notice_; }
    // Per cue, its lanes whose audio could not be read: files that did not open at the load,
    // lanes whose reader failed while the cue was loaded. Kept until the cue loads again.
    const std::map<Uuid, std::set<Uuid>>& failedLanes() const { return laneFailures_.failed(); }
    const std::optional<Uuid>& activeLoopID() const { return activeLoopID_; }
    bool loopExiting() const { return loopExiting_; }
    bool cueLoopExiting() const { return cueLoopExiting_; }
    const std::optional<PlaylistTitle>& playlistTitle() const { return playlist_->title(); }
    const std::optional<Uuid>& playlistPreselectedID() const { return playlist_->preselectedID(); }

    void setStopFadeSeconds(double seconds);
    void setLimiterEnabled(bool enabled);
    void setOutputDeviceUID(std::optional<std::string> uid);
    void setBackupOutputDeviceUID(std::optional<std::string> uid);
    void setOutputSampleRate(std::optional<double> rate);
    // Other parts of the application publish their notices here too.
    void setNotice(std::optional<std::string> text);

    // --- Position ---
    double currentTime() const { return currentTime_; }
    double tickTime() const { return tickTime_; }
    double tickDate() const { return tickDate_; }
    double playStartPosition() const { return playStartPosition_; }
    double startTime() const { return startTime_; }
    double endTime() const { return endTime_; }
    bool hasFile() const { return hasFile_; }
    bool inPreRoll() const { return transport_.inPreRoll(); }
    bool preRollIsScheduled() const { return transport_.preRollIsScheduled(); }
    bool isEscFading() const { return transport_.isFadingOut(); }
    const TransportState& transport() const { return transport_; }
    // The running pre-roll and stop fade, on the engine's clock (`clockNow`); 0 outside them.
    double preRollStart() const { return transport_.leadIn() ? transport_.leadIn()->start : 0.0; }
    double preRollDuration() const { return transport_.leadIn() ? transport_.leadIn()->length : 0.0; }
    double escFadeStart() const { return transport_.fadeOut() ? transport_.fadeOut()->start : 0.0; }
    double escFadeDuration() const { return transport_.fadeOut() ? transport_.fadeOut()->length : 0.0; }
    double clockNow() const { return clock_(); }
    bool isTicking() const { return timer_ != nullptr; }
    double emittedTimecodeSeconds() const { return emittedTimecodeSeconds_; }
    // The monotonic time at which the position of the tick being sent was rendered; none when
    // that position was not read from the audio (a pre-roll, before the first render).
    std::optional<double> tickRenderHostSeconds() const { return tickRenderHost_; }
    const std::optional<Uuid>& loadedCueID() const { return loadedCueID_; }
    const std::vector<LoadedLane>& loadedLayout() const { return loadedLayout_; }
    const std::vector<Lane>& lanes() const { return lanes_; }
    const std::vector<Loop>& loops() const { return cueLoops_.effective(); }
    const std::optional<BeatGrid>& beatGrid() const { return beatGrid_; }
    std::optional<std::size_t> liveClickLane() const { return liveClickLane_; }
    bool liveClickOn() const { return liveClickOn_; }
    bool guideOn() const { return guideOn_; }
    // Set by the instance link to the main's switches; the caller refreshes the volumes.
    void setLiveClickOn(bool on) { liveClickOn_ = on; }
    void setGuideOn(bool on) { guideOn_ = on; }
    float trackVolume() const { return trackVolume_; }
    // Plain writes of the loaded cue's values for the pane's engine follow; the caller re-applies
    // volumes or loops where a change needs it.
    double fadeInSeconds() const { return fadeInSeconds_; }
    double fadeOutSeconds() const { return fadeOutSeconds_; }
    void setFadeSeconds(double in, double out)
    {
        fadeInSeconds_ = in;
        fadeOutSeconds_ = out;
    }
    void setTrackVolume(float volume) { trackVolume_ = volume; }
    const std::vector<Loop>& trackLoops() const { return cueLoops_.track(); }
    bool trackLoopCue() const { return cueLoops_.loopsCue(); }
    void setTrackLoops(std::vector<Loop> loops, bool loopCue) { cueLoops_.setTrack(std::move(loops), loopCue); }
    const std::optional<BeatGrid>& preRollClickGrid() const { return preRoll_.clickGrid(); }
    void setPreRollClickGrid(std::optional<BeatGrid> grid) { preRoll_.setClickGrid(grid); }
    const std::vector<Track::SectionCountIn>& sectionCountIns() const { return preRoll_.sectionCountIns(); }
    void setSectionCountIns(std::vector<Track::SectionCountIn> countIns)
    {
        preRoll_.setSectionCountIns(std::move(countIns));
    }
    double clickRate() const { return clickRate_; }
    void setClickRateValue(double rate) { clickRate_ = rate; }
    const std::vector<MidiTrigger>& midiTriggers() const { return midiTriggers_; }
    bool midiTriggersEnabled() const { return midiTriggersEnabled_; }
    const std::vector<OSCTrigger>& oscTriggers() const { return oscTriggers_; }
    bool oscTriggersEnabled() const { return oscTriggersEnabled_; }
    void setMidiTriggerState(bool enabled, std::vector<MidiTrigger> triggers, bool preRollEnabled, MidiTrigger preRoll)
    {
        midiTriggersEnabled_ = enabled;
        midiTriggers_ = std::move(triggers);
        preRollMidiTriggerEnabled_ = preRollEnabled;
        preRollMidiTrigger_ = std::move(preRoll);
    }
    void setOSCTriggerState(bool enabled, std::vector<OSCTrigger> triggers, bool preRollEnabled, OSCTrigger preRoll)
    {
        oscTriggersEnabled_ = enabled;
        oscTriggers_ = std::move(triggers);
        preRollOSCTriggerEnabled_ = preRollEnabled;
        preRollOSCTrigger_ = std::move(preRoll);
    }
    double timecodeStartSeconds() const { return timecodeStartSeconds_; }
    void setTimecodeStart(double start, double preRoll)
    {
        timecodeStartSeconds_ = start;
        preRoll_.setLength(preRoll);
    }
    double duckDb() const { return ducking_.db(); }
    const std::optional<Loop>& auditionLoop() const { return cueLoops_.audition(); }
    const Uuid& auditionLoopID() const { return cueLoops_.auditionID(); }
    const MidiTrigger& preRollMidiTrigger() const { return preRollMidiTrigger_; }
    const OSCTrigger& preRollOSCTrigger() const { return preRollOSCTrigger_; }
    bool crossfadeIncoming() const { return transport_.crossfadeIncoming(); }
    const CrossfadePass& crossfadePass() const { return crossfadePass_; }
    double timecodePreRoll() const { return preRoll_.length(); }

    // --- Slaving, set by the chase and the instance link ---
    const EngineChase& chase() const { return chase_; }
    bool isChasing() const { return chase_.isChasing(); }
    // Changing it re-applies the loops; leaving chase mode forgets a pending start or park.
    void setChasing(bool on);
    bool isFollowingLink() const { return chase_.isFollowingLink(); }
    void setFollowingLink(bool following) { chase_.setFollowingLink(following); }
    // Where the next load starts or parks the cue; a start wins over a park.
    void setChaseStartPosition(std::optional<double> position) { chase_.setStartPosition(position); }
    void setChaseParkPosition(std::optional<double> position) { chase_.setParkPosition(position); }
    // What is left of the main's pre-roll for the next start (0: start at once).
    void setLinkPreRollRemaining(std::optional<double> seconds) { chase_.setLinkPreRollRemaining(seconds); }
    double& lastThrottledDevLog() { return chase_.lastThrottledDevLog(); }

    // --- Requests set by the show control for the next load and the crossfade point ---
    bool autoPlayOnNextLoad() const { return autoPlayOnNextLoad_; }
    void setAutoPlayOnNextLoad(bool on) { autoPlayOnNextLoad_ = on; }
    // The crossfade the next load starts with; 0: the incoming cue's own.
    double crossfadeNextLoad() const { return crossfadeNextLoad_; }
    void setCrossfadeNextLoad(double seconds) { crossfadeNextLoad_ = seconds; }
    // The crossfade of the cue after this one, asked at the crossfade point.
    double nextCrossfadeSeconds() const { return nextCrossfadeSeconds_; }
    void setNextCrossfadeSeconds(double seconds) { nextCrossfadeSeconds_ = seconds; }
    // The lane slots of the show's rendered click and guide.
    std::optional<std::size_t> clickSlotIndex() const { return clickSlotIndex_; }
    void setClickSlotIndex(std::optional<std::size_t> slot) { clickSlotIndex_ = slot; }
    std::optional<std::size_t> guideSlotIndex() const { return guideSlotIndex_; }
    void setGuideSlotIndex(std::optional<std::size_t> slot) { guideSlotIndex_ = slot; }
    // The lanes marked for listening; none: every audible lane. The caller refreshes the volumes.
    const std::set<Uuid>& auditionSoloLaneIDs() const { return auditionSoloLaneIDs_; }
    void setAuditionSoloLaneIDs(std::set<Uuid> ids) { auditionSoloLaneIDs_ = std::move(ids); }

    // --- The crossfade point's question ---
    // Asked at a cue's crossfade point whether the next cue took over (true) from `seconds`
    // before the end. A question, not a notice: the answer decides whether the point is spent,
    // so it is one function the show control installs rather than a signal. None: nobody does.
    using CrossfadeTakeOver = std::function<bool(double seconds)>;
    void setCrossfadeTakeOver(CrossfadeTakeOver takeOver) { crossfadeTakeOver_ = std::move(takeOver); }
    const CrossfadeTakeOver& crossfadeTakeOver() const { return crossfadeTakeOver_; }

    // --- Loading ---
    void load(const Track& track);
    void loadCue(const Track& track);
    void syncLoadedCue(const Show& show);
    void setLanes(const std::vector<Lane>& lanes);
    void setBounds(double start, double end, double duration);
    void setAutomation(bool enabled, const std::vector<AutomationPoint>& points);
    void setBeatGrid(std::optional<BeatGrid> grid);
    void applyLoops();
    static std::vector<Loop> effectiveLoops(const std::optional<Loop>& audition, const std::vector<Loop>& track,
                                            bool isChasing);
    static std::vector<LoadedLane> loadedLayout(const std::vector<Lane>& lanes, const std::vector<LaneRouting>& routes,
                                                const std::optional<RowRoute>& main);
    static std::optional<std::size_t> liveClickLane(const Track& track, std::optional<std::size_t> clickSlot);
    std::optional<std::size_t> armedClickLane(const Track& track, std::optional<std::size_t> clickSlot) const;
    bool allLanesUnrouted(const Track& track) const;

    // --- Tick and position readouts ---
    void startTimer();
    void tick();
    void emitLocate(double cue);
    void emitTick(double cue, double timecodeCap);
    double timecodeCap() const;
    double displayCap() const;
    double displayTime(double date) const;
    double followTime(double date) const;
    DisplayMotion displayMotion(double date) const;
    static CueTimes cueTimes(const Track* track, double position, double duration);

    // --- Transport ---
    void play();
    bool refuseWhileChasing();
    void startPlaying();
    void pause();
    void stop();
    void stopHere();
    void stopAtPlayStart();
    void seek(double time);
    void seekByHand(double time);
    void fadeOutAndStop(double duration, std::function<void()> completion = {});
    void reachEnd();

    // --- Jumps, loop exits and count-in ---
    std::optional<double> jump(double target, JumpQuantize quantize, std::optional<std::int64_t> countInBars = {},
                               const std::function<std::optional<double>(double)>& sectionEnd = {});
    void requestLoopExit();
    void setAuditionLoop(std::optional<std::pair<double, double>> range);
    void clearLoopState();
    bool willLoop() const;
    std::optional<std::pair<double, double>> activeLoopRange() const;
    TransportIntent transportIntent();
    void restore(const TransportIntent& intent, double from);

    // --- Volume envelope and ducking ---
    float cueShape(double t) const;
    void updateDuck(double now);
    float playlistFadeInGain();
    void applyVolumes(double t, std::optional<float> shape);
    // The player gains applyVolumes hands to the scheduler at t (exposed for tests and benchmarks).
    std::vector<float> laneVolumes(double t, std::optional<float> shape);

    // --- Crossfade tail and panic ---
    void beginTail(double fadeSeconds);
    void stepTail();
    void endTail();
    void panic();
    const CrossfadeTail* tail() const { return tail_.get(); }

    // --- Playlist playback ---
    Track resolvedForEngine(const Track& track);
    bool playlistIsLoaded() const { return playlist_->isLoaded(); }
    PlaylistPlayback::ReadoutWindow readoutWindow(const Track* track) const { return playlist_->readoutWindow(track); }
    void stepTitle(int n);
    void playlistJump(const Uuid& id);
    void playlistPreselect(const std::optional<Uuid>& id);
    // The loaded playlist cue, its session and the remembered sessions.
    const PlaylistPlayback& playlist() const { return *playlist_; }

    // --- Output routing ---
    std::vector<LaneRouting> laneRoutes() const;
    std::shared_ptr<OutputEngine> engineFor(const RowRoute& route);
    void attach(const std::shared_ptr<PlayerNode>& node, const std::shared_ptr<OutputEngine>& bus);
    void attachLaneNodes();
    void routeLanes(const std::vector<std::optional<AudioFormat>>& formats);
    void startEngines();
    bool adoptRouting();
    void setRouting(const RoutingTable& table);
    void followRouting(const Show& show, const RoutingResume& resume);
    // The identity of a connected output device (none: the system default's), on the system's
    // devices.
    static std::optional<DeviceKey> deviceKeyForUID(const std::optional<std::string>& uid);
    // The channel offset older documents kept per device, read to migrate them; never negative.
    static std::int64_t legacyChannelOffset(const SettingsStore& settings, const std::optional<std::string>& uid);
    std::optional<std::string> effectiveOutputDeviceUID() const;
    void applyOutputDevice();
    void followDeviceWhenStopped();
    void handleEngineConfigurationChange();
    void handleDeviceChange();
    void prepareBackupSampleRate();
    bool playsOnBackup() const;
    static std::string sampleRateLabel(double rate);
    OutputRestart stopEnginesForDeviceChange();
    void finishApplyingOutputDevice(OutputRestart restart);
    void retireBusOnTheMainMix();
    void retireLaneBuses();
    double lastDeviceApply() const { return switching_->lastDeviceApply(); }
    std::int64_t outputApplyGeneration() const { return switching_->outputApplyGeneration(); }
    const RoutingTable& routingTable() const { return routingTable_; }
    const OutputRouting& activeRouting() const { return activeRouting_; }
    OutputEngine& mainBus() { return *mainBus_; }
    struct RouteLess {
        bool operator()(const RowRoute& a, const RowRoute& b) const
        {
            return a.channel != b.channel ? a.channel < b.channel : a.stereo < b.stereo;
        }
    };
    using BusMap = std::map<RowRoute, std::shared_ptr<OutputEngine>, RouteLess>;
    const BusMap& extraBuses() const { return extraBuses_; }
    std::optional<LaneInput> laneInput(const std::shared_ptr<PlayerNode>& node) const;
    const std::optional<OutputRestart>& pendingOutputRestart() const { return switching_->pendingOutputRestart(); }

    // The scheduler of the loaded cue, and the spare one (offline renders fire their timers).
    CueScheduler& scheduler() { return *scheduler_; }
    // The next seam of what plays, told by the scheduler that plays it.
    std::shared_ptr<const SeamNotices> seamNotices() const { return seamNotices_; }
    CueScheduler& spareScheduler() { return *spareScheduler_; }
    CueScheduler* tailScheduler() { return tail_ ? tail_->scheduler.get() : nullptr; }

signals:
    void ticks();
    void isPlayingChanged();
    void positionEpochChanged();
    void durationChanged();
    void currentURLChanged();
    void currentCueIDChanged();
    void outputDeviceUIDChanged();
    void backupOutputDeviceUIDChanged();
    void outputSampleRateChanged();
    void adoptedDeviceChanged();
    // The main bus was bound to its device again (another device, or the same one anew), or its
    // stream opened, failed or was replaced in the background: what it plays on, and whether
    // anyone hears it, may have changed.
    void mainOutputChanged();
    void mainRouteChanged();
    void stopFadeSecondsChanged();
    void limiterEnabledChanged();
    void noticeChanged();
    void failedLanesChanged();
    void activeLoopIDChanged();
    void loopExitingChanged();
    void cueLoopExitingChanged();
    void playlistTitleChanged();
    void playlistPreselectedIDChanged();
    // What the engine tells the show control and the timecode outputs, on the main thread, as it
    // happens (direct connections).
    void reachedEnd();
    void midiTriggerFired(const MidiTrigger& trigger);
    void oscTriggerFired(const OSCTrigger& trigger);
    void timecodeLocated(double seconds);
    void timecodeTicked(double seconds, double cap);
    void timecodeStopped();
    void transportLocated(double cueSeconds);
    void transportTicked(double cueSeconds);
    // A routing swap stopped the loaded cue to rebuild it; unheard, the engine stays stopped.
    void routingSwapped(const PlaybackEngine::RoutingResume& resume);
    void panicked();
    void stoppedWhileChasing();
    void stoppedWhileFollowing();

private:
    struct ResolvedRoute;

    double now() const { return clock_(); }
    // The restart waiting for a rate switch, none when the output is steady.
    OutputRestart* pendingRestart() { return switching_ ? switching_->pendingForUpdate() : nullptr; }
    const OutputRestart* pendingRestart() const
    {
        return switching_ && switching_->pendingOutputRestart() ? &*switching_->pendingOutputRestart() : nullptr;
    }
    void makeOutputSwitching();
    void devLine(const std::string& text) const;

    // Published setters: every assignment notifies.
    void bumpPositionEpoch();
    void setDuration(double value);
    void setActiveLoopID(std::optional<Uuid> value);
    void setLoopExiting(bool value);
    void setCueLoopExiting(bool value);

    // Loading helpers.
    bool laneIsRouted(std::size_t index) const;
    std::optional<RowRoute> resolveRoute(std::size_t index) const;
    void loadFailed(const Track& track);
    void loadPlaylist(const Track& track);

    // Playlist hooks (bodies with the playlist playback).
    class PlaylistBridge;
    void setUpPlaylist(std::shared_ptr<PlaylistRandom> random);
    bool playlistHasNext();
    double upcomingCrossfadeSeconds();
    bool hasPlaylistSession() const { return playlist_->session().has_value(); }
    void advanceTitle(double crossfade);

    // Transport helpers.
    double referencePosition();
    // Where GO plays from, with the cue standing where it stands.
    double goPosition() const;
    // Queues what GO plays first, so that its audio is read while the cue stands.
    void primeStart();
    // Logs and tells of starts that went on without a lane whose audio a stuck disk held back.
    void reportStartsGivenUp();
    // Logs and tells of lanes of the loaded cue whose reader met a read error or an early end.
    void reportLaneReadFailures();
    // What the load of `track` opened (none: nothing), for the failed lanes.
    void noteLoad(const Track& track, const std::vector<std::optional<CueScheduler::LaneLoad>>* loads);
    void startAtOnceFailed();
    // Where a stop leaves the cue; every stop and pause runs through `halt`.
    enum class StopKind { toCueStart, here, toPlayStart, atEnd, pause };
    void halt(StopKind kind);
    void commonStopTail();
    void runPreRoll(const PreRoll::Choice& choice);
    // Hands the pre-roll to the scheduler, with its clicks where `click` asks and the cue has a
    // grid and a Click lane; left timed by the clock where no lane would start. The locate that
    // announces it follows.
    void startPreRoll(double target, bool click);
    // A start that plays on from a locate announced before it (the end of a lead-in timed by the
    // clock) is the audio of that locate's mark: no locate follows to number its seams.
    void markSeamsOfAnnouncedLocate();
    void rearmCrossfadeIfBefore(double t);

    // Tick helpers.
    bool tickPreRoll(bool& skipToSignal);

    SettingsStore& settings_;
    Clock clock_;
    CueScheduler::Timing schedulerTiming_;
    std::shared_ptr<OutputDevices> devices_;

    // Published: the transport announces every move through isPlayingChanged.
    TransportState transport_;
    std::int64_t positionEpoch_ = 0;
    double duration_ = 0;
    std::optional<FileUrl> currentURL_;
    std::optional<Uuid> currentCueID_;
    std::optional<std::string> outputDeviceUID_;
    std::optional<std::string> backupOutputDeviceUID_;
    std::optional<double> outputSampleRate_;
    std::optional<DeviceKey> adoptedDevice_;
    RowRoute mainRoute_;
    double stopFadeSeconds_ = defaultStopFadeSeconds;
    bool limiterEnabled_ = true;
    std::optional<std::string> notice_;
    std::optional<Uuid> activeLoopID_;
    bool loopExiting_ = false;
    bool cueLoopExiting_ = false;

    // Position and clock.
    double currentTime_ = 0;
    double tickTime_ = 0;
    double tickDate_ = 0;
    double playStartPosition_ = 0;
    std::unique_ptr<EngineTimer> timer_;

    // Output device and routing.
    class OutputHost;
    std::shared_ptr<AudioDeviceCatalogue> catalogue_;
    std::shared_ptr<OutputHost> outputHost_;
    std::unique_ptr<OutputDeviceSwitching<OutputRestart, TransportIntent>> switching_;
    std::unique_ptr<AudioDeviceListener> deviceListener_;
    RoutingTable routingTable_;
    OutputRouting activeRouting_;
    std::shared_ptr<OutputEngine> mainBus_;
    BusMap extraBuses_;
    std::map<std::shared_ptr<PlayerNode>, std::shared_ptr<OutputEngine>> nodeAssignments_;
    std::map<std::shared_ptr<PlayerNode>, LaneInput> laneInputs_;
    bool carryingOnAfterRoutingSwap_ = false;

    // Schedulers and crossfades. The one that plays tells its seams.
    std::shared_ptr<SeamNotices> seamNotices_ = std::make_shared<SeamNotices>();
    std::unique_ptr<CueScheduler> scheduler_;
    std::unique_ptr<CueScheduler> spareScheduler_;
    std::unique_ptr<CrossfadeTail> tail_;
    CrossfadePass crossfadePass_;
    std::uint64_t loadCount_ = 0;

    // The loaded cue.
    std::optional<Uuid> loadedCueID_;
    std::vector<LoadedLane> loadedLayout_;
    bool hasFile_ = false;
    std::uint64_t startsGivenUp_ = 0; // as last reported, summed over the buses' engines
    LaneFailures laneFailures_;
    bool loadingCue_ = false; // the stops of a load prime nothing: the new cue is primed once loaded
    std::vector<Lane> lanes_;
    double startTime_ = 0;
    double endTime_ = 0;
    float trackVolume_ = 1.0f;
    double fadeInSeconds_ = 0;
    double fadeOutSeconds_ = 0;
    bool automationEnabled_ = false;
    std::vector<AutomationPoint> automation_;
    std::optional<BeatGrid> beatGrid_;
    double clickRate_ = 1.0;
    // Whether the scheduled pre-roll plays clicks (a count-in) or silence.
    bool preRollClicks_ = false;
    std::optional<std::size_t> liveClickLane_;
    bool liveClickOn_ = false;
    bool guideOn_ = true;

    CueLoops cueLoops_;

    // Triggers and timecode.
    std::vector<MidiTrigger> midiTriggers_;
    bool midiTriggersEnabled_ = false;
    bool preRollMidiTriggerEnabled_ = false;
    MidiTrigger preRollMidiTrigger_;
    std::vector<OSCTrigger> oscTriggers_;
    bool oscTriggersEnabled_ = false;
    bool preRollOSCTriggerEnabled_ = false;
    OSCTrigger preRollOSCTrigger_;
    double timecodeStartSeconds_ = 0;
    double emittedTimecodeSeconds_ = 0;
    // The last position read from the audio and when it was rendered; the tick's own.
    CueScheduler::PositionReading referenceReading_;
    std::optional<double> tickRenderHost_;

    PreRoll preRoll_;
    LoopDucking ducking_;

    EngineChase chase_;
    bool autoPlayOnNextLoad_ = false;
    double crossfadeNextLoad_ = 0;
    double nextCrossfadeSeconds_ = 0;
    std::optional<std::size_t> clickSlotIndex_;
    std::optional<std::size_t> guideSlotIndex_;
    std::set<Uuid> auditionSoloLaneIDs_;

    // Playlist: the host outlives the playback that calls it.
    std::unique_ptr<PlaylistHost> playlistHost_;
    std::unique_ptr<PlaylistPlayback> playlist_;
    bool continuingPlaylist_ = false;
    // Mirrors the playback's title lane for lane routing; set before every title cue loads.
    std::optional<std::size_t> playlistLaneIndex_;
    struct PlaylistFadeIn {
        double start = 0;
        double seconds = 0;
    };
    std::optional<PlaylistFadeIn> playlistFadeIn_;
    std::optional<double> pendingPlaylistFadeIn_;
    CrossfadeTakeOver crossfadeTakeOver_;
};

} // namespace brevant
