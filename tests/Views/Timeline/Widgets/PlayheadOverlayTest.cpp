#include <QDir>
#include <QImage>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

#include "Views/Screenshots.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/TimelineTestSupport.h"
#include "Views/Timeline/Widgets/PlayheadOverlay.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

// Counts paint events of a widget and keeps the region of each.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget& w) { w.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
    std::vector<QRegion> regions;
};

struct OverlayRig {
    WidgetApplication application;
    OverlayRig()
    {
        ensureWidgetApplication();
        host.resize(800, 120);
        stack.setParent(&host);
        stack.setGeometry(0, 0, 800, 120);
        stack.setAutoFillBackground(true);
        QPalette grey = stack.palette();
        grey.setColor(QPalette::Window, QColor(128, 128, 128));
        stack.setPalette(grey);
        c.setViewWidth(800);
        engine.cue = cue;
        engine.length = 100; // 8 points a second at zoom 1
        overlay.setGeometry(0, 0, 800, 120);
        overlay.setTrackID(cue);
        overlay.raise(); // a sibling above the strips
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // One 60 Hz frame; the engine ticks every other frame at its true position.
    void frame(int i, double truePosition)
    {
        engine.clock += 1.0 / 60;
        if (i % 2 == 0)
            engine.tickAt(truePosition);
        clock.step();
        QCoreApplication::processEvents();
    }

    QWidget host;
    QWidget stack;
    WaveformController c;
    FakePlayhead engine;
    FrameClock clock{[this] { return engine.clock; }, 1.0 / 60};
    Uuid cue = Uuid::random();
    PlayheadOverlay overlay{c, engine, clock, &host};
};

} // namespace

TEST(PlayheadOverlay, GlidesWithinAFrameAndRepaintsOnlyTheLine)
{
    OverlayRig r;
    EXPECT_TRUE(r.overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    r.engine.playing = true;
    r.engine.tickPosition = 10;
    r.engine.tickDate = r.engine.clock;
    r.engine.changed();
    EXPECT_TRUE(r.clock.isRunning());
    QCoreApplication::processEvents();
    PaintLog overlayPaints(r.overlay);
    PaintLog stackPaints(r.stack);

    double position = 10;
    const double onePixelFrame = 8.0 / 60; // a frame's travel in points
    for (int i = 0; i < 120; ++i) {
        position += 1.0 / 60;
        if (i == 40)
            position = 4; // the loop repeats
        if (i == 80)
            position = 70; // a seek
        r.frame(i, position);
        const double shown = *r.overlay.lineX();
        const double expected = 8 * r.engine.displayTime(r.engine.clock);
        // The line keeps its motion between ticks; it is never a frame off the engine.
        EXPECT_LE(std::fabs(shown - expected), onePixelFrame + 1e-9) << "frame " << i;
    }
    ASSERT_FALSE(overlayPaints.regions.empty());
    EXPECT_LE(overlayPaints.regions.size(), 120u);
    for (const auto& region : overlayPaints.regions) {
        // Old and new line rectangles only, never the whole overlay.
        EXPECT_LE(region.rectCount(), 2);
        for (const QRect& rect : region)
            EXPECT_LE(rect.width(), 6);
    }
    // The strips below are redrawn only under the line.
    for (const auto& region : stackPaints.regions) {
        for (const QRect& rect : region)
            EXPECT_LE(rect.width(), 6);
    }
}

TEST(PlayheadOverlay, PathsAndAbsence)
{
    OverlayRig r;
    r.c.setZoom(4, 0, 0);
    r.c.setFollowPlayhead(true);
    r.engine.playing = true;
    r.engine.tickPosition = 50;
    r.engine.tickDate = r.engine.clock;
    r.engine.changed();
    r.clock.step();
    EXPECT_EQ(r.c.liveFollowScrollX, 1200) << "stored before the frame is painted";
    EXPECT_DOUBLE_EQ(*r.overlay.lineX(), 400);
    // Stopped: the layer path returns and the next computation clears the follow scroll.
    r.engine.playing = false;
    r.engine.changed();
    EXPECT_FALSE(r.clock.isRunning());
    EXPECT_FALSE(r.c.liveFollowScrollX);
    // Another cue loaded: no line at all.
    r.engine.cue = Uuid::random();
    r.engine.changed();
    EXPECT_FALSE(r.overlay.lineX());
}

TEST(PlayheadOverlay, Screenshot)
{
    OverlayRig r;
    r.engine.tickPosition = 50; // x 400
    r.overlay.setInsets(10, 0);
    r.engine.changed();
    const QImage image = r.host.grab().toImage();
    const double scale = r.host.devicePixelRatioF();
    EXPECT_EQ(image.size(), QSize(std::lround(800 * scale), std::lround(120 * scale)));
    const auto at = [&](double x, double y) {
        return image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    EXPECT_EQ(at(400.5, 60), Color::playhead().rgb());
    EXPECT_EQ(at(402.5, 60), Color::handleHalo().rgb());
    EXPECT_EQ(at(399.5, 60), Color::handleHalo().rgb());
    EXPECT_EQ(at(404.5, 60), qRgb(128, 128, 128));
    EXPECT_EQ(at(400.5, 5), qRgb(128, 128, 128)) << "above the top inset";
    EXPECT_TRUE(image.save(screenshots::folder() + "/playhead.png"));
}
