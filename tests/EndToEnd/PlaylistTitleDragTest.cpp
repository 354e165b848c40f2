// A title of a playlist cue dragged with the mouse through the X server while a controller
// chooses another cue over OSC: the edit panel replaces the form the drag is over, and the drag
// goes on to the strips and the show list, where the title becomes a cue. The program, on a
// private desktop with no audio server, has memory it frees scrambled, so that anything still
// reaching a freed widget faults at once.

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "Support/ThreadStates.h"

namespace brevant::e2e {
namespace {

class PlaylistTitleDrag : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // A plain cue, then a playlist cue of three titles, in edit mode.
    std::filesystem::path writeShow() const
    {
        const auto url = [](const Signal& signal) { return "file://" + signal.file.string(); };
        const Signal song = makeSignal(path("Song.wav"), 4.0);
        const Signal band = makeSignal(path("Band.wav"), 8.0);
        using nlohmann::json;
        json titles = json::array();
        for (const char* name : {"First", "Second", "Third"})
            titles.push_back({{"url", url(song)}, {"fileDuration", 4.0}, {"name", name}});
        const json lane = {{"url", url(band)}, {"fileDuration", 8.0}, {"channelCount", 2}};
        const json show = {{"name", "Drag"},
                           {"lastMode", "edit"},
                           {"tracks",
                            {{{"name", "Overture"}, {"duration", 8.0}, {"endSeconds", 8.0}, {"lanes", {lane}}},
                             {{"name", "Walk-in Music"}, {"playlist", {{"titles", titles}}}}}}};
        const auto file = path("Drag.bv");
        std::ofstream(file) << show.dump(2);
        return file;
    }

    // The process as the system sees it (QProcess learns of its end only in an event loop).
    bool alive() const
    {
        const char state = test::threadStat(std::filesystem::path("/proc") / std::to_string(pid)).state;
        return state != '?' && state != 'Z' && state != 'X';
    }

    // The latest status number sent to `address`, once it is `value`; false at once when the
    // program is gone.
    bool statusReaches(const char* address, int value)
    {
        waitUntil([&] {
            const auto message = feedback.latest(QString::fromLatin1(address));
            reached = message && message->arguments.value(0).toInt() == value;
            return reached || !alive();
        });
        return std::exchange(reached, false);
    }

    // A cue chosen as a controller chooses it: the select is sent again while unanswered.
    bool choose(int cue)
    {
        QElapsedTimer sinceSent;
        const auto send = [&] {
            runTool(QStringLiteral("oscsend"),
                    {"127.0.0.1", QString::number(oscPort), "/brevant/track/select", "i", QString::number(cue)}, env);
            sinceSent.start();
        };
        send();
        waitUntil([&] {
            const auto message = feedback.latest(QStringLiteral("/brevant/status/track"));
            reached = message && message->arguments.value(0).toInt() == cue;
            if (!reached && sinceSent.elapsed() > 3000)
                send();
            return reached || !alive();
        });
        return std::exchange(reached, false);
    }

    // The pointer moved to a point of the main window, once the X server has it there.
    void pointTo(const Window& window, QPoint at) const
    {
        runTool(QStringLiteral("xdotool"),
                {"mousemove", "--sync", "--window", window.id, QString::number(at.x()), QString::number(at.y())}, env);
    }
    void button(const char* action) const { runTool(QStringLiteral("xdotool"), {action, "1"}, env); }

    QTemporaryDir folder;
    Desktop desktop;
    Home home{path("home")};
    OscFeedback feedback;
    QProcessEnvironment env;
    int oscPort = 0;
    qint64 pid = 0;
    bool reached = false;
};

TEST_F(PlaylistTitleDrag, TheFormUnderATitleDragReplacedByAnOscSelectEndsNothing)
{
    ASSERT_TRUE(folder.isValid() && desktop.error().isEmpty()) << desktop.error().toStdString();
    oscPort = freeUdpPort();
    home.writeSettings(oscSettings(oscPort, feedback));
    env = home.environment(desktop, "brevant-title-drag-none");
    const QString sanitizer = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + (sanitizer.isEmpty() ? "" : ":")
                                                   + QStringLiteral("max_free_fill_size=65536:free_fill_byte=190"));
    BrevantApp app(env, {QString::fromStdString(writeShow().string())}, path("terminal.txt"));
    pid = app.processId();
    Window main;
    ASSERT_TRUE(waitUntil([&] {
                    if (!alive())
                        return true;
                    for (const auto& window : desktop.windows())
                        if (window.geometry.width() > 800 && window.title.endsWith(QStringLiteral("\u2014 Brevant")))
                            main = window;
                    return !main.id.isEmpty();
                })
                && !main.id.isEmpty())
        << app.terminal().toStdString();
    // The points below are those of the window's first size.
    ASSERT_EQ(main.geometry.size(), QSize(1280, 800));
    ASSERT_TRUE(desktop.activate(main));
    ASSERT_TRUE(choose(2)) << app.terminal().toStdString();
    ASSERT_TRUE(statusReaches("/brevant/status/trackCount", 2));

    // The second title's row, far enough down to begin the drag, then the Name field of the
    // cue's form, below the titles on the right.
    pointTo(main, {300, 210});
    button("mousedown");
    pointTo(main, {310, 222});
    pointTo(main, {820, 490});
    pointTo(main, {825, 491});
    // The form goes: the strips of the plain cue show where the titles were, and they take no
    // title. Then the empty part of the show list, where the title becomes a cue.
    ASSERT_TRUE(choose(1)) << app.terminal().toStdString();
    for (const QPoint at : {QPoint(700, 300), QPoint(710, 260), QPoint(300, 700), QPoint(310, 710)})
        pointTo(main, at);
    button("mouseup");

    ASSERT_TRUE(statusReaches("/brevant/status/trackCount", 3))
        << (alive() ? "the title dropped on the show list never became a cue\n" : "the program died\n")
        << app.terminal().toStdString();
    EXPECT_TRUE(choose(2)) << "the program stopped answering\n" << app.terminal().toStdString();
    const QString said = app.terminal();
    for (const char* sign : {"ERROR: AddressSanitizer", "runtime error:", "Sanitizer:"})
        EXPECT_FALSE(said.contains(QLatin1String(sign))) << said.toStdString();
    EXPECT_TRUE(alive());
}

} // namespace
} // namespace brevant::e2e
