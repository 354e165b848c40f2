#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <limits>

#include "App/CueSheet/PageViews.h"
#include "CueSheetFixture.h"

namespace brevant::CueSheetPDF {
namespace {

using CueSheet::Timeline;

QImage strip(const Timeline& timeline, const std::vector<float>* peaks)
{
    QImage image(400, 88, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintTimelineStrip(painter, QRectF(0, 0, 400, 88), timeline, peaks, 16, 14);
    painter.end();
    return image;
}

// How many points of the column are darker than the shaded cue area.
int inkedHeight(const QImage& image, int x)
{
    int count = 0;
    for (int y = 18; y < 70; ++y)
        count += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
    return count;
}

class CueTimelineStrip : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }
};

TEST_F(CueTimelineStrip, PeaksPastTheirEndRepeatTheLastValue)
{
    Timeline timeline;
    timeline.length = 20;
    timeline.fileDuration = 10; // the peaks cover the first half only
    const std::vector<float> peaks(100, 0.8f);
    const QImage image = strip(timeline, &peaks);
    EXPECT_GT(inkedHeight(image, 100), 40);
    EXPECT_EQ(inkedHeight(image, 300), inkedHeight(image, 100));

    const std::vector<float> silent(100, 0.0f);
    EXPECT_LE(inkedHeight(strip(timeline, &silent), 100), 2) << "a flat outline on the middle line";
    EXPECT_EQ(inkedHeight(strip(timeline, nullptr), 100), 0) << "no peaks, no waveform";
}

TEST_F(CueTimelineStrip, DamagedTimesDrawAFewTicksAndNoWildIndices)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    const std::vector<float> peaks{0.5f, std::nanf(""), 1.0f, 0.25f};
    struct Case {
        double length;
        double fileStart;
        double fileDuration;
        double preRoll;
    };
    const Case cases[] = {
        {40, 0, 40, 5}, // a sound cue: span 45, step 5, ticks 0:00 to 0:40
        {1e300, 0, 10, 0},   {inf, 0, 10, 0},    {nan, 0, 10, 0},  {-5, 0, 10, 0},       {20, 1e300, 10, 0},
        {20, -1e300, 10, 0}, {20, 0, 1e-300, 0}, {20, 0, 10, inf}, {36000, 0, 36000, 4},
    };
    for (const Case& c : cases) {
        Timeline timeline;
        timeline.length = c.length;
        timeline.fileStart = c.fileStart;
        timeline.fileDuration = c.fileDuration;
        timeline.preRoll = c.preRoll;
        const QImage image = strip(timeline, &peaks);
        // The tick marks stand on the axis row below the waveform: count their columns.
        int ticks = 0;
        bool previous = false;
        for (int x = 0; x < image.width(); ++x) {
            const bool mark = qGray(image.pixel(x, 76)) < 245; // half-point marks are faint
            ticks += mark && !previous ? 1 : 0;
            previous = mark;
        }
        EXPECT_LE(ticks, 11) << c.length << " " << c.fileStart;
        if (c.length == 40) {
            EXPECT_EQ(ticks, 9);
        }
    }
    EXPECT_LE(1e300 / tickStep(1e300), 10);
}

// Pages gather their text and draw it last; the strip's labels are clipped to their bands and
// placed from the strip's corner, so they must not wait for the page.
TEST_F(CueTimelineStrip, LabelsStayInsideTheStripOfAPageThatGathersText)
{
    Timeline timeline;
    timeline.preRoll = 5;
    timeline.length = 40;
    timeline.fileDuration = 40;
    timeline.sections = {{0, 35, QStringLiteral("Verse"), std::nullopt},
                         {35, 40, QStringLiteral("A section name far longer than its band at the end"), std::nullopt}};
    const QRect inside(60, 50, 400, 88);
    const QRect marks = inside.adjusted(-1, -1, 1, 1); // the last tick's half-point mark stands on the edge
    QImage image(520, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        const GatherText gather(painter);
        paintTimelineStrip(painter, QRectF(inside), timeline, nullptr, 16, 14);
    }
    int outside = 0;
    int labelInk = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inked = qGray(image.pixel(x, y)) < 250;
            outside += inked && !marks.contains(x, y) ? 1 : 0;
            labelInk += inked && y >= inside.top() + 76 && inside.contains(x, y) ? 1 : 0; // tick labels
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(labelInk, 20);
}

} // namespace
} // namespace brevant::CueSheetPDF
