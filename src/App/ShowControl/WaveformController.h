#pragma once

#include <QObject>
#include <QRectF>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "App/ShowControl/StripSelection.h"
#include "App/Support/TimerSource.h"
#include "Models/Cue/Lane.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// Watches for releases of the left mouse button anywhere in the application. The watch lasts as
// long as the token returned; `released` runs after the release has reached its own target.
class PointerMonitors {
public:
    struct Token {
        virtual ~Token() = default;
    };
    virtual ~PointerMonitors() = default;
    virtual std::unique_ptr<Token> onLeftRelease(std::function<void()> released) = 0;
};

// The one timeline view state every timeline view shares: zoom, scroll, following, lane scroll,
// each strip's time selection, the marked lanes, the marquee and the values of drags in progress.
// Not saved. Lives on the main thread.
//
// Published values have a getter and a change signal, and every write emits. Live values of
// gestures are plain members: writing them notifies nobody.
class WaveformController : public QObject {
    Q_OBJECT

public:
    using Range = StripSelection::Range;
    using End = StripSelection::End;

    // The strips in stacking order; `waveform` also stands for the lane editor in its place.
    enum class Strip { sections, loops, waveform, notes, midiTriggers, oscTriggers };
    static constexpr std::array<Strip, 6> allStrips{Strip::sections, Strip::loops,        Strip::waveform,
                                                    Strip::notes,    Strip::midiTriggers, Strip::oscTriggers};
    Q_ENUM(Strip)
    // The coordinate space strip frames and marquee positions are measured in.
    static constexpr const char* stripSpace = "waveformStripStack";

    struct LiveMarquee {
        double start = 0;
        double end = 0;
        double fromY = 0;
        double toY = 0;
        Strip origin = Strip::waveform;
        bool operator==(const LiveMarquee&) const = default;
    };
    struct LaneRowLayout {
        std::vector<Uuid> ids; // top row first
        double rowHeight = 0;
        double rowSpacing = 0;
        bool operator==(const LaneRowLayout&) const = default;
    };
    struct LiveBar {
        enum class Kind { loop, section };
        Kind kind = Kind::loop;
        Uuid trackID;
        Uuid id;
        double start = 0;
        double end = 0;
        bool operator==(const LiveBar&) const = default;
    };
    struct LiveLaneGeometry {
        Uuid trackID;
        Uuid laneID;
        double offsetSeconds = 0;
        double trimStartSeconds = 0;
        double trimEndSeconds = 0;
        bool operator==(const LiveLaneGeometry&) const = default;
    };
    struct LiveLaneFade {
        Uuid trackID;
        Uuid laneID;
        bool isIn = true;
        double seconds = 0;
        bool operator==(const LiveLaneFade&) const = default;
    };
    struct ViewBounds {
        double lower = 0;
        double upper = 1;
        bool operator==(const ViewBounds&) const = default;
    };
    struct Span {
        double lower = 0;
        double upper = 0;
    };

    static constexpr double maximumZoom = 50;
    // A viewport gesture commits this long after its last event.
    static constexpr double gestureCommitDelay = 0.4;

    // Without `timers` the event loop's; without `monitors` no release ends a drag by itself.
    explicit WaveformController(std::shared_ptr<TimerSource> timers = {},
                                std::shared_ptr<PointerMonitors> monitors = {}, QObject* parent = nullptr);
    ~WaveformController() override;
    // The controller of views that were given none; lives as long as the process.
    static WaveformController& fallback();
    void setPointerMonitors(std::shared_ptr<PointerMonitors> monitors) { monitors_ = std::move(monitors); }

    // --- Viewport ---
    double zoom() const { return zoom_; }
    double scrollX() const { return scrollX_; }
    // The committed scroll as the fraction of the content at the view's left edge.
    double scroll() const;
    double viewWidth() const { return viewWidth_; }
    // Re-clamps zoom, scroll and the live values when the width changes.
    void setViewWidth(double width);
    const std::optional<ViewBounds>& viewBounds() const { return viewBounds_; }
    double minimumZoom() const;
    double clampedZoom(double zoom) const;
    double contentWidth(double zoom) const;
    double clampScroll(double x, double contentWidth) const { return clampScroll(x, contentWidth, viewWidth_); }
    double clampScroll(double x, double contentWidth, double viewWidth) const;
    double effectiveZoom() const { return liveZoom.value_or(zoom_); }
    double effectiveScroll() const;
    double effectiveLaneScroll() const { return liveLaneScrollY.value_or(laneScrollY_); }

    void fit();
    void setZoom(double zoom, double focalFraction, double anchorX);
    void zoomLive(double zoom, double focalFraction, double anchorX);
    void pan(double x);
    void center(double fraction);
    double centerFraction() const;
    double followScroll(double fraction, double viewWidth) const;
    void applyViewBounds(std::optional<ViewBounds> bounds);
    bool fitsOnCueSwitch(bool showMode, bool keepZoom) const;
    void clampLaneScroll(double max);
    // Scrolls the lane rows by a scroll event's vertical delta (`factor` 1 precise, 12 lines).
    void scrollLanes(double deltaY, double factor);
    void beginViewportGesture();
    void endViewportGesture();
    void discardLiveViewport();

    // Written by the engine follow with values followScroll has clamped.
    void setScrollX(double x);
    double laneScrollY() const { return laneScrollY_; }
    bool isViewportLive() const { return isViewportLive_; }
    bool snapSuppressed() const { return snapSuppressed_; }
    void setSnapSuppressed(bool on);
    bool beatStepHeld() const { return beatStepHeld_; }
    void setBeatStepHeld(bool on);
    bool multitrackExpanded() const { return multitrackExpanded_; }
    void setMultitrackExpanded(bool on);
    bool followPlayhead() const { return followPlayhead_; }
    void setFollowPlayhead(bool on);

    // --- Selections ---
    const StripSelection& selection(Strip strip) const { return selections_[static_cast<std::size_t>(strip)]; }
    // Both ends, each written only when it differs; every write emits selectionChanged. Non-finite
    // ends are refused.
    void setSelection(Strip strip, End start, End end);
    // Each end is cleared only when set. The marked lanes stay: clearSelection() clears them too.
    void clearSelection(Strip strip);
    // The waveform selection and the marked lanes.
    void clearSelection();
    void clearAllSelections();

    // Each strip's ends, range and duration by name (`selection…` is the waveform strip's).
    End sectionSelectionStart() const { return selection(Strip::sections).start; }
    End sectionSelectionEnd() const { return selection(Strip::sections).end; }
    End loopSelectionStart() const { return selection(Strip::loops).start; }
    End loopSelectionEnd() const { return selection(Strip::loops).end; }
    End selectionStart() const { return selection(Strip::waveform).start; }
    End selectionEnd() const { return selection(Strip::waveform).end; }
    End noteSelectionStart() const { return selection(Strip::notes).start; }
    End noteSelectionEnd() const { return selection(Strip::notes).end; }
    End midiTriggerSelectionStart() const { return selection(Strip::midiTriggers).start; }
    End midiTriggerSelectionEnd() const { return selection(Strip::midiTriggers).end; }
    End oscTriggerSelectionStart() const { return selection(Strip::oscTriggers).start; }
    End oscTriggerSelectionEnd() const { return selection(Strip::oscTriggers).end; }
    std::optional<Range> sectionSelectionRange() const { return selection(Strip::sections).range(); }
    std::optional<Range> loopSelectionRange() const { return selection(Strip::loops).range(); }
    std::optional<Range> selectionRange() const { return selection(Strip::waveform).range(); }
    std::optional<Range> noteSelectionRange() const { return selection(Strip::notes).range(); }
    std::optional<Range> midiTriggerSelectionRange() const { return selection(Strip::midiTriggers).range(); }
    std::optional<Range> oscTriggerSelectionRange() const { return selection(Strip::oscTriggers).range(); }
    std::optional<double> loopSelectionDuration() const { return selection(Strip::loops).duration(); }
    std::optional<double> selectionDuration() const { return selection(Strip::waveform).duration(); }
    std::optional<double> noteSelectionDuration() const { return selection(Strip::notes).duration(); }
    std::optional<double> midiTriggerSelectionDuration() const { return selection(Strip::midiTriggers).duration(); }
    std::optional<double> oscTriggerSelectionDuration() const { return selection(Strip::oscTriggers).duration(); }
    std::optional<double> selectionStartSeconds() const;
    void clearLoopSelection() { clearSelection(Strip::loops); }
    void clearNoteSelection() { clearSelection(Strip::notes); }
    void clearMidiTriggerSelection() { clearSelection(Strip::midiTriggers); }
    void clearOSCTriggerSelection() { clearSelection(Strip::oscTriggers); }

    // The lanes marked inside the waveform selection: a set of lanes, not a span of time.
    const std::set<Uuid>& markedLaneIDs() const { return markedLaneIDs_; }
    // Written only when it differs.
    void setMarkedLaneIDs(std::set<Uuid> ids);
    bool toggleMarkedLane(const Uuid& laneID);

    End noteDragSeconds() const { return noteDragSeconds_; }
    void setNoteDragSeconds(End seconds);
    End loopDragEndSeconds() const { return loopDragEndSeconds_; }
    void setLoopDragEndSeconds(End seconds);

    // --- Marquee and strip frames ---
    void dragMarquee(double fromY, double toY, double start, double end, Strip origin);
    void endMarqueeDrag();
    std::optional<Range> marquee(Strip strip) const;
    std::set<Uuid> markedLanesToDraw() const;
    bool covers(Strip strip, Span span, Strip origin) const;
    std::set<Uuid> lanesCovered(Span span) const;
    void applyMarquee(double fromY, double toY, double start, double end, Strip origin);
    void setStripFrame(Strip strip, const QRectF& frame) { stripFrames_[strip] = frame; }
    void clearStripFrame(Strip strip, const QRectF& ifStill);
    std::optional<QRectF> stripFrame(Strip strip) const;

    // --- Live drags ---
    void dragBar(const LiveBar& bar, std::function<void(const LiveBar&)> commit);
    void endBarDrag();
    std::optional<Range> liveBarRange(LiveBar::Kind kind, const Uuid& trackID, const Uuid& id) const;
    std::vector<double> dragGuideSeconds() const;
    void dragLaneGeometry(const LiveLaneGeometry& geometry);
    void dragLaneFade(const LiveLaneFade& fade);
    Lane effectiveLane(const Lane& lane, const Uuid& trackID) const;

    // --- Live values: plain, notify nobody ---
    std::optional<double> liveFollowScrollX;
    std::optional<double> livePanScrollX;
    std::optional<double> liveZoom;
    std::optional<LiveLaneFade> liveLaneFade;
    std::optional<LiveLaneGeometry> liveLaneGeometry;
    std::optional<LiveBar> liveBar;
    std::optional<LiveMarquee> liveMarquee;
    std::function<void(const std::set<Uuid>&)> laneMarqueeCommitted;
    bool isHovering = false;
    bool laneScrollActive = false;
    std::optional<double> liveLaneScrollY;
    double laneMaxScrollY = 0;
    std::optional<LaneRowLayout> laneRowLayout;

signals:
    void zoomChanged();
    void scrollXChanged();
    void laneScrollYChanged();
    void isViewportLiveChanged();
    void multitrackExpandedChanged();
    void followPlayheadChanged();
    // One end of the strip's selection was written.
    void selectionChanged(WaveformController::Strip strip);
    void markedLaneIDsChanged();
    void noteDragSecondsChanged();
    void loopDragEndSecondsChanged();
    void snapSuppressedChanged();
    void beatStepHeldChanged();

private:
    void writeZoom(double zoom);
    void writeScrollX(double x);
    void writeLaneScrollY(double y);
    void writeViewportLive(bool live);
    void cancelGestureEnd();
    void clampLiveValues();
    bool anyLiveDrag() const { return liveLaneFade || liveLaneGeometry || liveBar || liveMarquee; }
    void writeSelectionEnd(Strip strip, End StripSelection::*end, End value);

    std::shared_ptr<TimerSource> timers_;
    std::shared_ptr<PointerMonitors> monitors_;
    std::unique_ptr<Timer> gestureEndWork_;
    std::unique_ptr<PointerMonitors::Token> liveBarMouseUpMonitor_;
    std::unique_ptr<PointerMonitors::Token> liveMarqueeMouseUpMonitor_;
    std::function<void(const LiveBar&)> liveBarCommit_;

    double zoom_ = 1;
    double scrollX_ = 0;
    bool snapSuppressed_ = false;
    bool beatStepHeld_ = false;
    bool multitrackExpanded_ = false;
    bool followPlayhead_ = false;
    bool isViewportLive_ = false;
    std::array<StripSelection, allStrips.size()> selections_{};
    std::set<Uuid> markedLaneIDs_;
    End noteDragSeconds_;
    End loopDragEndSeconds_;
    double viewWidth_ = 1;
    double laneScrollY_ = 0;
    std::optional<ViewBounds> viewBounds_;
    std::map<Strip, QRectF> stripFrames_;
};

} // namespace brevant
