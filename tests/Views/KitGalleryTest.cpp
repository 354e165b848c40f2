#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "KitGallery.h"
#include "KitTestSupport.h"
#include "XvfbServer.h"

using namespace brevant;

namespace {

const char* const outputVariable = "BREVANT_GALLERY_OUT";

// Runs in a child process on the private X server: shows the gallery and saves its picture.
TEST(KitGalleryChild, DISABLED_Grab)
{
    const QString output = qEnvironmentVariable(outputVariable);
    if (output.isEmpty())
        GTEST_SKIP() << "runs only inside KitGallery.ScreenshotUnderPrivateXServer";
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    const auto gallery = makeKitGallery();
    gallery->show();
    QCoreApplication::processEvents();
    const QImage image = gallery->grab().toImage();
    ASSERT_TRUE(image.save(output));
}

// Grabs the gallery at a scale factor into `path`; returns the child's failure text, or empty.
QString grabGallery(const QString& display, const QString& path, int scale)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QString::fromLatin1(outputVariable), path);
    // Under the leak checker: the X platform's D-Bus client keeps a buffer it never frees; nothing
    // of ours is behind it.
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
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KitGalleryChild.DISABLED_Grab"), QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForFinished(120000)) // only a guard against a hung child
        return QStringLiteral("gallery child did not finish");
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QString::fromLocal8Bit(child.readAll());
    return {};
}

// Colours in the picture: a blank or single-colour grab has only a few.
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

class KitGallery : public KitTest {};

TEST_F(KitGallery, ScreenshotUnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();

    const QString folder = QStringLiteral(BREVANT_BUILD_DIR "/artifacts/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString single = folder + QStringLiteral("/kit-gallery.png");
    const QString doubled = folder + QStringLiteral("/kit-gallery@2x.png");
    QFile::remove(single);
    QFile::remove(doubled);

    const QString failure = grabGallery(server.display(), single, 1);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QImage image(single);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), kitGallerySize);
    EXPECT_GT(distinctColours(image), 50);

    const QString failure2 = grabGallery(server.display(), doubled, 2);
    ASSERT_TRUE(failure2.isEmpty()) << failure2.toStdString();
    const QImage large(doubled);
    EXPECT_EQ(large.size(), kitGallerySize * 2);
    EXPECT_GT(distinctColours(large), 50);
}

} // namespace
