/*
 * Checks the geometry of the waveform overlay with hand-computed coordinates: marker outlines,
 * fade and trim handles, the beat anchor, automation nodes and the level readout. Marker shapes
 * are tested first on their own, both as point lists and as rendered pixels. The layout tests then
 * build a track with cue(), pass it to OverlayLayout::make, and compare positions, wedges and hit
 * results. They share one band and one 800-DIP width, so seconds convert to DIP by a factor of 40
 * unless a case passes its own sizes. The static mappings between time, level and pixels are also
 * called directly, because their clamps and floors only show at extreme input.
 */
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <clocale>

#include <gtest/gtest.h>

#include "Models/Cue/Track.h"
#include "Views/Theme/Theme.h"
#include "Views/Waveform/MarkerShape.h"
#include "Views/Waveform/OverlayLayout.h"
#include "Views/Waveform/WaveformOverlay.h"

namespace brevant {
namespace {

using Points = std::vector<QPointF>;

// The size check comes first because the loop indexes actual by expected's length. ASSERT leaves
// only this helper, so the calling test carries on after a mismatch; name tells which case failed.
void expectPoints(const Points& actual, const Points& expected, const std::string& name)
{
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << name << " point " << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << name << " point " << i;
    }
}

TEST(MarkerShapeTest, Outlines)
{
    using M = MarkerShape;
    // Where the slope of a 6/6 wedge, 10 tall, meets a bar 2 wide. The slope runs from 6 out to
    // the bar's edge, 1 out, and so covers 5/6 of the height: 12 + 10 * 5/6 = 20.33.
    const double yl = 12 + 10 * (1 - 1.0 / 6);
    const struct {
        const char* name;
        MarkerShape shape;
        Points expected;
    } cases[] = {
        {"corner right top",
         {10, 1, 12, 100, M::Corner{true, true, 12}},
         {{10, 12}, {22, 12}, {11, 23}, {11, 100}, {10, 100}}},
        {"corner left top: bar left of x",
         {10, 1, 12, 100, M::Corner{false, true, 12}},
         {{10, 12}, {-2, 12}, {9, 23}, {9, 100}, {10, 100}}},
        {"corner right bottom",
         {10, 2, 12, 100, M::Corner{true, false, 12}},
         {{10, 12}, {12, 12}, {12, 90}, {22, 100}, {10, 100}}},
        {"corner left bottom",
         {10, 2, 12, 100, M::Corner{false, false, 12}},
         {{10, 12}, {8, 12}, {8, 90}, {-2, 100}, {10, 100}}},
        {"wedge 0/12: straight left edge",
         {0, 2, 12, 100, M::Wedge{0, 12, 12}},
         {{-1, 12}, {12, 12}, {1, 12 + 12 * (1 - 1.0 / 12)}, {1, 100}, {-1, 100}, {-1, 12}}},
        {"wedge 12/0: straight right edge",
         {50, 2, 12, 100, M::Wedge{12, 0, 12}},
         {{38, 12}, {51, 12}, {51, 12}, {51, 100}, {49, 100}, {49, 12 + 12 * (1 - 1.0 / 12)}}},
        {"symmetric wedge centred",
         {50, 2, 12, 100, M::Wedge{6, 6, 10}},
         {{44, 12}, {56, 12}, {51, yl}, {51, 100}, {49, 100}, {49, yl}}},
        {"bare bar centred", {50, 2, 12, 100, M::None{}}, {{49, 12}, {51, 12}, {51, 100}, {49, 100}}},
        {"bar at least 2 tall", {5, 1, 12, 5, M::None{}}, {{4.5, 12}, {5.5, 12}, {5.5, 14}, {4.5, 14}}},
        {"corner squeezed to 2 tall",
         {0, 1, 12, 12, M::Corner{true, true, 12}},
         {{0, 12}, {12, 12}, {1, 23}, {1, 14}, {0, 14}}},
    };
    for (const auto& c : cases) {
        expectPoints(c.shape.outline(), c.expected, c.name);
        // A corner or wedge is placed by its own x, top and bottom, so an unrelated rectangle must
        // not move the path. The first and last elements are compared because a closed subpath
        // ends on its starting point.
        const QPainterPath path = c.shape.path(QRectF(300, 300, 5, 5)); // the rectangle is ignored
        EXPECT_EQ(QPointF(path.elementAt(0)), c.expected.front()) << c.name;
        EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), c.expected.front()) << c.name << ": closed";
    }
}

TEST(MarkerShapeTest, BandSpansTheRectangleAndNeverGoesNegative)
{
    // A band holds only its two heights; left edge and width come from the rectangle. With the
    // bottom above the top, 50 and 40, the height becomes 0 at y 50 rather than -10.
    EXPECT_EQ(WaveformBand({20, 60}).rect(QRectF(3, 0, 100, 200)), QRectF(3, 20, 100, 40));
    EXPECT_EQ(WaveformBand({50, 40}).rect(QRectF(3, 0, 100, 200)), QRectF(3, 50, 100, 0));
    EXPECT_TRUE(WaveformBand({50, 40}).path(QRectF(3, 0, 100, 200)).boundingRect().height() == 0);
}

TEST(MarkerShapeTest, HaloFillDrawsTheDarkRimUnderTheColour)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The 2-wide halo stroke is centred on the edge at x 17 and covers 16 to 18. The red fill then
    // hides its inner half, which leaves pixel column 16 as the dark rim. Column 12 is well clear
    // of it.
    const MarkerShape bar{20, 6, 5, 35, MarkerShape::None{}}; // x 17 ... 23
    haloFill(painter, bar.path(), Qt::red);
    // Painting has to be finished before the pixels are read back.
    painter.end();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red)) << "fill inside";
    const QColor rim = image.pixelColor(16, 20); // the 2-DIP stroke reaches 1 DIP outside
    EXPECT_LT(rim.lightness(), 40) << "halo outside the fill";
    EXPECT_EQ(image.pixelColor(12, 20), QColor(Qt::white)) << "nothing beyond the halo";
}

// The halo's outline is kept per shape and moved with it: each marker, moved by any fraction
// and drawn among others, must give the pixels of stroking it where it stands.
TEST(MarkerShapeTest, KeptHaloOutlinesGiveThePixelsOfStrokingInPlace)
{
    using M = MarkerShape;
    // The shapes share their x and top, so an outline kept under too coarse a key, such as one
    // without the height or the flag, would show up as wrong pixels in a neighbour's drawing.
    const std::vector<MarkerShape> shapes = {
        {20, 6, 5, 35, M::None{}},
        {20, 6, 5, 25, M::None{}}, // differs from the last in height only
        {20, 2, 5, 35, M::Corner{true, true, 9}},
        {20, 2, 5, 35, M::Corner{false, false, 9}},
        {20, 2, 5, 35, M::Wedge{6, 6, 10}},
        {20, 2, 5, 35, M::Wedge{0, 12, 10}},
    };
    // Large enough for the widest case: the 0/12 wedge at 20, moved by 11.5, ends at 43.5 and its
    // halo about 1 further.
    const QRectF area(0, 0, 60, 40);
    for (const double ratio : {1.0, 2.0})
        for (int round = 0; round < 3; ++round) // later rounds find every shape kept
            for (const double dx : {0.0, 0.37, 11.5, -3.125})
                for (const MarkerShape& original : shapes) {
                    MarkerShape shape = original;
                    // Only x changes, by whole and fractional amounts. A moved outline must keep
                    // the fraction, since rounding it would shift the antialiased edges.
                    shape.x += dx;
                    const auto draw = [&](bool kept) {
                        QImage image((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                        // The image has ratio times as many pixels, but the painter still works in
                        // DIP, so the same shape coordinates serve both ratios.
                        image.setDevicePixelRatio(ratio);
                        image.fill(QColor(200, 220, 240));
                        QPainter painter(&image);
                        if (kept) {
                            haloFill(painter, shape.path(), Qt::red);
                        } else {
                            painter.setRenderHint(QPainter::Antialiasing, true);
                            // The reference drawing has to use the same pen as haloFill, and the
                            // same order of stroke before fill; otherwise the comparison would
                            // measure the difference in settings and not the effect of keeping
                            // outlines.
                            QPen halo(Color::handleHalo(), 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
                            halo.setMiterLimit(10);
                            painter.strokePath(shape.path(), halo);
                            painter.fillPath(shape.path(), Qt::red);
                        }
                        return image;
                    };
                    const QImage kept = draw(true);
                    const QImage stroked = draw(false);
                    int largest = 0;
                    for (int y = 0; y < kept.height(); ++y)
                        for (int x = 0; x < kept.width(); ++x) {
                            const QRgb p = kept.pixel(x, y), q = stroked.pixel(x, y);
                            // Tracks the worst difference in one colour channel over the whole
                            // image. A single level is tolerated for rounding in the antialiasing;
                            // a misplaced edge would give far more against this background.
                            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                                std::abs(qBlue(p) - qBlue(q))});
                        }
                    EXPECT_LE(largest, 1)
                        << "shape " << (&original - shapes.data()) << " moved " << dx << " at ratio " << ratio;
                }
}

// Builds a 20 s track. An end of 0, or one before the start, stands for the end of the track, so
// cue(0, 0, ...) spans all of it.
Track cue(double start, double end, double fadeIn, double fadeOut)
{
    Track t;
    t.duration = 20;
    t.startSeconds = start;
    t.endSeconds = end;
    t.fade.fadeInSeconds = fadeIn;
    t.fade.fadeOutSeconds = fadeOut;
    return t;
}

// The middle of this band is 83, which is where -30 dB lies on the 0 to -60 dB scale.
constexpr double top = 12;
constexpr double bottom = 154;
constexpr double w = 800; // 40 DIP a second over 20 s

TEST(OverlayLayoutTest, FourHandlesFlagsAndGripsAtBothPixelRatios)
{
    // 2.0063 s lies at 80.252 DIP: the pixel grid puts it at 80 at ratio 1 and 80.5 at ratio 2.
    const struct {
        double scale;
        double xStart;
    } cases[] = {{1, 80}, {2, 80.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // The fade-in ends at 2.0063 + 3 s and the fade-out starts at 18 - 4 = 14 s, or 560 DIP.
        // The last argument makes the layout editable, which is what gives it trim handles and
        // grips.
        const auto l = OverlayLayout::make(cue(2.0063, 18, 3, 4), top, bottom, w, c.scale, true);
        EXPECT_DOUBLE_EQ(l.xStart, c.xStart);
        const double xFadeIn = OverlayLayout::snappedX(5.0063, 20, w, c.scale);
        EXPECT_DOUBLE_EQ(l.xFadeInEnd, xFadeIn);
        EXPECT_DOUBLE_EQ(l.xFadeOutStart, 560);
        EXPECT_DOUBLE_EQ(l.xEnd, 720);
        // ASSERT rather than EXPECT, because the table below takes references to these elements by
        // index.
        ASSERT_EQ(l.fadeHandles.size(), 2u);
        ASSERT_EQ(l.trimHandles.size(), 2u);
        using C = MarkerShape::Corner;
        const struct {
            const HandleBar& bar;
            OverlayHandle kind;
            double x;
            double lineWidth;
            C flag;
            std::optional<QPointF> ramp;
            // A grip is the 12-DIP flag widened by 9 on both sides and by 9 on the outer side
            // only: 12 + 18 = 30 wide and 12 + 9 = 21 tall. Fade flags hang from the top, so
            // theirs grows upwards; trim flags stand on the bottom, so theirs grows downwards. A
            // flag pointing left puts 21 of the width left of x.
            QRectF grip;
        } handles[] = {
            {l.fadeHandles[0], OverlayHandle::fadeIn, xFadeIn, 1, C{true, true, 12}, QPointF(c.xStart, bottom),
             QRectF(xFadeIn - 9, top - 9, 30, 21)},
            {l.fadeHandles[1], OverlayHandle::fadeOut, 560, 1, C{false, true, 12}, QPointF(720, bottom),
             QRectF(560 - 21, top - 9, 30, 21)},
            {l.trimHandles[0], OverlayHandle::inPoint, c.xStart, 2, C{true, false, 12}, std::nullopt,
             QRectF(c.xStart - 9, bottom - 12, 30, 21)},
            {l.trimHandles[1], OverlayHandle::outPoint, 720, 2, C{false, false, 12}, std::nullopt,
             QRectF(720 - 21, bottom - 12, 30, 21)},
        };
        for (const auto& h : handles) {
            SCOPED_TRACE(static_cast<int>(h.kind));
            EXPECT_EQ(h.bar.kind, h.kind);
            EXPECT_DOUBLE_EQ(h.bar.x, h.x);
            EXPECT_DOUBLE_EQ(h.bar.marker.x, h.x);
            EXPECT_DOUBLE_EQ(h.bar.marker.lineWidth, h.lineWidth);
            EXPECT_EQ(h.bar.marker.flag, MarkerShape::Flag(h.flag));
            EXPECT_EQ(h.bar.ramp, h.ramp);
            // The grip is optional, so this has to stop the test before the next line dereferences
            // it.
            ASSERT_TRUE(h.bar.grip);
            EXPECT_EQ(*h.bar.grip, h.grip);
            // The grip's centre is its 12-DIP flag's centre, 4.5 towards the outer side.
            EXPECT_EQ(l.itemAt(h.grip.center()), (OverlayItem{OverlayItem::Kind::handle, h.kind, {}}));
        }
        // A fade wedge is the triangle above the ramp. Its slanted side runs from the handle's top
        // to the trim position at the bottom, the same point that the handle holds as its ramp.
        expectPoints(l.fadeInWedge, {{c.xStart, top}, {xFadeIn, top}, {c.xStart, bottom}}, "fade-in wedge");
        expectPoints(l.fadeOutWedge, {{560, top}, {720, top}, {720, bottom}}, "fade-out wedge");
        EXPECT_FALSE(l.itemAt(QPointF(400, 80))) << "the waveform between handles";
    }
}

TEST(OverlayLayoutTest, ReadOnlyFadeOutIsAFlaglessLineHalfAPointLeft)
{
    // The fade-out starts at 20 - 2 = 18 s, or 720 DIP. A read-only layout drops the zero fade-in
    // altogether, while an editable one keeps a handle for it.
    const auto l = OverlayLayout::make(cue(0, 0, 0, 2), top, bottom, w, 2, false);
    EXPECT_TRUE(l.fadeInWedge.empty());
    EXPECT_FALSE(l.fadeOutWedge.empty());
    ASSERT_EQ(l.fadeHandles.size(), 1u);
    const HandleBar& bar = l.fadeHandles.front();
    EXPECT_EQ(bar.kind, OverlayHandle::fadeOut);
    EXPECT_DOUBLE_EQ(bar.x, 720);
    // The handle's x stays at 720, but its line covers 719 to 720, so the marker is centred on
    // 719.5.
    expectPoints(bar.marker.outline(), {{719, top}, {720, top}, {720, bottom}, {719, bottom}}, "1-DIP line");
    EXPECT_EQ(bar.ramp, QPointF(800, bottom));
    EXPECT_FALSE(bar.grip);
    EXPECT_TRUE(l.trimHandles.empty());
    EXPECT_FALSE(l.anchor);
    // This point would fall inside an editable fade-out grip at 720, which spans 699 to 729 and 3
    // to 24.
    EXPECT_FALSE(l.itemAt(QPointF(715, 10)));
}

TEST(OverlayLayoutTest, ZeroFadesSitOnTheTrimHandlesAndAnOutPointBeforeTheInPointMeansTheEnd)
{
    // The out point at 3 s lies before the in point at 5 s, so the end moves to 20 s, or 800 DIP.
    // Both fades are zero and still get a handle with a grip.
    const auto l = OverlayLayout::make(cue(5, 3, 0, 0), top, bottom, w, 1, true);
    EXPECT_DOUBLE_EQ(l.xFadeInEnd, l.xStart);
    EXPECT_DOUBLE_EQ(l.xFadeOutStart, 800);
    EXPECT_DOUBLE_EQ(l.xEnd, 800);
    ASSERT_EQ(l.fadeHandles.size(), 2u);
    EXPECT_TRUE(l.fadeHandles[0].grip && l.fadeHandles[1].grip);
    // Degenerate wedges: three points on one vertical, which fill nothing.
    EXPECT_EQ(l.fadeInWedge[0].x(), l.fadeInWedge[1].x());
}

TEST(OverlayLayoutTest, AutomationHidesFadesAndPlacesNodes)
{
    Track t = cue(0, 0, 3, 3);
    t.volumeAutomationEnabled = true;
    t.beatgridEnabled = true;
    // 3.1 s is 124 DIP, inside the 120 to 132 that the fade-in flag would cover. Since automation
    // hides the fades, the anchor must not step down for a flag that isn't drawn.
    t.beatOffsetSeconds = 3.1; // beside the fade-in flag, were it drawn
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    t.volumeAutomation = {{a, 5, 6}, {b, 10, -30}};
    const auto l = OverlayLayout::make(t, top, bottom, w, 1, true);
    EXPECT_TRUE(l.fadeHandles.empty());
    EXPECT_TRUE(l.fadeInWedge.empty() && l.fadeOutWedge.empty());
    ASSERT_TRUE(l.anchor);
    EXPECT_FALSE(l.anchor->collides);
    EXPECT_DOUBLE_EQ(l.anchor->flagTop, top);
    ASSERT_EQ(l.nodes.size(), 2u);
    EXPECT_EQ(l.nodes[0].centre, QPointF(200, top)) << "above 0 dB on the top line";
    EXPECT_EQ(l.nodes[1].centre, QPointF(400, (top + bottom) / 2));
    // The hit area is a square reaching 12 from the centre: its corner still counts, while 13
    // straight to the side misses.
    EXPECT_EQ(l.itemAt(QPointF(400 + 12, 83 + 12)), (OverlayItem{OverlayItem::Kind::node, {}, b}));
    EXPECT_FALSE(l.itemAt(QPointF(400 + 13, 83)));
    // Overlapping nodes: the later one is on top.
    t.volumeAutomation = {{a, 5, -30}, {b, 5.1, -30}};
    // The nodes lie at 200 and 204, so 202 is within reach of both.
    EXPECT_EQ(OverlayLayout::make(t, top, bottom, w, 1, true).itemAt(QPointF(202, 83))->node, b);
    // Read-only: the curve but no nodes.
    EXPECT_TRUE(OverlayLayout::make(t, top, bottom, w, 1, false).nodes.empty());
}

TEST(OverlayLayoutTest, AnchorWedgeByPosition)
{
    // Near an edge the wedge turns to the inner side and becomes 12 wide and 12 tall: at 796 a 6/6
    // wedge would reach 802, past the width of 800. Snapping depends on the scale: 10.013 s is
    // 400.52 DIP, which goes to 401 at scale 1 and to 400.5 at scale 2.
    const struct {
        double offset;
        double scale;
        double a;
        MarkerShape::Wedge wedge;
    } cases[] = {
        {0, 1, 0, {0, 12, 12}},         {0.0123, 2, 0.5, {0, 12, 12}}, {19.9, 1, 796, {12, 0, 12}},
        {19.9, 2, 796, {12, 0, 12}},    {10, 1, 400, {6, 6, 10}},      {10.013, 1, 401, {6, 6, 10}},
        {10.013, 2, 400.5, {6, 6, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " at " << c.scale);
        const auto l = OverlayLayout::anchorLayout(c.offset, 20, w, top, bottom, c.scale, {});
        EXPECT_DOUBLE_EQ(l.a, c.a);
        EXPECT_EQ(l.wedge, c.wedge);
        EXPECT_EQ(l.marker, (MarkerShape{c.a, 2, top, bottom, c.wedge}));
    }
    // A cue of length 0 maps through the floor instead of dividing by 0.
    EXPECT_DOUBLE_EQ(OverlayLayout::anchorLayout(0, 0, w, top, bottom, 1, {}).a, 0);
}

TEST(OverlayLayoutTest, AnchorClearsFadeFlags)
{
    // The anchor at 400 with its 6/6 wedge spans 394 ... 406.
    const struct {
        const char* name;
        std::vector<FadeFlag> flags;
        bool collides;
        double leftPad, rightPad, topPad;
    } cases[] = {
        {"none", {}, false, 6, 6, 6},
        {"ends 5 left", {{377, true}}, false, 3, 6, 6},
        {"ends 20 left", {{362, true}}, false, 6, 6, 6},
        {"ends 2 left", {{380, true}}, true, 6, 6, 0},
        {"starts 5 right", {{423, false}}, false, 6, 3, 6},
        {"starts 2 right", {{420, false}}, true, 6, 6, 0},
        {"nearest gap wins", {{362, true}, {378, true}, {425, false}}, false, 2, 5, 6},
        {"overlapping", {{400, true}}, true, 6, 6, 0},
    };
    for (const double scale : {1.0, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << scale);
            const auto l = OverlayLayout::anchorLayout(10, 20, w, top, bottom, scale, c.flags);
            EXPECT_EQ(l.collides, c.collides);
            // On a collision the anchor's flag moves below the 12-DIP fade flag with 2 to spare,
            // from 12 to 26. Its top pad is then 0, so the hit area doesn't reach back up into the
            // fade grip, which ends at 24.
            const double flagTop = c.collides ? top + 14 : top;
            EXPECT_DOUBLE_EQ(l.flagTop, flagTop);
            EXPECT_DOUBLE_EQ(l.marker.top, flagTop);
            EXPECT_DOUBLE_EQ(l.leftPad, c.leftPad);
            EXPECT_DOUBLE_EQ(l.rightPad, c.rightPad);
            EXPECT_DOUBLE_EQ(l.topPad, c.topPad);
            // The area reaches 16 below the flag's top, 6 more than the wedge's height. For the
            // flag at 377 it spans 391 to 412 across and 6 to 28 down.
            EXPECT_EQ(l.hit,
                      QRectF(QPointF(394 - c.leftPad, flagTop - c.topPad), QPointF(406 + c.rightPad, flagTop + 16)));
        }
    }
}

TEST(OverlayLayoutTest, MappingsAndTheirFloors)
{
    // Levels outside 0 to -60 dB are clamped to the band's edges, and heights outside the band to
    // those two levels.
    const struct {
        double db;
        double y;
    } levels[] = {{0, top}, {6, top}, {-30, 83}, {-60, bottom}, {-90, bottom}};
    for (const auto& c : levels)
        EXPECT_DOUBLE_EQ(OverlayLayout::levelY(c.db, top, bottom), c.y) << c.db;
    const struct {
        double y;
        double db;
    } heights[] = {{top - 5, 0}, {83, -30}, {bottom, -60}, {bottom + 30, -60}};
    for (const auto& c : heights)
        EXPECT_DOUBLE_EQ(OverlayLayout::levelAt(c.y, top, bottom), c.db) << c.y;
    // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(OverlayLayout::levelAt(top, top, bottom))) << "no -0.0 dB";
    // A band under 1 DIP divides by 1.
    EXPECT_DOUBLE_EQ(OverlayLayout::levelAt(12.5, 12, 12.2), -30);

    EXPECT_DOUBLE_EQ(OverlayLayout::timeAt(200, w, 20), 5);
    EXPECT_DOUBLE_EQ(OverlayLayout::timeAt(900, w, 20), 20);
    EXPECT_DOUBLE_EQ(OverlayLayout::timeAt(-10, w, 20), 0);
    EXPECT_DOUBLE_EQ(OverlayLayout::timeAt(200, w, 0), 0) << "a cue of length 0 clamps to 0";
    EXPECT_DOUBLE_EQ(OverlayLayout::timeAt(0.5, 0.2, 20), 10) << "a width under 1 DIP counts as 1";
    // NaN compares false with any bound, so a plain clamp could let it through.
    EXPECT_DOUBLE_EQ(OverlayLayout::timeAt(std::nan(""), w, 20), 0);
    // The length is floored at 0.0001 s: 0.00001 / 0.0001 = 0.1 rounds to pixel 0, and 0.0001 /
    // 0.0001 = 1 gives pixel 1.
    EXPECT_DOUBLE_EQ(OverlayLayout::snappedX(0.00001, 0, 1, 1), 0);
    EXPECT_DOUBLE_EQ(OverlayLayout::snappedX(0.0001, 0, 1, 1), 1) << "length floor";
}

TEST(OverlayLayoutTest, AutomationLineRunsFlatToBothEdgesAndCullsToTheVisibleRun)
{
    Track t = cue(0, 0, 0, 0);
    EXPECT_TRUE(OverlayLayout::automationLine(t, w, top, bottom).isEmpty());
    t.volumeAutomation = {{Uuid::random(), 10, -30}};
    // One point gives three elements: the left edge, the point itself and the right edge, on one
    // level.
    const QPainterPath one = OverlayLayout::automationLine(t, w, top, bottom);
    ASSERT_EQ(one.elementCount(), 3);
    EXPECT_EQ(QPointF(one.elementAt(0)), QPointF(0, 83));
    EXPECT_EQ(QPointF(one.elementAt(2)), QPointF(800, 83));
    t.volumeAutomation.clear();
    // The level changes from point to point, so the y check below can tell a line that starts at
    // the wrong point.
    const auto db = [](int i) { return -static_cast<double>(i % 60); };
    for (int i = 0; i < 2000; ++i)
        t.volumeAutomation.push_back({Uuid::random(), i * 0.01 + 0.005, db(i)}); // 0.4 DIP apart from x 0.2
    const QPainterPath all = OverlayLayout::automationLine(t, w, top, bottom);
    // The 2000 points plus one at either edge.
    EXPECT_EQ(all.elementCount(), 2002);
    // Point i lies at 0.4 * i + 0.2, so 252 is at 101.0 and 253 at 101.4; 497 is at 199.0 and 498
    // at 199.4.
    const QPainterPath part = OverlayLayout::automationLine(t, w, top, bottom, 101.1, 199.1);
    // Points 253 ... 497 lie in the view; 252 and 498 carry the line past its edges.
    EXPECT_EQ(part.elementCount(), 247);
    const QPointF first(OverlayLayout::nodeX(252 * 0.01 + 0.005, 20, w), OverlayLayout::levelY(db(252), top, bottom));
    EXPECT_NEAR(part.elementAt(0).x, first.x(), 1e-9);
    EXPECT_NEAR(part.elementAt(0).y, first.y(), 1e-9);
    EXPECT_GT(part.currentPosition().x(), 199.1);
    // Element 245 is point 497, the last one inside the view; element 246, point 498, is the
    // current position.
    EXPECT_LT(part.elementAt(245).x, 199.1);
}

TEST(OverlayLayoutTest, ReadoutPlacementClamps)
{
    // The centre lies 40 beside the pointer and 14 above it, then is clamped to 44 ... 756 across
    // and 20 ... 146 down. At 800 it goes left to 760, which the clamp brings to 756.
    const struct {
        QPointF location;
        QPointF centre;
    } cases[] = {
        {{100, 80}, {140, 66}}, // right of the pointer, 14 above
        {{710, 80}, {750, 66}}, // exactly 90 from the edge: still right, then at most w - 44 = 756
        {{750, 80}, {710, 66}}, // within 90 of the right edge: left of the pointer
        {{10, 5}, {50, top + 8}}, // never above top + 8
        {{-60, 300}, {44, bottom - 8}}, {{800, 80}, {756, 66}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OverlayLayout::readoutCentre(c.location, w, top, bottom), c.centre) << c.location.x();
    // The upper bounds win when the bounds cross.
    EXPECT_EQ(OverlayLayout::readoutCentre({10, 10}, 60, 12, 14), QPointF(16, 6));
    EXPECT_EQ(OverlayLayout::readoutRect({100, 80}, {40, 20}, w, top, bottom), QRectF(120, 56, 40, 20));
}

TEST(OverlayLayoutTest, ReadoutTextIsTheSameInEveryLocale)
{
    // Copied into a string because a later setlocale call may overwrite the buffer it returns.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; the C locale is then the same test
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German writes a decimal comma, so a formatter that followed either locale would fail here.
    // At -60 dB and below the text is minus infinity, while -59.94 still shows a number.
    const struct {
        double db;
        const char* text;
    } cases[] = {{-6, "-6.0 dB"}, {-59.94, "-59.9 dB"}, {-60, "−∞ dB"},
                 {-75, "−∞ dB"},  {0, "0.0 dB"},        {2.26, "2.3 dB"}};
    for (const auto& c : cases)
        EXPECT_EQ(WaveformOverlay::readoutText(c.db), QString::fromUtf8(c.text)) << c.db;
    // The loop uses EXPECT, so these lines run even after a mismatch and later tests don't inherit
    // the German settings.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace
} // namespace brevant
