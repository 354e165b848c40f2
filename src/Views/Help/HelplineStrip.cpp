/*
 * Paints one line from the controller's current hint, laid out from both ends: symbol and title
 * from the left, key caps from the right, and the detail elided into what remains between. A
 * change of hint triggers a repaint, and painting reads the hint afresh, so the strip stores no
 * copy. Without a controller it shows just its background.
 */
#include "Views/Help/HelplineStrip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "App/Help/HelplineController.h"
#include "Views/Help/Helpline.h"
#include "Views/Help/KeyCap.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {
constexpr double sidePadding = 16;
constexpr double spacing = 8;
constexpr double symbolBox = 14;
} // namespace

HelplineStrip::HelplineStrip(HelplineController* controller, QWidget* parent) : QWidget(parent), controller_(controller)
{
    setFixedHeight(stripHeight);
    // Qt then skips erasing the background, so paintInto must fill the whole rect before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (controller_)
        connect(controller_, &HelplineController::hintChanged, this, qOverload<>(&QWidget::update));
}

void HelplineStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintInto(painter);
}

void HelplineStrip::paintInto(QPainter& painter)
{
    ++paints_;
    painter.fillRect(rect(), Color::appStrip());
    if (!controller_)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    double x = sidePadding;
    const double right = width() - sidePadding;
    const auto& hint = controller_->hint();

    QString symbol = QStringLiteral("questionmark.circle");
    QColor symbolColour = foregroundColor(Foreground::secondary);
    if (hint) {
        symbol = hint->symbol.value_or(QStringLiteral("info.circle"));
        // A tint name that the palette does not know leaves the secondary colour in place.
        if (hint->tint)
            symbolColour = Helpline::tintColour(*hint->tint).value_or(symbolColour);
    }
    const double glyphSide = Glyphs::side(Font::captionSmall());
    // Centres the glyph in its box: with a side of 10 and a height of 22 it sits at x 18, y 6. The
    // title starts at 16 + 14 + 8 = 38 whatever the glyph's size.
    Glyphs::paint(painter, symbol, QRectF(x + (symbolBox - glyphSide) / 2, mid - glyphSide / 2, glyphSide, glyphSide),
                  symbolColour);
    x += symbolBox + spacing;

    const QString title = hint ? hint->title : QStringLiteral("Helpline");
    const QFontMetricsF titleMetrics(Font::sectionLabel());
    painter.setFont(Font::sectionLabel());
    painter.setPen(foregroundColor(hint ? Foreground::primary : Foreground::secondary));
    const double titleWidth = titleMetrics.horizontalAdvance(title);
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     title);
    x += titleWidth + spacing;

    // Key caps from the right edge; the detail is cut where they begin.
    double capsLeft = right;
    if (hint && !hint->shortcuts.isEmpty()) {
        double capsWidth = 0;
        for (const QString& key : hint->shortcuts)
            capsWidth += KeyCapPaint::size(key).width();
        // Gaps lie only between caps. Caps 20 and 30 wide take 58; in a strip 400 wide they start
        // at 384 - 58 = 326 and 354, the last ending at 384, and the detail must end at 318.
        capsWidth += spacing * double(hint->shortcuts.size() - 1);
        capsLeft = right - capsWidth;
        double capX = capsLeft;
        for (const QString& key : hint->shortcuts) {
            const QSizeF cap = KeyCapPaint::size(key);
            // Cap sizes are whole, so rounding y puts the outline on whole pixels: a cap 17 high
            // goes from 2.5 to 3.
            KeyCapPaint::paint(painter, QPointF(capX, std::round(mid - cap.height() / 2)), key);
            capX += cap.width() + spacing;
        }
        capsLeft -= spacing; // the spacer before the caps
    }
    const QString detail = hint ? hint->detail : QStringLiteral("Point at any element to see what it does.");
    const double detailWidth = capsLeft - x;
    // The title and caps are already painted at this point, so a narrow strip loses only the
    // detail.
    if (detailWidth <= 0)
        return;
    painter.setFont(Font::caption());
    QColor detailColour = foregroundColor(Foreground::secondary);
    if (!hint)
        detailColour = withOpacity(detailColour, 0.7);
    painter.setPen(detailColour);
    const QString line = QFontMetricsF(Font::caption()).elidedText(detail, Qt::ElideRight, detailWidth);
    painter.drawText(QRectF(x, 0, detailWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, line);
}

} // namespace brevant
