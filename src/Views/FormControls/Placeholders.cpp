/*
 * Builds a panel's empty-state and header widgets, and draws the badges that mark controls while
 * keys or MIDI inputs are being mapped. A look function turns the source's present state into a
 * MapBadgeLook, and paintMapBadge draws it. MapBadge keeps no look of its own: it asks its
 * function again at each refresh and each paint. The attach functions join a badge to a control
 * and to the source's change signal; they hold the source by reference, so it must outlive the
 * badge.
 */
#include "Views/FormControls/Placeholders.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

EmptyStateView::EmptyStateView(const QString& title, const std::optional<QString>& caption,
                               const std::optional<QString>& symbol, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // centred vertically.
    stack->addStretch(1);
    if (symbol) {
        // Rounded up to whole pixels so that the glyph's fractional side still fits in the view.
        const int side = static_cast<int>(std::ceil(Glyphs::side(Font::emptyStateGlyph())));
        // The name is copied into the painter function, which runs long after the constructor's
        // reference has gone.
        symbol_ = new PaintedView(
            [name = *symbol](QPainter& painter, const QRectF& rect, const QColor&) {
                Glyphs::paint(painter, name, rect, Color::tertiaryLabel(), FontWeight::light);
            },
            QSize(side, side), this);
        stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    }
    title_ = makeLabel(title, Font::rowTitle(), Color::secondaryLabel(), this);
    title_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    if (caption) {
        caption_ = makeLabel(*caption, Font::caption(), Color::tertiaryLabel(), this);
        caption_->setAlignment(Qt::AlignHCenter);
        caption_->setWordWrap(true);
        stack->addWidget(caption_); // full width, so a wrapped caption keeps all its lines
    }
    stack->addStretch(1);
}

SectionHeader::SectionHeader(const QString& title, const std::optional<QString>& trailing, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)),
      trailing_(makeLabel(QString(), Font::readout(), Color::secondaryLabel(), this))
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    setSectionLabel(title_, title, Foreground::secondary);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
    setTrailing(trailing);
}

// Only nullopt hides the label; an empty string leaves it visible without text.
void SectionHeader::setTrailing(const std::optional<QString>& trailing)
{
    trailing_->setText(trailing.value_or(QString()));
    trailing_->setVisible(trailing.has_value());
}

void SectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::appBar());
}

// With width 44 the room is 40. Text 50 wide is scaled by 0.8, while text 80 wide would need 0.5,
// so it stops at 0.7 and is cut if it is still too wide.
MapKeyLabelFit fitMapKeyLabel(const QString& text, double width)
{
    // The 4 is the padding that paintMapKeyLabel adds around the text; the two must stay equal or
    // fitted text would fill its box unevenly.
    const double room = std::max(0.0, width - 4);
    const double natural = QFontMetricsF(Font::badge()).horizontalAdvance(text);
    if (natural <= room)
        return {text, 1};
    // The early return leaves only text wider than the room, so the divisor is above zero even
    // when the room is zero.
    const double scale = std::max(0.7, room / natural);
    QFont font = Font::badge();
    // This needs a badge font sized in points, since pointSizeF gives -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * scale);
    const QFontMetricsF metrics(font);
    // Measured again because glyph widths need not shrink exactly in step with the point size.
    if (metrics.horizontalAdvance(text) <= room)
        return {text, scale};
    return {metrics.elidedText(text, Qt::ElideMiddle, room), 0.7};
}

void paintMapKeyLabel(QPainter& painter, const QRectF& rect, const QString& text)
{
    const MapKeyLabelFit fit = fitMapKeyLabel(text, rect.width());
    QFont font = Font::badge();
    font.setPointSizeF(font.pointSizeF() * fit.scale);
    const QFontMetricsF metrics(font);
    // The black box hugs the text plus its padding but never grows wider than the control.
    const double w = std::min(rect.width(), metrics.horizontalAdvance(fit.text) + 4);
    const double h = metrics.height();
    const QRectF box(rect.center().x() - w / 2, rect.bottom() - h, w, h);
    painter.fillRect(box, QColor::fromRgbF(0, 0, 0, 0.7f));
    paint::centredText(painter, box, fit.text, font, Qt::white);
}

void paintBadgeOutline(QPainter& painter, const QRectF& rect, bool learning)
{
    if (learning)
        paint::strokeRoundedInside(painter, rect, 6, 2, Color::marker());
    else
        paint::strokeRoundedInside(painter, rect, 6, 1, withOpacity(Color::accent(), 0.85));
}

// An action without a mapping keeps an empty label, so its badge is the outline alone.
MapBadgeLook midiMapBadgeLook(const MidiMapSource& midi, ShowAction action)
{
    if (!midi.mapMode())
        return {};
    MapBadgeLook look{true, midi.learning() == action, std::nullopt};
    const auto& mappings = midi.mappings();
    if (const auto found = mappings.find(action); found != mappings.end())
        look.label = QString::fromStdString(midiKeyLabel(found->second));
    return look;
}

MapBadgeLook keyMapBadgeLook(const KeyMapSource& keys, const KeyBadgeTarget& target)
{
    if (!keys.mapMode())
        return {};
    MapBadgeLook look{true, keys.learning() == target, std::nullopt};
    // Only action targets show their key; cue and section targets get the outline alone.
    if (const auto* action = std::get_if<ShowAction>(&target.value)) {
        const auto& mappings = keys.actionMappings();
        if (const auto found = mappings.find(*action); found != mappings.end())
            look.label = QString::fromStdString(found->second.label());
    }
    return look;
}

MapBadgeLook midiTrackMapBadgeLook(const MidiMapSource& midi, const Uuid& trackID)
{
    if (!midi.mapMode())
        return {};
    return {true, midi.learningTrack() == trackID, std::nullopt};
}

void paintMapBadge(QPainter& painter, const QRectF& rect, const MapBadgeLook& look)
{
    if (!look.visible)
        return;
    paintBadgeOutline(painter, rect, look.learning);
    if (look.label)
        paintMapKeyLabel(painter, rect, *look.label);
}

// The badge is a child of the control and is destroyed with it. The look function already runs in
// this constructor, through refresh, so its source must be ready by then.
MapBadge::MapBadge(QWidget* control, std::function<MapBadgeLook()> look) : QWidget(control), look_(std::move(look))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(control->rect());
    control->installEventFilter(this);
    refresh();
}

void MapBadge::refresh()
{
    setVisible(look_().visible);
    // Raised each time, so that children the control has gained since then do not cover the badge.
    raise();
    update();
}

void MapBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintMapBadge(painter, QRectF(rect()), look_());
}

bool MapBadge::eventFilter(QObject* watched, QEvent* event)
{
    // Following the size is enough: the badge lies in the control's own coordinates and moves
    // along with it.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// The action is captured by value and the source by reference. With the badge as receiver, the
// connection ends when the badge is destroyed.
MapBadge* attachMidiMapBadge(QWidget* control, MidiMapSource& midi, ShowAction action)
{
    auto* badge = new MapBadge(control, [&midi, action] { return midiMapBadgeLook(midi, action); });
    QObject::connect(&midi, &MidiMapSource::changed, badge, &MapBadge::refresh);
    return badge;
}

MapBadge* attachKeyMapBadge(QWidget* control, KeyMapSource& keys, const KeyBadgeTarget& target)
{
    auto* badge = new MapBadge(control, [&keys, target] { return keyMapBadgeLook(keys, target); });
    QObject::connect(&keys, &KeyMapSource::changed, badge, &MapBadge::refresh);
    return badge;
}

MapBadge* attachMidiTrackMapBadge(QWidget* control, MidiMapSource& midi, const Uuid& trackID)
{
    // The ID is copied into the closure, as the caller's reference need not last as long as the
    // badge.
    auto* badge = new MapBadge(control, [&midi, trackID] { return midiTrackMapBadgeLook(midi, trackID); });
    QObject::connect(&midi, &MidiMapSource::changed, badge, &MapBadge::refresh);
    return badge;
}

} // namespace brevant
