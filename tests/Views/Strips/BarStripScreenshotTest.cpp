/*
 * Renders the loop and section strips to PNG files on a private X server and checks size, colour
 * count and bar tints. The work is split over two tests: the outer one starts the server and runs
 * the disabled one as a child process, passing the output folder in an environment variable. The
 * child builds a playing cue whose bars differ in state, grabs each strip and samples pixels at
 * known times. The outer test then reopens the files, so the folder, file names and test name must
 * agree on both sides.
 */
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "App/ShowControl/ShowCommands.h"
#include "Audio/Engine/EngineTestSupport.h"
#include "Views/Screenshots.h"
#include "Views/Strips/BarStripTestSupport.h"
#include "Views/Theme/ThemeStyle.h"
#include "XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

const char* const childVariable = "BREVANT_BAR_STRIP_SHOTS";

// Whether a bar's column differs from the bare strip at the same height.
bool tinted(const QImage& shot, double x, const QColor& bare)
{
    // Row 15 must lie inside the 20-pixel strip and x inside the picture; the fraction of x is cut
    // off.
    const QColor c = shot.pixelColor(static_cast<int>(x), 15);
    // Channel differences are summed: offsets of 4, 5 and 3 give 12 and still count as bare, 13
    // counts as tinted.
    return std::abs(c.red() - bare.red()) + std::abs(c.green() - bare.green()) + std::abs(c.blue() - bare.blue()) > 12;
}

// Runs on the private server: writes both pictures into the folder named by the variable.
TEST(BarStripScreenshotChild, DISABLED_LoopAndSectionStrips)
{
    const QString folder = qEnvironmentVariable(childVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside BarStripScreenshot";
    // QApplication keeps a reference to argc and uses argv for its whole life, so these stay as
    // locals that outlive it.
    int argc = 1;
    char name[] = "test_strips";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        testing::StripRig r;
        testing::Media media;
        r.stack.resize(1280, 60);
        r.controller->setViewWidth(1280);
        for (QWidget* strip : std::initializer_list<QWidget*>{r.sections, r.loops, r.notes})
            strip->resize(1280, 20);
        // A 64 s cue across 1280 pixels gives 20 pixels per second at zoom 1.
        Track cue = testing::cueWith({media.constant("a.wav", 64)}, 64);
        cue.duration = 64;
        cue.loops = {testing::loopAt(14, 18, "Vamp"), testing::loopAt(20, 24, "Off"), testing::loopAt(26, 32, "Chosen"),
                     testing::loopAt(34, 34.2, "Tiny"), testing::loopAt(40, 52, "Long outro loop")};
        cue.loops[1].enabled = false;
        cue.loops[2].playCountEnabled = true;
        cue.loops[2].playCount = 3;
        cue.sections = {testing::sectionAt(0, 16, "Intro"), testing::sectionAt(16, 26, "Verse"),
                        testing::sectionAt(26, 36, "Chorus"), testing::sectionAt(40, std::nullopt, "")};
        cue.sections[1].colorHex = "#FF3B30";
        cue.sections[1].hotkey = "1";
        cue.sections[2].hotkey = "   ";
        const Uuid id = r.addCue(cue);
        r.state().selection().setSelectedLoopID(cue.loops[2].id);
        r.state().selection().setSelectedSectionID(cue.sections[2].id);
        r.engine().load(r.track(id));
        // 14.5 s plus 0.3 s of play is 14.8 s, still inside the 14 to 18 s loop, so the exit
        // request has a running loop to act on.
        r.engine().seekByHand(14.5);
        r.rig.engine.play();
        r.rig.engine.advance(0.3);
        r.engine().requestLoopExit();
        ShowCommands::jumpToSection(cue.sections[1], r.track(id), r.state(), r.engine());
        r.rig.engine.advance(0.1);
        r.sections->readNow();
        // The view starts inside the intro: its label stays at the view's left edge.
        r.controller->setZoom(1.25, 0, 0);
        // Zoom 1.25 makes 25 pixels per second, so 320 pixels of scroll puts 12.8 s at the left
        // edge.
        r.controller->setScrollX(320);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);

        ASSERT_TRUE(QDir().mkpath(folder));
        // Must follow the cue length, zoom and scroll above: 14 s maps to 14 * 25 - 320 = 30.
        const auto xOf = [](double t) { return t * 25 - 320; };
        // A failed ASSERT leaves just this lambda, so the second strip is still checked.
        const auto check = [&](QWidget* strip, const QString& file, const std::vector<double>& times) {
            const QImage shot = strip->grab().toImage();
            ASSERT_TRUE(shot.save(folder + u'/' + file));
            EXPECT_EQ(shot.size(), QSize(1280, 20));
            EXPECT_GT(screenshots::distinctColours(shot), 10) << "not blank";
            // 38 s falls in a gap of both strips: loops are free from 34.2 to 40, sections from 36
            // to 40.
            const QColor bare = shot.pixelColor(static_cast<int>(xOf(38)), 15);
            for (const double t : times)
                EXPECT_TRUE(tinted(shot, xOf(t), bare)) << file.toStdString() << " at " << t;
        };
        // 34.1 s hits the 5-pixel bar between x 530 and 535; 22 s hits the disabled loop, which
        // must still be tinted.
        check(r.loops, QStringLiteral("loop-strip.png"), {16, 22, 29, 34.1, 45});
        check(r.sections, QStringLiteral("section-strip.png"), {14, 20, 30, 50});
        r.engine().stop();
    }
}

class BarStripScreenshot : public ::testing::Test {
protected:
    testing::WidgetApplication app;
};

TEST_F(BarStripScreenshot, LoopAndSectionStripsAt1280By20)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = screenshots::folder();
    // An empty string means the child succeeded. Scale factor 1 keeps one image pixel per widget
    // unit, which the size checks rely on.
    const QString failure = screenshots::runChild(
        server.display(), QStringLiteral("BarStripScreenshotChild.DISABLED_LoopAndSectionStrips"),
        {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1")}, {QString::fromLatin1(childVariable), folder}});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // A missing or unreadable file loads as a null image of size 0 by 0 and fails here.
    EXPECT_EQ(QImage(folder + QStringLiteral("/loop-strip.png")).size(), QSize(1280, 20));
    EXPECT_EQ(QImage(folder + QStringLiteral("/section-strip.png")).size(), QSize(1280, 20));
}

} // namespace
} // namespace brevant
