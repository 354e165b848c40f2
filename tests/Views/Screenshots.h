#pragma once

// What the screenshot tests share: where the pictures go, a check that a picture is not blank, and
// running one of this executable's disabled child tests on a private X server.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Support/SessionBus.h"
#include "Views/XvfbServer.h"

namespace brevant::screenshots {

// "artifacts/screenshots" in the build folder (the test executables sit in its "tests"), created
// when missing.
inline QString folder()
{
    const QString path =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts/screenshots"));
    QDir().mkpath(path);
    return path;
}

// Colours in the picture, sampled every third pixel: a blank or single-colour grab has only a few.
inline int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The environment of a child test drawing on `display`.
inline QProcessEnvironment childEnvironment(const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    testing_support::withoutBusLaunch(environment);
    return environment;
}

enum class Leaks { checked, ignored };

// Runs `childTest` ("Suite.DISABLED_Name") of this executable on `display` with `variables` added
// to its environment. Empty when it ran and passed; otherwise what it printed.
inline QString runChild(const QString& display, const QString& childTest,
                        const std::vector<std::pair<QString, QString>>& variables, Leaks leaks = Leaks::checked)
{
    QProcessEnvironment environment = childEnvironment(display);
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    // Under the leak checker: the X platform's D-Bus and font clients keep buffers they never free;
    // nothing of ours is behind them.
    QTemporaryDir scratch;
    const QString suppressions = scratch.filePath(QStringLiteral("lsan.supp"));
    QFile file(suppressions);
    if (file.open(QIODevice::WriteOnly))
        file.write("leak:libdbus-1.so\nleak:libfontconfig.so\n");
    file.close();
    const QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"), leaks == Leaks::ignored
                                                           ? QStringLiteral("detect_leaks=0")
                                                           : (lsan.isEmpty() ? QString() : lsan + u':')
                                                                 + QStringLiteral("suppressions=") + suppressions);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + childTest, QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForFinished(180000)) { // only a guard against a hung child
        child.kill();
        child.waitForFinished();
        return childTest + QStringLiteral(" did not finish:\n") + QString::fromLocal8Bit(child.readAll());
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return output;
    // A filter that matches nothing passes too: the child must have run its one test.
    if (!output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        return childTest + QStringLiteral(" did not run:\n") + output;
    return {};
}

struct Picture {
    const char* file; // "/name.png" in the screenshot folder
    QSize size;
};

// Runs `childTest` on a private X server, telling it the screenshot folder in `folderVariable`,
// then checks that each picture is there, of its size and not blank.
inline void takePictures(const QString& childTest, const char* folderVariable, const std::vector<Picture>& pictures)
{
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString pictureFolder = folder();
    for (const auto& picture : pictures)
        QFile::remove(pictureFolder + picture.file);
    const QString failure =
        runChild(server.display(), childTest, {{QString::fromLatin1(folderVariable), pictureFolder}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    for (const auto& [file, size] : pictures) {
        const QImage image(pictureFolder + file);
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_EQ(image.size(), size) << file;
        EXPECT_GT(distinctColours(image), 30) << file << " is not blank";
    }
}

} // namespace brevant::screenshots
