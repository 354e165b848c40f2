// The built program on a private desktop and JACK server, its cues' media files changed under
// it: a file cut short while its cue plays, a file deleted before its cue is chosen, and GO given
// while a cue fades out on the stop fade. Judged from what it prints, what its window shows and
// what a JACK client records of it.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <jack/jack.h>
#include <nlohmann/json.hpp>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/ProgramPorts.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant::e2e {
namespace {

constexpr std::size_t rate = 48000;

// The row warning's red (the system red the program draws warnings in).
bool isWarningRed(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 69 && qBlue(pixel) == 58;
}

// Red pixels in an area, outside every column of it that holds a long run of them (the
// playhead).
int warningPixels(const QImage& picture, const QRect& area)
{
    int count = 0;
    for (int x = std::max(area.left(), 0); x <= std::min(area.right(), picture.width() - 1); ++x) {
        int column = 0;
        for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), picture.height() - 1); ++y)
            column += isWarningRed(picture.pixel(x, y)) ? 1 : 0;
        if (column < 20)
            count += column;
    }
    return count;
}

// The notice banner: a box of the warning red (slightly see-through) across the middle of the
// waveform, in the window's upper half. A few thousand of its pixels.
bool showsBanner(const QImage& picture)
{
    int count = 0;
    for (int y = 0; y < picture.height() / 2; ++y)
        for (int x = picture.width() / 4; x < picture.width() * 3 / 4; ++x) {
            const QRgb c = picture.pixel(x, y);
            count += qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 90 ? 1 : 0;
        }
    return count > 2000;
}

class EndToEndJackLaneFailure : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // A show of one cue per file, as a document the program opens.
    std::filesystem::path writeShow(const std::vector<const Signal*>& files) const
    {
        nlohmann::json tracks = nlohmann::json::array();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const double seconds = static_cast<double>(files[i]->frames()) / rate;
            const std::string n = std::to_string(i + 1);
            tracks.push_back({{"id", "0E2E0000-0000-4000-8000-0000000000C" + n},
                              {"name", "Cue " + n},
                              {"duration", seconds},
                              {"lanes",
                               {{{"id", "0E2E0000-0000-4000-8000-0000000000A" + n},
                                 {"url", "file://" + files[i]->file.string()},
                                 {"fileDuration", seconds},
                                 {"channelCount", 2}}}}});
        }
        const auto show = path("Faults.bv");
        std::ofstream(show) << nlohmann::json{{"name", "Faults"}, {"tracks", tracks}}.dump(2);
        return show;
    }

    void send(const QString& address, const QStringList& arguments = {}) const
    {
        QStringList command{QStringLiteral("127.0.0.1"), QString::number(oscPort), address};
        command += arguments;
        EXPECT_EQ(QProcess::execute(QStringLiteral("oscsend"), command), 0);
    }

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
    Home home{path("home")};
    int oscPort = freeUdpPort();
};

TEST_F(EndToEndJackLaneFailure, AFailingFileIsToldAndMarkedAndGoDuringTheStopFadeIsHeard)
{
    const Signal cut = makeSignal(path("m1.wav"), 12.0);
    const Signal deleted = makeSignal(path("m2.wav"), 4.0);
    const Signal faded = makeSignal(path("m3.wav"), 20.0);
    OscFeedback feedback;
    home.writeSettings({{"welcomeShown", true},
                        {"oscEnabled", true},
                        {"oscPort", oscPort},
                        {"oscFeedbackEnabled", true},
                        {"oscFeedbackHost", "127.0.0.1"},
                        {"oscFeedbackPort", feedback.port()},
                        {"stopFadeSeconds", 10}});
    const auto show = writeShow({&cut, &deleted, &faded});
    BrevantApp app(home.environment(desktop, jack.name()), {QString::fromStdString(show.string())},
                   path("terminal.txt"));
    const Window main = desktop.waitForWindow(QStringLiteral("Faults \u2014 Brevant"));
    ASSERT_FALSE(main.id.isEmpty()) << app.terminal().toStdString();
    const auto status = [&](const char* name) {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("3"); })) << app.terminal().toStdString();
    const auto ports = programPorts(jack.name());
    ASSERT_GE(ports.size(), 2u);
    test::JackCapture capture(jack.name(), 2, 150.0);
    capture.listenTo(ports[0], 0);
    capture.listenTo(ports[1], 1);
    const auto select = [&](int cue) {
        send(QStringLiteral("/brevant/track/select"), {QStringLiteral("i"), QString::number(cue)});
        return waitUntil([&] { return status("track").startsWith(QString::number(cue) + QLatin1Char(' ')); });
    };
    const auto goHeard = [&] {
        const std::size_t before = capture.frames();
        send(QStringLiteral("/brevant/go"));
        std::optional<std::size_t> heard;
        waitUntil([&] {
            heard = firstSound(capture.recorded(0, before), 0);
            return heard.has_value();
        });
        return heard ? std::optional<std::size_t>(before + *heard) : std::nullopt;
    };
    // The show list lies in the lower left of the window, below the waveform and its banners.
    const auto rowWarnings = [&](const QImage& picture) {
        return warningPixels(picture, QRect(0, picture.height() / 2, picture.width() / 2, picture.height() / 2));
    };
    const QImage atStart = desktop.picture(main);
    keepPicture(atStart, QStringLiteral("lane-failure-start"));
    const int warningsAtStart = rowWarnings(atStart);

    // Cut short 3 s into its cue: the program says which file failed, at once, while the cue
    // is still playing (it goes on with its timeline: other lanes of a cue would still sound),
    // and the cue's row carries the warning.
    ASSERT_TRUE(select(1));
    const auto heard = goHeard();
    ASSERT_TRUE(heard) << "GO was never heard\n" << app.terminal().toStdString();
    ASSERT_TRUE(waitUntil([&] { return capture.frames() >= *heard + 3 * rate; }));
    std::filesystem::resize_file(cut.file, 1000000);
    const QString told = QStringLiteral("A lane's audio file could not be read while its cue played: m1.wav");
    EXPECT_TRUE(waitUntil([&] { return app.terminal().contains(told); }, 60000)) << "the failure is never told\n"
                                                                                 << app.terminal().toStdString();
    EXPECT_TRUE(status("playing").startsWith(QLatin1Char('1')));
    QImage told1;
    const bool marked = waitUntil(
        [&] {
            told1 = desktop.picture(main);
            return rowWarnings(told1) > warningsAtStart + 20 && showsBanner(told1);
        },
        30000);
    keepPicture(told1, QStringLiteral("lane-failure-cut"));
    EXPECT_TRUE(marked) << "no notice banner (" << showsBanner(told1)
                        << ") or no warning on the cue's row: " << rowWarnings(told1) << " red pixels, "
                        << warningsAtStart << " at the start";
    // What was heard: the file up to where it was cut, then silence.
    ASSERT_TRUE(capture.waitForMore(3 * rate));
    const auto& left = capture.recorded(0);
    std::size_t last = *heard;
    for (std::size_t i = *heard; i < left.size(); ++i)
        if (left[i] != 0.0f)
            last = i;
    const std::size_t keptFrames = (1000000 - 44) / 4;
    std::cout << "[ measure  ] sound heard for " << (last + 1 - *heard) << " frames; the cut file holds " << keptFrames
              << "\n";
    EXPECT_NEAR(static_cast<double>(last + 1 - *heard), static_cast<double>(keptFrames), 2.0 * rate)
        << "the cue went silent where its file was cut";
    send(QStringLiteral("/brevant/panic"));
    ASSERT_TRUE(waitUntil([&] { return status("playing").startsWith(QLatin1Char('0')); }));

    // Deleted before its cue is chosen: the cue does not load, the banner says so, and its row
    // carries the warning too.
    const QImage beforeDelete = desktop.picture(main);
    std::filesystem::remove(deleted.file);
    ASSERT_TRUE(select(2));
    EXPECT_TRUE(waitUntil([&] { return app.terminal().contains(QStringLiteral("Failed to open audio for cue")); }))
        << app.terminal().toStdString();
    QImage missing;
    const bool missingMarked = waitUntil(
        [&] {
            missing = desktop.picture(main);
            return rowWarnings(missing) > rowWarnings(beforeDelete) + 20 && showsBanner(missing);
        },
        30000);
    keepPicture(missing, QStringLiteral("lane-failure-deleted"));
    EXPECT_TRUE(missingMarked) << "no warning on the deleted file's row: " << rowWarnings(missing) << " red pixels, "
                               << rowWarnings(beforeDelete) << " before";

    // GO while the stop fade (10 s here) runs: the cue plays on at its own level.
    ASSERT_TRUE(select(3));
    const auto started = goHeard();
    ASSERT_TRUE(started) << "GO was never heard";
    ASSERT_TRUE(capture.waitForMore(rate));
    send(QStringLiteral("/brevant/stop"));
    ASSERT_TRUE(capture.waitForMore(rate / 2));
    if (!status("playing").startsWith(QLatin1Char('1')))
        GTEST_SKIP() << "the stop fade had ended before GO could be given";
    const std::size_t goAt = capture.frames();
    send(QStringLiteral("/brevant/go"));
    ASSERT_TRUE(capture.waitForMore(2 * rate));
    const auto& after = capture.recorded(0);
    std::optional<std::size_t> full;
    for (std::size_t at = goAt; !full && at + 256 < std::min(after.size(), goAt + 2 * rate); at += 256)
        full = offsetInSignal(faded, after, at);
    EXPECT_TRUE(full) << "GO during the stop fade did not bring the cue back";
    EXPECT_TRUE(status("playing").startsWith(QLatin1Char('1')));
    keepPicture(desktop.picture(main), QStringLiteral("lane-failure-go-during-fade"));
    send(QStringLiteral("/brevant/panic"));
    EXPECT_TRUE(app.running()) << app.endReport();
}

} // namespace
} // namespace brevant::e2e
