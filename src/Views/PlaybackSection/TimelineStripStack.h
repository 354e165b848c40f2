#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "App/Help/HelplineHint.h"
#include "Models/Common/Uuid.h"
#include "Views/PlaybackSection/StripStackLayout.h"

class QMouseEvent;

namespace brevant {

class FrameClock;
class PlayheadSource;
class PlayheadOverlay;
class ScrollWheelFilter;
class WaveformController;

// A strip that has hints, and a resize cursor, that depend on the position along the timeline.
// Strips without it give the hint attached to them for any x.
class StripMarginHints {
public:
    virtual ~StripMarginHints() = default;
    virtual HelplineHint hintAt(double x) const = 0;
    virtual void setResizeCursor(double /*x*/) {}
};

// A named stand-in for a strip that lands later; it takes no presses.
class StripPlaceholder : public QWidget {
    Q_OBJECT
public:
    StripPlaceholder(const QString& name, QWidget* parent = nullptr);
    const QString& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

// The "waveformStripStack": the strips above the waveform, the waveform display or the lane rows,
// the strips below, the lane-header column and the playhead, laid out in resizeEvent from
// StripStackLayout. The waveform (or lane rows) stands above its neighbours, its 12-pt margins
// over them, the playhead above everything.
//
// Seam: each strip comes from a factory in `Parts`, a placeholder by default. The waveform
// display and the lane rows get the margin relay below for hover in their margins, and ignore a
// press there that hits nothing of theirs: the stack then hands it, its moves, its release and a
// context menu there to the strip beneath. Given the timeline (`Parts::timeline`), the stack lays the playhead overlay
// over its strips and zooms and pans on the scroll wheel while it is on screen.
class TimelineStripStack : public QWidget {
    Q_OBJECT

public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    struct Parts {
        Factory sections, ruler, loops, waveform, laneRows, notes, midi, osc, playhead;
        // Tells the waveform (or the lane rows) whether its box leaves the 12-point margin
        // over the strips beneath.
        std::function<void(QWidget* waveform, bool bottomMargin)> setBottomMargin;
        // What the playhead overlay and the wheel read; without all three the playhead comes
        // from `playhead` and the wheel is left alone.
        struct Timeline {
            WaveformController* controller = nullptr;
            PlayheadSource* playhead = nullptr;
            FrameClock* clock = nullptr;
        } timeline;
    };
    static Parts placeholderParts();

    explicit TimelineStripStack(Parts parts = placeholderParts(), QWidget* parent = nullptr);
    ~TimelineStripStack() override;

    void setInputs(const StripStackInputs& inputs);
    const StripStackInputs& inputs() const { return inputs_; }
    // The cue whose playhead the overlay draws.
    void setCueID(const std::optional<Uuid>& id);
    bool filtersScrollWheel() const { return wheel_ != nullptr; }
    const StripStackFrames& frames() const { return frames_; }
    // The pane's least height (title row included) for these inputs; the stack itself needs the
    // title row less.
    double minimumHeight() const { return StripStackLayout::minimumHeight(inputs_); }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // The views shown now; none while hidden.
    QWidget* sections() const { return sections_; }
    QWidget* ruler() const { return ruler_; }
    QWidget* loops() const { return loops_; }
    QWidget* waveform() const { return waveform_; }
    QWidget* notes() const { return notes_; }
    QWidget* midi() const { return midi_; }
    QWidget* osc() const { return osc_; }
    QWidget* playhead() const { return playhead_; }
    QWidget* laneHeaderFill() const { return laneFill_; }
    QWidget* gutter() const { return gutter_; }
    // The pane's cap over the lane-header column; the stack places and shows it.
    void setLaneColumnCap(QWidget* cap);

    // --- Margin relay, x measured from the start of the timeline area ---
    // Hint for the top margin: the loop strip's at x, else the time ruler's.
    std::optional<HelplineHint> marginHintAbove(double x) const;
    // Hint for the bottom margin: the note strip's at x; none without the note strip.
    std::optional<HelplineHint> marginHintBelow(double x) const;
    // Only with the loop strip shown in edit mode.
    bool offersResizeCursorAbove() const;
    void resizeCursorAbove(double x);
    bool hasBottomMargin() const { return frames_.bottomMargin; }
    // The strip beneath the waveform at a point of the stack, none outside the overlaps.
    QWidget* stripBeneath(const QPointF& stackPoint) const;
    // Hands a press, its moves and its release to the strip beneath; false when none takes it.
    bool relayPress(const QMouseEvent& event, const QPointF& stackPoint);
    bool relayMove(const QMouseEvent& event, const QPointF& stackPoint);
    bool relayRelease(const QMouseEvent& event, const QPointF& stackPoint);

signals:
    void minimumHeightChanged(double height);
    void addLaneRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild(const StripStackInputs& old);
    void place();
    bool hasTimeline() const;
    QWidget* makePlayhead();
    void attachMargins(QWidget* waveform);
    bool forward(QWidget* target, const QMouseEvent& event, const QPointF& stackPoint);
    // Whether an event at this point came up from the waveform (or the lane rows) over a strip.
    bool passedOnByWaveform(const QPointF& stackPoint) const;

    Parts parts_;
    StripStackInputs inputs_;
    StripStackFrames frames_;
    bool built_ = false;
    QPointer<QWidget> sections_, ruler_, loops_, waveform_, notes_, midi_, osc_, playhead_;
    QPointer<QWidget> laneFill_, gutter_, cap_;
    bool waveformIsLaneRows_ = false;
    QPointer<QWidget> grabbed_;
    std::optional<Uuid> cueID_;
    std::unique_ptr<ScrollWheelFilter> wheel_;
};

} // namespace brevant
