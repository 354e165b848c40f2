#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "App/AppState/MergeHold.h"
#include "App/Help/HelplineHint.h"
#include "App/ShowControl/WaveformController.h"
#include "Models/Common/Uuid.h"
#include "Views/PlaybackSection/TimelineStripStack.h"
#include "Views/Strips/BarStripDrag.h"
#include "Views/Timeline/GroupDrag.h"
#include "Views/Timeline/TimelineGeometry.h"

class QMenu;

namespace brevant {

class ShowHistory;
class FrameClock;
class PlaybackEngine;
class PlayheadSource;
struct Track;

// A band of range bars on the shared timeline (the loop and section strips): one painted widget,
// no child per bar. Built once and refreshed in place; while the timeline moves it paints on the
// frame clock's dates, laying out only the bars near the visible span, and a repaint of a small
// rectangle blits the strip's cached picture.
//
// It dispatches the pointer: a drag on a bar in edit mode moves or resizes it (alone, or with
// everything marked when the bar lies inside the strip's marked range); a drag elsewhere marks a
// range across the strips; clicks act on release, double-clicks on their own event.
class BarStrip : public QWidget, public StripMarginHints {
    Q_OBJECT

public:
    struct Parts {
        ShowHistory& state;
        PlaybackEngine& engine;
        PlayheadSource& playhead;
        WaveformController& controller;
        FrameClock& clock;
    };
    // One item's range and its bar in content x (no scroll).
    struct Bar {
        Uuid id;
        double start = 0;
        double end = 0;
        std::size_t index = 0; // in the cue's list of such items
        double x = 0;
        double width = 0;
    };

    static constexpr double markThreshold = 4;
    static constexpr double minimumBarWidth = 2;

    BarStrip(Parts parts, WaveformController::Strip strip, BarDragMachine::Kind kind, QWidget* parent = nullptr);
    ~BarStrip() override;

    void setTrackID(std::optional<Uuid> id);
    const std::optional<Uuid>& trackID() const { return trackID_; }
    const Track* track() const;
    bool editable() const;
    TimelineGeometry geometry() const;
    double scrollAt(double date) const;
    // The bars meeting the visible span widened by one view width on each side, and the bar being
    // dragged wherever it is, in stored order.
    std::vector<Bar> layout(double scroll) const;
    // The topmost bar under a view x at the effective scroll.
    std::optional<Bar> barAt(double viewX) const;

    bool isAnimating() const { return animating_; }
    bool isBarDragging() const { return press_ == Press::barDrag; }
    const BarDragMachine& dragMachine() const { return drag_; }
    int renderCount() const { return renderCount_; }
    // Lays out and paints one frame into the cached picture (benchmarks and tests).
    void renderFrame();

    // StripMarginHints: the cursor over bar edges while editing.
    void setResizeCursor(double x) override;

protected:
    // Every item of the cue in stored order with its stored range.
    virtual std::vector<Bar> items(const Track& cue) const = 0;
    // The item whose bar the edge cursor and the margin hint test, by time (not clamped).
    virtual std::optional<Bar> itemAtTime(const Track& cue, double time) const = 0;
    virtual void paintUnderlay(QPainter& painter, const Track& cue, double contentWidth) const;
    virtual void paintBar(QPainter& painter, const Track& cue, const Bar& bar, double visibleLower,
                          double visibleUpper) const = 0;
    // Everything a bar's picture depends on besides its width, so an unchanged bar is blitted.
    virtual std::size_t barKey(const Track& cue, const Bar& bar, double visibleLower, double visibleUpper) const = 0;
    // The press landed on a bar (`bar`, none over empty strip) and was released in place.
    virtual void click(const QPointF& point, const std::optional<Bar>& bar) = 0;
    virtual void doubleClick(const QPointF& point, const std::optional<Bar>& bar) = 0;
    virtual void openMenu(const QPoint& point, const std::optional<Bar>& bar) = 0;
    // The hint under a point of the strip: the bar's parts before the strip.
    virtual HelplineHint hintAtPoint(const QPointF& point) const = 0;
    // Whether a drag away from the bars marks a range now.
    virtual bool marksRange(Qt::KeyboardModifiers modifiers) const = 0;
    // The strip's marked range that decides a group move.
    virtual std::optional<WaveformController::Range> groupSelection() const = 0;
    virtual void selectForDrag(const Uuid& trackID, const Uuid& id) = 0;
    virtual std::function<void(const WaveformController::LiveBar&)> commitFor(const BarDragMachine::Record& record) = 0;
    // Something of the strip's own moves besides the timeline (a blink).
    virtual bool animatesItself() const { return false; }

    // Repaints the cached picture at the next paint; keeps the frame clock held while moving.
    void refresh();
    // Ends a running drag (committing it) with the strip deaf to the signals its commit raises:
    // called first in every destructor, while the whole object still stands.
    void detach();
    WaveformController::Strip strip() const { return strip_; }
    // The pointer's last x over the strip (kept when it leaves).
    double hoverX() const { return hoverX_; }
    // The menu is built when it opens and runs on its own loop; tests read `lastMenu`.
    void runMenu(QMenu& menu, const QPoint& point);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

    ShowHistory& state_;
    PlaybackEngine& engine_;
    PlayheadSource& playhead_;
    WaveformController& controller_;
    QPointer<FrameClock> clock_;

public:
    // Set by tests: a menu is built and handed here instead of being run.
    std::function<void(QMenu&)> menuSink;

private:
    enum class Press { none, click, barDrag, marquee };
    void render(QPainter& painter, double date);
    void hover(const QPointF& point);
    void dragTo(const QPointF& point);
    void marqueeTo(const QPointF& point);
    void finishBarDrag();
    double stackY(const QPointF& point) const;
    double stackX(const QPointF& point) const;

    WaveformController::Strip strip_;
    std::optional<Uuid> trackID_;
    BarDragMachine drag_;
    std::optional<GroupDrag> group_;
    std::unique_ptr<MergeHold> hold_;
    Press press_ = Press::none;
    QPointF pressPoint_;
    double pressContentX_ = 0;
    std::optional<Bar> pressBar_;
    Qt::KeyboardModifiers pressModifiers_;
    struct Sprite {
        std::size_t key = 0;
        QPixmap pixmap;
    };
    void paintCached(QPainter& painter, const Track& cue, const Bar& bar, double lower, double upper);

    QPixmap cache_;
    std::map<Uuid, Sprite> sprites_;
    bool dirty_ = true;
    bool animating_ = false;
    int renderCount_ = 0;
    std::optional<HelplineHint> hint_;
    double hoverX_ = 0;
};

} // namespace brevant
