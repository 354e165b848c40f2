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
// each strip's time selection (ends kept in the order they were dragged), the marked lanes, the
// marquee and the values of drags in progress. Not saved. Lives on the main thread.
//
// Published values have a getter and a change signal, and every write emits. Live values of
// gestures are plain members: writing them notifies nobody.
class WaveformController : public QObject {
    Q_OBJECT

public:
    using Range = std::pair<double, double>;
    using End = std::optional<double>;

    // The strips in stacking order; `waveform` also stands for the lane editor in its place.
    enum class Strip { sections, loops, waveform, notes, midiTriggers, oscTriggers };
    static constexpr std::array<Strip, 6> allStrips{Strip::sections, Strip::loops,        Strip::waveform,
                                                    Strip::notes,    Strip::midiTriggers, Strip::oscTriggers};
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

    // Ends closer than this make no selection.
    static constexpr double minimumSpan = 0.001;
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
    End selectionEnd(Strip strip, bool start) const;
    // Writes one end; every write emits the strip's change signal.
    void writeSelectionEnd(Strip strip, bool start, End value);
    // Both ends, each written only when it differs.
    void setStripSelection(Strip strip, End start, End end);

    End sectionSelectionStart() const { return selectionEnd(Strip::sections, true); }
    End sectionSelectionEnd() const { return selectionEnd(Strip::sections, false); }
    End loopSelectionStart() const { return selectionEnd(Strip::loops, true); }
    End loopSelectionEnd() const { return selectionEnd(Strip::loops, false); }
    End selectionStart() const { return selectionEnd(Strip::waveform, true); }
    End selectionEnd() const { return selectionEnd(Strip::waveform, false); }
    End noteSelectionStart() const { return selectionEnd(Strip::notes, true); }
    End noteSelectionEnd() const { return selectionEnd(Strip::notes, false); }
    End midiTriggerSelectionStart() const { return selectionEnd(Strip::midiTriggers, true); }
    End midiTriggerSelectionEnd() const { return selectionEnd(Strip::midiTriggers, false); }
    End oscTriggerSelectionStart() const { return selectionEnd(Strip::oscTriggers, true); }
    End oscTriggerSelectionEnd() const { return selectionEnd(Strip::oscTriggers, false); }
    const std::set<Uuid>& markedLaneIDs() const { return markedLaneIDs_; }

    void setSectionSelection(End start, End end) { setStripSelection(Strip::sections, start, end); }
    void setLoopSelection(End start, End end) { setStripSelection(Strip::loops, start, end); }
    void setSelection(End start, End end) { setStripSelection(Strip::waveform, start, end); }
    void setNoteSelection(End start, End end) { setStripSelection(Strip::notes, start, end); }
    void setMidiTriggerSelection(End start, End end) { setStripSelection(Strip::midiTriggers, start, end); }
    void setOSCTriggerSelection(End start, End end) { setStripSelection(Strip::oscTriggers, start, end); }
    // Written only when it differs.
    void setMarkedLaneIDs(std::set<Uuid> ids);

    // From the earlier to the later end; none when an end is unset or they are 0.001 s apart or less.
    static std::optional<Range> range(End a, End b);
    std::optional<Range> stripRange(Strip strip) const;
    std::optional<Range> selectionRange() const { return stripRange(Strip::waveform); }
    std::optional<Range> loopSelectionRange() const { return stripRange(Strip::loops); }
    std::optional<Range> noteSelectionRange() const { return stripRange(Strip::notes); }
    std::optional<Range> midiTriggerSelectionRange() const { return stripRange(Strip::midiTriggers); }
    std::optional<Range> oscTriggerSelectionRange() const { return stripRange(Strip::oscTriggers); }
    std::optional<Range> sectionSelectionRange() const { return stripRange(Strip::sections); }
    static std::optional<double> duration(End a, End b);
    std::optional<double> selectionDuration() const { return duration(selectionStart(), selectionEnd()); }
    std::optional<double> loopSelectionDuration() const { return duration(loopSelectionStart(), loopSelectionEnd()); }
    std::optional<double> noteSelectionDuration() const { return duration(noteSelectionStart(), noteSelectionEnd()); }
    std::optional<double> midiTriggerSelectionDuration() const
    {
        return duration(midiTriggerSelectionStart(), midiTriggerSelectionEnd());
    }
    std::optional<double> oscTriggerSelectionDuration() const
    {
        return duration(oscTriggerSelectionStart(), oscTriggerSelectionEnd());
    }
    std::optional<double> selectionStartSeconds() const;

    // Each end is cleared only when set.
    void clearStripSelection(Strip strip);
    // The waveform selection and the marked lanes.
    void clearSelection();
    void clearLoopSelection() { clearStripSelection(Strip::loops); }
    void clearNoteSelection() { clearStripSelection(Strip::notes); }
    void clearMidiTriggerSelection() { clearStripSelection(Strip::midiTriggers); }
    void clearOSCTriggerSelection() { clearStripSelection(Strip::oscTriggers); }
    void clearSectionSelection() { clearStripSelection(Strip::sections); }
    void clearAllSelections();
    void clearAll() { clearAllSelections(); }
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
    void sectionSelectionChanged();
    void loopSelectionChanged();
    void selectionChanged();
    void noteSelectionChanged();
    void midiTriggerSelectionChanged();
    void oscTriggerSelectionChanged();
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
    void emitSelectionChanged(Strip strip);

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
    std::array<std::pair<End, End>, 6> selections_{};
    std::set<Uuid> markedLaneIDs_;
    End noteDragSeconds_;
    End loopDragEndSeconds_;
    double viewWidth_ = 1;
    double laneScrollY_ = 0;
    std::optional<ViewBounds> viewBounds_;
    std::map<Strip, QRectF> stripFrames_;
};

} // namespace brevant
