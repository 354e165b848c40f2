#pragma once

#include <QPixmap>
#include <QRectF>
#include <unordered_map>
#include <QStyledItemDelegate>
#include <array>
#include <functional>
#include <optional>

#include "Views/ShowListView/ShowListLogic.h"

namespace brevant {

// Where each element of a cue row lies in the row's rectangle; empty rectangles are absent
// elements. Shared by painting, tooltips and clicks.
struct TrackRowLayout {
    enum class Chip { loopCue, autoplay, skip };
    QRectF card;
    QRectF content;
    QRectF number;
    QRectF playlistIcon;
    QRectF name;
    QRectF badge;
    QRectF missing;
    QRectF summary;
    QRectF midiBadge;
    QRectF keyBadge;
    QRectF length;
    QRectF clock;
    QRectF loop;
    QRectF crossfade;
    std::array<QRectF, 3> chips;

    static constexpr double rowHeight = 35;
    static TrackRowLayout of(const showlist::RowInputs& row, const QRectF& itemRect);
};

// What a click or tooltip hit on a row.
enum class RowHit {
    none,
    chipLoopCue,
    chipAutoplay,
    chipSkip,
    missingFile,
    summary,
    clock,
    loop,
    crossfade,
    name,
    badge
};
RowHit hitRow(const showlist::RowInputs& row, const TrackRowLayout& layout, const QPointF& point);

// Paints the cue rows of the show list; chips and the missing-file button answer clicks here.
class TrackRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Context {
        // The row under the pointer and where, for the hover highlight and chip hover.
        std::optional<int> hoverRow;
        QPointF hoverPoint;
        // Seconds since 2001-01-01 UTC, for the preselection blink.
        std::function<double()> clock;
        // Chips and the relink button are inert while this answers true (a locked show).
        std::function<bool()> locked;
        std::function<void(const Uuid&, RowHit)> onChip;
        std::function<void(const Uuid&)> onRelink;
        // The rename field's callbacks.
        std::function<void(const Uuid&, const QString&)> onNameEdited;
        std::function<void(const Uuid&)> onCommit;
    };

    explicit TrackRowDelegate(QObject* parent = nullptr);
    Context& context() { return context_; }

    // Opacity of the preselected card at `seconds` since 2001: 25 % in even 0.55 s periods, 6 % in odd ones.
    static double blinkOpacity(double seconds);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Paints one row into `rect` (used by the view and by benchmarks).
    void paintRow(QPainter& painter, const showlist::RowInputs& row, const QRectF& rect, bool hovering,
                  const QPointF& hoverPoint) const;

private:
    const showlist::RowInputs* rowAt(const QModelIndex& index) const;
    Context context_;
    // Painted rows by cue, kept while their inputs stay the same: scrolling blits instead of
    // painting. Hovered, preselected (blinking) and renamed rows are painted directly.
    struct CachedRow {
        std::uint64_t version = 0;
        QPixmap pixmap;
    };
    mutable std::unordered_map<Uuid, CachedRow> cache_;
};

// The tooltip of an element of a row; empty when it has none.
QString rowTooltip(const showlist::RowInputs& row, RowHit hit);

} // namespace brevant
