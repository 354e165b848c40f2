#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "Views/Support/MapVocabulary.h"

class QLabel;

namespace brevant {

// The centred placeholder a panel shows when there is nothing to show: an optional symbol, the
// title and an optional caption.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& title, const std::optional<QString>& caption = std::nullopt,
                   const std::optional<QString>& symbol = std::nullopt, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* captionLabel() const { return caption_; }
    QWidget* symbolView() const { return symbol_; }

private:
    QWidget* symbol_ = nullptr;
    QLabel* title_;
    QLabel* caption_ = nullptr;
};

// The 32-DIP bar at the top of a panel: an upper-case title left, an optional value right.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 32;

    SectionHeader(const QString& title, const std::optional<QString>& trailing = std::nullopt,
                  QWidget* parent = nullptr);
    void setTrailing(const std::optional<QString>& trailing);
    QLabel* titleLabel() const { return title_; }
    QLabel* trailingLabel() const { return trailing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* trailing_;
};

// A learned input's label at the bottom centre of `rect`: white badge text on black at 0.7; text
// that does not fit shrinks down to 70 % and is then cut in the middle.
void paintMapKeyLabel(QPainter& painter, const QRectF& rect, const QString& text);
// The text and font size factor the label is drawn with at `width`.
struct MapKeyLabelFit {
    QString text;
    double scale = 1;
};
MapKeyLabelFit fitMapKeyLabel(const QString& text, double width);

// The outline of a mappable control: 1 DIP of accent at 0.85, or 2 DIPs of marker while learning.
void paintBadgeOutline(QPainter& painter, const QRectF& rect, bool learning);

// What a badge shows now.
struct MapBadgeLook {
    bool visible = false;
    bool learning = false;
    std::optional<QString> label;
    bool operator==(const MapBadgeLook&) const = default;
};
MapBadgeLook midiMapBadgeLook(const MidiMapSource& midi, ShowAction action);
MapBadgeLook keyMapBadgeLook(const KeyMapSource& keys, const KeyBadgeTarget& target);
MapBadgeLook midiTrackMapBadgeLook(const MidiMapSource& midi, const Uuid& trackID);
void paintMapBadge(QPainter& painter, const QRectF& rect, const MapBadgeLook& look);

// A badge over a control: follows its geometry, lets every click through and repaints when its
// source reports a change.
class MapBadge : public QWidget {
    Q_OBJECT
public:
    MapBadge(QWidget* control, std::function<MapBadgeLook()> look);
    MapBadgeLook look() const { return look_(); }

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<MapBadgeLook()> look_;
};

MapBadge* attachMidiMapBadge(QWidget* control, MidiMapSource& midi, ShowAction action);
MapBadge* attachKeyMapBadge(QWidget* control, KeyMapSource& keys, const KeyBadgeTarget& target);
MapBadge* attachMidiTrackMapBadge(QWidget* control, MidiMapSource& midi, const Uuid& trackID);

} // namespace brevant
