/*
 * Checks the waveform overlay's look by drawing it in a child test process and reading pixels from
 * the picture. The parent test starts a private X server, then runs the child by its test name,
 * passing the output path and the kind of overlay in environment variables. The child builds a 30
 * s cue, grabs the display, saves the PNG and compares colours at positions taken from the
 * overlay's own layout. The parent then expects no failure text and a file of the right size.
 */
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Views/Screenshots.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Waveform/WaveformOverlay.h"
#include "Views/Waveform/WaveformTestSupport.h"
#include "XvfbServer.h"

namespace brevant {
namespace {

const char* const fileVariable = "BREVANT_OVERLAY_SHOT";
const char* const kindVariable = "BREVANT_OVERLAY_KIND";

bool blue(const QColor& c)
{
    return c.blue() > 180 && c.red() < 90;
}
bool orange(const QColor& c)
{
    return c.red() > 200 && c.green() > 90 && c.green() < 190 && c.blue() < 80;
}
// Told from orange by less green and more blue; blue can pass neither test, as it needs red below
// 90.
bool pink(const QColor& c)
{
    return c.red() > 200 && c.blue() > 70 && c.green() < 110;
}

// Runs on the private server: draws the overlay of the kind named and checks its colours at the
// columns its layout gives.
TEST(WaveformOverlayScreenshotChild, DISABLED_Overlay)
{
    const QString file = qEnvironmentVariable(fileVariable);
    // The parent sets this variable, so running disabled tests by hand without it skips here
    // instead of drawing.
    if (file.isEmpty())
        GTEST_SKIP() << "runs only inside WaveformOverlayScreenshot";
    // Any other value, or none, draws the fades.
    const bool automation = qEnvironmentVariable(kindVariable) == QLatin1String("automation");
    // QApplication keeps references to argc and argv, so these locals are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "test_waveform";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block destroys the rig and its widgets before the application goes.
        testing::WaveformRig r;
        auto* overlay = new WaveformOverlay({r.state(), *r.controller, *r.display}, r.display);
        const auto audio = r.sine("tone.wav", 30);
        const Uuid id = r.addCue({audio}, 30);
        Show show = r.state().show();
        show.tracks.update(id, [&](Track& t) {
            // 1280 DIP over 30 s is about 42.7 a second, so the in-point falls near x 85 and the
            // out-point at x 1152.
            t.startSeconds = 2;
            t.endSeconds = 27;
            // Set for both kinds: with automation on, the check for empty fade handles shows that
            // automation hides them.
            t.fade = {3, 4};
            t.beatgridEnabled = !automation;
            t.bpm = 120;
            t.beatgridBars = 1;
            t.beatOffsetSeconds = 10;
            t.volumeAutomationEnabled = automation;
            t.volumeAutomation = {{Uuid::random(), 4, -18},
                                  {Uuid::random(), 12, -3},
                                  {Uuid::random(), 20, -30},
                                  {Uuid::random(), 26, -9}};
        });
        r.rig.edit(show);
        r.stack.resize(1280, 154);
        r.ruler->hide();
        r.strip->hide();
        r.display->setGeometry(0, 0, 1280, 154);
        r.showCue(id);
        ASSERT_TRUE(r.analysed(id));
        const OverlayLayout l = overlay->layout();
        if (automation) {
            // A level being dragged shows its bubble.
            const QPoint node = l.nodes[1].centre.toPoint();
            QTest::mousePress(r.display, Qt::LeftButton, Qt::NoModifier, node);
            // The button stays down until after the grab, so the drag is still open when the
            // picture is taken.
            QTest::mouseMove(r.display, node + QPoint(0, 30));
        }
        r.display->update();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);

        const QImage shot = r.display->grab().toImage();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(shot.save(file));
        EXPECT_EQ(shot.size(), QSize(1280, 154));
        EXPECT_GT(screenshots::distinctColours(shot), 20) << "not blank";
        // Layout positions are in DIP and serve as pixel columns only at scale 1, which the parent
        // sets; fractions are cut off, so 85.3 reads column 85.
        const auto colour = [&](double x, double y) {
            return shot.pixelColor(static_cast<int>(x), static_cast<int>(y));
        };
        const int mid = 90;
        // The in-point and out-point bars (2 DIP on their flag's side) in blue.
        EXPECT_TRUE(blue(colour(l.xStart, mid))) << colour(l.xStart, mid).name().toStdString();
        // The bar lies left of the out-point, so x 1152 is read at column 1151.
        EXPECT_TRUE(blue(colour(l.xEnd - 1, mid))) << colour(l.xEnd - 1, mid).name().toStdString();
        if (!automation) {
            EXPECT_TRUE(orange(colour(l.xFadeInEnd, mid))) << colour(l.xFadeInEnd, mid).name().toStdString();
            EXPECT_TRUE(orange(colour(l.xFadeOutStart - 1, mid)));
            EXPECT_TRUE(orange(colour(l.xFadeInEnd + 3, 14))) << "the fade-in flag";
            // Stops here if there is no anchor, since the next lines dereference it.
            ASSERT_TRUE(l.anchor);
            EXPECT_TRUE(pink(colour(l.anchor->a, mid))) << colour(l.anchor->a, mid).name().toStdString();
            EXPECT_TRUE(pink(colour(l.anchor->a, l.anchor->flagTop + 2))) << "the wedge";
        } else {
            ASSERT_EQ(l.nodes.size(), 4u);
            // Node 1 is left out: the layout was taken before the drag, so it still holds the
            // place the node has left.
            for (std::size_t i : {0u, 2u, 3u}) {
                const QPointF c = l.nodes[i].centre;
                EXPECT_TRUE(orange(colour(c.x(), c.y()))) << i << " " << colour(c.x(), c.y()).name().toStdString();
            }
            EXPECT_TRUE(l.fadeHandles.empty());
            QTest::mouseRelease(r.display, Qt::LeftButton, Qt::NoModifier, l.nodes[1].centre.toPoint() + QPoint(0, 30));
        }
    }
}

class WaveformOverlayScreenshot : public ::testing::TestWithParam<const char*> {
protected:
    testing::WidgetApplication app;
};

TEST_P(WaveformOverlayScreenshot, At1280By154)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // A local, so the server stays up until the child has run and its file has been read.
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString kind = QString::fromLatin1(GetParam());
    const QString file = screenshots::folder() + QStringLiteral("/waveform-overlay-%1.png").arg(kind);
    // The name must match the child's suite and test exactly, DISABLED_ included. An empty result
    // means success.
    const QString failure =
        screenshots::runChild(server.display(), QStringLiteral("WaveformOverlayScreenshotChild.DISABLED_Overlay"),
                              {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1")},
                               {QString::fromLatin1(fileVariable), file},
                               {QString::fromLatin1(kindVariable), kind}});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // A missing or unreadable file gives a null image of size 0 by 0, which fails here.
    EXPECT_EQ(QImage(file).size(), QSize(1280, 154));
}

// Each value is both the kind sent to the child and part of the file name, such as
// waveform-overlay-fades.png.
INSTANTIATE_TEST_SUITE_P(Kinds, WaveformOverlayScreenshot, ::testing::Values("fades", "automation"));

} // namespace
} // namespace brevant
