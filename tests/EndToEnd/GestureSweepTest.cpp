// Every gesture a user makes, at a grid of points over every view of every window, with a show of
// every kind of cue and timeline item open: the program stays up, keeps answering, and reports no
// memory fault or undefined behaviour. The gestures go through the X server as a user's do.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "Support/JackServer.h"
#include "Support/ThreadStates.h"

namespace brevant::e2e {
namespace {

// What is sent at one point, each gesture as xdotool commands after the pointer has moved there
// (the X server takes one client's requests in order, so no gesture waits for the one before).
// Escape follows each gesture that may open a menu, so that the next gesture never chooses from it.
const std::vector<QStringList>& gestures()
{
    // Without the pauses xdotool makes by default after a click and between keys: the X server
    // keeps the order of one client's requests.
    const auto click = [](const char* button) { return QStringList{"click", "--delay", "0", button}; };
    static const QStringList escape{"key", "--delay", "0", "Escape"};
    static const std::vector<QStringList> all{
        click("1"),
        click("3") + escape,
        QStringList{"mousedown", "1", "mouseup", "1", "mousedown", "1", "mouseup", "1"} + escape,
        QStringList{"mousedown", "1", "mousemove_relative", "--", "30", "6", "mouseup", "1"} + escape,
        click("4"),
        click("5"),
        QStringList{"key", "--delay", "0", "Delete", "ctrl+z"},
        QStringList{"key", "--delay", "0", "Return", "Escape"},
        QStringList{"key", "--delay", "0", "Right", "Escape"},
    };
    return all;
}

QStringList gesturesAt(const QString& window, QPoint at)
{
    QStringList commands;
    for (const QStringList& gesture : gestures())
        commands << QStringList{"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())}
                 << gesture;
    return commands;
}

// Points `step` apart inside `area`, row by row from the top left.
std::vector<QPoint> pointsIn(const QRect& area, QSize step)
{
    std::vector<QPoint> points;
    for (int y = area.top() + step.height() / 2; y <= area.bottom(); y += step.height())
        for (int x = area.left() + step.width() / 2; x <= area.right(); x += step.width())
            points.emplace_back(x, y);
    return points;
}

// How a secondary window is opened: a chord, or a menu of the main window by its letter and the
// item's place among the items that can be chosen (-1 the last).
struct WindowOpener {
    const char* title;
    const char* chord = nullptr;
    char menu = 0;
    int item = 0;
};

const std::vector<WindowOpener>& secondaryWindows()
{
    static const std::vector<WindowOpener> all{
        {"Settings", "ctrl+comma"},
        {"Show Check", "ctrl+shift+k"},
        {"Stage Display", "ctrl+shift+d"},
        {"Brevant Toolbox", "ctrl+shift+t"},
        {"Stage Display Settings", nullptr, 'v', -1},
        {"Web Remote", nullptr, 'w', 1},
        {"Match Levels", nullptr, 'f', 7},
        {"Cue Sheet", nullptr, 'f', -4},
        {"Backup Package", nullptr, 'f', -3},
        {"Brevant Help", nullptr, 'h', 0},
        {"Welcome to Brevant", nullptr, 'h', 1},
        {"What's New in Brevant", nullptr, 'h', 2},
        {"About Brevant", nullptr, 'h', -1},
    };
    return all;
}

// What the sanitizers print, and what a stack overflow prints under them.
const std::vector<const char*>& faultSigns()
{
    static const std::vector<const char*> signs{"ERROR: AddressSanitizer", "runtime error:", "stack-overflow",
                                                "Sanitizer:"};
    return signs;
}

class GestureSweepJackTest : public ::testing::Test {
protected:
    // QProcess wants an application; the program under test is another process.
    static void SetUpTestSuite()
    {
        static char program[] = "test_end_to_end";
        static std::array<char*, 2> arguments{program, nullptr};
        static int count = 1;
        if (QCoreApplication::instance() == nullptr)
            static QCoreApplication application(count, arguments.data());
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && desktop.error().isEmpty()) << desktop.error().toStdString();
        env = home.environment(desktop, jack.name());
        oscPort = freeUdpPort();
        home.writeSettings(oscSettings(oscPort, feedback));
    }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // A show with a cue of two lanes and every kind of timeline item, a playlist cue and a plain
    // cue, opened in `mode`.
    std::filesystem::path writeShow(const char* mode) const
    {
        const auto url = [](const Signal& signal) { return "file://" + signal.file.string(); };
        const Signal stem = makeSignal(path("Band.wav"), 8.0);
        const Signal click = makeSignal(path("Click.wav"), 8.0);
        const Signal song = makeSignal(path("Walk In.wav"), 4.0);
        using nlohmann::json;
        const json lane = {{"url", url(stem)}, {"fileDuration", 8.0}, {"channelCount", 2}};
        json second = lane;
        second["url"] = url(click);
        second["offsetSeconds"] = 1.0;
        const json full = {
            {"name", "Overture"},
            {"duration", 8.0},
            {"endSeconds", 8.0},
            {"lanes", {lane, second}},
            {"beatgridEnabled", true},
            {"bpm", 120},
            {"volumeAutomationEnabled", true},
            {"volumeAutomation", {{{"timeSeconds", 1.0}, {"db", 0.0}}, {{"timeSeconds", 6.0}, {"db", -6.0}}}},
            {"fade", {{"fadeInSeconds", 0.5}, {"fadeOutSeconds", 1.0}}},
            {"loops",
             {{{"name", "Vamp"}, {"startSeconds", 2.0}, {"endSeconds", 4.0}},
              {{"name", "Tag"}, {"startSeconds", 5.0}, {"endSeconds", 6.0}, {"enabled", false}}}},
            {"sections",
             {{{"name", "Verse"}, {"timeSeconds", 0.5}, {"hotkey", "v"}},
              {{"name", "Chorus"}, {"timeSeconds", 4.5}, {"colorHex", "#FF9F0A"}}}},
            {"timelineNotes", {{{"name", "Lights"}, {"body", "House to half"}, {"timeSeconds", 3.0}}}},
            {"midiTriggers", {{{"name", "Scene 2"}, {"timeSeconds", 2.5}, {"type", "cc"}}}},
            {"oscTriggers", {{{"name", "Video"}, {"timeSeconds", 6.5}, {"address", "/cue/2/go"}}}},
        };
        const json playlist = {
            {"name", "Walk-in Music"},
            {"playlist",
             {{"titles",
               {{{"url", url(song)}, {"fileDuration", 4.0}, {"name", "First"}},
                {{"url", url(song)}, {"fileDuration", 4.0}, {"name", "Second"}}}}}},
        };
        const json plain = {{"name", "Bows"}, {"duration", 8.0}, {"endSeconds", 8.0}, {"lanes", {lane}}};
        const json show = {
            {"name", "Sweep"}, {"lastMode", mode}, {"showSectionStrip", true}, {"tracks", {full, playlist, plain}}};
        const auto file = path("Sweep.bv");
        std::ofstream(file) << show.dump(2);
        return file;
    }

    QString tool(const QStringList& arguments) const { return runTool(QStringLiteral("xdotool"), arguments, env); }

    std::set<QString> shownIds() const
    {
        const QStringList ids =
            tool({"search", "--onlyvisible", "--class", "^brevant$"}).split('\n', Qt::SkipEmptyParts);
        std::set<QString> shown;
        for (const QString& id : ids)
            shown.insert(id.trimmed());
        return shown;
    }

    // Tooltips and Qt's own small helper windows come and go by themselves.
    bool passing(const QString& id)
    {
        if (const auto known = passingById.find(id); known != passingById.end())
            return known->second;
        const QString type = runTool(QStringLiteral("xprop"), {"-id", id, "_NET_WM_WINDOW_TYPE"}, env);
        const QString size = tool({"getwindowgeometry", id});
        static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        const auto match = geometry.match(size);
        const bool tiny = match.hasMatch() && (match.captured(1).toInt() <= 16 || match.captured(2).toInt() <= 16);
        const bool result = tiny || type.contains(QLatin1String("TOOLTIP"));
        passingById[id] = result;
        return result;
    }

    // Menus and popups: windows the window manager leaves alone, the keyboard theirs while open.
    bool popup(const QString& id) const
    {
        return runTool(QStringLiteral("xwininfo"), {"-id", id}, env)
            .contains(QLatin1String("Override Redirect State: yes"));
    }

    // Closes what the gestures opened besides the windows kept: menus and popups take Escape,
    // dialogs and windows are closed as their frame's button closes them. True when all went.
    bool closeOpened(const std::set<QString>& kept)
    {
        for (int attempt = 0; attempt < 12; ++attempt) {
            std::vector<QString> opened;
            for (const QString& id : shownIds())
                if (!kept.count(id) && !passing(id))
                    opened.push_back(id);
            if (opened.empty())
                return true;
            ++closedWindows;
            for (const QString& id : opened) {
                if (popup(id)) {
                    tool({"key", "Escape"});
                } else {
                    tool({"windowactivate", id});
                    waitUntil([&] { return tool({"getactivewindow"}).trimmed() == id; }, 5000);
                    tool({"key", attempt < 2 ? "Escape" : "alt+F4"});
                }
            }
            waitUntil(
                [&] {
                    const auto shown = shownIds();
                    return std::none_of(opened.begin(), opened.end(),
                                        [&](const QString& id) { return shown.count(id); });
                },
                3000);
        }
        return false;
    }

    std::string shownTitles()
    {
        std::string titles;
        for (const QString& id : shownIds())
            titles += " \"" + tool({"getwindowname", id}).trimmed().toStdString() + "\"";
        return titles;
    }

    // The program answers: a cue chosen over OSC shows in its status. The select is sent again
    // every few seconds while unanswered, as a controller would: one the program could not carry
    // out within 100 ms of its arrival (the sanitizer build, busy after a sweep) is dropped, and
    // logged, by design.
    bool answers(int cueNumber)
    {
        QElapsedTimer sinceSent;
        const auto send = [&] {
            runTool(QStringLiteral("oscsend"),
                    {"127.0.0.1", QString::number(oscPort), "/brevant/track/select", "i", QString::number(cueNumber)},
                    env);
            sinceSent.start();
        };
        send();
        return waitUntil(
            [&] {
                const auto message = feedback.latest(QStringLiteral("/brevant/status/track"));
                if (message && message->arguments.value(0).toInt() == cueNumber)
                    return true;
                if (sinceSent.elapsed() > 3000)
                    send();
                return false;
            },
            60000);
    }

    // For a select left unanswered: the cue the feedback last named, what each thread of the
    // program was doing then, and the end of what it printed.
    std::string unanswered()
    {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/track"));
        return "\nthe feedback last named cue "
               + (message ? std::to_string(message->arguments.value(0).toInt()) : std::string("none"))
               + (alive() ? "; the program's threads:\n" + test::describeThreads(pid)
                          : std::string("; the program is gone\n"))
               + app->terminal().right(4000).toStdString() + "\nthe end of its OSC log:\n" + oscLogTail();
    }

    std::string oscLogTail() const
    {
        const std::string log = home.oscLog();
        return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    }

    // The process as the system sees it (QProcess learns of its end only in an event loop).
    bool alive() const
    {
        const char state = test::threadStat(std::filesystem::path("/proc") / std::to_string(pid)).state;
        return state != '?' && state != 'Z' && state != 'X';
    }

    // Whether the program died or reported a fault; says so, with what it printed, where.
    bool faulted(const std::string& where)
    {
        // Without its main window it is dying: what it says is complete once it has ended. (A
        // search of the windows can miss one, when a window it looks at goes meanwhile.)
        const auto mainShown = [&] { return shownIds().count(main.id) > 0; };
        if (!mainShown() && !waitUntil(mainShown, 5000))
            waitUntil([&] { return !alive(); }, 60000);
        const QString said = app->terminal();
        const bool reported = std::any_of(faultSigns().begin(), faultSigns().end(),
                                          [&](const char* sign) { return said.contains(QLatin1String(sign)); });
        const bool living = alive();
        if (living && !reported)
            return false;
        ADD_FAILURE() << (living ? "a fault reported " : "the program died ") << where << ", after " << sent
                      << " gestures:\n"
                      << said.right(20000).toStdString() << crashRecords();
        stopped = true;
        return true;
    }

    // What the program's crash capture wrote of its end, where it caught one.
    std::string crashRecords() const
    {
        std::string text;
        std::error_code error;
        const auto folder = home.root() / "data" / "Brevant" / "CrashReports";
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::ifstream file(entry.path());
            const std::string record((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            text += "\n" + entry.path().filename().string() + ":\n" + framedMaps(record);
        }
        return text;
    }

    // A record with, of its maps, only those of the files its frames lie in: enough to name
    // each frame, where the sanitizer's own mappings would bury them.
    static std::string framedMaps(const std::string& record)
    {
        const std::size_t mapsAt = record.find("\nmaps\n");
        if (mapsAt == std::string::npos)
            return record.substr(0, 12000);
        std::vector<std::uint64_t> frames;
        std::istringstream head(record.substr(0, mapsAt));
        for (std::string line; std::getline(head, line);)
            if (line.rfind("frame: ", 0) == 0)
                frames.push_back(std::stoull(line.substr(7), nullptr, 16));
        struct Map {
            std::string line;
            std::string file;
            bool framed = false;
        };
        std::vector<Map> maps;
        std::istringstream body(record.substr(mapsAt + 6));
        for (std::string line; std::getline(body, line) && line != "end";) {
            const std::size_t slash = line.find('/');
            const std::size_t dash = line.find('-');
            if (slash == std::string::npos || dash == std::string::npos)
                continue;
            const std::uint64_t from = std::stoull(line.substr(0, dash), nullptr, 16);
            const std::uint64_t to = std::stoull(line.substr(dash + 1), nullptr, 16);
            const bool framed = std::any_of(frames.begin(), frames.end(),
                                            [&](std::uint64_t frame) { return frame >= from && frame < to; });
            maps.push_back({line, line.substr(slash), framed});
        }
        std::set<std::string> files;
        for (const Map& map : maps)
            if (map.framed)
                files.insert(map.file);
        std::string text = record.substr(0, mapsAt) + "\nmaps of the frames' files\n";
        for (const Map& map : maps)
            if (files.count(map.file))
                text += map.line + "\n";
        return text;
    }

    // Sends every gesture at every point of the window, closing whatever they open. Stops at the
    // first sign of a fault, saying where.
    void sweep(const std::string& name, Window& window, const std::vector<QPoint>& points,
               const std::function<Window()>& reopen)
    {
        QElapsedTimer took;
        took.start();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::string where = "in " + name + " before point " + std::to_string(i) + " of "
                                      + std::to_string(points.size()) + " (" + std::to_string(points[i].x()) + ","
                                      + std::to_string(points[i].y()) + ")";
            if (faulted(where))
                return;
            // A window may be unmapped a moment, as when it is shown again on another screen.
            const auto shown = [&] { return shownIds().count(window.id) > 0; };
            if (!shown() && !waitUntil(shown, 5000)) {
                if (faulted(where))
                    return;
                if (!reopen) {
                    // The main window under another id: Qt made its native window anew.
                    const Window again = mainWindowShown();
                    if (again.id.isEmpty()) {
                        ADD_FAILURE() << name << ": gone " << where << "; shown:" << shownTitles();
                        return;
                    }
                    std::cout << "[ sweep    ] " << name << ": the main window shown anew " << where << std::endl;
                    main = window = again;
                } else {
                    // Return and Escape close a dialog: it is opened again a few times, then left.
                    window = reopen();
                    if (window.id.isEmpty()) {
                        std::cout << "[ sweep    ] " << name << ": closed by the gestures " << where << std::endl;
                        return;
                    }
                }
            }
            tool(gesturesAt(window.id, points[i]));
            sent += static_cast<int>(gestures().size());
            const int closedBefore = closedWindows;
            if (!closeOpened({main.id, window.id})) {
                ADD_FAILURE() << "what the gestures opened does not close " << where << "; shown:" << shownTitles();
                return;
            }
            // The keys go to the window swept again.
            if (closedWindows != closedBefore && shownIds().count(window.id))
                desktop.activate(window);
        }
        faulted("at the end of " + name);
        std::cout << "[ sweep    ] " << name << ": " << points.size() << " points in " << took.elapsed() / 1000.0
                  << " s" << std::endl;
    }

    // The strip stack of the cue shown: from above its upper strips to below its lower ones, as
    // wide as the window. Found by its playhead, the red line drawn over every strip.
    QRect stripStack() const
    {
        const QImage picture = desktop.picture(main);
        const QRgb red = qRgb(255, 69, 58);
        int top = picture.height();
        int bottom = -1;
        for (int x = 0; x < picture.width(); x += 1) {
            int run = 0;
            for (int y = 0; y < picture.height(); ++y) {
                run = picture.pixel(x, y) == red ? run + 1 : 0;
                if (run >= 40) {
                    top = std::min(top, y - run + 1);
                    bottom = std::max(bottom, y);
                }
            }
        }
        if (bottom < 0)
            return {};
        // The playhead may start below the upper strips' labels.
        return QRect(0, std::max(0, top - 24), picture.width(), bottom - top + 36);
    }

    // The main window and each secondary window swept with the show open in `mode`.
    // The main window (titled with the show's name), once shown.
    Window mainWindowShown() const
    {
        Window found;
        waitUntil(
            [&] {
                for (const auto& window : desktop.windows())
                    if (window.geometry.width() > 800 && window.title.endsWith(QStringLiteral("\u2014 Brevant")))
                        found = window;
                return !found.id.isEmpty();
            },
            60000);
        return found;
    }

    // The program with the show open in `mode`, its first cue chosen, nothing else open.
    void start(const char* mode)
    {
        const auto show = writeShow(mode);
        app =
            std::make_unique<BrevantApp>(env, QStringList{QString::fromStdString(show.string())}, path("terminal.txt"));
        pid = app->processId();
        main = mainWindowShown();
        ASSERT_FALSE(main.id.isEmpty()) << app->terminal().toStdString();
        ASSERT_TRUE(answers(1)) << "the first cue is never chosen" << unanswered();
        ASSERT_TRUE(closeOpened({main.id})) << shownTitles();
        ASSERT_TRUE(desktop.activate(main));
    }

    // A menu shows while `action` runs: a popup that was not there before.
    bool aMenuOpens(const std::function<void()>& action)
    {
        const auto before = shownIds();
        action();
        return waitUntil(
            [&] {
                for (const QString& id : shownIds())
                    if (!before.count(id) && !passing(id) && popup(id))
                        return true;
                return false;
            },
            30000);
    }

    void sweepEverything(const char* mode)
    {
        start(mode);
        if (HasFatalFailure())
            return;
        QElapsedTimer took;
        took.start();

        // The strip stack, densely: every strip is 16 or 20 pixels high, and its margins under the
        // waveform's edges 12. The cue with every item (a double click on its waveform shows the
        // lane rows, one on them the waveform again), then the playlist cue.
        for (const int cue : {1, 2}) {
            ASSERT_TRUE(answers(cue)) << "cue " << cue << " is never chosen" << unanswered();
            const QRect stack = stripStack();
            keepPicture(desktop.picture(main), QStringLiteral("sweep-%1-cue-%2").arg(QLatin1String(mode)).arg(cue));
            ASSERT_FALSE(stack.isEmpty() && cue != 2) << "no playhead drawn for cue " << cue;
            if (!stack.isEmpty())
                lastStack = stack;
            ASSERT_FALSE(lastStack.isEmpty());
            desktop.activate(main);
            sweep("the strips of cue " + std::to_string(cue), main, pointsIn(lastStack, stackStep), nullptr);
            if (stopped)
                return;
        }
        // The whole window, coarsely: header, toolbar, show list, edit or notes panel.
        ASSERT_TRUE(answers(1)) << "cue 1 is never chosen again" << unanswered();
        desktop.activate(main);
        sweep("main window", main, pointsIn(QRect(QPoint(0, 0), main.geometry.size()), windowStep), nullptr);
        if (stopped)
            return;

        for (const auto& opener : secondaryWindows()) {
            SCOPED_TRACE(opener.title);
            const auto open = [&]() -> Window {
                closeOpened({main.id});
                desktop.activate(main);
                if (opener.chord) {
                    desktop.key(QString::fromLatin1(opener.chord));
                } else {
                    desktop.key(QStringLiteral("alt+") + QLatin1Char(opener.menu));
                    // Up reaches the last item whether the menu opened with its first chosen or
                    // none; Down from there wraps to the first.
                    const int ups = opener.item < 0 ? -opener.item : 1;
                    for (int i = 0; i < ups; ++i)
                        desktop.key(QStringLiteral("Up"));
                    for (int i = 0; i <= opener.item; ++i)
                        desktop.key(QStringLiteral("Down"));
                    desktop.key(QStringLiteral("Return"));
                }
                return desktop.waitForWindow(QString::fromLatin1(opener.title), 30000);
            };
            Window window = open();
            if (window.id.isEmpty()) {
                ADD_FAILURE() << "never opened; shown:" << shownTitles();
                continue;
            }
            const auto reopen = [&]() -> Window {
                if (++reopened > 3)
                    return {};
                return open();
            };
            reopened = 0;
            desktop.activate(window);
            const QSize size = window.geometry.size();
            sweep(opener.title, window,
                  pointsIn(QRect(QPoint(0, 0), size),
                           {size.width() / secondaryGrid.width(), size.height() / secondaryGrid.height()}),
                  reopen);
            if (stopped)
                return;
            closeOpened({main.id});
        }
        ASSERT_FALSE(faulted("after every window"));
        // One of the two is a change, whichever cue the gestures left chosen.
        EXPECT_TRUE(answers(2) && answers(3)) << "the program stopped answering" << unanswered();
        std::cout << "[ sweep    ] " << sent << " gestures in " << took.elapsed() / 1000.0 << " s, " << closedWindows
                  << " times something opened was closed" << std::endl;
        const QString said = app->terminal();
        for (const char* sign : faultSigns())
            EXPECT_FALSE(said.contains(QLatin1String(sign))) << said.toStdString();
    }

    // Strips are 16 points high or more, the waveform's margins over them 12, and the cue's items
    // lie a second or more apart; a control of a window is about 24 high. The grids hold the
    // sweep to minutes in the sanitizer build.
    const QSize stackStep{320, 8};
    const QSize windowStep{256, 64};
    const QSize secondaryGrid{3, 5};

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
    Home home{path("home")};
    OscFeedback feedback;
    QProcessEnvironment env;
    int oscPort = 0;
    qint64 pid = 0;
    std::unique_ptr<BrevantApp> app;
    Window main;
    QRect lastStack;
    std::map<QString, bool> passingById;
    int sent = 0;
    int closedWindows = 0;
    int reopened = 0;
    bool stopped = false;
};

// The loop bar drawn in the loop strip: the longest run of its green along a row of the window.
struct GreenRun {
    int y = -1;
    int left = 0;
    int right = 0;
};

GreenRun loopBarIn(const QImage& picture)
{
    GreenRun best;
    for (int y = 0; y < picture.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= picture.width(); ++x) {
            const QRgb c = x < picture.width() ? picture.pixel(x, y) : 0;
            const bool green = x < picture.width() && qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60;
            if (green && start < 0)
                start = x;
            if (!green && start >= 0) {
                if (x - start > best.right - best.left)
                    best = {y, start, x};
                start = -1;
            }
        }
    }
    return best;
}

// Right-clicks on the loop strip and the time ruler of the chosen cue, as the loop strip's hint
// says: drag to mark a range, then right-click to create a loop.
TEST_F(GestureSweepJackTest, TheLoopStripsMenusOpenAndTheRulerIgnoresARightClick)
{
    start("edit");
    ASSERT_FALSE(HasFatalFailure());
    const QImage picture = desktop.picture(main);
    const GreenRun bar = loopBarIn(picture);
    ASSERT_GE(bar.right - bar.left, 100) << "no loop bar drawn";
    const auto rightClick = [&](QPoint at) {
        tool({"mousemove", "--window", main.id, QString::number(at.x()), QString::number(at.y()), "click", "3"});
    };
    EXPECT_TRUE(aMenuOpens([&] { rightClick({(bar.left + bar.right) / 2, bar.y}); })) << "the loop bar's menu";
    closeOpened({main.id});

    // Past the bar the strip is empty up to the next loop, a second of the cue later.
    const int from = bar.right + 20;
    const int to = bar.right + 100;
    const QString y = QString::number(bar.y);
    tool(QStringList{"mousemove", "--window", main.id, QString::number(from), y, "mousedown", "1", "mousemove",
                     "--window", main.id, QString::number(to), y, "mouseup", "1"});
    EXPECT_TRUE(aMenuOpens([&] { rightClick({(from + to) / 2, bar.y}); })) << "the strip's Create Loop menu";
    closeOpened({main.id});

    // The ruler lies right above the loop strip and has no menu.
    rightClick({(from + to) / 2, bar.y - 20});
    EXPECT_TRUE(answers(2)) << "the program stopped answering" << unanswered();
    EXPECT_FALSE(faulted("after the right clicks"));
}

TEST_F(GestureSweepJackTest, NoGestureInEditModeEndsTheProgram)
{
    sweepEverything("edit");
}

// A CTest test of its own: each sweep takes minutes in the sanitizer build.
class GestureSweepJackTestInShowMode : public GestureSweepJackTest {};

TEST_F(GestureSweepJackTestInShowMode, NoGestureInShowModeEndsTheProgram)
{
    sweepEverything("show");
}

} // namespace
} // namespace brevant::e2e
