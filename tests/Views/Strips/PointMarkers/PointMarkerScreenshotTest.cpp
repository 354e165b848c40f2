/*
 * Renders each point-marker strip to a PNG and checks the image's size. The parent test starts a
 * private Xvfb server, then runs the disabled child test once per strip on it, passing the output
 * path and the strip's name through two environment variables. The child builds its own
 * application and rig, puts the strip into a known state, grabs it and saves the file the parent
 * then reads back.
 */
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Screenshots.h"
#include "Views/Strips/PointMarkers/PointMarkerTestSupport.h"
#include "Views/Theme/ThemeStyle.h"
#include "XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

const char* const fileVariable = "BREVANT_MARKER_SHOT";
const char* const stripVariable = "BREVANT_MARKER_STRIP";

// Runs on the private server: one strip 1280 wide with plain, selected and active markers and a
// marked span, written to the file the variable names.
TEST(PointMarkerScreenshotChild, DISABLED_Strip)
{
    const QString file = qEnvironmentVariable(fileVariable);
    const std::string which = qEnvironmentVariable(stripVariable).toStdString();
    // An empty path means the test was not started by the parent, for instance when disabled tests
    // are run by hand.
    if (file.isEmpty())
        GTEST_SKIP() << "runs only inside PointMarkerScreenshot";
    int argc = 1;
    char name[] = "test_point_marker_strips";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block destroys the rig and its widgets before `app` goes out of scope.
        const auto cases = testing::stripCases();
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const auto& k) { return k.name == which; });
        ASSERT_NE(c, cases.end());
        testing::MarkerStripRig r;
        const Uuid cue = r.addCue(20);
        std::vector<Uuid> ids;
        r.edit(cue, [&](Track& t) { ids = c->put(t, {1.5, 4, 6.5, 9, 11.5, 14, 16.5, 19}); });
        r.stack.resize(1280, 48);
        r.controller->setViewWidth(1280);
        PointMarkerStrip& strip = r.strip(c->strip);
        strip.setGeometry(0, strip.geometry().top(), 1280, 16);
        r.showCue(cue);
        r.state().selection().setSelectedTrackID(cue);
        // Selects the marker at 4, so the plain, selected and active looks fall on different
        // markers.
        r.strip(c->strip).adapter().select(r.state(), ids[1]);
        r.engine().load(r.track(cue));
        r.engine().seekByHand(10);
        strip.readActive();
        // With the playhead at 10 the last marker passed is the one at 9, index 3; the next is at
        // 11.5.
        ASSERT_EQ(strip.activeID(), ids[3]);
        // The span covers the markers at 14 and 16.5.
        r.controller->setSelection(c->strip, 12.5, 17.5);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        const QImage shot = strip.grab().toImage();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(shot.save(file));
        EXPECT_EQ(shot.size(), QSize(1280, 16));
        EXPECT_GT(screenshots::distinctColours(shot), 12) << "not blank";
    }
}

class PointMarkerScreenshot : public ::testing::Test {
protected:
    testing::WidgetApplication app;
};

TEST_F(PointMarkerScreenshot, EachStripAt1280By16)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    // The first of each pair must equal a `StripCase` name exactly, as the child looks the strip
    // up by it.
    const std::vector<std::pair<QString, QString>> shots{
        {QStringLiteral("Notes"), QStringLiteral("note-strip.png")},
        {QStringLiteral("MidiTriggers"), QStringLiteral("midi-trigger-strip.png")},
        {QStringLiteral("OscTriggers"), QStringLiteral("osc-trigger-strip.png")}};
    for (const auto& [strip, name] : shots) {
        const QString file = screenshots::folder() + u'/' + name;
        // A picture left by an earlier run would otherwise satisfy the size check even if the
        // child wrote nothing.
        QFile::remove(file);
        // A scale factor of 1 keeps one point equal to one pixel, which the 1280 by 16 check
        // relies on.
        const QString failure =
            screenshots::runChild(server.display(), QStringLiteral("PointMarkerScreenshotChild.DISABLED_Strip"),
                                  {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1")},
                                   {QString::fromLatin1(fileVariable), file},
                                   {QString::fromLatin1(stripVariable), strip}});
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(QImage(file).size(), QSize(1280, 16)) << name.toStdString();
    }
}

} // namespace
} // namespace brevant
