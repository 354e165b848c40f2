#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Models/Cue/Lane.h"
#include "Views/EditPanelView/Lanes/LaneListLogic.h"
#include "Views/Support/Popover.h"

class QLineEdit;
class QDrag;
class QMimeData;

namespace brevant {

class ShowHistory;
class PlaybackEngine;

// Everything one lane row shows; equal models paint the same.
struct LaneRowModel {
    Uuid cueID;
    Lane lane;
    std::optional<std::int64_t> slot; // none: no slot carries the lane's id
    QString name;
    QColor colour;
    bool unrouted = false;
    lanerules::LaneFacts facts;
    bool operator==(const LaneRowModel&) const = default;
};

// What the rows of one list share: the lane being dragged.
struct LaneDragState {
    std::optional<Uuid> draggingLaneID;
    std::function<void()> changed;
    void set(std::optional<Uuid> id)
    {
        if (draggingLaneID == id)
            return;
        draggingLaneID = id;
        if (changed)
            changed();
    }
};

// One painted row of the lane list: colour bar, name (renamed in place), state text, badges and
// the mute, solo and exclude chips. Clicks select, a right press opens the lane menu, dragging
// reorders the show's lanes live.
class LaneListRow : public QWidget {
    Q_OBJECT
public:
    enum class Hit { none, name, warning, mute, solo, exclude, row };
    // Runs a drag to its end; replaced in tests, where no drag can run.
    using DragRunner = std::function<void(QDrag&)>;
    static constexpr int rowHeight = 24;

    LaneListRow(ShowHistory& state, PlaybackEngine* engine, std::shared_ptr<LaneDragState> drag,
                QWidget* parent = nullptr);

    void setModel(const LaneRowModel& model);
    const LaneRowModel& model() const { return model_; }
    void setOpenRouting(std::function<void()> open) { openRouting_ = std::move(open); }
    void setDragRunner(DragRunner runner) { runDrag_ = std::move(runner); }

    Hit hitAt(const QPoint& point) const;
    QRectF chipRect(Hit chip) const;
    QRectF nameRect() const;
    std::optional<QString> tooltipAt(const QPoint& point) const;
    double opacity() const;
    // The name as painted: whole when it fits, else shortened in the middle.
    QString shownName() const;

    void startRename();
    void commitRename();
    QLineEdit* renameField() const { return rename_; }
    Popover* menu() const { return menu_; }
    // Opens the lane menu at a point of the row.
    void openMenu(const QPoint& at);
    // Starts the reorder drag (a row press moved far enough).
    void beginDrag();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout {
        QRectF bar, name, warning, state, chips[3], chevron;
        std::vector<std::pair<QRectF, int>> badges; // 0 level, 1 placement, 2 fade
    };
    Layout layout() const;
    QString shownName(const Layout& l) const;
    void toggle(Hit chip);
    std::optional<Uuid> draggedLane(const QMimeData* mime) const;

    ShowHistory& state_;
    PlaybackEngine* engine_;
    std::shared_ptr<LaneDragState> drag_;
    LaneRowModel model_;
    std::function<void()> openRouting_;
    DragRunner runDrag_;
    QLineEdit* rename_ = nullptr;
    QPointer<Popover> menu_;
    std::optional<QPoint> pressAt_;
    bool hovering_ = false;
};

} // namespace brevant
