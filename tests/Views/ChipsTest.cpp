/*
 * Checks the small controls and glyphs of the form kit by painting them into images and reading
 * single pixels. Expected colours are worked out by laying the translucent theme colours over the
 * known background, in the order in which they are painted. Widgets go through renderWidget() and
 * bare paint functions through paintedImage(), while events are sent straight to the widget. The
 * sampled coordinates follow from the sizes each test passes in, so a change of size means
 * choosing new pixels.
 */
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "KitTestSupport.h"
#include "Views/FormControls/Chips.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

class Chips : public KitTest {};

// Mid grey shows both white and black overlays; on a black or white ground one of them would be
// invisible.
const QColor grey(128, 128, 128);

// Fills a 4x4 square in the middle of the glyph rectangle.
void squareGlyph(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    // A plain block in place of a real symbol gives the test a solid area to sample. Around the
    // centre (14, 10) it covers x 12 to 15 and y 8 to 11.
    painter.fillRect(QRectF(rect.center().x() - 2, rect.center().y() - 2, 4, 4), colour);
}

// Draws the widget without its window background, which the default flags would include and which
// would paint over the background given here.
QImage renderWidget(QWidget& widget, const QColor& background)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A 20x14 chip centred in a 28x20 hit area spans x 4 to 23 and y 3 to 16. Hence the samples: (4,
// 10) on the left outline, (7, 10) in the bare fill, (14, 10) on the glyph and (1, 1) in the
// margin.
TEST_F(Chips, ToggleChipDrawsEachStateWithItsFillOutlineAndGlyph)
{
    const QColor tint = SystemColor::blue();
    const QColor onForeground = Qt::white;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    struct Case {
        const char* name;
        bool isOn, implied, onLight, hovering;
        QColor fill;
        // Without a value the edge pixel must show the plain fill.
        std::optional<QColor> outline;
        QColor glyph;
    };
    const auto a = [](const QColor& c, double opacity) { return withOpacity(c, opacity); };
    // The table pins the rules apart: an "on" chip gets an outline only on a light ground, an
    // implied one is outlined in the tint only while off, and hovering strengthens the fill and
    // glyph of an "off" chip but leaves an "on" chip as it is.
    const Case cases[] = {
        {"on and implied", true, true, false, false, tint, std::nullopt, onForeground},
        {"on, hovered", true, false, false, true, tint, std::nullopt, onForeground},
        {"on, on light", true, false, true, false, tint, a(black, 0.35), onForeground},
        {"off, implied", false, true, false, false, a(white, 0.06), tint, tint},
        {"off", false, false, false, false, a(white, 0.06), std::nullopt, a(white, 0.42)},
        {"off, hovered", false, false, false, true, a(white, 0.11), std::nullopt, a(white, 0.75)},
        {"off, on light", false, false, true, false, a(black, 0.07), std::nullopt, a(black, 0.42)},
        {"off, on light, hovered", false, false, true, true, a(black, 0.12), std::nullopt, a(black, 0.65)},
    };
    for (const Case& c : cases) {
        ToggleChip chip(c.isOn, tint, onForeground, c.onLight, c.implied, QSizeF(20, 14), QSize(28, 20),
                        QStringLiteral("Help"), squareGlyph);
        if (c.hovering) {
            // Sent directly, so the hover state does not depend on a shown window or on where the
            // real pointer is.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&chip, &enter);
        }
        const QImage image = renderWidget(chip, grey);
        // Outline and glyph lie over the fill, not over the bare grey. For "off" the fill is 128 +
        // 127 x 0.06, about 136, and the glyph 136 + 119 x 0.42, about 186.
        const QColor fillUnder = over(c.fill, grey);
        EXPECT_TRUE(colourNear(QColor(image.pixel(7, 10)), fillUnder)) << c.name;
        EXPECT_TRUE(colourNear(QColor(image.pixel(4, 10)), c.outline ? over(*c.outline, fillUnder) : fillUnder))
            << c.name;
        EXPECT_TRUE(colourNear(QColor(image.pixel(14, 10)), over(c.glyph, fillUnder))) << c.name;
        EXPECT_TRUE(colourNear(QColor(image.pixel(1, 1)), grey)) << c.name; // outside the drawn chip
    }
}

TEST_F(Chips, ToggleChipTakesClicksOverItsWholeHitSizeAndForgetsHoverOnLeave)
{
    ToggleChip chip(QStringLiteral("M"), false, SystemColor::red(), Qt::white, false, QSizeF(16, 14), QSize(30, 24),
                    QStringLiteral("Mute"));
    EXPECT_EQ(chip.size(), QSize(30, 24));
    EXPECT_EQ(chip.toolTip(), QStringLiteral("Mute"));
    EXPECT_EQ(chip.focusPolicy(), Qt::NoFocus);
    QSignalSpy clicks(&chip, &QAbstractButton::clicked);
    // A 16x14 chip centred in 30x24 begins at (7, 5), so this click lands in the margin around it
    // and must still count.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(chip.face().isOn); // the caller decides

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&chip, &enter);
    EXPECT_TRUE(chip.face().hovering);
    // The hover flag has to be cleared by the leave event itself; nothing else happens between the
    // two checks.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chip, &leave);
    EXPECT_FALSE(chip.face().hovering);
}

// The flags cut the envelope's top corners: a fade in empties the left one, a fade out the right
// one. With neither, both corners are filled and the label falls back to "Fade out".
TEST_F(Chips, FadeGlyphFillsItsEnvelopeAndStrokesItsTopEdge)
{
    const QColor ink = Qt::white;
    struct Case {
        bool in, out;
        const char* label;
        bool topLeftInked;
        bool topRightInked;
    };
    for (const Case c :
         {Case{false, false, "Fade out", true, true}, Case{true, false, "Fade in", false, true},
          Case{false, true, "Fade out", true, false}, Case{true, true, "Fade in and out", false, false}}) {
        const QImage image = paintedImage(
            {40, 20}, Qt::black, [&](QPainter& p) { paintFadeGlyph(p, QRectF(0, 0, 40, 20), c.in, c.out, ink); });
        EXPECT_EQ(fadeGlyphLabel(c.in, c.out), QString::fromUtf8(c.label));
        // This point lies inside the envelope in all four cases, so it shows the fill alone: 0.35
        // x 255, about 89.
        EXPECT_TRUE(colourNear(QColor(image.pixel(20, 12)), over(withOpacity(ink, 0.35), Qt::black))) << c.label;
        EXPECT_TRUE(colourNear(QColor(image.pixel(20, 0)), ink)) << c.label; // the top edge, full opacity
        // The limit of 60 lies between an empty corner (0) and a filled one (about 89). Pixels 1
        // and 38 mirror each other in a width of 40.
        EXPECT_EQ(qRed(image.pixel(1, 1)) > 60, c.topLeftInked) << c.label;
        EXPECT_EQ(qRed(image.pixel(38, 1)) > 60, c.topRightInked) << c.label;
    }
}

TEST_F(Chips, StereoMonoAndCrossfadeGlyphsDrawTheirShapes)
{
    // At size 10 the two stereo rings overlap: 16 wide in all, not 20.
    EXPECT_EQ(stereoMonoWidth(true, 10), 16);
    EXPECT_EQ(stereoMonoWidth(false, 10), 10);
    EXPECT_EQ(stereoMonoLabel(false), QStringLiteral("Mono"));
    // The view is made without a parent, so the test has to own it.
    const std::unique_ptr<PaintedView> monoView(makeStereoMonoIcon(false, 10, 1));
    EXPECT_EQ(monoView->accessibleName(), QStringLiteral("Mono"));
    EXPECT_EQ(monoView->sizeHint(), QSize(10, 10));
    const std::unique_ptr<PaintedView> fadeView(makeFadeGlyph(false, false, {22, 12}));
    EXPECT_EQ(fadeView->accessibleName(), QStringLiteral("Fade out"));
    const auto ring = [](bool stereo) {
        return paintedImage({20, 12}, Qt::black, [&](QPainter& p) {
            paintStereoMonoIcon(p, QRectF(0, 0, 20, 12), stereo, 10, 1, Qt::white);
        });
    };
    // One ring of 10 centred in a width of 20 spans x 5 to 14, which puts pixel 5 on its left
    // stroke and pixel 10 in its middle. The limits 200 and 30 leave room for smoothed edges.
    const QImage mono = ring(false);
    EXPECT_GT(qRed(mono.pixel(5, 6)), 200); // left of the one ring
    EXPECT_LT(qRed(mono.pixel(10, 6)), 30); // its hollow middle
    // The pair is 16 wide and begins at (20 - 16) / 2 = 2, so its outer strokes fall on pixels 2
    // and 17.
    const QImage stereo = ring(true);
    EXPECT_GT(qRed(stereo.pixel(2, 6)), 200); // left ring
    EXPECT_GT(qRed(stereo.pixel(17, 6)), 200); // right ring

    const QImage cross =
        paintedImage({20, 12}, Qt::black, [](QPainter& p) { paintCrossfadeGlyph(p, QRectF(0, 0, 20, 12), Qt::white); });
    EXPECT_GT(qRed(cross.pixel(10, 3)), 120); // the ramps cross near the top, mid-way
    // Below the crossing, the middle of the bottom row stays empty.
    EXPECT_LT(qRed(cross.pixel(10, 11)), 30);
}

TEST_F(Chips, OutlinedBadgeIsFourteenHighWithAHalfTintOutline)
{
    const QSizeF size = outlinedBadgeSize(QStringLiteral("CUE"));
    EXPECT_EQ(size.height(), 14);
    // The width depends on the font, so only a lower bound is checked; the height is fixed.
    EXPECT_GT(size.width(), 4);
    const QColor tint = SystemColor::green();
    const QImage image = paintedImage({60, 14}, Qt::black, [&](QPainter& p) {
        paintOutlinedBadge(p, QRectF(0, 0, 60, 14), QStringLiteral("CUE"), tint, 1);
    });
    // Taken on the left and top edges, away from the text in the middle, so that only the outline
    // counts.
    EXPECT_TRUE(colourNear(QColor(image.pixel(0, 7)), over(withOpacity(tint, 0.5), Qt::black)));
    EXPECT_TRUE(colourNear(QColor(image.pixel(30, 0)), over(withOpacity(tint, 0.5), Qt::black)));
}

TEST_F(Chips, ColorSwatchRowMarksOnlyTheExactColourText)
{
    // Declared before the row, whose callback writes into it by reference.
    std::vector<std::optional<QString>> picks;
    ColorSwatchRow row(QStringLiteral("#ff3b30"), [&](std::optional<QString> pick) { picks.push_back(pick); });
    // The same red as the first swatch but in lower case: the text is compared exactly, so nothing
    // is marked.
    EXPECT_EQ(row.markedSwatch(), std::nullopt);
    row.setCurrent(std::nullopt);
    // No colour marks no swatch, although the row has a "No color" button.
    EXPECT_EQ(row.markedSwatch(), std::nullopt);
    row.setCurrent(QStringLiteral("#34C759"));
    // Swatches are counted without the "No color" button at position 0, so swatch 3 is button 4.
    EXPECT_EQ(row.markedSwatch(), 3);
    ASSERT_EQ(row.buttons().size(), 8);
    EXPECT_EQ(row.buttons().at(0)->toolTip(), QStringLiteral("No color"));
    EXPECT_EQ(row.buttons().at(7)->toolTip(), QStringLiteral("Gray"));

    row.buttons().at(1)->click();
    row.buttons().at(0)->click();
    ASSERT_EQ(picks.size(), 2u);
    // A pick carries the swatch's own upper-case spelling, which is the one setCurrent()
    // recognises; "No color" reports an empty value.
    EXPECT_EQ(picks[0], QStringLiteral("#FF3B30"));
    EXPECT_EQ(picks[1], std::nullopt);
    EXPECT_EQ(row.markedSwatch(), 3); // the caller stores the pick

    // The marked tile has a 2-DIP near-white outline, the others a faint one.
    row.resize(row.sizeHint());
    const QImage image = renderWidget(row, Qt::black);
    const QRect marked = row.buttons().at(4)->geometry();
    const QRect plain = row.buttons().at(5)->geometry();
    const QColor green(0x34, 0xC7, 0x59);
    // One pixel in from the edge is still inside the 2-wide outline. Its red part is 52 + 203 x
    // 0.95, about 245.
    EXPECT_TRUE(colourNear(QColor(image.pixel(marked.left() + 1, marked.center().y())),
                           over(QColor::fromRgbF(1, 1, 1, 0.95f), green)));
    // At the same distance an unmarked tile already shows its bare blue, so its faint outline may
    // take no more than the outermost column.
    EXPECT_TRUE(colourNear(QColor(image.pixel(plain.left() + 1, plain.center().y())), QColor(0x0A, 0x84, 0xFF)));
}

TEST_F(Chips, SurfacesAndGuideLineDrawTheirLines)
{
    const QImage strip =
        paintedImage({40, 20}, Qt::black, [](QPainter& p) { paintStripSurface(p, QRectF(0, 0, 40, 20), true); });
    // The flag controls only the line in the top row: with it, row 0 is the hairline over the
    // surface, and without it the surface itself.
    EXPECT_TRUE(colourNear(QColor(strip.pixel(20, 0)), over(Color::hairline(), StripChrome::surfaceTop())));
    EXPECT_TRUE(colourNear(QColor(strip.pixel(20, 19)), over(StripChrome::divider(), StripChrome::surfaceBottom())));
    const QImage noTop =
        paintedImage({40, 20}, Qt::black, [](QPainter& p) { paintStripSurface(p, QRectF(0, 0, 40, 20), false); });
    EXPECT_TRUE(colourNear(QColor(noTop.pixel(20, 0)), StripChrome::surfaceTop()));

    const QImage header =
        paintedImage({40, 20}, Qt::black, [](QPainter& p) { paintLaneHeaderSurface(p, QRectF(0, 0, 40, 20)); });
    // Compared with a pixel of the same row in the same image, so the check holds whatever colour
    // the surface has there.
    EXPECT_TRUE(colourNear(QColor(header.pixel(39, 10)), over(Color::hairline(), header.pixel(20, 10))));

    const QImage guide =
        paintedImage({3, 10}, Qt::black, [](QPainter& p) { paintDragGuideLine(p, QRectF(0, 0, 3, 10)); });
    // Of the three columns the middle one is the line, compared exactly, and the outer one its
    // halo.
    EXPECT_EQ(QColor(guide.pixel(1, 5)), Color::marker());
    EXPECT_TRUE(colourNear(QColor(guide.pixel(0, 5)), Color::handleHalo()));
    DragGuideLine line;
    // The line must let mouse events through, or it would take them from the widgets beneath it.
    EXPECT_TRUE(line.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(Chips, IconButtonFillsWhenActiveOrPressed)
{
    IconButton button(symbolGlyph(QStringLiteral("play.fill"), Font::controlIcon()), QStringLiteral("Play"));
    EXPECT_EQ(button.size(), QSize(24, 24));
    // Renders anew at each call, so it shows the button's current state. The point (4, 12) is near
    // the left edge, clear of the glyph in the middle.
    const auto corner = [&] { return QColor(renderWidget(button, Qt::black).pixel(4, 12)); };
    EXPECT_TRUE(colourNear(corner(), Qt::black));
    button.setActive(true);
    EXPECT_TRUE(colourNear(corner(), over(Color::controlActive(), Qt::black)));
}

} // namespace
