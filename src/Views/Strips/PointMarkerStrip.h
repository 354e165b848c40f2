#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/AppState/MergeHold.h"
#include "App/AppState/TimelineClipboard.h"
#include "App/Help/HelplineHint.h"
#include "App/ShowControl/WaveformController.h"
#include "Models/Common/Uuid.h"
#include "Views/PlaybackSection/TimelineStripStack.h"
#include "Views/Support/HoverPosition.h"
#include "Views/Timeline/GroupDrag.h"

class QMenu;

namespace brevant {

class ShowHistory;
class FrameClock;
class PlaybackEngine;
class PlayheadSource;
class TimelineGeometry;
struct Track;

// One point item of a cue as a marker strip sees it.
struct PointMarkerItem {
    Uuid id;
    double time = 0;
};

template <class Item>
std::vector<PointMarkerItem> pointItems(const std::vector<Item>& list)
{
    std::vector<PointMarkerItem> items;
    items.reserve(list.size());
    for (const Item& item : list)
        items.push_back({item.id, item.timeSeconds});
    return items;
}

template <class Item>
const Item* findPointItem(const std::vector<Item>& list, const Uuid& id)
{
    for (const Item& item : list)
        if (item.id == id)
            return &item;
    return nullptr;
}

// What tells the point-marker strips apart: the cue's items and the operations on them, the
// look, the texts and the strip's place in the timeline view state. Every strip behaviour is
// written once against this.
struct PointMarkerAdapter {
    WaveformController::Strip strip = WaveformController::Strip::notes;
    // The name of the scrolled content's space; marker drags measure in it.
    QString space;
    QString fillGlyph;
    QString outlineGlyph;
    std::function<QColor()> colour;
    std::function<const HelplineHint&()> stripHint;
    std::function<const HelplineHint&()> markerHint;
    QString createTitle, pasteTitle, copyTitle, deleteTitle;

    // The items in stored order.
    std::function<std::vector<PointMarkerItem>(const Track&)> items;
    // Empty when the id is not an item of the cue.
    std::function<QString(const Track&, const Uuid&)> tooltip;
    std::function<std::optional<Uuid>(const ShowHistory&)> selectedID;
    std::function<void(ShowHistory&, const std::optional<Uuid>&)> select;
    std::function<std::optional<Uuid>(ShowHistory&, const Uuid& trackID, double time)> add;
    std::function<void(ShowHistory&, const Uuid& trackID, const Uuid& id)> remove;
    std::function<void(ShowHistory&, const Uuid& trackID, const Uuid& id, double time)> setTime;
    std::function<void(ShowHistory&, const Uuid& trackID, double time)> paste;
    // Whether the clipboard holds items this strip pastes.
    std::function<bool(const TimelineClipboard&)> clipboardHolds;
    // The item the playhead passed last at a cue time.
    std::function<std::optional<Uuid>(const Track&, double time)> active;
};

// A thin timeline strip of point markers on the shared time axis: centre line, the strip's
// marked span or the live marquee, one painted glyph pair per item (a later item above an
// earlier one), the active item in green. Clicks seek, double-clicks and Ctrl-clicks add or
// remove, the menu creates and pastes, drags on the strip mark a span across the stack, and a
// marker drags its item alone or with everything marked.
class PointMarkerStrip : public QWidget, public StripMarginHints {
    Q_OBJECT

public:
    static constexpr int stripHeight = 16;
    // Pointer tolerance around an item, in points on screen.
    static constexpr double tolerance = 8;
    static constexpr double markerDragTravel = 2;
    static constexpr double marqueeTravel = 4;

    struct Parts {
        ShowHistory& state;
        PlaybackEngine& engine;
        PlayheadSource& playhead;
        WaveformController& controller;
        FrameClock& clock;
    };

    PointMarkerStrip(Parts parts, PointMarkerAdapter adapter, QWidget* parent = nullptr);
    ~PointMarkerStrip() override;

    void setTrackID(std::optional<Uuid> id);
    const std::optional<Uuid>& trackID() const { return trackID_; }
    const PointMarkerAdapter& adapter() const { return adapter_; }

    // --- Read by the stack and tests ---
    const std::optional<Uuid>& activeID() const { return activeID_; }
    // The item whose marker lies under a point; the later of overlapping ones.
    std::optional<Uuid> markerAt(const QPointF& point) const;
    // The marker's rectangle in view coordinates at the frame drawn now.
    std::optional<QRectF> markerRect(const Uuid& id) const;
    QString tooltipAt(const QPointF& point) const;
    // The marker's hint over a marker, else the strip's.
    HelplineHint hintAt(const QPointF& point) const;
    HelplineHint hintAt(double x) const override;
    // The strip's menu, or a marker's when `point` lies on one; empty in show mode.
    std::unique_ptr<QMenu> makeContextMenu(const QPointF& point);
    const HoverPosition& hover() const { return hover_; }
    bool isAnimating() const { return animating_; }
    bool isGroupDragging() const { return group_.has_value(); }
    int paintCount() const { return paintCount_; }
    const QRegion& lastPaintRegion() const { return lastPaint_; }
    // Reads the active item now (what every engine tick does).
    void readActive();
    QSize sizeHint() const override { return {400, stripHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

    const Track* track() const;
    TimelineGeometry timeline() const;
    const WaveformController& controller() const { return controller_; }

private:
    enum class Press { none, strip, marker, markerDrag, marquee, doubleClick };
    enum class Look { plain, active, selected };

    // The scroll the content is drawn at now (the follow scroll while following).
    double drawScroll() const;
    QRectF glyphRect(double contentX, double scroll) const;
    const QPixmap& markerPicture(Look look, double ratio);
    bool isNear(const Track& track, double time, const TimelineGeometry& g) const;
    void refresh();
    void updateMarker(const std::optional<Uuid>& id);
    void setHoverHint(const HelplineHint& hint);

    // Strip handlers.
    void click(const QPointF& point);
    void doubleClick(const QPointF& point);
    void ctrlClick(const QPointF& point);
    void marqueeTo(const QPointF& point);
    // Marker handlers.
    void markerClick(const Uuid& id);
    void markerCtrlClick(const Uuid& id);
    void markerDragTo(const QPointF& point);
    void endMarkerDrag();

    ShowHistory& state_;
    PlaybackEngine& engine_;
    PlayheadSource& playhead_;
    WaveformController& controller_;
    QPointer<FrameClock> clock_;
    PointMarkerAdapter adapter_;
    std::optional<Uuid> trackID_;
    HoverPosition hover_;
    std::optional<Uuid> activeID_;
    std::optional<HelplineHint> shownHint_;
    // Pointer
    Press press_ = Press::none;
    QPointF pressPoint_;
    bool pressCtrl_ = false;
    bool pressEdit_ = false;
    std::optional<Uuid> pressMarker_;
    double pressContentX_ = 0;
    std::optional<GroupDrag> group_;
    std::unique_ptr<MergeHold> mergeHold_;
    std::array<QPixmap, 3> pictures_;
    bool animating_ = false;
    int paintCount_ = 0;
    QRegion lastPaint_;
};

} // namespace brevant
