/*
 * Builds the controls that edit forms are assembled from: text rows over a number, a delete
 * button, a message preview and a level slider, plus the shared dimming of disabled rows. A value
 * row shows its Binding through a text function and writes back through a reader, and text the
 * reader refuses leaves the bound value alone. The rows and the slider treat the binding as the
 * source of truth, so a refresh asks it again instead of trusting what is on screen. Dimming is
 * prepared once on a widget and found by its descendants through a dynamic property.
 */
#include "Views/EditPanelView/EditRows.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

#include "Kit/TimeText.h"
#include "Models/Cue/TrackLevel.h"
#include "Views/EditPanelView/EditPanelLogic.h"
#include "Views/FormControls/Forms.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// Starts at the widget itself and climbs to the top of its window chain, since a marked ancestor's
// palette already reaches the widgets below it.
bool dimmingPrepared(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property("formDimmed").isValid())
            return true;
    return false;
}

} // namespace

void prepareFormDimming(QWidget* widget)
{
    if (!widget->property("formDimmed").isValid()) {
        QPalette palette = widget->palette();
        // The alpha is scaled from the Active colour, not from the Disabled one, so a role at full
        // opacity ends at exactly disabledOpacity and a half-transparent one at half of that.
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            QColor colour = palette.color(QPalette::Active, r);
            colour.setAlphaF(static_cast<float>(colour.alphaF() * disabledOpacity));
            palette.setColor(QPalette::Disabled, r, colour);
        }
        widget->setPalette(palette);
        widget->setProperty("formDimmed", true);
    }
}

void formEnabled(QWidget* widget, bool on)
{
    // One disabled palette near the top serves every row below it.
    if (!dimmingPrepared(widget))
        prepareFormDimming(widget);
    // Only the enabled flag changes here; Qt then picks the Disabled colour group, which is why
    // the palette has to carry the dimmed colours.
    if (widget->isEnabled() != on)
        widget->setEnabled(on);
}

namespace valuerows {

// Turns decibel text into the linear amplitude that the binding stores, not into a decibel number.
std::optional<double> readDb(const QString& text)
{
    return TrackLevel::amplitude(text.toStdString());
}

// Infinity and not-a-number are refused like unreadable text, so neither can reach the binding. No
// lower limit is applied here.
std::optional<double> readTime(const QString& text)
{
    const auto seconds = parseTimeValue(text);
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    return seconds;
}

QString timecodeText(double seconds, TimecodeRate rate)
{
    return QString::fromStdString(rate.string(seconds));
}

// The finite test has to come before the clamp: std::max(0.0, NaN) yields 0.0, so clamping first
// would turn a bad reading into a valid time of zero. A reading of -2.5 seconds comes back as 0.
std::optional<double> readTimecode(const QString& text, TimecodeRate rate)
{
    const auto seconds = rate.seconds(text.toStdString());
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    return std::max(0.0, *seconds);
}

} // namespace valuerows

namespace {

// Joins the three parts of a value row into one field. The commit function returns false without
// touching the binding when the reader gives nothing, and true once the value is written.
FormField* valueField(std::function<QString()> shown, std::function<std::optional<double>(const QString&)> read,
                      Binding<double> value)
{
    return new FormField(
        std::move(shown),
        [read = std::move(read), value](const QString& text) {
            const auto parsed = read(text);
            if (!parsed)
                return false;
            value.set(*parsed);
            return true;
        },
        Metrics::fieldValue);
}

} // namespace

// The field is created in the base class call and fetched back through value(); the cast holds
// because valueField makes nothing but a FormField. Display and commit share one linear amplitude,
// converted to decibels only for the text.
DbRow::DbRow(const QString& title, Binding<double> amplitude, QWidget* parent)
    : FormRow(title, QStringLiteral("dB"),
              valueField([amplitude] { return edittexts::dbFieldText(amplitude.get()); }, valuerows::readDb, amplitude),
              nullptr, parent),
      field_(static_cast<FormField*>(value()))
{
    setRefresh([this] { field_->refresh(); });
}

TimeRow::TimeRow(const QString& title, Binding<double> seconds, QWidget* parent)
    : FormRow(title, std::nullopt,
              valueField([seconds] { return timeString(seconds.get()); }, valuerows::readTime, seconds), nullptr,
              parent),
      field_(static_cast<FormField*>(value()))
{
    setRefresh([this] { field_->refresh(); });
}

// The rate is a function, not a value, and is called again for each display and each reading, so a
// changed rate shows at the next refresh without rebuilding the row.
TimecodeRow::TimecodeRow(const QString& title, Binding<double> seconds, std::function<TimecodeRate()> rate,
                         QWidget* parent)
    : FormRow(title, std::nullopt,
              valueField([seconds, rate] { return valuerows::timecodeText(seconds.get(), rate()); },
                         [rate](const QString& text) { return valuerows::readTimecode(text, rate()); }, seconds),
              nullptr, parent),
      field_(static_cast<FormField*>(value()))
{
    setRefresh([this] { field_->refresh(); });
}

DeleteButton::DeleteButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    // Without a focus policy a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Must agree with the offsets in paintEvent. A title 60 wide in a font 16 high gives 8 + 12 + 4 +
// 60 + 8 = 92 by 4 + 4 + 16 + 4 = 28.
QSize DeleteButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // 4 above the button, 8 and 4 inside, a 12-DIP glyph and 4 between glyph and title.
    return {8 + 12 + 4 + metrics.horizontalAdvance(text()) + 8, 4 + 4 + std::max(12, metrics.height()) + 4};
}

void DeleteButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset centres the one-pixel outline on whole pixels, and the extra 4 at the
    // top is the gap reserved in sizeHint. At a height of 28 the box runs from 4.5 to 27.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 4.5, -0.5, -0.5);
    QColor outline = Color::warning();
    outline.setAlphaF(isDown() ? 0.6f : 0.35f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 6, 6);
    const QColor ink = isEnabled() ? Color::warning() : Color::tertiaryLabel();
    // A small bin: lid, handle and body.
    const QRectF glyph(box.left() + 8, box.center().y() - 6, 12, 12);
    painter.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(glyph.left() + 1, glyph.top() + 3), QPointF(glyph.right() - 1, glyph.top() + 3));
    painter.drawLine(QPointF(glyph.center().x() - 2, glyph.top() + 1),
                     QPointF(glyph.center().x() + 2, glyph.top() + 1));
    // The path stays open at the top, where the lid line drawn above already closes the shape.
    QPainterPath body;
    body.moveTo(glyph.left() + 2.5, glyph.top() + 4);
    body.lineTo(glyph.left() + 3.5, glyph.bottom() - 0.5);
    body.lineTo(glyph.right() - 3.5, glyph.bottom() - 0.5);
    body.lineTo(glyph.right() - 2.5, glyph.top() + 4);
    painter.drawPath(body);
    painter.setPen(ink);
    painter.drawText(QRectF(glyph.right() + 4, box.top(), box.right() - glyph.right() - 4, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

MessagePreview::MessagePreview(const QString& text, QWidget* parent) : QLabel(parent)
{
    // With QLabel's automatic format, a message that looks like markup would be rendered instead
    // of shown as it is sent.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrap(true);
    setFont(Font::readout());
    setForegroundColor(this, QPalette::WindowText, Color::secondaryLabel());
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The 2 above and 2 below are the 4 added to the maximum height; change them together.
    setContentsMargins(0, 2, 0, 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Two lines at most; the rest is cut.
    setMaximumHeight(2 * QFontMetrics(font()).lineSpacing() + 4);
    setMessage(text);
}

void MessagePreview::setMessage(const QString& text)
{
    if (this->text() != text)
        setText(text);
}

// The slider works in whole steps from 0 to levelslider::steps; dividing by that count gives the 0
// to 1 position that sliderGain turns into a gain.
LevelSlider::LevelSlider(Binding<double> gain, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), gain_(std::move(gain))
{
    setRange(0, levelslider::steps);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only the user moves the knob: refresh() writes with signals blocked.
    connect(this, &QSlider::valueChanged, this,
            [this](int value) { gain_.set(levelslider::sliderGain(double(value) / levelslider::steps)); });
    refresh();
}

void LevelSlider::refresh()
{
    // While the user drags, the knob leads and the binding follows, so a refresh in the middle
    // must not pull it back.
    if (isSliderDown())
        return;
    const int value = int(std::lround(levelslider::sliderPosition(gain_.get()) * levelslider::steps));
    if (value == this->value())
        return;
    // Without the blocker setValue would emit valueChanged and write the gain of the rounded step
    // back, altering a bound gain that lies between two steps.
    const QSignalBlocker blocker(this);
    setValue(value);
}

double LevelSlider::unityTickX() const
{
    return levelslider::unityTickX(width());
}

// Asks the current style for the rectangle, so it follows the platform's knob size and the present
// value.
QRect LevelSlider::handleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void LevelSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    QPainter painter(this);
    // Difference with white inverts whatever lies beneath, so the mark shows on light and dark
    // parts alike. It is painted after the base class to lie over the groove and the knob.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(QRectF(unityTickX(), levelslider::unityTickY(height()), 1, 7), Qt::white);
}

} // namespace brevant
