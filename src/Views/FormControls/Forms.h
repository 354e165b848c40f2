#pragma once

#include <QAbstractButton>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <optional>

#include "Views/Theme/Theme.h"

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace brevant {

// The opacity a disabled row's contents are drawn at.
inline constexpr double disabledOpacity = 0.35;
// Gives `widget` its own colour for `role` while enabled, and the same colour at the disabled
// opacity while disabled, so a fixed colour still dims with its form.
void setForegroundColor(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

// A plain-text label in `font` and `colour` (texts are never read as markup).
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// Sets `label` in the section-label look: section-label font, upper case, 1 DIP letter
// tracking, in the given foreground level.
void setSectionLabel(QLabel* label, const QString& text, Foreground level);
QFont sectionLabelFont();

// A group's title line: the title left, the optional note right, at least 24 DIPs apart.
class GroupHeader : public QWidget {
    Q_OBJECT
public:
    GroupHeader(const QString& title, const std::optional<QString>& note, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* noteLabel() const { return note_; }

private:
    QLabel* title_;
    QLabel* note_ = nullptr;
};

// A 1-DIP rule across the full width in the accent at 90 % opacity.
class GroupRule : public QWidget {
    Q_OBJECT
public:
    explicit GroupRule(const QColor& accent, QWidget* parent = nullptr);
    const QColor& accent() const { return accent_; }
    void setAccent(const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accent_;
};

// Stacks rows `rowSpacing` apart, each in a full-width frame at least `rowHeight` tall with the
// row at its leading edge, centred vertically. Rows that expand horizontally fill the frame.
class DividedLayout : public QLayout {
public:
    DividedLayout(int rowHeight, int rowSpacing, QWidget* parent = nullptr);
    ~DividedLayout() override;

    int rowHeight() const { return rowHeight_; }
    int rowSpacing() const { return rowSpacing_; }
    void setRowSpacing(int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    static int itemWidth(QLayoutItem* item, int width);
    int frameHeight(QLayoutItem* item, int width) const;
    int totalHeight(int width) const;

    QList<QLayoutItem*> items_;
    int rowHeight_;
    int rowSpacing_;
};

// A titled group of rows: header, accent rule and rows. The rule takes the override accent, else
// the inherited inspector accent; rows are spaced by the inherited row spacing.
class InspectorGroup : public QWidget {
    Q_OBJECT
public:
    InspectorGroup(const QString& title, const std::optional<QString>& note = std::nullopt,
                   const std::optional<QColor>& accentOverride = std::nullopt, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    // Re-reads the inherited settings.
    void refresh();

    QColor accent() const;
    GroupHeader* header() const { return header_; }
    GroupRule* rule() const { return rule_; }
    DividedLayout* rows() const { return rows_; }

protected:
    bool event(QEvent* event) override;

private:
    GroupHeader* header_;
    GroupRule* rule_;
    DividedLayout* rows_;
    std::optional<QColor> accentOverride_;
};

// The inspector's scrolling form: two columns 24 DIPs apart when its viewport is at least 520
// DIPs wide, else one column with the secondary content below the primary. The vertical scroll
// bar is always shown so the width deciding the switch never flips with the content height.
class InspectorForm : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int wideWidth = 520;

    explicit InspectorForm(QWidget* parent = nullptr);

    void addPrimary(QWidget* widget);
    void addSecondary(QWidget* widget);
    bool isWide() const { return wide_; }
    QWidget* primaryColumn() const { return primary_; }
    QWidget* secondaryColumn() const { return secondary_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWide(bool wide);

    QWidget* primary_;
    QWidget* secondary_;
    QBoxLayout* outer_;
    bool wide_ = false;
    bool placed_ = false;
};

// The single scrolling column of secondary windows' forms.
class EditForm : public QScrollArea {
    Q_OBJECT
public:
    explicit EditForm(QWidget* parent = nullptr);
    void addItem(QWidget* widget);

private:
    QVBoxLayout* column_;
};

// A selectable card showing a preset: title over a wrapping detail, the whole card clickable.
class PresetCard : public QAbstractButton {
    Q_OBJECT
public:
    PresetCard(const QString& title, const QString& detail, bool active, QWidget* parent = nullptr);

    bool isActive() const { return active_; }
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_;
};

// Paints a card's background and outline.
void paintPresetCard(QPainter& painter, const QRectF& rect, bool active);

} // namespace brevant
