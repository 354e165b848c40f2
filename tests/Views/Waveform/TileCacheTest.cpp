#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>

#include "Views/Timeline/TimelineTestSupport.h"
#include "Views/Waveform/TileCache.h"
#include "Views/Waveform/WaveformCanvases.h"

namespace brevant {
namespace {

TEST(TileCache, TileWidthFollowsHeightAndPoolFollowsWidth)
{
    struct Case {
        double height;
        int span;
    };
    for (const auto& c : {Case{300, 512}, Case{600, 256}, Case{1200, 128}, Case{100, 512}, Case{0, 512}, Case{142, 512},
                          Case{480, 320}})
        EXPECT_EQ(TileCache::tileWidthFor(c.height), c.span) << c.height;
    EXPECT_EQ(TileCache::poolSizeFor(1000, 256), 6);
    EXPECT_EQ(TileCache::poolSizeFor(0, 256), 2);
}

// A picture with a steep outline, a band gradient and a dense grid, so any seam shows.
struct Picture {
    Peaks peaks;
    Bands bands;
    WaveformContent content;
    int drawn = 0;

    explicit Picture(bool spectral)
    {
        for (int i = 0; i < 7000; ++i) {
            peaks.push_back(static_cast<float>(0.5 + 0.45 * std::sin(i * 0.37) * std::cos(i * 0.011)));
            bands.push_back({static_cast<float>(0.5 + 0.5 * std::sin(i * 0.01)), 0.3f,
                             static_cast<float>(0.5 + 0.5 * std::cos(i * 0.013))});
        }
        content.peaks = &peaks;
        content.bands = &bands;
        content.spectral = spectral;
        content.grid = BeatgridCanvas::Grid{133, 0.37, 0.25, 4};
        content.duration = 180;
    }
    TileCache::Draw draw()
    {
        return [this](QPainter& p, double firstX, double width, double height, double cw) {
            ++drawn;
            content.draw(p, firstX, width, height, cw);
        };
    }
};

QImage blank(double width, double height, double ratio)
{
    QImage image(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The largest difference of any channel of any pixel.
int difference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

class TileCacheDraw : public ::testing::Test {
protected:
    testing::WidgetApplication app;
    static constexpr double viewWidth = 700;
    static constexpr double height = 130;

    QImage full(Picture& picture, double scroll, double cw, double ratio)
    {
        QImage image = blank(viewWidth, height, ratio);
        QPainter painter(&image);
        painter.translate(-std::round(scroll * ratio) / ratio, 0);
        picture.content.draw(painter, 0, cw, height, cw);
        return image;
    }
    QImage tiled(TileCache& tiles, double scroll, double cw, double ratio, bool live = false)
    {
        tiles.setGeometry(viewWidth, height, ratio);
        tiles.place(scroll, cw, live);
        QImage image = blank(viewWidth, height, ratio);
        QPainter painter(&image);
        tiles.paint(painter);
        return image;
    }
};

TEST_F(TileCacheDraw, TiledPictureEqualsOneFullDraw)
{
    struct Case {
        const char* name;
        bool spectral;
        double ratio;
        double zoom;
        double scroll;
    };
    const Case cases[] = {
        {"at the start, negative indices", false, 1, 1, 0},
        {"scrolled", false, 1, 4, 1234},
        {"half-point scroll at ratio 2", false, 2, 4, 777.5},
        {"near the end", false, 1, 4, 2100},
        {"band colours", true, 1, 3, 901},
        {"band colours at ratio 2", true, 2, 6, 3001.5},
    };
    for (const auto& c : cases) {
        Picture picture(c.spectral);
        TileCache tiles(picture.draw());
        const double cw = viewWidth * c.zoom;
        const QImage a = tiled(tiles, c.scroll, cw, c.ratio);
        const QImage b = full(picture, c.scroll, cw, c.ratio);
        // Band gradients place their stops per draw, so a colour between stops may differ by the
        // stops' threshold; outlines and grid lines match up to a step of antialiasing.
        EXPECT_LE(difference(a, b), c.spectral ? 8 : 1) << c.name;
    }
}

TEST_F(TileCacheDraw, ScrollingDrawsOnlyTilesThatEnter)
{
    Picture picture(false);
    TileCache tiles(picture.draw());
    const double cw = viewWidth * 10;
    tiles.setGeometry(viewWidth, height, 1);
    ASSERT_EQ(tiles.span(), 512);
    tiles.place(0, cw, false);
    const int first = tiles.drawCount();
    EXPECT_EQ(first, static_cast<int>(tiles.poolSize()));
    // A scroll within the slices already held redraws nothing.
    tiles.place(100, cw, false);
    EXPECT_EQ(tiles.drawCount(), first);
    // Following a playhead point by point: each new slice is drawn once, on entry.
    for (double s = 100; s < 2100; s += 1)
        tiles.place(s, cw, false);
    EXPECT_EQ(tiles.drawCount(), first + 4); // slices 2 ... 5 entered
    // Equal to a fresh full draw after all that moving.
    EXPECT_LE(difference(tiled(tiles, 2099, cw, 1), full(picture, 2099, cw, 1)), 1);
    // Changed inputs redraw every held tile once.
    tiles.invalidate();
    tiles.place(2099, cw, false);
    EXPECT_EQ(tiles.drawCount(), first + 4 + static_cast<int>(tiles.poolSize()));
}

TEST_F(TileCacheDraw, LiveZoomStretchesAndCommitRedraws)
{
    Picture picture(false);
    TileCache tiles(picture.draw());
    const double cw = viewWidth * 2;
    tiled(tiles, 300, cw, 1);
    const int before = tiles.drawCount();
    const int overviews = tiles.overviewDrawCount();
    // Every frame of a live zoom blits stretched tiles over the overview, drawing nothing new.
    for (double z = 2; z < 3; z += 0.05)
        tiled(tiles, 300 * z / 2, viewWidth * z, 1, true);
    EXPECT_TRUE(tiles.overviewShown());
    EXPECT_GT(tiles.scale(), 1.4);
    EXPECT_LE(tiles.drawCount() - before, static_cast<int>(tiles.poolSize()));
    EXPECT_EQ(tiles.overviewDrawCount(), overviews);
    // The commit redraws the tiles at the new width: the picture is the full draw again.
    const double committed = viewWidth * 3;
    const QImage after = tiled(tiles, 450, committed, 1);
    EXPECT_FALSE(tiles.overviewShown());
    EXPECT_DOUBLE_EQ(tiles.scale(), 1);
    EXPECT_DOUBLE_EQ(tiles.tileContentWidth(), committed);
    EXPECT_LE(difference(after, full(picture, 450, committed, 1)), 1);
}

TEST_F(TileCacheDraw, IndicesAroundTheViewCentre)
{
    Picture picture(false);
    TileCache tiles(picture.draw());
    tiles.setGeometry(1000, 600, 1); // 256-point tiles, a pool of 6
    tiles.place(0, 1000, false);
    std::vector<long long> held;
    for (const auto& index : tiles.indices())
        held.push_back(index.value_or(-99));
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<long long>{-2, -1, 0, 1, 2, 3}));
}

} // namespace
} // namespace brevant
