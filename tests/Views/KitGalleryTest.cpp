/*
 * Takes pictures of the gallery at scale 1 and scale 2 and checks their size and colour count. The
 * visible test starts a private X server and runs the disabled test in a child process for each
 * scale; the output path goes in through an environment variable and the picture comes back as a
 * file. Separate processes are needed because Qt reads the scale factor when the application
 * starts.
 */
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTest>

#include "KitGallery.h"
#include "KitTestSupport.h"
#include "Screenshots.h"
#include "XvfbServer.h"

using namespace brevant;

namespace {

const char* const outputVariable = "BREVANT_GALLERY_OUT";

// Runs in a child process on the private X server: shows the gallery and saves its picture.
TEST(KitGalleryChild, DISABLED_Grab)
{
    const QString output = qEnvironmentVariable(outputVariable);
    // Skips before any QApplication is created when the disabled test is run directly.
    if (output.isEmpty())
        GTEST_SKIP() << "runs only inside KitGallery.ScreenshotUnderPrivateXServer";
    // QApplication keeps referring to argc and argv, so they are declared before it and outlive
    // it.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    const auto gallery = makeKitGallery();
    gallery->show();
    // Lets pending show and layout events run before the grab.
    QCoreApplication::processEvents();
    const QImage image = gallery->grab().toImage();
    ASSERT_TRUE(image.save(output));
}

// Grabs the gallery at a scale factor into `path`; returns the child's failure text, or empty.
QString grabGallery(const QString& display, const QString& path, int scale)
{
    return screenshots::runChild(
        display, QStringLiteral("KitGalleryChild.DISABLED_Grab"),
        {{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}, {QString::fromLatin1(outputVariable), path}});
}

class KitGallery : public KitTest {};

TEST_F(KitGallery, ScreenshotUnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();

    const QString folder = screenshots::folder();
    const QString single = folder + QStringLiteral("/kit-gallery.png");
    const QString doubled = folder + QStringLiteral("/kit-gallery@2x.png");
    // Removes earlier pictures, so the checks cannot pass on a stale file.
    QFile::remove(single);
    QFile::remove(doubled);

    const QString failure = grabGallery(server.display(), single, 1);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QImage image(single);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), kitGallerySize);
    // A blank window would have far fewer colours.
    EXPECT_GT(screenshots::distinctColours(image), 50);

    const QString failure2 = grabGallery(server.display(), doubled, 2);
    ASSERT_TRUE(failure2.isEmpty()) << failure2.toStdString();
    const QImage large(doubled);
    // Expects 2000 by 1440 pixels; a picture that failed to load has size 0 by 0 and fails here.
    EXPECT_EQ(large.size(), kitGallerySize * 2);
    EXPECT_GT(screenshots::distinctColours(large), 50);
}

} // namespace
