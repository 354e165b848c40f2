/*
 * Draws the badge that marks a lane without an output, either straight onto a caller's painter or
 * as a button widget. The size function is the single source of the badge's dimensions: painting
 * and the widget's size hint both call it, so layout and drawing agree. Whether an opener is
 * passed at construction decides both the tooltip and whether the widget takes clicks.
 */
#include "Views/LaneRoutingWarning/LaneRoutingWarning.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "App/Help/HelplineText.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

constexpr double badgeHeight = 14;
constexpr double padding = 4;
constexpr double spacing = 3;
constexpr double symbolSide = 9;

const QString& label()
{
    static const QString text = QStringLiteral("No output");
    return text;
}

} // namespace

QSizeF laneRoutingWarningSize(bool compact)
{
    // Compact is 4 + 9 + 4 = 17 wide; the label adds a gap of 3 and its text width, rounded up so
    // the text rectangle is not narrower than the text.
    double width = padding * 2 + symbolSide;
    if (!compact)
        width += spacing + QFontMetricsF(Font::badge()).horizontalAdvance(label());
    return {std::ceil(width), badgeHeight};
}

void paintLaneRoutingWarning(QPainter& painter, const QRectF& rect, bool compact)
{
    const QSizeF size = laneRoutingWarningSize(compact);
    // Only the left edge and vertical centre of the rectangle count; a narrower one does not clip
    // the badge.
    const QRectF badge(rect.left(), rect.center().y() - size.height() / 2, size.width(), size.height());
    QColor fill = Color::warning();
    fill.setAlphaF(0.16f);
    paint::fillRounded(painter, badge, 6, fill);
    const QRectF symbol(badge.left() + padding, badge.center().y() - symbolSide / 2, symbolSide, symbolSide);
    symbolGlyph(QStringLiteral("exclamationmark.triangle.fill"), Font::badge(), 700)(painter, symbol, Color::warning());
    if (!compact) {
        // Keeps the font and pen set here from leaking to the caller's painter.
        painter.save();
        painter.setFont(Font::badge());
        painter.setPen(Color::warning());
        const QRectF text(symbol.right() + spacing, badge.top(), badge.right() - padding - symbol.right() - spacing,
                          badge.height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, label());
        painter.restore();
    }
}

QString laneRoutingWarningTooltip(bool opensMatrix)
{
    return opensMatrix ? QStringLiteral("This lane is not routed to an output — click to open Routing")
                       : QStringLiteral("This lane is not routed to an output");
}

LaneRoutingWarning::LaneRoutingWarning(bool compact, std::function<void()> openMatrix, QWidget* parent)
    : QAbstractButton(parent), compact_(compact), open_(std::move(openMatrix))
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(laneRoutingWarningTooltip(opensMatrix()));
    Helpline::setHint(this, HelplineText::laneUnrouted());
    // Without an opener, presses pass to the widget beneath instead of ending in a dead button.
    if (open_)
        connect(this, &QAbstractButton::clicked, this, [this] { open_(); });
    else
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize LaneRoutingWarning::sizeHint() const
{
    return laneRoutingWarningSize(compact_).toSize();
}

void LaneRoutingWarning::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLaneRoutingWarning(painter, QRectF(rect()), compact_);
}

} // namespace brevant
