// Pictures of the edit panel's forms under a private X server, for a person to look at.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/XvfbServer.h"

namespace brevant::testing {
namespace {

const char* const outputVariable = "BREVANT_EDITPANEL_OUT";
const QSize wideSize(600, 820);
const QSize narrowSize(420, 820);

QImage grabbed(QWidget& widget)
{
    widget.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return widget.grab().toImage();
}

// Runs in a child process on the private X server.
TEST(EditPanelScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(outputVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside EditPanelScreenshots.UnderPrivateXServer";
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        PanelRig rig;
        const Uuid cue = rig.addCues({"Opening Number"})[0];
        rig.editTrack(cue, [](Track& t) {
            t.startSeconds = 1.5;
            t.fade.fadeInSeconds = 2;
            t.crossfadeEnabled = true;
            t.timecodePreRollEnabled = true;
            t.preRollMidiTriggerEnabled = true;
            t.midiTriggers.resize(2);
        });
        const Uuid playlist = rig.addPlaylist({"Walk-in 1", "Walk-in 2", "Walk-in 3"});
        EditPanelView view(EditPanelView::Parts{rig.state(), rig.engine(), rig.app.store, &rig.timecode, {}, {}, {}});
        rig.state().setSelectedTrackID(cue);
        view.setFixedSize(wideSize);
        ASSERT_TRUE(grabbed(view).save(folder + "/edit-panel-track.png"));
        view.setFixedSize(narrowSize);
        ASSERT_TRUE(grabbed(view).save(folder + "/edit-panel-track-narrow.png"));
        rig.state().setSelectedTrackID(playlist);
        view.setFixedSize(wideSize);
        ASSERT_TRUE(grabbed(view).save(folder + "/edit-panel-playlist.png"));
        view.close();
    }
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

class EditPanelScreenshots : public KitTest {};

TEST_F(EditPanelScreenshots, UnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = QStringLiteral(BREVANT_BUILD_DIR "/artifacts/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::vector<std::pair<const char*, QSize>> pictures{{"/edit-panel-track.png", wideSize},
                                                              {"/edit-panel-track-narrow.png", narrowSize},
                                                              {"/edit-panel-playlist.png", wideSize}};
    for (const auto& [file, size] : pictures)
        QFile::remove(folder + file);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QString::fromLatin1(outputVariable), folder);
    QTemporaryDir scratch;
    const QString suppressions = scratch.filePath(QStringLiteral("lsan.supp"));
    QFile file(suppressions);
    if (file.open(QIODevice::WriteOnly))
        file.write("leak:libdbus-1.so\n");
    file.close();
    const QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       (lsan.isEmpty() ? QString() : lsan + u':') + QStringLiteral("suppressions=") + suppressions);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EditPanelScreenshotChild.DISABLED_Grab"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(180000)) << "screenshot child did not finish"; // a guard against a hang
    ASSERT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << child.readAll().toStdString();

    for (const auto& [file, size] : pictures) {
        const QImage image(folder + file);
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_EQ(image.size(), size) << file;
        EXPECT_GT(distinctColours(image), 30) << file;
    }
}

} // namespace
} // namespace brevant::testing
