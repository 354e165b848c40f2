#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "App/ShowControl/WaveformController.h"
#include "Models/Timeline/BeatGrid.h"
#include "Models/Show/Modes.h"
#include "Models/Cue/Playlist.h"
#include "Models/Cue/Track.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;
struct Show;

// What the engine follow writes into the engine and reads back from it. The pane drives the real
// engine through `makeEngineTarget`; tests record the calls.
class EngineFollowTarget {
public:
    virtual ~EngineFollowTarget() = default;
    virtual std::optional<Uuid> currentCueID() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isEscFading() const = 0;
    virtual bool hasFile() const = 0;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;

    virtual void load(const Track& cue) = 0;
    virtual void stop() = 0;
    virtual void setBounds(double start, double end, double duration) = 0;
    virtual void setFades(double in, double out) = 0;
    virtual void applyVolumes() = 0;
    virtual void setTrackVolume(float volume) = 0;
    // Also re-applies the loops.
    virtual void setTrackLoops(const std::vector<Loop>& loops, bool loopCue) = 0;
    virtual void setBeatGrid(const std::optional<BeatGrid>& grid) = 0;
    virtual void setPreRollClickGrid(const std::optional<BeatGrid>& grid) = 0;
    virtual void setSectionCountIns(const std::vector<Track::SectionCountIn>& countIns) = 0;
    virtual double clickRate() const = 0;
    virtual void setClickRate(double rate) = 0;
    // Hands the engine's grid and rate to every live click lane, under the scheduler's lock.
    virtual void updateClickLanes() = 0;
    virtual bool liveClickOn() const = 0;
    virtual void setLiveClickOn(bool on) = 0;
    virtual bool guideOn() const = 0;
    virtual void setGuideOn(bool on) = 0;
    virtual void setAutomation(bool enabled, const std::vector<AutomationPoint>& points) = 0;
    virtual void setLanes(const std::vector<Lane>& lanes) = 0;
    virtual void syncLoadedCue(const Show& show) = 0;
    virtual void setMidiTriggers(bool enabled, const std::vector<MidiTrigger>& triggers, bool preRollEnabled,
                                 const MidiTrigger& preRoll) = 0;
    virtual void setOSCTriggers(bool enabled, const std::vector<OSCTrigger>& triggers, bool preRollEnabled,
                                const OSCTrigger& preRoll) = 0;
    virtual void setTimecodeStart(double start, double preRoll) = 0;

    virtual void setAuditionLoop(std::optional<std::pair<double, double>> range) = 0;
    virtual const std::set<Uuid>& auditionSoloLaneIDs() const = 0;
    virtual void setAuditionSoloLaneIDs(const std::set<Uuid>& ids) = 0;
    virtual void setNextCrossfadeSeconds(double seconds) = 0;

    virtual bool playlistIsLoaded() const = 0;
    virtual Track resolvedForEngine(const Track& cue) = 0;
    // The title the session stands on, and the one on show; none when there is none.
    virtual std::optional<Uuid> sessionTitleID() const = 0;
    virtual std::optional<Uuid> shownTitleID() const = 0;
};

std::unique_ptr<EngineFollowTarget> makeEngineTarget(PlaybackEngine& engine);

// The selected cue's values the engine plays with.
struct FollowBounds {
    double start = 0;
    double end = 0;
    double duration = 0;
    double fadeIn = 0;
    double fadeOut = 0;
    double volume = 1.0;
    std::vector<Loop> loops;
    bool loopCue = false;
    double timecodeStart = 0;
    double timecodePreRoll = 0;
    bool automationEnabled = false;
    std::vector<AutomationPoint> automation;
    std::vector<Lane> lanes;
    bool midiTriggersEnabled = false;
    std::vector<MidiTrigger> midiTriggers;
    bool preRollMidiTriggerEnabled = false;
    MidiTrigger preRollMidiTrigger;
    bool oscTriggersEnabled = false;
    std::vector<OSCTrigger> oscTriggers;
    bool preRollOSCTriggerEnabled = false;
    OSCTrigger preRollOSCTrigger;
    std::optional<BeatGrid> beatGrid;
    std::optional<BeatGrid> preRollClick;
    bool liveClick = false;
    bool guide = true;
    std::vector<Track::SectionCountIn> sectionCountIns;
    double clickRate = 1.0;
    bool operator==(const FollowBounds&) const = default;

    // The values with no cue selected. Made once: fresh trigger identifiers in each copy would
    // make every evaluation a change.
    static const FollowBounds& empty();
};

struct PlaylistKey {
    double volume = 1.0;
    Playlist playlist;
    bool operator==(const PlaylistKey&) const = default;
};

struct ViewBoundsKey {
    AppMode mode = AppMode::edit;
    std::optional<Uuid> trackID;
    double duration = 0;
    double start = 0;
    double end = 0;
    bool operator==(const ViewBoundsKey&) const = default;
};

// None for a playlist cue; the empty values with no cue.
std::optional<FollowBounds> trimBounds(const Track* cue);
std::optional<PlaylistKey> playlistKey(const Track* cue);
ViewBoundsKey viewBoundsKey(AppMode mode, const Track* cue);
// The visible range in show mode as cue fractions; none in edit mode or when too narrow.
std::optional<WaveformController::ViewBounds> viewBoundsFraction(const ViewBoundsKey& key);

// Keeps the engine, the timeline view state and a few flags of the application state in step with
// the selected cue: one evaluation compares the observed values with their last ones and runs
// the handlers of those that changed, in a fixed order.
class EngineFollow : public QObject {
    Q_OBJECT

public:
    // Connects to the change signals of the state, the engine (when given) and the controller.
    EngineFollow(PublishedState& state, WaveformController& waveform, std::unique_ptr<EngineFollowTarget> target,
                 PlaybackEngine* engine = nullptr, QObject* parent = nullptr);
    ~EngineFollow() override;

    void evaluate();
    // The first showing: the next crossfade and the viewport refit run once.
    void appear();
    double nextCrossfadeSeconds() const;
    EngineFollowTarget& target() { return *target_; }

private:
    struct Observed {
        std::optional<Uuid> selectedID;
        std::optional<FollowBounds> bounds;
        std::optional<WaveformController::Range> selection;
        std::set<Uuid> markedLanes;
        bool playing = false;
        bool follow = false;
        std::optional<PlaylistKey> playlist;
        double nextCrossfade = 0;
        ViewBoundsKey viewBounds;
        bool multitrack = false;
    };
    Observed observe() const;
    bool selectedIsLoaded() const;
    void cueSwitch(const std::optional<Uuid>& id);
    void pushBounds(const FollowBounds& b);
    void auditionSolo(const std::set<Uuid>& ids);
    void syncFollowScroll();
    void pushPlaylist(const PlaylistKey& key);
    void refitViewport(const ViewBoundsKey& from, const ViewBoundsKey& to);

    PublishedState& state_;
    WaveformController& waveform_;
    std::unique_ptr<EngineFollowTarget> target_;
    Observed last_;
    bool evaluating_ = false;
    bool again_ = false;
};

} // namespace brevant
