// The built program on a private desktop (X server and window manager) and a private JACK
// server, driven from outside as a user drives it: keys and clicks, OSC, file dialogs. What it
// shows is judged from pictures of its windows, what it plays from the frames a JACK client
// records, what it says from its terminal.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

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

// One way a user opens a window: a chord, a menu item (the menu's letter, then the item's place
// among those that can be chosen: 0 the first, -1 the last) or a tile of the toolbox.
struct Opener {
    QString title; // of the window it opens
    QString chord;
    char menu = 0;
    int steps = 0;
    QString tile;
    const char* name() const { return chord.isEmpty() ? (menu ? "menu" : "tile") : "chord"; }
};

Opener byChord(const char* title, const char* chord)
{
    return {QString::fromUtf8(title), QString::fromUtf8(chord), 0, 0, {}};
}

Opener byMenu(const char* title, char menu, int steps)
{
    return {QString::fromUtf8(title), {}, menu, steps, {}};
}

Opener byTile(const char* title, const char* tile)
{
    return {QString::fromUtf8(title), {}, 0, 0, QString::fromUtf8(tile)};
}

// Settings' sidebar: rows of 28 px and 1 px apart below an 8 px margin, 168 px wide.
constexpr int sidebarWidth = 168;
const QStringList settingsPages{"General", "Show", "Audio", "Timecode", "Keys", "MIDI", "OSC", "Remote", "Link"};

QPoint sidebarRow(int index)
{
    return {sidebarWidth / 2, 8 + index * 29 + 14};
}

// A page that draws something has text on it: anti-aliased glyphs bring many colours.
constexpr int fewColours = 12;

class EndToEndJackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    std::filesystem::path path(const char* name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }
    QProcessEnvironment environment() const { return home.environment(desktop, jack.name()); }

    std::unique_ptr<BrevantApp> start(const QStringList& arguments = {})
    {
        return std::make_unique<BrevantApp>(environment(), arguments, path("terminal.txt"));
    }

    // No welcome, and the program's status sent to `feedback` over OSC.
    void reportStatusTo(const OscFeedback& feedback)
    {
        home.writeSettings({{"welcomeShown", true},
                            {"oscEnabled", true},
                            {"oscPort", freeUdpPort()},
                            {"oscFeedbackEnabled", true},
                            {"oscFeedbackHost", "127.0.0.1"},
                            {"oscFeedbackPort", feedback.port()}});
    }
    static QString statusOf(OscFeedback& feedback, const char* name)
    {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    }

    // The main window: the program's first large window other than the welcome.
    Window mainWindow() const
    {
        Window found;
        waitUntil([&] {
            for (const auto& window : desktop.windows())
                if (window.title != QStringLiteral("Welcome to Brevant") && window.geometry.width() > 800) {
                    found = window;
                    return true;
                }
            return false;
        });
        return found;
    }

    std::string shownTitles() const
    {
        QStringList titles;
        for (const auto& window : desktop.windows())
            titles << QLatin1Char('"') + window.title + QLatin1Char('"');
        return titles.join(QStringLiteral(", ")).toStdString();
    }

    // The window as it is now (its title changes with the show).
    Window now(const Window& window) const
    {
        for (const auto& shown : desktop.windows())
            if (shown.id == window.id)
                return shown;
        return {};
    }

    // Opens a menu of the main window by its letter: pressed again until the menu shows, as the
    // first press may come before the window has the keyboard.
    bool openMenu(const Window& main, char letter) const
    {
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (!desktop.activate(main))
                continue;
            const auto before = desktop.windows().size();
            desktop.key(QStringLiteral("alt+") + QLatin1Char(letter));
            if (waitUntil([&] { return desktop.windows().size() > before; }, 15000))
                return true;
        }
        return false;
    }

    // Opens the window by the opener's way; the window once it shows (none when the opener names
    // no title).
    Window open(const Window& main, const Opener& opener) const
    {
        if (!opener.chord.isEmpty()) {
            desktop.activate(main);
            desktop.key(opener.chord);
        } else if (opener.menu) {
            if (!openMenu(main, opener.menu))
                return {};
            // A menu opened by keyboard may show with its first item chosen or with none; Up
            // chooses the last item either way, and Down from there wraps to the first.
            if (opener.steps < 0) {
                for (int i = 0; i < -opener.steps; ++i)
                    desktop.key(QStringLiteral("Up"));
            } else {
                desktop.key(QStringLiteral("Up"));
                for (int i = 0; i <= opener.steps; ++i)
                    desktop.key(QStringLiteral("Down"));
            }
            desktop.key(QStringLiteral("Return"));
        } else {
            const Window toolbox = desktop.waitForWindow(QStringLiteral("Brevant Toolbox"));
            if (toolbox.id.isEmpty() || !clickTile(toolbox, opener.tile))
                return {};
        }
        return opener.title.isEmpty() ? Window{} : desktop.waitForWindow(opener.title, 60000);
    }

    // Finds the tiles on a picture of the toolbox (cards on its plain background, two to a row,
    // in the order the toolbox lists them) and clicks the one named.
    bool clickTile(const Window& toolbox, const QString& name) const
    {
        static const QStringList order{"Show Check",   "Match Levels", "Stage Display",    "Stage Display Settings",
                                       "Audio Matrix", "Web Remote",   "Export Cue Sheet", "Backup Package"};
        const int index = static_cast<int>(order.indexOf(name));
        // On top, so that its picture is its own.
        desktop.activate(toolbox);
        const QImage picture = desktop.picture(toolbox);
        if (index < 0 || picture.isNull())
            return false;
        const QRgb background = picture.pixel(4, 4);
        const auto rows = spansAcross(picture, 20, true, background, 40);
        if (rows.size() <= static_cast<std::size_t>(index / 2))
            return false;
        const int y =
            (rows[static_cast<std::size_t>(index / 2)].first + rows[static_cast<std::size_t>(index / 2)].second) / 2;
        const auto columns = spansAcross(picture, y, false, background, 100);
        if (columns.size() <= static_cast<std::size_t>(index % 2))
            return false;
        desktop.click(toolbox, {columns[static_cast<std::size_t>(index % 2)].first + 10, y});
        return true;
    }

    // Opens each window in turn, judges that it draws, keeps its picture and closes it again.
    void everyWindowDraws(const Window& main, const std::vector<Opener>& openers, const QString& stage)
    {
        for (const auto& opener : openers) {
            SCOPED_TRACE(opener.title.toStdString() + " by " + opener.name());
            if (!opener.tile.isEmpty() && desktop.waitForWindow(QStringLiteral("Brevant Toolbox"), 0).id.isEmpty())
                open(main, byChord("Brevant Toolbox", "ctrl+shift+t"));
            const Window window = open(main, opener);
            if (window.id.isEmpty()) {
                ADD_FAILURE() << "the window never showed; shown: " << shownTitles();
                // A menu left open would take the next keys.
                desktop.key(QStringLiteral("Escape"));
                desktop.key(QStringLiteral("Escape"));
                continue;
            }
            QImage picture;
            const bool draws = waitUntil(
                [&] {
                    picture = desktop.picture(window);
                    return coloursIn(picture, picture.rect()) > fewColours;
                },
                20000);
            keepPicture(picture,
                        stage + QLatin1Char('-') + opener.title + QLatin1Char('-') + QLatin1String(opener.name()));
            EXPECT_TRUE(draws) << "blank: " << coloursIn(picture, picture.rect()) << " colours";
            if (opener.title != QStringLiteral("Brevant Toolbox") || opener.tile.isEmpty()) {
                desktop.close(window);
                EXPECT_TRUE(desktop.waitUntilGone(opener.title)) << "it does not close";
            }
        }
    }

    // Every page of the Settings window, chosen in its sidebar, draws its controls. The picture
    // of the Remote page.
    QImage everySettingsPageDraws(const Window& main, const QString& stage)
    {
        QImage remotePage;
        const Window settings = open(main, byChord("Settings", "ctrl+comma"));
        EXPECT_FALSE(settings.id.isEmpty());
        if (settings.id.isEmpty())
            return {};
        for (int i = 0; i < settingsPages.size(); ++i) {
            SCOPED_TRACE(settingsPages[i].toStdString());
            desktop.click(settings, sidebarRow(i));
            EXPECT_TRUE(waitUntil([&] {
                return home.settings().value("settingsTab", "") == settingsPages[i].toStdString();
            })) << "the sidebar row was not chosen";
            QImage picture;
            const bool draws = waitUntil(
                [&] {
                    picture = desktop.picture(settings);
                    return coloursIn(picture, pageArea(picture)) > fewColours;
                },
                20000);
            keepPicture(picture, stage + QStringLiteral("-Settings-") + settingsPages[i]);
            EXPECT_TRUE(draws) << "a blank page: " << coloursIn(picture, pageArea(picture)) << " colours";
            if (settingsPages[i] == QStringLiteral("Remote"))
                remotePage = picture;
        }
        desktop.close(settings);
        EXPECT_TRUE(desktop.waitUntilGone(QStringLiteral("Settings")));
        return remotePage;
    }

    // A window that shows while `action` runs and is not one of those shown before.
    Window newWindow(const std::function<void()>& action) const
    {
        std::set<QString> before;
        for (const auto& window : desktop.windows())
            before.insert(window.id);
        action();
        Window shown;
        waitUntil([&] {
            for (const auto& window : desktop.windows())
                if (!before.count(window.id)) {
                    shown = window;
                    return true;
                }
            return false;
        });
        return shown;
    }

    // Chooses a file in a file dialog: typed into its name field, which has the keyboard. The first Return may only
    // close the field's completion list.
    bool chooseInDialog(const Window& dialog, const std::filesystem::path& file) const
    {
        desktop.activate(dialog);
        // Over the name the dialog suggests.
        desktop.key(QStringLiteral("ctrl+a"));
        desktop.type(QString::fromStdString(file.string()));
        for (int attempt = 0; attempt < 3; ++attempt) {
            desktop.key(QStringLiteral("Return"));
            if (waitUntil([&] { return now(dialog).id.isEmpty(); }, 10000))
                return true;
        }
        return false;
    }

    static QRect pageArea(const QImage& settings) { return settings.rect().adjusted(sidebarWidth + 1, 0, 0, 0); }

    static QRect sidebarArea(const QImage& settings) { return QRect(0, 0, sidebarWidth, settings.height()); }

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
    Home home{path("home")};
};

// The files below a folder but outside the home in it, for a message.
std::string filesIn(const QString& folder)
{
    const std::filesystem::path root = folder.toStdString();
    std::string names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto name = std::filesystem::relative(entry.path(), root);
        if (entry.is_regular_file() && *name.begin() != "home")
            names += " " + name.string();
    }
    return names;
}

// The playhead as drawn: the column with most pixels of its red, and the run of them there.
struct Playhead {
    int x = -1;
    int top = 0;
    int bottom = 0;
};

Playhead playheadIn(const QImage& picture)
{
    const QRgb red = qRgb(255, 69, 58);
    Playhead best;
    int most = 0;
    for (int x = 0; x < picture.width(); ++x) {
        int count = 0;
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < picture.height(); ++y)
            if (picture.pixel(x, y) == red) {
                ++count;
                top = top < 0 ? y : top;
                bottom = y;
            }
        if (count > most && count >= 20) {
            most = count;
            best = {x, top, bottom};
        }
    }
    return best;
}

// What a user must never see on the terminal in normal use.
void expectAQuietTerminal(const QString& terminal)
{
    for (const char* warning : {"QFont::setPixelSize", "Failed to open audio for cue",
                                "QPainter::", "QWidget::", "QLayout::", "QObject::", "Sanitizer:", "runtime error:"})
        EXPECT_FALSE(terminal.contains(QLatin1String(warning))) << "\"" << warning << "\" in:\n"
                                                                << terminal.toStdString();
}

// The windows every show has, opened from the menus, by their chords and from the toolbox.
std::vector<Opener> windowsOfEveryShow()
{
    return {
        byMenu("Settings", 'e', -1),
        byChord("Show Check", "ctrl+shift+k"),
        byMenu("Show Check", 'f', 6),
        byMenu("Backup Package", 'f', -2),
        byChord("Stage Display", "ctrl+shift+d"),
        byMenu("Stage Display", 'v', -2),
        byMenu("Stage Display Settings", 'v', -1),
        byMenu("Brevant Toolbox", 'w', 0),
        byMenu("Web Remote", 'w', 1),
        byMenu("Brevant Help", 'h', 0),
        byMenu("Welcome to Brevant", 'h', 1),
        byMenu("What's New in Brevant", 'h', 2),
        byMenu("About Brevant", 'h', -1),
        byTile("Show Check", "Show Check"),
        byTile("Stage Display", "Stage Display"),
        byTile("Stage Display Settings", "Stage Display Settings"),
        byTile("Routing", "Audio Matrix"),
        byTile("Web Remote", "Web Remote"),
        byTile("Backup Package", "Backup Package"),
    };
}

TEST_F(EndToEndJackTest, EveryWindowDrawsFromAFreshStart)
{
    const auto app = start();
    const Window welcome = desktop.waitForWindow(QStringLiteral("Welcome to Brevant"));
    ASSERT_FALSE(welcome.id.isEmpty()) << "a first start welcomes\n" << app->terminal().toStdString();
    desktop.close(welcome);
    ASSERT_TRUE(desktop.waitUntilGone(QStringLiteral("Welcome to Brevant")));
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty());

    // The empty show list draws its drop hint at once, as File > New Show draws it.
    const QImage first = desktop.picture(main);
    keepPicture(first, QStringLiteral("fresh-main"));
    open(main, byChord("", "ctrl+n"));
    QImage renewed;
    EXPECT_TRUE(waitUntil(
        [&] {
            renewed = desktop.picture(main);
            return differingPixels(first, renewed, first.rect()) == 0;
        },
        20000))
        << differingPixels(first, renewed, first.rect()) << " pixels differ from a new show's window";
    keepPicture(renewed, QStringLiteral("fresh-main-new-show"));

    const auto remotePage = everySettingsPageDraws(main, QStringLiteral("fresh"));

    // The Web Remote window's "Remote Settings..." (the last control of its footer, at its right)
    // opens Settings on the Remote page: the walk above left it on Link, and the sidebar shows
    // the Remote row chosen, as it did when the walk chose it. (The page's own rows may sit a few
    // pixels apart from the walk's picture, so only the sidebar is compared.)
    ASSERT_EQ(home.settings().value("settingsTab", ""), settingsPages.back().toStdString());
    const Window remote = open(main, byMenu("Web Remote", 'w', 1));
    ASSERT_FALSE(remote.id.isEmpty());
    desktop.click(remote, {remote.geometry.width() - 40, remote.geometry.height() - 26});
    const Window settings = desktop.waitForWindow(QStringLiteral("Settings"));
    ASSERT_FALSE(settings.id.isEmpty()) << "Remote Settings... opens Settings";
    EXPECT_TRUE(waitUntil([&] { return home.settings().value("settingsTab", "") == "Remote"; }))
        << "the stored page is " << home.settings().value("settingsTab", "");
    QImage shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = desktop.picture(settings);
            return differingPixels(shown, remotePage, sidebarArea(shown)) == 0
                   && coloursIn(shown, pageArea(shown)) > fewColours;
        },
        20000))
        << "not the Remote page drawn: " << differingPixels(shown, remotePage, sidebarArea(shown))
        << " sidebar pixels differ, " << coloursIn(shown, pageArea(shown)) << " colours on the page";
    keepPicture(shown, QStringLiteral("fresh-Remote-Settings-button"));
    desktop.close(settings);
    desktop.close(remote);
    ASSERT_TRUE(desktop.waitUntilGone(QStringLiteral("Web Remote")));
    ASSERT_TRUE(desktop.waitUntilGone(QStringLiteral("Settings")));

    everyWindowDraws(main, windowsOfEveryShow(), QStringLiteral("fresh"));
    EXPECT_TRUE(app->running()) << app->endReport();
    expectAQuietTerminal(app->terminal());
}

// A CTest test of its own: each walk of every window takes minutes in the sanitizer build.
class EndToEndJackTestWithShow : public EndToEndJackTest {};

TEST_F(EndToEndJackTestWithShow, AShowMadeFromAFileIsHeardSavedAndOpenedAgain)
{
    const Signal signal = makeSignal(path("Preshow Tone.wav"), 3.0);
    ASSERT_EQ(signal.frames(), 144000u);
    OscFeedback feedback;
    reportStatusTo(feedback);
    auto app = start();
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    const auto ports = programPorts(jack.name());
    ASSERT_GE(ports.size(), 2u) << "the program plays to the JACK server";
    test::JackCapture capture(jack.name(), 2, 120.0);
    capture.listenTo(ports[0], 0);
    capture.listenTo(ports[1], 1);
    const auto status = [&](const char* name) { return statusOf(feedback, name); };
    const auto received = [&] {
        std::string all;
        for (const auto& message : feedback.received())
            all += message.address.toStdString() + " " + message.arguments.join(QLatin1Char(' ')).toStdString() + "\n";
        return all;
    };

    // Add Track(s)... (Ctrl+I): the path typed into the file dialog.
    const Window dialog = newWindow([&] { open(main, byChord("", "ctrl+i")); });
    ASSERT_FALSE(dialog.id.isEmpty()) << "Add Track(s)... opens a file dialog";
    ASSERT_TRUE(chooseInDialog(dialog, signal.file)) << "the dialog takes the typed file";
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("1"); })) << received();

    // GO: Space in the main window, played until the cue ends by itself. What the capture
    // recorded from the key on, with the xruns the server reported meanwhile.
    const auto playToTheEnd = [&] {
        const std::size_t before = capture.frames();
        const int xruns = capture.xruns();
        desktop.activate(main);
        desktop.key(QStringLiteral("space"));
        EXPECT_TRUE(waitUntil([&] { return status("playing").startsWith(QStringLiteral("1")); })) << received();
        EXPECT_TRUE(waitUntil([&] { return status("playing").startsWith(QStringLiteral("0")); })) << received();
        EXPECT_TRUE(capture.waitForMore(48000));
        Recording recording{capture.recorded(0), capture.recorded(1), {}, capture.xruns() - xruns};
        for (const auto& cycle : capture.cyclesBetween(before, capture.frames()))
            recording.cycles.push_back({cycle.frame, cycle.lostBefore});
        return std::pair{before, recording};
    };
    // The file heard frame for frame from `offset` on at the cue's level (a new cue plays at
    // 0 dB), then silence. When the server reported so much trouble that too little could be
    // compared, the test cannot pass.
    std::vector<std::string> unjudged;
    const auto expectHeard = [&](const Recording& recording, std::size_t heard, std::size_t offset) {
        const Hearing hearing = hear(signal, offset, 1.0f, recording, heard);
        EXPECT_FALSE(hearing.fault) << *hearing.fault;
        if (hearing.unjudged)
            unjudged.push_back(*hearing.unjudged);
        if (!hearing.fault && !hearing.unjudged) {
            EXPECT_FALSE(firstSound(recording.left, hearing.end) || firstSound(recording.right, hearing.end))
                << "silence after the cue's end";
        }
    };
    const auto [before, first] = playToTheEnd();
    const auto heard = firstSound(first.left, before);
    ASSERT_TRUE(heard) << "nothing was heard";
    EXPECT_EQ(offsetInSignal(signal, first.left, *heard), std::optional<std::size_t>(0))
        << "GO starts at the file's start";
    expectHeard(first, *heard, 0);

    // The readouts followed: the elapsed time rose through the cue, the remaining time fell.
    double lastElapsed = -1;
    double lastRemaining = 1e9;
    int times = 0;
    for (const auto& message : feedback.received()) {
        if (message.address != QStringLiteral("/brevant/status/time") || message.number(0) <= 0)
            continue;
        EXPECT_GE(message.number(0), lastElapsed) << received();
        EXPECT_LE(message.number(1), lastRemaining) << received();
        lastElapsed = message.number(0);
        lastRemaining = message.number(1);
        ++times;
    }
    EXPECT_GE(times, 4) << received();
    EXPECT_GE(lastElapsed, 2.5) << received();

    // Seek while stopped: a click on the waveform moves every readout there: the playhead, the
    // elapsed time, and where GO starts.
    const QImage stopped = desktop.picture(main);
    keepPicture(stopped, QStringLiteral("show-after-go"));
    const Playhead atRest = playheadIn(stopped);
    ASSERT_GE(atRest.x, 0) << "the playhead is drawn";
    const int clickX = atRest.x > stopped.width() / 2 ? atRest.x - 300 : atRest.x + 300;
    const std::size_t timesBefore = feedback.received().size();
    desktop.click(main, {clickX, (atRest.top + atRest.bottom) / 2});
    QImage sought;
    EXPECT_TRUE(waitUntil(
        [&] {
            sought = desktop.picture(main);
            return std::abs(playheadIn(sought).x - clickX) <= 2;
        },
        20000))
        << "the playhead stays at " << playheadIn(sought).x << " after a click at " << clickX;
    keepPicture(sought, QStringLiteral("show-after-seek"));
    std::optional<double> soughtElapsed;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& all = feedback.received();
            for (std::size_t i = timesBefore; i < all.size(); ++i)
                if (all[i].address == QStringLiteral("/brevant/status/time"))
                    soughtElapsed = all[i].number(0);
            return soughtElapsed.has_value();
        },
        20000))
        << "the elapsed time follows the seek\n"
        << received();

    const auto [beforeSecond, second] = playToTheEnd();
    const auto resumed = firstSound(second.left, beforeSecond);
    ASSERT_TRUE(resumed) << "nothing was heard";
    const auto from = offsetInSignal(signal, second.left, *resumed);
    ASSERT_TRUE(from) << "what was heard is not the file";
    EXPECT_GT(*from, 4800u) << "GO starts from the point clicked, not the start";
    if (soughtElapsed) {
        EXPECT_NEAR(static_cast<double>(*from) / 48000.0, *soughtElapsed, 0.1) << "heard from where the readout says";
    }
    expectHeard(second, *resumed, *from);

    // An empty cue and a playlist cue without titles are normal cues: selecting them (they are
    // selected as they are made) is no failure.
    open(main, byChord("", "ctrl+shift+i"));
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("2"); })) << received();
    open(main, byMenu("", 'f', 5));
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("3"); })) << received();

    // Save As names the show. With "Copy media into a project folder" ticked, as it is at first,
    // the name typed names the project: a folder holding the show file of that name and a copy of
    // the audio. A start with the show file opens it unchanged.
    const auto project = path("Gala");
    const auto showFile = project / "Gala.bv";
    EXPECT_EQ(now(main).title.toStdString(), "Untitled Show* \u2014 Brevant") << "the new cues are unsaved";
    const Window save = newWindow([&] { open(main, byChord("", "ctrl+shift+s")); });
    ASSERT_FALSE(save.id.isEmpty()) << "Save Show As... opens a file dialog";
    ASSERT_TRUE(chooseInDialog(save, path("Gala.bv"))) << "the dialog takes the typed file";
    const bool saved = waitUntil([&] { return std::filesystem::exists(showFile); }, 30000);
    for (const auto& window : desktop.windows())
        keepPicture(desktop.picture(window), QStringLiteral("show-after-save-") + window.id);
    ASSERT_TRUE(saved) << "shown: " << shownTitles() << "; files: " << filesIn(folder.path()) << "\n"
                       << app->terminal().toStdString();
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(project / "Media" / signal.file.filename()); }))
        << "the audio is copied into the project; files: " << filesIn(folder.path());
    // The title names the show by its own name, which the file name leaves as it is, and loses
    // the mark of unsaved changes.
    const QString savedTitle = QStringLiteral("Untitled Show \u2014 Brevant");
    EXPECT_TRUE(waitUntil([&] { return desktop.windows().size() == 1 && now(main).title == savedTitle; }, 20000))
        << "the title after saving: " << now(main).title.toStdString();
    desktop.activate(main);
    desktop.key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(app->waitForExit());
    expectAQuietTerminal(app->terminal());

    app = start({QString::fromStdString(showFile.string())});
    const Window reopened = mainWindow();
    ASSERT_FALSE(reopened.id.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("3"); })) << received();
    EXPECT_EQ(now(reopened).title.toStdString(), savedTitle.toStdString()) << "opened unchanged";
    keepPicture(desktop.picture(reopened), QStringLiteral("show-reopened"));

    // With a show, every window draws too, and those that need cues open.
    everySettingsPageDraws(reopened, QStringLiteral("show"));
    auto openers = windowsOfEveryShow();
    openers.push_back(byMenu("Match Levels", 'f', 7));
    openers.push_back(byMenu("Cue Sheet", 'f', -4));
    openers.push_back(byTile("Match Levels", "Match Levels"));
    openers.push_back(byTile("Cue Sheet", "Export Cue Sheet"));
    for (auto& opener : openers)
        if (opener.title == QStringLiteral("Backup Package") && opener.menu)
            opener.steps = -3;
    everyWindowDraws(reopened, openers, QStringLiteral("show"));
    desktop.activate(reopened);
    desktop.key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(app->waitForExit());
    expectAQuietTerminal(app->terminal());
    if (!unjudged.empty())
        GTEST_SKIP() << "what was heard could not be compared with the file: " << unjudged.front();
}

// The note markers drawn in the notes strip: small yellow shapes on one line, left to right.
std::vector<QRect> noteMarkersIn(const QImage& picture)
{
    const auto yellowish = [&](int x, int y) {
        const QRgb c = picture.pixel(x, y);
        return qRed(c) >= 200 && qGreen(c) >= 160 && qGreen(c) <= 220 && qBlue(c) <= 60;
    };
    // Shapes: yellow pixels within two pixels of each other.
    std::vector<QRect> shapes;
    std::vector<char> seen(static_cast<std::size_t>(picture.width() * picture.height()), 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (seen[static_cast<std::size_t>(y * picture.width() + x)] || !yellowish(x, y))
                continue;
            QRect box(x, y, 1, 1);
            std::vector<QPoint> todo{{x, y}};
            seen[static_cast<std::size_t>(y * picture.width() + x)] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                box = box.united(QRect(p, QSize(1, 1)));
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const QPoint q(p.x() + dx, p.y() + dy);
                        if (!picture.rect().contains(q))
                            continue;
                        auto& mark = seen[static_cast<std::size_t>(q.y() * picture.width() + q.x())];
                        if (!mark && yellowish(q.x(), q.y())) {
                            mark = 1;
                            todo.push_back(q);
                        }
                    }
            }
            if (box.width() >= 5 && box.height() >= 5 && box.width() <= 30 && box.height() <= 30)
                shapes.push_back(box);
        }
    // Markers share a line; other yellow bits (a label, a meter) do not.
    std::vector<QRect> markers;
    for (const auto& shape : shapes) {
        const auto sameLine = std::count_if(shapes.begin(), shapes.end(), [&](const QRect& other) {
            return std::abs(other.center().y() - shape.center().y()) <= 3;
        });
        if (sameLine >= 2)
            markers.push_back(shape);
    }
    std::sort(markers.begin(), markers.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    return markers;
}

// The tallest band of rows from `from` down where two pictures differ (rows a few pixels apart count
// as one band: lines of text have gaps between them), bounded by the columns that differ within it.
QRect tallestDifference(const QImage& a, const QImage& b, int from)
{
    constexpr int gap = 12;
    QRect best;
    int top = -1;
    int last = -1;
    const auto close = [&] {
        if (top < 0)
            return;
        int left = a.width();
        int right = -1;
        for (int y = top; y <= last; ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        const QRect band(QPoint(left, top), QPoint(right, last));
        if (band.height() > best.height())
            best = band;
    };
    for (int y = std::max(from, 0); y < a.height(); ++y) {
        bool differs = false;
        for (int x = 0; x < a.width() && !differs; ++x)
            differs = a.pixel(x, y) != b.pixel(x, y);
        if (!differs)
            continue;
        if (top >= 0 && y - last > gap) {
            close();
            top = -1;
        }
        if (top < 0)
            top = y;
        last = y;
    }
    close();
    return best;
}

// A CTest test of its own: it starts the program twice.
class EndToEndJackTestWithNote : public EndToEndJackTest {};

TEST_F(EndToEndJackTestWithNote, TypingInALongNoteReachesTheSavedShowAndFiresNoShowKeys)
{
    const Signal signal = makeSignal(path("Walk In.wav"), 3.0);
    OscFeedback feedback;
    reportStatusTo(feedback);
    const auto status = [&](const char* name) { return statusOf(feedback, name); };

    // The show as the program writes it: a cue of the file, saved into a project.
    auto app = start();
    const Window first = mainWindow();
    ASSERT_FALSE(first.id.isEmpty()) << app->terminal().toStdString();
    const Window add = newWindow([&] { open(first, byChord("", "ctrl+i")); });
    ASSERT_FALSE(add.id.isEmpty()) << "Add Track(s)... opens a file dialog";
    ASSERT_TRUE(chooseInDialog(add, signal.file));
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("1"); }));
    const auto showFile = path("Notes") / "Notes.bv";
    const Window save = newWindow([&] { open(first, byChord("", "ctrl+shift+s")); });
    ASSERT_FALSE(save.id.isEmpty()) << "Save Show As... opens a file dialog";
    ASSERT_TRUE(chooseInDialog(save, path("Notes.bv")));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(showFile); }, 30000)) << filesIn(folder.path());
    desktop.activate(first);
    desktop.key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(app->waitForExit());

    // Two notes put into the saved cue: one whose body is a single paragraph of about 100 kB
    // ending in a marker word, and an empty one beside it, so that the two forms differ only in
    // their texts. The show opens in edit mode.
    const auto readShow = [&] {
        std::ifstream in(showFile);
        return nlohmann::json::parse(in, nullptr, false);
    };
    auto show = readShow();
    ASSERT_TRUE(show.is_object() && show["tracks"].size() == 1u) << show.dump().substr(0, 2000);
    auto& cue = show["tracks"][0];
    const std::string cueID = cue["id"].get<std::string>();
    const std::string longID = cueID.substr(0, cueID.size() - 4) + "0A01";
    const std::string emptyID = cueID.substr(0, cueID.size() - 4) + "0A02";
    std::string body;
    while (body.size() < 100000)
        body += "The doors open at seven and the house lights dim when the band walks on. ";
    body += "Cue QUINCE.";
    cue["timelineNotes"] = {{{"id", longID}, {"name", "Running order"}, {"body", body}, {"timeSeconds", 0.6}},
                            {{"id", emptyID}, {"name", "Spare"}, {"body", ""}, {"timeSeconds", 2.4}}};
    show["lastMode"] = "edit";
    std::ofstream(showFile) << show.dump(2);

    app = start({QString::fromStdString(showFile.string())});
    const Window main = mainWindow();
    ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("1"); }));
    desktop.activate(main);

    // The user's way in: a click on a note's marker in the cue's timeline shows its form.
    std::vector<QRect> markers;
    QImage opened;
    const bool marked = waitUntil(
        [&] {
            opened = desktop.picture(main);
            markers = noteMarkersIn(opened);
            return markers.size() == 2;
        },
        30000);
    keepPicture(opened, QStringLiteral("note-opened"));
    ASSERT_TRUE(marked) << markers.size() << " note markers seen";
    const auto formOf = [&](const QRect& marker, const QImage& before) {
        desktop.click(main, marker.center());
        QImage shown;
        waitUntil(
            [&] {
                shown = desktop.picture(main);
                return differingPixels(before, shown, shown.rect()) > 0;
            },
            20000);
        // The form is laid out and drawn once two pictures in a row agree.
        QImage again = shown;
        waitUntil(
            [&] {
                shown = again;
                again = desktop.picture(main);
                return differingPixels(shown, again, shown.rect()) == 0;
            },
            20000);
        return again;
    };
    const QImage emptyForm = formOf(markers[1], opened);
    const QImage longForm = formOf(markers[0], emptyForm);
    keepPicture(emptyForm, QStringLiteral("note-empty-form"));
    keepPicture(longForm, QStringLiteral("note-long-form"));
    // The body field: where the two forms differ most (the names differ in one line only), below
    // the timeline, whose playhead each click moved.
    const Playhead playhead = playheadIn(longForm);
    ASSERT_GE(playhead.x, 0) << "the playhead is drawn";
    const QRect field = tallestDifference(emptyForm, longForm, playhead.bottom + 1);
    ASSERT_GE(field.height(), 60) << "the long body is not drawn: the forms differ in rows " << field.top() << "-"
                                  << field.bottom();
    EXPECT_GT(coloursIn(longForm, field), fewColours) << "the body shows no text";

    const auto ports = programPorts(jack.name());
    ASSERT_GE(ports.size(), 2u);
    test::JackCapture capture(jack.name(), 2, 120.0);
    capture.listenTo(ports[0], 0);
    capture.listenTo(ports[1], 1);
    ASSERT_TRUE(capture.waitForMore(4800));
    const std::size_t beforeTyping = capture.frames();

    // Into the body, to its end and start and end again, then before the marker word: typed
    // with a space (the GO key elsewhere), one character taken back, that undone, typed on.
    desktop.click(main, field.center());
    for (const char* key : {"ctrl+End", "ctrl+Home", "ctrl+End"})
        desktop.key(QString::fromLatin1(key));
    for (int i = 0; i < 7; ++i)
        desktop.key(QStringLiteral("Left"));
    desktop.type(QStringLiteral("ripe "));
    desktop.key(QStringLiteral("BackSpace"));
    desktop.key(QStringLiteral("ctrl+z"));
    desktop.type(QStringLiteral("big "));
    desktop.key(QStringLiteral("ctrl+s"));

    std::string expected = body;
    expected.insert(expected.size() - 7, "ripe big ");
    std::string savedBody;
    const bool saved = waitUntil(
        [&] {
            auto json = readShow();
            if (!json.is_object())
                return false;
            for (const auto& note : json["tracks"][0]["timelineNotes"])
                if (note.value("id", "") == longID)
                    savedBody = note.value("body", "");
            return savedBody != body;
        },
        60000);
    const QImage typed = desktop.picture(main);
    keepPicture(typed, QStringLiteral("note-typed"));
    ASSERT_TRUE(saved) << "the typing never reached the saved show\n" << app->terminal().toStdString();
    EXPECT_EQ(savedBody.size(), expected.size());
    const auto ending = [](const std::string& text) { return text.substr(text.size() > 60 ? text.size() - 60 : 0); };
    EXPECT_TRUE(savedBody == expected) << "saved ends with: \"" << ending(savedBody) << "\"\nexpected: \""
                                       << ending(expected) << "\"";
    auto after = readShow();
    for (const auto& note : after["tracks"][0]["timelineNotes"]) {
        if (note.value("id", "") == emptyID) {
            EXPECT_EQ(note.value("body", "?"), "") << "the other note is untouched";
        }
    }
    EXPECT_GT(coloursIn(typed, field), fewColours) << "the body shows no text after typing";

    // Nothing played: no status of playing, and a second of the program's output after the
    // save is as silent as everything since the typing began.
    ASSERT_TRUE(capture.waitForMore(48000));
    EXPECT_FALSE(firstSound(capture.recorded(0), beforeTyping) || firstSound(capture.recorded(1), beforeTyping))
        << "typing in the note played the cue";
    for (const auto& message : feedback.received()) {
        if (message.address == QStringLiteral("/brevant/status/playing")) {
            EXPECT_FALSE(message.arguments.join(QLatin1Char(' ')).startsWith(QLatin1Char('1')))
                << "typing in the note started the cue";
        }
    }

    desktop.activate(main);
    desktop.key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(app->waitForExit());
    expectAQuietTerminal(app->terminal());
}

} // namespace
} // namespace brevant::e2e
