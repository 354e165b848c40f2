#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "App/ShowControl/WaveformController.h"
#include "Views/LaneEditor/LaneStackRenderer.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/TimelineTestSupport.h"

namespace brevant {
namespace {

// One row, 42 points high, of a 10 s cue drawn 1,000 points wide (100 points per second).
class LaneRendererTest : public ::testing::Test {
protected:
    LaneRendererTest()
    {
        spec.rowHeight = 42;
        spec.rowSpacing = 1;
        spec.viewWidth = 1000;
        spec.duration = 10;
        LaneStackRow row;
        row.lane.url = FileUrl::fromPath("/media/stem.wav");
        row.lane.fileDuration = 10;
        row.tint = QColor(40, 160, 255);
        spec.rows.push_back(row);
        renderer.setLookups([this](const std::string&, double) { return peaks.empty() ? nullptr : &peaks; },
                            [this](const std::string&, double) { return bands.empty() ? nullptr : &bands; });
    }
    Lane& lane() { return spec.rows[0].lane; }
    // Draws the tile at content x `column` into a transparent image.
    QImage draw(double column = 0, double width = 1000, double ratio = 1)
    {
        renderer.update(spec);
        QImage image(static_cast<int>(width * ratio), static_cast<int>(43 * ratio),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.drawStack(painter, column, width, 1000, ratio);
        painter.end();
        return image;
    }
    static QColor over(const QColor& top, double alpha, const QColor& below)
    {
        const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
        return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
    }
    static void expectNear(const QColor& got, const QColor& want, int tolerance, const char* what)
    {
        EXPECT_NEAR(got.red(), want.red(), tolerance) << what;
        EXPECT_NEAR(got.green(), want.green(), tolerance) << what;
        EXPECT_NEAR(got.blue(), want.blue(), tolerance) << what;
    }

    testing::WidgetApplication app;
    LaneStackSpec spec;
    LaneStackRenderer renderer;
    Peaks peaks;
    Bands bands;
};

TEST_F(LaneRendererTest, RegionCornersAreRoundedOnlyAtEndsInsideTheTile)
{
    struct Case {
        double x1, x2;
        bool leftRound, rightRound;
    };
    // A region running past the tile on the left, one inside it, one past both sides.
    for (const auto& c : {Case{-50, 100, false, true}, Case{10, 100, true, true}, Case{-50, 300, false, false}}) {
        const QPainterPath path = LaneStackRenderer::regionOutline(c.x1, c.x2, 200, 0, 42);
        const double left = std::max(c.x1, -1.0);
        const double right = std::min(c.x2, 201.0);
        EXPECT_EQ(path.contains(QPointF(left + 0.2, 0.2)), !c.leftRound) << c.x1;
        EXPECT_EQ(path.contains(QPointF(left + 0.2, 41.8)), !c.leftRound) << c.x1;
        EXPECT_EQ(path.contains(QPointF(right - 0.2, 0.2)), !c.rightRound) << c.x2;
        EXPECT_TRUE(path.contains(QPointF((left + right) / 2, 21))) << c.x1;
    }
    // Narrower than 8 points: the radius is half the width.
    const QRectF narrow = LaneStackRenderer::regionOutline(10, 16, 200, 0, 42).boundingRect();
    EXPECT_NEAR(narrow.width(), 6, 1e-9);
    EXPECT_FALSE(LaneStackRenderer::regionOutline(10, 16, 200, 0, 42).contains(QPointF(10.3, 1)));
}

TEST_F(LaneRendererTest, EndBarsGridLinesTrimShadeAndFades)
{
    const QColor panel = Color::appPanel();
    // A region starting exactly at the tile's left edge draws its end bar over x 0 ... 2.
    QImage image = draw();
    const QColor bar = over(spec.rows[0].tint, 0.85, image.pixelColor(4, 20)); // over the region's fill
    expectNear(image.pixelColor(0, 20), bar, 4, "end bar x 0");
    expectNear(image.pixelColor(1, 20), bar, 4, "end bar x 1");
    EXPECT_GT(std::abs(image.pixelColor(2, 20).blue() - bar.blue()), 20) << "x 2 is past the bar";

    // 120 bpm, 4 beats a bar, half a bar a line: a line each second, every second one a bar.
    spec.beatGrid = BeatgridCanvas::Grid{120, 0, 0.5, 4};
    image = draw(0, 1000, 2);
    const QColor base = image.pixelColor(2 * 150, 2 * 21);
    const QColor thin = image.pixelColor(2 * 100, 2 * 21);
    const QColor barLine = image.pixelColor(2 * 200, 2 * 21);
    expectNear(thin, over(Qt::white, 0.15, base), 3, "thin line at 0.15");
    expectNear(barLine, over(Qt::white, 0.3, base), 3, "bar line at 0.3");
    expectNear(image.pixelColor(2 * 100 + 1, 2 * 21), base, 1, "a thin line is half a point");
    expectNear(image.pixelColor(2 * 200 + 1, 2 * 21), barLine, 1, "a bar line is one point");
    spec.beatGrid.reset();

    // Trims: the waveform of the whole file, the trimmed parts under a 62 % panel shade.
    peaks.assign(1000, 1.0f);
    lane().trimStartSeconds = 2;
    lane().trimEndSeconds = 2;
    image = draw();
    const QColor wave = Color::waveformBar();
    expectNear(image.pixelColor(500, 21), wave, 2, "kept part");
    expectNear(image.pixelColor(100, 21), over(panel, 0.62, wave), 3, "trimmed start");
    expectNear(image.pixelColor(900, 21), over(panel, 0.62, wave), 3, "trimmed end");

    // A fade-in of 2 s after a 1 s trim runs from x 100 at the bottom to x 300 at the top; the
    // part above the ramp is shaded.
    peaks.clear();
    lane().trimStartSeconds = 1;
    lane().trimEndSeconds = 0;
    lane().fade.fadeInSeconds = 2;
    image = draw();
    const auto lum = [&](int x, int y) { return image.pixelColor(x, y).lightness(); };
    EXPECT_LT(lum(130, 6), lum(330, 6) - 5) << "shaded above the ramp";
    EXPECT_NEAR(lum(280, 38), lum(330, 38), 1) << "nothing below the ramp";
    int warmest = -255;
    for (int x = 298; x <= 301; ++x)
        warmest = std::max(warmest, image.pixelColor(x, 21).red() - image.pixelColor(x, 21).blue());
    EXPECT_GT(warmest, 60) << "the full-level mark at the ramp's end";
    lane().fade.fadeInSeconds = 0;
    lane().fade.fadeOutSeconds = 3;
    image = draw();
    EXPECT_LT(lum(960, 6), lum(600, 6) - 5) << "fade-out shades the last 3 s";
}

// Every line of 1/8 bar at 300 BPM over an hour at 1,920 points would put about 19 lines on each
// pixel column; lines closer than two device pixels to a drawn one are left out, bars first.
TEST_F(LaneRendererTest, DenseGridKeepsTwoDevicePixelsBetweenLines)
{
    spec.duration = 3600;
    lane().fileDuration = 3600;
    const auto render = [&] {
        renderer.update(spec);
        QImage image(1024, 86, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.drawStack(painter, 512, 512, 1920, 2);
        painter.end();
        return image;
    };
    const int base = render().pixelColor(300, 40).lightness(); // the region without a grid
    spec.beatGrid = BeatgridCanvas::Grid{300, 0, 0.125, 4};
    const QImage image = render();
    int lit = 0;
    int litAfterDark = 0;
    bool previousLit = true;
    for (int x = 0; x < image.width(); ++x) {
        const bool on = image.pixelColor(x, 40).lightness() > base + 3;
        lit += on ? 1 : 0;
        litAfterDark += on && !previousLit ? 1 : 0;
        previousLit = on;
    }
    // Drawn every line would light every column: one solid wash, no separate lines.
    EXPECT_GT(litAfterDark, 150) << "separate lines";
    EXPECT_LE(litAfterDark, image.width() / 2) << "two device pixels apart at least";
    EXPECT_LT(lit, image.width());
}

TEST_F(LaneRendererTest, SpectralColourOpacityAndBadInput)
{
    EXPECT_EQ(LaneStackRenderer::bandColour({0, 0, 0}), qRgba(63, 63, 63, 255));
    EXPECT_EQ(LaneStackRenderer::bandColour({1, 0.5f, 0}), qRgba(255, 159, 63, 255));

    peaks.assign(1000, 1.0f);
    bands.assign(1000, BandTriple{1, 0.5f, 0});
    spec.spectral = true;
    QImage image = draw();
    expectNear(image.pixelColor(500, 21), QColor(255, 159, 63), 1, "column coloured by its bands");

    // Bands of another count than the peaks: the plain colour.
    bands.assign(999, BandTriple{1, 0.5f, 0});
    image = draw();
    expectNear(image.pixelColor(500, 21), Color::waveformBar(), 1, "plain colour");
    spec.spectral = false;

    // Opacity 0.5 dims the row but not the waveform of an audible lane.
    spec.rows[0].opacity = 0.5;
    image = draw();
    EXPECT_EQ(image.pixelColor(500, 21).alpha(), 255);
    expectNear(image.pixelColor(500, 21), Color::waveformBar(), 1, "waveform at full strength");
    EXPECT_NEAR(image.pixelColor(500, 1).alpha(), 135, 10) << "background and region at half";
    spec.rows[0].audible = false;
    image = draw();
    EXPECT_LT(image.pixelColor(500, 21).lightness(), Color::waveformBar().lightness() - 40) << "quiet lanes fade";
    spec.rows[0].audible = true;
    spec.rows[0].opacity = 1;

    // An unknown file length draws the region over the whole cue.
    peaks.clear();
    lane().fileDuration = 0;
    image = draw();
    const QColor end = over(spec.rows[0].tint, 0.85, image.pixelColor(995, 20));
    expectNear(image.pixelColor(999, 20), end, 4, "the region ends at the cue's end");
    lane().fileDuration = 10;

    // Missing file, no rows, no duration: nothing but the background, or nothing at all.
    spec.rows[0].fileMissing = true;
    image = draw();
    expectNear(image.pixelColor(0, 20), Color::appPanel(), 1, "missing: background only");
    spec.rows[0].fileMissing = false;
    for (const auto& broken : {std::function<void(LaneStackSpec&)>([](LaneStackSpec& s) { s.rows.clear(); }),
                               std::function<void(LaneStackSpec&)>([](LaneStackSpec& s) { s.duration = 0; })}) {
        const LaneStackSpec kept = spec;
        broken(spec);
        image = draw();
        EXPECT_EQ(image.pixelColor(10, 20).alpha(), 0);
        spec = kept;
    }
}

} // namespace
} // namespace brevant
