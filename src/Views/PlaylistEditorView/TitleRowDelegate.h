#pragma once

#include <QPointF>
#include <QRectF>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "Models/Common/Uuid.h"

class QLineEdit;

namespace brevant {

struct TitleRowData;

// Where the parts of a title row lie in its item rectangle.
struct TitleRowLayout {
    static constexpr int rowHeight = 29; // 26 of content and 1.5 above and below
    QRectF background; // the padded row, behind everything
    QRectF content;
    QRectF number;
    QRectF name;
    QRectF artist;
    std::optional<QRectF> warning;
    std::optional<QRectF> gain;
    QRectF duration;
    QRectF skipHit; // the chip's click target
    QRectF skipFace;

    static TitleRowLayout of(const TitleRowData& row, const QRectF& item, double titleColumnWidth);
};

// The two rename fields of a title, over its name and artist columns.
class TitleRenameEditor : public QWidget {
    Q_OBJECT
public:
    TitleRenameEditor(const Uuid& id, QWidget* parent);
    const Uuid& titleID() const { return id_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* artistField() const { return artist_; }
    void place(const TitleRowLayout& layout, const QRectF& item);
    bool holds(const QWidget* widget) const;

signals:
    void submitted();
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Uuid id_;
    QLineEdit* name_;
    QLineEdit* artist_;
};

// Paints the title rows and makes their rename editor.
class TitleRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Context {
        double titleColumnWidth = 360;
        // Seconds since 2001-01-01 UTC; the blink phase of the next-up row reads it.
        std::function<double()> clock;
        std::optional<Uuid> renamingID;
        std::optional<int> hoverRow;
        QPointF hoverPoint;
        // The rename editor's outcome, by title.
        std::function<void(const Uuid&)> onSubmit;
        std::function<void(const Uuid&)> onCancel;
    };

    explicit TitleRowDelegate(QObject* parent = nullptr);
    Context& context() { return context_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Paints one row into `item` (used by the view and by benchmarks).
    void paintRow(QPainter& painter, const TitleRowData& row, int index, const QRectF& item) const;

private:
    Context context_;
};

} // namespace brevant
