// The program started with a show written beforehand, on a private desktop and JACK server:
// show control keys pressed in whichever of its windows has the keyboard, the show check run on
// a show opened in show mode, and the header's timecode as the selection moves on.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>

#include <jack/jack.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/ProgramPorts.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

namespace brevant::e2e {
namespace {

using nlohmann::json;

std::string fileUrl(const std::filesystem::path& file)
{
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();
}

// A cue of one lane playing `file`, `seconds` long; `relative` names it inside a project folder.
json cue(const char* name, const std::filesystem::path& file, double seconds, const char* relative = nullptr)
{
    json lane{{"url", fileUrl(file)}, {"fileDuration", seconds}, {"channelCount", 2}};
    if (relative)
        lane["relativePath"] = relative;
    return {{"name", name}, {"duration", seconds}, {"lanes", json::array({lane})}};
}

// The test's own application object: pictures are kept beside its executable.
class ShowOnJack : public ::testing::Test {
protected:
    // Before the fixture's members, which start processes.
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
        ASSERT_TRUE(folder.isValid());
        // No welcome; the program's status reported over OSC.
        settings = {{"welcomeShown", true},           {"oscEnabled", true},
                    {"oscPort", freeUdpPort()},       {"oscFeedbackEnabled", true},
                    {"oscFeedbackHost", "127.0.0.1"}, {"oscFeedbackPort", feedback.port()}};
    }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    static void writeShow(const std::filesystem::path& file, const json& show)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << show.dump(2);
    }

    // The program opening `show`; its main window once shown.
    Window start(const std::filesystem::path& show)
    {
        home.writeSettings(settings);
        app = std::make_unique<BrevantApp>(home.environment(desktop, jack.name()),
                                           QStringList{QString::fromStdString(show.string())}, path("terminal.txt"));
        Window found;
        waitUntil([&] {
            for (const auto& window : desktop.windows())
                if (window.geometry.width() > 800) {
                    found = window;
                    return true;
                }
            return !app->running();
        });
        return found;
    }

    QString status(const char* name)
    {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    }

    // Records the program's two output ports from now on.
    void listen()
    {
        const std::vector<std::string> ports = programPorts(jack.name());
        ASSERT_GE(ports.size(), 2u) << "the program plays to the JACK server\n" << terminal();
        capture = std::make_unique<test::JackCapture>(jack.name(), 2, 240.0);
        capture->listenTo(ports[0], 0);
        capture->listenTo(ports[1], 1);
    }

    // Where the program was first heard from `from` on, once it was (none within the hang guard).
    std::optional<std::size_t> heardFrom(std::size_t from) const
    {
        std::optional<std::size_t> heard;
        waitUntil(
            [&] {
                capture->waitForMore(4800);
                heard = firstSound(capture->recorded(0), from);
                return heard.has_value();
            },
            30000);
        return heard;
    }

    std::string terminal() const { return app ? app->terminal().toStdString() : std::string(); }

    void quit(const Window& main)
    {
        desktop.activate(main);
        desktop.key(QStringLiteral("ctrl+q"));
        EXPECT_TRUE(app->waitForExit()) << terminal();
    }

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
    Home home{path("home")};
    OscFeedback feedback;
    json settings;
    std::unique_ptr<BrevantApp> app;
    std::unique_ptr<test::JackCapture> capture;
};

// Settings' sidebar rows: 28 px high, 1 px apart below an 8 px margin, 168 px wide.
QPoint settingsRow(int index)
{
    return {84, 8 + index * 29 + 14};
}

class ShowKeysInEveryWindowJackTest : public ShowOnJack {};

TEST_F(ShowKeysInEveryWindowJackTest, GoAndStopActInEveryWindowAndSettingsLearnsItsKey)
{
    // A cue long enough to be stopped by hand. Its MIDI trigger is switched off: a warning, so
    // that entering show mode opens the Show Check window.
    const Signal signal = makeSignal(path("Preshow Tone.wav"), 40.0);
    json tone = cue("Preshow Tone", signal.file, 40.0);
    tone["midiTriggers"] = json::array({{{"name", "House Lights"}, {"timeSeconds", 20.0}}});
    tone["midiTriggersEnabled"] = false;
    writeShow(path("Keys.bv"), {{"name", "Keys"}, {"lastMode", "show"}, {"tracks", json::array({tone})}});
    const Window main = start(path("Keys.bv"));
    ASSERT_FALSE(main.id.isEmpty()) << terminal();
    listen();

    struct Case {
        const char* title;
        std::function<void()> open; // with the main window in front
    };
    const Case windows[] = {
        {"Show Check", [] {}}, // opened by entering show mode
        {"Stage Display", [&] { desktop.key(QStringLiteral("ctrl+shift+d")); }},
        {"Brevant Help",
         [&] {
             // Help's first item; Up then Down picks it whether or not the menu opened on it.
             desktop.key(QStringLiteral("alt+h"));
             waitUntil([&] { return desktop.windows().size() > 2; }, 15000);
             for (const char* key : {"Up", "Down", "Return"})
                 desktop.key(QLatin1String(key));
         }},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.title);
        const QString title = QString::fromLatin1(window.title);
        desktop.activate(main);
        window.open();
        const Window shown = desktop.waitForWindow(title, 60000);
        ASSERT_FALSE(shown.id.isEmpty()) << "the window never showed\n" << terminal();
        ASSERT_TRUE(desktop.activate(shown));
        ASSERT_EQ(desktop.activeTitle(), title);

        // Space is GO: the cue is heard, frame for frame as the file has it.
        ASSERT_TRUE(capture->waitForMore(4800));
        const std::size_t before = capture->frames();
        desktop.key(QStringLiteral("space"));
        const auto heard = heardFrom(before);
        if (!heard) {
            ADD_FAILURE() << "GO was not heard";
            continue;
        }
        EXPECT_TRUE(offsetInSignal(signal, capture->recorded(0), *heard)) << "what was heard is not the cue";
        EXPECT_TRUE(waitUntil([&] { return status("playing").startsWith(QLatin1Char('1')); }));

        // Escape fades the cue out and stops it.
        desktop.key(QStringLiteral("Escape"));
        EXPECT_TRUE(waitUntil([&] { return status("playing").startsWith(QLatin1Char('0')); }, 60000))
            << "Escape did not stop the cue";
        EXPECT_EQ(desktop.activeTitle(), title) << "the keys left the window";
    }

    // Settings > Keys > Learn for the first action ("Previous"), then a key typed while the
    // Settings window has the keyboard.
    desktop.activate(main);
    desktop.key(QStringLiteral("ctrl+comma"));
    const Window settingsWindow = desktop.waitForWindow(QStringLiteral("Settings"), 60000);
    ASSERT_FALSE(settingsWindow.id.isEmpty());
    desktop.click(settingsWindow, settingsRow(4));
    ASSERT_TRUE(waitUntil([&] { return home.settings().value("settingsTab", "") == "Keys"; }));
    // The page's first Learn button: the topmost filled run, button-wide, right of the sidebar.
    QPoint learn;
    QImage page;
    ASSERT_TRUE(waitUntil(
        [&] {
            page = desktop.picture(settingsWindow);
            if (page.isNull())
                return false;
            const QRgb background = page.pixel(page.width() / 2, page.height() - 4);
            for (int y = 0; y < page.height(); ++y)
                for (const auto& [from, to] : spansAcross(page, y, false, background, 50))
                    if (from > settingsRow(0).x() * 2 && to - from <= 120) {
                        learn = {(from + to) / 2, y + 6};
                        return true;
                    }
            return false;
        },
        20000));
    keepPicture(page, QStringLiteral("keys-settings-page"));
    desktop.click(settingsWindow, learn);
    ASSERT_EQ(desktop.activeTitle(), QStringLiteral("Settings"));
    desktop.key(QStringLiteral("x"));
    EXPECT_TRUE(waitUntil(
        [&] { return home.settings().value("keyActionMappings", json::object()).value("previous", "") == "x"; }, 20000))
        << "learned: " << home.settings().value("keyActionMappings", json::object()).dump();
    quit(main);
}

// What a window shows once two pictures in a row agree within `area` (all of it when empty).
QImage settledPicture(const Desktop& desktop, const Window& window, QRect area = {})
{
    QImage shown = desktop.picture(window);
    waitUntil([&] {
        const QImage again = desktop.picture(window);
        const bool settled =
            !shown.isNull() && differingPixels(shown, again, area.isEmpty() ? shown.rect() : area) == 0;
        shown = again;
        return settled;
    });
    return shown;
}

// The menu bar and the header row, at the top of the main window's picture.
constexpr int headerBottom = 72;

// The smallest rectangle holding every pixel where two pictures differ within `area` (empty when
// none does).
QRect differenceIn(const QImage& a, const QImage& b, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

class HeaderTimecodeJackTest : public ShowOnJack {
protected:
    // Two cues of one timecode start (01:00:00:00, as every new cue has); the second plays from
    // its in-point at 1 s, so that its readout at rest is 01:00:01:00. The first one `seconds`
    // long. Opened in show mode on the first cue, the header pictured at rest there and on the
    // second, selected by Down.
    void openTwoCues(double seconds)
    {
        const Signal tone = makeSignal(path("tone440.wav"), seconds);
        const Signal walkIn = makeSignal(path("Walk-in Music.wav"), 3.0);
        json late = cue("Walk-in Music", walkIn.file, 3.0);
        late["startSeconds"] = 1.0;
        writeShow(path("Timecode.bv"), {{"name", "Timecode"},
                                        {"lastMode", "show"},
                                        {"tracks", json::array({cue("tone440", tone.file, seconds), late})}});
        main = start(path("Timecode.bv"));
        ASSERT_FALSE(main.id.isEmpty()) << terminal();
        ASSERT_TRUE(selected("tone440")) << terminal();
        listen();
        desktop.activate(main);

        // The header at rest on the first cue: "01:00:00:00".
        const QRect header(0, 0, main.geometry.width(), headerBottom);
        first = settledPicture(desktop, main, header);
        keepPicture(first, QStringLiteral("header-timecode-first"));

        // Down selects the second cue: the readout changes, and only the readout in the header.
        desktop.key(QStringLiteral("Down"));
        ASSERT_TRUE(selected("Walk-in Music"));
        waitUntil(
            [&] {
                second = desktop.picture(main);
                readout = differenceIn(first, second, header);
                return !readout.isEmpty();
            },
            20000);
        keepPicture(second, QStringLiteral("header-timecode-second"));
        ASSERT_FALSE(readout.isEmpty()) << "the readout kept the first cue's timecode";
    }

    bool selected(const char* name)
    {
        return waitUntil([&] { return status("track").contains(QLatin1String(name)); });
    }

    // Whether the readout comes to show what `expected` shows there.
    bool readoutComesToShow(const QImage& expected, const QString& how)
    {
        QImage shown;
        const bool follows = waitUntil(
            [&] {
                shown = desktop.picture(main);
                return differingPixels(expected, shown, readout) == 0;
            },
            20000);
        keepPicture(shown, QStringLiteral("header-timecode-") + how);
        return follows;
    }

    Window main;
    QImage first, second;
    QRect readout;
};

TEST_F(HeaderTimecodeJackTest, FollowsTheSelectedCue)
{
    openTwoCues(3.0);
    if (HasFatalFailure())
        return;
    // Back on the first cue by Up: its own timecode start again.
    desktop.key(QStringLiteral("Up"));
    ASSERT_TRUE(selected("tone440"));
    EXPECT_TRUE(readoutComesToShow(first, QStringLiteral("up"))) << "up: the readout kept the second cue's timecode";
    quit(main);
}

TEST_F(HeaderTimecodeJackTest, FollowsTheNextCueWhenTheShowAdvancesAtTheEndOfACue)
{
    // Its end reads 01:00:02:00, unlike the second cue at rest.
    openTwoCues(2.0);
    if (HasFatalFailure())
        return;
    desktop.key(QStringLiteral("Up"));
    ASSERT_TRUE(selected("tone440"));
    ASSERT_TRUE(readoutComesToShow(first, QStringLiteral("before-go")));

    // GO: the first cue plays to its end, and the show moves on to the second by itself.
    desktop.key(QStringLiteral("space"));
    ASSERT_TRUE(heardFrom(0)) << "GO was never heard\n" << terminal();
    ASSERT_TRUE(selected("Walk-in Music")) << "no advance at the end of the cue\n" << terminal();
    EXPECT_TRUE(readoutComesToShow(second, QStringLiteral("advanced")))
        << "the readout kept the played cue's timecode after the advance";
    quit(main);
}

class OpenedShowCheckJackTest : public ShowOnJack {};

TEST_F(OpenedShowCheckJackTest, ChecksAProjectSavedInShowModeAsOpened)
{
    // A project folder moved since it was saved: the document's own paths lead nowhere, its
    // project paths to the media beside it. The cue's MIDI trigger is switched off: a warning.
    const auto project = path("Moved") / "Gala";
    std::filesystem::create_directories(project / "Media");
    makeSignal(project / "Media" / "Walk-in Music.wav", 3.0);
    json walkIn = cue("Walk-in Music", path("Gala") / "Media" / "Walk-in Music.wav", 3.0, "Media/Walk-in Music.wav");
    walkIn["midiTriggers"] = json::array({{{"name", "House Lights"}, {"timeSeconds", 1.0}}});
    walkIn["midiTriggersEnabled"] = false;
    writeShow(project / "Gala.bv", {{"name", "Gala"}, {"lastMode", "show"}, {"tracks", json::array({walkIn})}});
    // Nothing else to find: no OSC.
    settings = {{"welcomeShown", true}};
    const Window main = start(project / "Gala.bv");
    ASSERT_FALSE(main.id.isEmpty()) << terminal();

    const Window check = desktop.waitForWindow(QStringLiteral("Show Check"), 60000);
    ASSERT_FALSE(check.id.isEmpty()) << "the warning opens the Show Check window\n" << terminal();
    const QImage opened = settledPicture(desktop, check);
    keepPicture(opened, QStringLiteral("show-check-as-opened"));

    // Re-run checks the show as it is now; the findings do not change.
    desktop.activate(check);
    const QPoint rerunButton(check.geometry.width() - 45, 30);
    desktop.click(check, rerunButton);
    const QImage rerun = settledPicture(desktop, check);
    keepPicture(rerun, QStringLiteral("show-check-rerun"));
    // All but the button, which the pointer is over now: the summary and the findings.
    const QRect summary(0, 0, rerunButton.x() - 60, headerBottom - 12);
    const QRect findings = rerun.rect().adjusted(0, summary.bottom() + 1, 0, 0);
    EXPECT_EQ(differingPixels(opened, rerun, summary) + differingPixels(opened, rerun, findings), 0)
        << "the findings changed on Re-run";
    quit(main);
}

} // namespace
} // namespace brevant::e2e
