/*
 * Draws the small controls and glyphs of forms and strips, and wraps them as widgets. The drawing
 * sits in free paint functions that take a painter, a rectangle and the state to show, so it also
 * works without a widget; the widget classes hold the state and call the matching function from
 * paintEvent. Setters store a value and call update(), and the drawing follows in the paint event.
 * Measuring and paint functions share fonts and paddings, so the two must change together. A click
 * leaves the shown state alone until the owner calls a setter.
 */
#include "Views/FormControls/Chips.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "Views/FormControls/Forms.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// Built on first use and shared by the measuring and the drawing of letter glyphs, so both work
// with the same advances.
const QFont& letterFont()
{
    static const QFont font = Font::make(8.5, FontWeight::heavy, Font::Design::rounded);
    return font;
}

constexpr double letterSymbolSide = 6;
constexpr int letterSymbolWeight = FontWeight::black;

QColor blackOrWhite(bool black, double opacity)
{
    return black ? QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity))
                 : QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

} // namespace

// The side is measured from the font once, here, and the lambda keeps copies of what it needs, so
// the painter can outlive the arguments. Another font size needs a new painter.
GlyphPainter symbolGlyph(const QString& name, const QFont& font, int weight)
{
    const double side = Glyphs::side(font);
    return [name, side, weight](QPainter& painter, const QRectF& rect, const QColor& colour) {
        Glyphs::paint(painter, name, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side),
                      colour, weight);
    };
}

GlyphPainter textGlyph(const QString& text, const QFont& font)
{
    return [text, font](QPainter& painter, const QRectF& rect, const QColor& colour) {
        paint::centredText(painter, rect, text, font, colour);
    };
}

// Active wins over pressed, so an active button keeps its fill while held down; with neither,
// nothing is drawn.
void paintIconButtonBackground(QPainter& painter, const QRectF& rect, bool active, bool pressed)
{
    if (active)
        paint::fillRounded(painter, rect, 6, Color::controlActive());
    else if (pressed)
        paint::fillRounded(painter, rect, 6, Color::controlPressed());
}

IconButton::IconButton(GlyphPainter glyph, const QString& help, QWidget* parent)
    : QAbstractButton(parent), glyph_(std::move(glyph))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(24, 24);
    setToolTip(help);
}

void IconButton::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Set before the fill and the glyph, so a pressed button dims both together.
    painter.setOpacity(isDown() ? 0.85 : 1.0);
    const QRectF box(rect());
    paintIconButtonBackground(painter, box, active_, isDown());
    // Calling an empty std::function throws, so a button without a glyph draws its background
    // alone.
    if (glyph_)
        glyph_(painter, box, isEnabled() ? Color::primaryLabel() : Color::tertiaryLabel());
}

void paintToolbarCluster(QPainter& painter, const QRectF& rect)
{
    paint::fillRounded(painter, rect, 8, Color::clusterFill());
    paint::strokeRoundedInside(painter, rect, 8, 1, Color::clusterStroke());
}

// The layout belongs to the widget, and the fixed policy holds the cluster at its contents' size.
// Three 24-wide buttons with a spacing of 2 give 2 + 72 + 4 + 2 = 80 across.
ToolbarCluster::ToolbarCluster(int spacing, QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this))
{
    row_->setContentsMargins(2, 2, 2, 2);
    row_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarCluster::addWidget(QWidget* widget)
{
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void ToolbarCluster::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintToolbarCluster(painter, QRectF(rect()));
}

// On takes the full tint. Off is a thin veil, black on a light ground and white on a dark one,
// which the pointer strengthens: white goes from 0.06 to 0.11.
QColor ToggleChipFace::fill() const
{
    if (isOn)
        return tint;
    return blackOrWhite(onLight, onLight ? (hovering ? 0.12 : 0.07) : (hovering ? 0.11 : 0.06));
}

// On is tested first, so an on chip does not show the implied outline; it gets a dark edge on a
// light ground and none on a dark one. Off, an implied chip is outlined in its tint.
std::optional<QColor> ToggleChipFace::outline() const
{
    if (isOn)
        return onLight ? std::optional<QColor>(QColor::fromRgbF(0, 0, 0, 0.35f)) : std::nullopt;
    return implied ? std::optional<QColor>(tint) : std::nullopt;
}

// Tests in the same order as outline(): on, then implied, then plain. Hovering changes the glyph
// of a plain off chip; an implied one keeps its tint.
QColor ToggleChipFace::glyphColor() const
{
    if (isOn)
        return onForeground;
    if (implied)
        return tint;
    return blackOrWhite(onLight, hovering ? (onLight ? 0.65 : 0.75) : 0.42);
}

void paintToggleChipFace(QPainter& painter, const QRectF& hitRect, const ToggleChipFace& face,
                         const GlyphPainter& glyph)
{
    // The chip keeps its own size inside the hit area: a 20 by 16 face in a 28 by 24 area starts
    // at 4, 4.
    const QRectF chip(hitRect.center().x() - face.size.width() / 2, hitRect.center().y() - face.size.height() / 2,
                      face.size.width(), face.size.height());
    paint::fillRounded(painter, chip, 4, face.fill());
    if (const auto outline = face.outline())
        paint::strokeRoundedInside(painter, chip, 4, 1, *outline);
    if (glyph)
        glyph(painter, chip, face.glyphColor());
}

// The braces fill ToggleChipFace in the order its fields are declared, so reordering the struct
// changes what each value means here. Hovering starts as false and then follows the enter and
// leave events.
ToggleChip::ToggleChip(bool isOn, const QColor& tint, const QColor& onForeground, bool onLight, bool implied,
                       const QSizeF& size, const QSize& hitSize, const QString& help, GlyphPainter glyph,
                       QWidget* parent)
    : QAbstractButton(parent), face_{isOn, tint, onForeground, onLight, false, implied, size}, hitSize_(hitSize),
      glyph_(std::move(glyph))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(hitSize_);
    setToolTip(help);
    setAttribute(Qt::WA_Hover);
}

ToggleChip::ToggleChip(const QString& title, bool isOn, const QColor& tint, const QColor& onForeground, bool implied,
                       const QSizeF& size, const QSize& hitSize, const QString& help, QWidget* parent)
    : ToggleChip(isOn, tint, onForeground, false, implied, size, hitSize, help, textGlyph(title, Font::toggleChip()),
                 parent)
{}

// The on state lives in face_, not in the button's checked property, so a click does not flip it.
void ToggleChip::setOn(bool on)
{
    if (face_.isOn == on)
        return;
    face_.isOn = on;
    update();
}

void ToggleChip::setImplied(bool implied)
{
    if (face_.implied == implied)
        return;
    face_.implied = implied;
    update();
}

void ToggleChip::setTint(const QColor& tint)
{
    face_.tint = tint;
    update();
}

void ToggleChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintToggleChipFace(painter, QRectF(rect()), face_, glyph_);
}

void ToggleChip::enterEvent(QEnterEvent* event)
{
    // Kept in the face because paintToggleChipFace sees that struct and not the widget.
    face_.hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToggleChip::leaveEvent(QEvent* event)
{
    face_.hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// One full diameter plus the 0.6 step between rings in paintStereoMonoIcon: two 10-wide rings
// cover 0 to 10 and 6 to 16.
double stereoMonoWidth(bool stereo, double diameter)
{
    return stereo ? diameter * 1.6 : diameter;
}

void paintStereoMonoIcon(QPainter& painter, const QRectF& rect, bool stereo, double diameter, double lineWidth,
                         const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, lineWidth));
    painter.setBrush(Qt::NoBrush);
    const double width = stereoMonoWidth(stereo, diameter);
    const double left = rect.center().x() - width / 2;
    const double top = rect.center().y() - diameter / 2;
    const double half = lineWidth / 2;
    for (int ring = 0; ring < (stereo ? 2 : 1); ++ring) {
        const QRectF box(left + ring * diameter * 0.6, top, diameter, diameter);
        // Inset by half the pen width, since a stroke lies half on each side of its path; its
        // outer edge then stays within the box.
        painter.drawEllipse(box.adjusted(half, half, -half, -half));
    }
    painter.restore();
}

QString stereoMonoLabel(bool stereo)
{
    return stereo ? QStringLiteral("Stereo") : QStringLiteral("Mono");
}

// Advance, gap of 0.5 and symbol side are the same sum that paintLetterGlyph centres by. The
// taller of text and symbol gives the height.
QSizeF letterGlyphSize(const QString& letter)
{
    const QFontMetricsF metrics(letterFont());
    return {metrics.horizontalAdvance(letter) + 0.5 + letterSymbolSide, std::max(metrics.height(), letterSymbolSide)};
}

void paintLetterGlyph(QPainter& painter, const QRectF& rect, const QString& letter, const QString& symbol,
                      const QColor& colour)
{
    const QFontMetricsF metrics(letterFont());
    const double letterWidth = metrics.horizontalAdvance(letter);
    const double total = letterWidth + 0.5 + letterSymbolSide;
    // Letter and symbol are centred as one unit: with an advance of 5.5 the total is 12, so in a
    // 20-wide rectangle the letter starts at 4 and the symbol at 10.
    const double left = rect.center().x() - total / 2;
    painter.save();
    painter.setFont(letterFont());
    painter.setPen(colour);
    painter.drawText(QRectF(left, rect.top(), letterWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, letter);
    // Restored before the symbol is painted, so the letter's font and pen do not reach
    // Glyphs::paint.
    painter.restore();
    Glyphs::paint(
        painter, symbol,
        QRectF(left + letterWidth + 0.5, rect.center().y() - letterSymbolSide / 2, letterSymbolSide, letterSymbolSide),
        colour, letterSymbolWeight);
}

void paintAutoplayGlyph(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    paintLetterGlyph(painter, rect, QStringLiteral("A"), QStringLiteral("play.fill"), colour);
}

void paintLoopCueGlyph(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    paintLetterGlyph(painter, rect, QStringLiteral("L"), QStringLiteral("repeat"), colour);
}

// The ramps keep to the margin m of 0.7 because the 1.3-wide pen reaches 0.65 beyond the path. The
// flat stretch p at the top is 0.3 of the inner width: at a width of 21.4 it is 6, so the falling
// ramp leaves the top at 6.7 and the rising one reaches it at 14.7.
void paintCrossfadeGlyph(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    const double w = rect.width();
    const double h = rect.height();
    const double m = 0.7;
    const double p = (w - 1.4) * 0.3;
    QPainterPath path;
    path.moveTo(m, m);
    path.lineTo(m + p, m);
    path.lineTo(w - m, h - m);
    path.moveTo(m, h - m);
    path.lineTo(w - m - p, m);
    path.lineTo(w - m, m);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.topLeft());
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Draws a closed translucent area and, over it, an open line along the top and the ramps. An end
// without a fade is a vertical side of the area, which the line leaves out.
void paintFadeGlyph(QPainter& painter, const QRectF& rect, bool fadeIn, bool fadeOut, const QColor& colour)
{
    const double w = rect.width();
    const double h = rect.height();
    // Each ramp takes 0.38 of the width, so two of them still leave a plateau: at a width of 50 it
    // runs from 19 to 31.
    const double k = 0.38 * w;
    QPainterPath envelope;
    envelope.moveTo(0, h);
    envelope.lineTo(fadeIn ? k : 0, 0);
    envelope.lineTo(fadeOut ? w - k : w, 0);
    envelope.lineTo(w, fadeOut ? h : 0);
    envelope.lineTo(w, h);
    envelope.closeSubpath();
    QPainterPath edge;
    edge.moveTo(0.5, fadeIn ? h - 0.5 : 0.5);
    edge.lineTo(fadeIn ? k : 0.5, 0.5);
    edge.lineTo(fadeOut ? w - k : w - 0.5, 0.5);
    edge.lineTo(w - 0.5, fadeOut ? h - 0.5 : 0.5);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.topLeft());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour, 0.35));
    painter.drawPath(envelope);
    painter.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    painter.restore();
}

QString fadeGlyphLabel(bool fadeIn, bool fadeOut)
{
    if (fadeIn && fadeOut)
        return QStringLiteral("Fade in and out");
    if (fadeIn)
        return QStringLiteral("Fade in");
    return QStringLiteral("Fade out");
}

// The 4 added is the padding of 2 on each side that paintOutlinedBadge takes off again before it
// centres the text.
QSizeF outlinedBadgeSize(const QString& text)
{
    return {QFontMetricsF(Font::badge()).horizontalAdvance(text) + 4, 14};
}

void paintOutlinedBadge(QPainter& painter, const QRectF& rect, const QString& text, const QColor& tint,
                        double textOpacity)
{
    paint::centredText(painter, rect.adjusted(2, 0, -2, 0), text, Font::badge(), withOpacity(tint, textOpacity));
    paint::strokeRoundedInside(painter, rect, 6, 1, withOpacity(tint, 0.5));
}

PaintedView::PaintedView(Painter paint, const QSize& size, QWidget* parent)
    : QWidget(parent), paint_(std::move(paint)), size_(size)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size given at construction stays, so a new painter has to fit the same rectangle.
void PaintedView::setPainter(Painter paint)
{
    paint_ = std::move(paint);
    update();
}

void PaintedView::setForeground(const QColor& colour)
{
    // Compares with the active group, which holds the colour as given; the current group of a
    // disabled widget holds the dimmed one and could miss a match.
    if (colour == palette().color(QPalette::Active, QPalette::WindowText))
        return;
    setForegroundColor(this, QPalette::WindowText, colour);
    update();
}

void PaintedView::paintEvent(QPaintEvent*)
{
    if (!paint_)
        return;
    QPainter painter(this);
    paint_(painter, QRectF(rect()), palette().color(QPalette::WindowText));
}

PaintedView* makeStereoMonoIcon(bool stereo, double diameter, double lineWidth, QWidget* parent)
{
    const QSize size(static_cast<int>(std::ceil(stereoMonoWidth(stereo, diameter))),
                     static_cast<int>(std::ceil(diameter)));
    auto* view = new PaintedView(
        [stereo, diameter, lineWidth](QPainter& p, const QRectF& r, const QColor& c) {
            paintStereoMonoIcon(p, r, stereo, diameter, lineWidth, c);
        },
        size, parent);
    view->setAccessibleName(stereoMonoLabel(stereo));
    return view;
}

PaintedView* makeAutoplayGlyph(QWidget* parent)
{
    // toSize rounds to the nearest whole number, which can take up to half a pixel off the width;
    // the added 1 makes up for it. An advance of 5.8 gives 12.3, then 12, then 13.
    return new PaintedView(paintAutoplayGlyph, letterGlyphSize(QStringLiteral("A")).toSize() + QSize(1, 0), parent);
}

PaintedView* makeLoopCueGlyph(QWidget* parent)
{
    return new PaintedView(paintLoopCueGlyph, letterGlyphSize(QStringLiteral("L")).toSize() + QSize(1, 0), parent);
}

PaintedView* makeCrossfadeGlyph(const QSize& size, QWidget* parent)
{
    return new PaintedView(paintCrossfadeGlyph, size, parent);
}

PaintedView* makeFadeGlyph(bool fadeIn, bool fadeOut, const QSize& size, QWidget* parent)
{
    auto* view = new PaintedView(
        [fadeIn, fadeOut](QPainter& p, const QRectF& r, const QColor& c) { paintFadeGlyph(p, r, fadeIn, fadeOut, c); },
        size, parent);
    view->setAccessibleName(fadeGlyphLabel(fadeIn, fadeOut));
    return view;
}

PaintedView* makeOutlinedBadge(const QString& text, const QColor& tint, double textOpacity, QWidget* parent)
{
    const QSizeF size = outlinedBadgeSize(text);
    // The painter ignores its colour argument and draws with the captured tint, so setForeground
    // does not change how a badge looks.
    return new PaintedView(
        [text, tint, textOpacity](QPainter& p, const QRectF& r, const QColor&) {
            paintOutlinedBadge(p, r, text, tint, textOpacity);
        },
        QSize(static_cast<int>(std::ceil(size.width())), 14), parent);
}

// Built once, so the reference stays valid while the program runs. The order counts:
// markedSwatch() returns an index into this list, and the row's buttons follow it.
const std::vector<Swatch>& swatchPalette()
{
    static const std::vector<Swatch> palette{
        {QStringLiteral("Red"), QStringLiteral("#FF3B30")},    {QStringLiteral("Orange"), QStringLiteral("#FF9500")},
        {QStringLiteral("Yellow"), QStringLiteral("#FFCC00")}, {QStringLiteral("Green"), QStringLiteral("#34C759")},
        {QStringLiteral("Blue"), QStringLiteral("#0A84FF")},   {QStringLiteral("Purple"), QStringLiteral("#BF5AF2")},
        {QStringLiteral("Gray"), QStringLiteral("#98989D")},
    };
    return palette;
}

namespace {

class SwatchButton : public QAbstractButton {
public:
    // No colour text: the "No color" tile.
    SwatchButton(std::optional<QString> colour, QWidget* parent) : QAbstractButton(parent), colour_(std::move(colour))
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(24, 24);
    }
    void setMarked(bool marked)
    {
        if (marked == marked_)
            return;
        marked_ = marked;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF box(rect());
        if (!colour_) {
            paint::fillRounded(painter, box, 6, QColor::fromRgbF(1, 1, 1, 0.06f));
            paint::strokeRoundedInside(painter, box, 6, 1, withOpacity(Color::secondaryLabel(), 0.5));
            Glyphs::paint(painter, QStringLiteral("slash.circle"), Glyphs::square(Font::caption(), box.center()),
                          Color::secondaryLabel());
            // The tile without a colour ends here, so it looks the same whether marked or not.
            return;
        }
        if (const auto fill = colorFromHexText(*colour_))
            paint::fillRounded(painter, box, 6, *fill);
        if (marked_)
            paint::strokeRoundedInside(painter, box, 6, 2, QColor::fromRgbF(1, 1, 1, 0.95f));
        else
            paint::strokeRoundedInside(painter, box, 6, 1, QColor::fromRgbF(1, 1, 1, 0.25f));
    }

private:
    std::optional<QString> colour_;
    bool marked_ = false;
};

} // namespace

ColorSwatchRow::ColorSwatchRow(const std::optional<QString>& current,
                               std::function<void(std::optional<QString>)> onPick, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* none = new SwatchButton(std::nullopt, this);
    none->setToolTip(QStringLiteral("No color"));
    connect(none, &QAbstractButton::clicked, this, [onPick] {
        if (onPick)
            onPick(std::nullopt);
    });
    row->addWidget(none, 0, Qt::AlignVCenter);
    // Index 0 goes to the tile without a colour, which shifts the palette tiles by one; setCurrent
    // relies on that.
    buttons_.append(none);
    for (const Swatch& swatch : swatchPalette()) {
        auto* button = new SwatchButton(swatch.colour, this);
        button->setToolTip(swatch.name);
        connect(button, &QAbstractButton::clicked, this, [onPick, colour = swatch.colour] {
            if (onPick)
                onPick(colour);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.append(button);
    }
    row->addStretch(1);
    setCurrent(current);
}

void ColorSwatchRow::setCurrent(const std::optional<QString>& current)
{
    current_ = current;
    const auto marked = markedSwatch();
    // Palette index i - 1 sits at button i: for Green, index 3, button 4 is marked and the other
    // palette tiles are cleared. The cast holds because the constructor adds nothing but
    // SwatchButtons.
    for (int i = 1; i < buttons_.size(); ++i)
        static_cast<SwatchButton*>(buttons_[i])->setMarked(marked && *marked == i - 1);
}

// Empty both for no colour and for a colour outside the palette, so no tile is marked then. Letter
// case counts: "#ff3b30" does not match Red.
std::optional<int> ColorSwatchRow::markedSwatch() const
{
    if (!current_)
        return std::nullopt;
    const auto& palette = swatchPalette();
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i].colour == *current_)
            return static_cast<int>(i);
    return std::nullopt;
}

void paintDragGuideLine(QPainter& painter, const QRectF& rect)
{
    const double centre = rect.center().x();
    // The halo goes first, or it would cover the marker. In a rectangle from 0 to 3 the centre is
    // 1.5, so the halo fills 0 to 3 and the marker 1 to 2.
    painter.fillRect(QRectF(centre - 1.5, rect.top(), 3, rect.height()), Color::handleHalo());
    painter.fillRect(QRectF(centre - 0.5, rect.top(), 1, rect.height()), Color::marker());
}

DragGuideLine::DragGuideLine(QWidget* parent) : QWidget(parent)
{
    // Mouse events pass through to what lies beneath, so the line does not intercept them under
    // the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(3);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void DragGuideLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintDragGuideLine(painter, QRectF(rect()));
}

namespace {

void fillSurfaceGradient(QPainter& painter, const QRectF& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, StripChrome::surfaceTop());
    gradient.setColorAt(1, StripChrome::surfaceBottom());
    painter.fillRect(rect, gradient);
}

} // namespace

void paintStripSurface(QPainter& painter, const QRectF& rect, bool topLine)
{
    fillSurfaceGradient(painter, rect);
    if (topLine)
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), Color::hairline());
    // QRectF::bottom() is top plus height, so minus 1 gives the last row: 39 to 40 in a rectangle
    // 40 high. Drawn after the gradient, which would otherwise cover it.
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), StripChrome::divider());
}

void paintLaneHeaderSurface(QPainter& painter, const QRectF& rect)
{
    fillSurfaceGradient(painter, rect);
    painter.fillRect(QRectF(rect.right() - 1, rect.top(), 1, rect.height()), Color::hairline());
}

} // namespace brevant

namespace brevant {

StripSurface::StripSurface(bool topLine, QWidget* parent) : QWidget(parent), topLine_(topLine)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StripSurface::setTopLine(bool topLine)
{
    topLine_ = topLine;
    update();
}

void StripSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStripSurface(painter, QRectF(rect()), topLine_);
}

LaneHeaderSurface::LaneHeaderSurface(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LaneHeaderSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintLaneHeaderSurface(painter, QRectF(rect()));
}

} // namespace brevant
