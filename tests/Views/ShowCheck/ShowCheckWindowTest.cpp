/*
 * Runs the Show Check window against real application state and reads back what the view shows:
 * its run count, summary, group titles and fix buttons. Most tests build a show in CheckRig, open
 * the window through ShowCheckWindowController, then either change something and step the rig's
 * timers by hand to let a scheduled run happen, or call rerun() for a check at once. The window is
 * reached through static functions, not through the rig, so each test has to have it closed before
 * the objects it reads go away. The later tests use the whole shell instead, where fixes go
 * through registered window openers, and the last one also needs a JACK server of its own.
 */
#include <QApplication>
#include <fstream>
#include <QLabel>
#include <QPushButton>
#include <jack/jack.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscTestSupport.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/FormControls/Forms.h"
#include "Views/KitTestSupport.h"
#include "Views/ShowCheck/ShowCheckView.h"
#include "Views/ShowCheck/ShowCheckWindow.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Support/JackServer.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant {
namespace {

using ShowCheck::Code;

class ShowCheckWindowTest : public KitTest {};

// The real controllers over in-process MIDI and hand-stepped timers.
struct CheckRig {
    // The members are fully built when this body runs, so objects can take their addresses. It
    // only points at them, which is why the window must not outlive the rig. The application
    // starts first, before its state and engine are handed on.
    CheckRig()
    {
        app.start();
        objects.appState = app.state.get();
        objects.engine = app.engine.engine.get();
        objects.waveformStore = &app.store;
        objects.timecode = &timecode;
        objects.midiOutput = &midiOutput;
        objects.osc = osc.osc.get();
    }
    // Runs before any member is destroyed, so the view goes while the state, controllers and
    // timers it was opened with still exist. A test that has already closed its window finds none
    // here.
    ~CheckRig()
    {
        if (QWidget* window = ShowCheckWindowController::visibleWindow())
            window->close();
        QApplication::processEvents();
    }

    // The view gets the same hand-stepped timers as the application, so its delayed run happens
    // only when a test advances them. MIDI comes from the loopback that the watcher uses too.
    // Opening settings just records the tab asked for, and the callback captures this rig, so it
    // must not be called after the rig is gone.
    ShowCheckWindowServices services()
    {
        ShowCheckWindowServices s;
        s.timers = app.timers;
        s.sources.midi = &midi;
        s.openSettings = [this](const std::string& tab) { settingsOpened.push_back(tab); };
        return s;
    }
    // Every call replaces the view, even while the window is open, so a pointer from an earlier
    // call must not be used afterwards.
    ShowCheckView* open()
    {
        ShowCheckWindowController::open(objects, services());
        QApplication::processEvents();
        return ShowCheckWindowController::view();
    }

    // The file has to exist on disk for the cue to count as fine; its content is plain text, not
    // sound. Cue and lane both state 10 seconds, so the lengths agree without the file being read
    // here.
    Track songCue()
    {
        Track song;
        song.name = "Song";
        song.duration = 10;
        Lane lane;
        lane.url = FileUrl::fromPath((audio.path() / "song.wav").string());
        lane.fileDuration = 10;
        std::ofstream(audio.path() / "song.wav") << "audio";
        song.lanes.push_back(lane);
        return song;
    }
    // Works on a copy of the show and puts it back with setShow. The lanes are normalized after
    // the cue is added, because the cue brings its own lane list. Advancing 0.1 s beyond the merge
    // window puts later edits outside it.
    void fineShow()
    {
        Show show = app.state->show();
        show.ensureLaneCount(1);
        show.tracks.push_back(songCue());
        show.normalizeLanes();
        app.state->setShow(show);
        app.timers->advance(AppState::mergeWindowSeconds + 0.1);
    }
    // An empty cue (an error) and a cue with both trigger kinds switched off (two warnings).
    void problemShow()
    {
        // The cues are appended to whatever the show holds. On a new rig Empty is at index 0 and
        // Song at index 1, which the relink test relies on; after fineShow() they come behind its
        // cue.
        Show show = app.state->show();
        show.ensureLaneCount(1);
        Track empty;
        empty.name = "Empty";
        Track song;
        song.name = "Song";
        song.duration = 10;
        Lane lane;
        lane.url = FileUrl::fromPath((audio.path() / "song.wav").string());
        lane.fileDuration = 10;
        std::ofstream(audio.path() / "song.wav") << "audio";
        song.lanes.push_back(lane);
        // One default entry in each trigger list is enough: it gives the check triggers to find
        // while their kind is switched off.
        song.midiTriggers.push_back({});
        song.midiTriggersEnabled = false;
        song.oscTriggers.push_back({});
        song.oscTriggersEnabled = false;
        show.tracks.push_back(empty);
        show.tracks.push_back(song);
        show.normalizeLanes();
        app.state->setShow(show);
        app.timers->advance(AppState::mergeWindowSeconds + 0.1);
    }

    // Declaration order matters from here on. Members are built top to bottom and destroyed in
    // reverse: the watcher needs midi, and the two controllers need the application's settings and
    // the watcher.
    testing::AppRig app;
    testing::AppTempFolder audio;
    midi::LoopbackMidi midi;
    // Tasks handed to the watcher run on the spot, so no event loop or second thread is needed.
    MidiSetupWatcher watcher{midi, [](std::function<void()> task) { task(); }};
    TimecodeController timecode{app.settings, watcher};
    MidiOutputController midiOutput{app.settings, watcher, app.timers};
    testing::OscRig osc{app.timers};
    AppObjects objects;
    std::vector<std::string> settingsOpened;
};

// Takes the part of each group's object name after the first dot, so a name ending in ".Notes"
// gives "Notes". The titles come in the order findChildren returns the groups, and the tests
// compare that order as well.
QStringList groupTitles(const ShowCheckView& view)
{
    QStringList titles;
    for (const auto* group : view.findChildren<InspectorGroup*>())
        titles << group->objectName().section(QLatin1Char('.'), 1);
    return titles;
}

// One layout pass can post further layout requests, for example when a label's new width changes
// the height it needs. Five rounds let such changes travel through nested layouts, with a fixed
// limit instead of waiting for silence.
void settleLayouts()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// Goes from the code to the finding, from its id to the row with that object name, and from the
// row to its button. The result is null if no such finding has a row, or if the row has no button.
// Look the button up again after a run instead of keeping the pointer.
QPushButton* fixFor(ShowCheckView& view, Code code)
{
    for (const auto& finding : view.findings())
        if (finding.code == code)
            if (auto* row = view.findChild<QWidget*>(QString::fromStdString(finding.id())))
                return row->findChild<QPushButton*>(QStringLiteral("ShowCheckFix"));
    return nullptr;
}

TEST_F(ShowCheckWindowTest, SummaryGroupsAndAllClear)
{
    CheckRig rig;
    ShowCheckContext context;
    // Built directly and never run, so it has no findings and must already show the all-clear
    // state.
    ShowCheckView unrun(context);
    EXPECT_EQ(unrun.summary(), QStringLiteral("No problems found."));
    EXPECT_TRUE(unrun.findChild<QWidget*>(QStringLiteral("ShowCheckAllClear")));

    // A show of one fine cue only earns the note that it was never saved.
    rig.fineShow();
    ShowCheckView* view = rig.open();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->runCount(), 1);
    EXPECT_EQ(view->summary(), QStringLiteral("No problems found."));
    EXPECT_EQ(groupTitles(*view), QStringList{QStringLiteral("Notes")});
    auto* save = fixFor(*view, Code::showNeverSaved);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), QStringLiteral("Save…"));

    rig.problemShow();
    view->rerun();
    // The empty cue is the one problem; the song's MIDI and OSC triggers, both switched off, are
    // the two warnings. The note about the unsaved show still has its group but is not counted
    // here.
    EXPECT_EQ(view->summary(), QStringLiteral("1 problem, 2 warnings"));
    EXPECT_EQ(groupTitles(*view),
              (QStringList{QStringLiteral("Problems"), QStringLiteral("Warnings"), QStringLiteral("Notes")}));
    EXPECT_EQ(fixFor(*view, Code::cueHasNoAudio)->text(), QStringLiteral("Show Cue"));

    // Details wrap over their whole height in a narrow window.
    view->window()->resize(420, 560);
    settleLayouts();
    for (auto* detail : view->findChildren<QLabel*>(QStringLiteral("ShowCheckDetail"))) {
        EXPECT_TRUE(detail->wordWrap());
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // lower label would cut off its last lines.
        EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    }
}

TEST_F(ShowCheckWindowTest, EditsAreDebouncedAndRerunRunsAtOnce)
{
    CheckRig rig;
    ShowCheckView* view = rig.open();
    ASSERT_EQ(view->runCount(), 1);
    for (int i = 0; i < 5; ++i) {
        Show show = rig.app.state->show();
        show.name = "Edit " + std::to_string(i);
        rig.app.state->setShow(show);
        rig.app.timers->advance(0.1);
    }
    // The five edits cover 0.5 s without a run, so each edit starts the wait anew. 0.1 s has
    // already passed since the last one: adding 0.29 makes 0.39, still too early, and 0.02 more
    // makes 0.41, when the single run has happened.
    EXPECT_EQ(view->runCount(), 1);
    rig.app.timers->advance(0.29);
    EXPECT_EQ(view->runCount(), 1);
    rig.app.timers->advance(0.02);
    EXPECT_EQ(view->runCount(), 2);

    // A controller's change schedules a run; "Re-run" runs now and leaves it pending.
    rig.app.engine.engine->setLimiterEnabled(!rig.app.engine.engine->limiterEnabled());
    rig.midiOutput.setEnabled(!rig.midiOutput.enabled());
    EXPECT_TRUE(view->rerunPending());
    view->findChild<QPushButton*>(QStringLiteral("ShowCheckRerun"))->click();
    EXPECT_EQ(view->runCount(), 3);
    EXPECT_TRUE(view->rerunPending());
    // The run scheduled by the controller change was not used up by the button, so it brings the
    // count from 3 to 4.
    rig.app.timers->advance(0.4);
    EXPECT_EQ(view->runCount(), 4);
}

TEST_F(ShowCheckWindowTest, ClosingCancelsThePendingRun)
{
    CheckRig rig;
    // A QPointer, because closing may or may not have deleted the view by the time of the checks
    // below; either outcome is accepted as long as no run follows.
    QPointer<ShowCheckView> view = rig.open();
    rig.timecode.setEnabled(true);
    ASSERT_TRUE(view->rerunPending());
    const int runs = view->runCount();
    ShowCheckWindowController::visibleWindow()->close();
    EXPECT_TRUE(!view || !view->rerunPending());
    rig.app.timers->advance(1);
    EXPECT_TRUE(!view || view->runCount() == runs);
}

TEST_F(ShowCheckWindowTest, OpeningAgainBuildsAFreshView)
{
    CheckRig rig;
    ShowCheckView* first = rig.open();
    QWidget* window = ShowCheckWindowController::visibleWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Show Check"));
    QPointer<ShowCheckView> old(first);
    ShowCheckView* second = rig.open();
    EXPECT_EQ(ShowCheckWindowController::visibleWindow(), window);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->runCount(), 1);
    // processEvents() does not deliver deferred deletes without a running event loop, so they are
    // sent explicitly before looking whether the old view is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rig.open();
    QWidget* fresh = ShowCheckWindowController::visibleWindow();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->size(), QSize(520, 560));
}

TEST_F(ShowCheckWindowTest, FixesShowCueSettingsAndRelink)
{
    CheckRig rig;
    rig.problemShow();
    ShowCheckView* view = rig.open();

    // A cancelled relink runs the check again and the finding stays.
    Show show = rig.app.state->show();
    show.tracks.update(1, [](Track& t) { t.lanes[0].url = FileUrl::fromPath("/nonexistent/song.wav"); });
    rig.app.state->setShow(show);
    view->rerun();
    const int runs = view->runCount();
    // An empty list of files answers the next file prompt as a cancel. It must be queued before
    // the click, which asks at once.
    rig.app.prompter.itemsAnswers.push_back({});
    auto* relink = fixFor(*view, Code::fileMissing);
    ASSERT_TRUE(relink);
    EXPECT_EQ(relink->text(), QStringLiteral("Relink…"));
    relink->click();
    EXPECT_EQ(view->runCount(), runs + 1);
    EXPECT_TRUE(fixFor(*view, Code::fileMissing));

    const Uuid emptyID = rig.app.state->show().tracks[0].id;
    // Starting from show mode proves that the fix itself changes to edit mode before it selects
    // the cue.
    rig.app.state->setMode(AppMode::show);
    fixFor(*view, Code::cueHasNoAudio)->click();
    EXPECT_EQ(rig.app.state->mode(), AppMode::edit);
    EXPECT_EQ(rig.app.state->selection().selectedTrackID(), emptyID);

    view->perform(ShowCheck::Action{ShowCheck::Fix::OpenSettings{"MIDI"}});
    EXPECT_EQ(rig.settingsOpened, std::vector<std::string>{"MIDI"});
    EXPECT_EQ(ShowCheckView::actionLabel(ShowCheck::Fix::OpenBackupPackage{}), QStringLiteral("Package…"));

    // A locked show stays in show mode.
    rig.app.state->setMode(AppMode::show);
    rig.app.state->lock().lockShow();
    view->perform(ShowCheck::Action{ShowCheck::Fix::SelectTrack{emptyID}});
    EXPECT_EQ(rig.app.state->mode(), AppMode::show);
}

TEST_F(ShowCheckWindowTest, SettingsFixDisabledUntilItsWindowExists)
{
    CheckRig rig;
    Show show = rig.app.state->show();
    Track cue;
    // One OSC trigger with nowhere to send gives the finding whose fix is the settings window; the
    // cue also has no audio, which gives a second button to compare with.
    cue.oscTriggers.resize(1);
    show.tracks.push_back(cue);
    rig.app.state->setShow(show);
    ShowCheckWindowServices bare;
    bare.timers = rig.app.timers;
    ShowCheckWindowController::open(rig.objects, bare);
    QApplication::processEvents();
    ShowCheckView* view = ShowCheckWindowController::view();
    ASSERT_TRUE(view);
    // The empty cue's "Show Cue" works; the OSC finding's "Settings…" waits for its window.
    ASSERT_TRUE(fixFor(*view, Code::oscTriggersNowhere));
    for (auto* button : view->findChildren<QPushButton*>(QStringLiteral("ShowCheckFix")))
        EXPECT_EQ(button->isEnabled(), button->text() != QStringLiteral("Settings…")) << button->text().toStdString();
}

// The fixes find their windows when pressed: a window that registers while the check is open
// enables its button, and the opener registered last is the one that runs.
TEST_F(ShowCheckWindowTest, FixesFindWindowsRegisteredWhileOpen)
{
    testing::ShellRig rig;
    rig.launch();
    Show show = rig.state().show();
    Track cue;
    cue.oscTriggers.resize(1);
    show.tracks.push_back(cue);
    rig.state().setShow(show);
    ShellWindows& windows = rig.shell->windows();
    // A null opener counts as none, so the button starts disabled whatever launch() registered.
    windows.registerOpener(LaterWindow::settings, nullptr);
    windows.open(LaterWindow::showCheck);
    QApplication::processEvents();
    ShowCheckView* view = ShowCheckWindowController::view();
    ASSERT_TRUE(view);
    QPushButton* settings = fixFor(*view, Code::oscTriggersNowhere);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->isEnabled());
    const int runs = view->runCount();

    std::vector<std::string> opened;
    windows.registerOpener(LaterWindow::settings, [&] { opened.push_back("settings"); });
    settings = fixFor(*view, Code::oscTriggersNowhere);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(view->runCount(), runs) << "a new opener is no reason to check again";
    settings->click();
    EXPECT_EQ(opened, std::vector<std::string>{"settings"});
    // The opener takes no argument, so the tab to show is passed on through the stored settingsTab
    // value.
    EXPECT_EQ(rig.settings.stringValue("settingsTab"), std::optional<std::string>("OSC"));

    windows.registerOpener(LaterWindow::backupPackage, [&] { opened.push_back("package"); });
    view->perform(ShowCheck::Action{ShowCheck::Fix::OpenBackupPackage{}});
    EXPECT_EQ(opened, (std::vector<std::string>{"settings", "package"}));
    windows.registerOpener(LaterWindow::backupPackage, nullptr);
    view->perform(ShowCheck::Action{ShowCheck::Fix::OpenBackupPackage{}});
    EXPECT_EQ(opened.size(), 2u) << "gone again: nothing to open";
    ShowCheckWindowController::visibleWindow()->close();
}

class ShowCheckJackTest : public KitTest {};

// Another application on JACK, as the check sees it in the running application.
struct JackApplication {
    JackApplication(const std::string& server, const char* name)
    {
        jack_status_t status{};
        // JackNoStartServer makes a missing server give a null client instead of starting one, and
        // JackServerName makes the call read the server name passed as its extra argument.
        client = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                                  server.c_str());
        if (client) {
            jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            jack_activate(client);
        }
    }
    ~JackApplication() { close(); }
    // Can be called twice: the exchange leaves null behind, so the destructor does nothing after a
    // test has closed the client early to play an application that quits.
    void close()
    {
        if (client)
            jack_client_close(std::exchange(client, nullptr));
    }
    jack_client_t* client = nullptr;
};

// The shell's JACK application list is what the check asks whether the application the chase
// takes its LTC from is running.
TEST_F(ShowCheckJackTest, TheShellsApplicationListFindsTheLtcApplication)
{
    test::JackServer server;
    const QByteArray previous = qgetenv("JACK_DEFAULT_SERVER");
    // JACK clients that name no server use this variable, so it must be set before the shell
    // starts. The inner block destroys the shell and the other client before the old value is put
    // back.
    qputenv("JACK_DEFAULT_SERVER", QByteArray::fromStdString(server.name()));
    {
        JackApplication deck(server.name(), "tapedeck");
        ASSERT_TRUE(deck.client);
        testing::ShellRig rig(true, {}, [](ShellOptions& options) { options.controllers.ltc = true; });
        rig.launch();
        ChaseController* chase = rig.shell->objects().chase;
        ASSERT_TRUE(chase && rig.shell->objects().jackApps);
        chase->setEnabled(true);
        chase->setSource(ChaseController::Source::ltc);
        chase->setLtcInputKind(ChaseController::LtcInputKind::app);
        // The key equals the JACK client name given to deck above; the name set next is spelled
        // differently and is not what has to match.
        chase->setLtcAppKey("tapedeck");
        chase->setLtcAppName("Tape Deck");

        rig.shell->windows().open(LaterWindow::showCheck);
        QApplication::processEvents();
        ShowCheckView* view = ShowCheckWindowController::view();
        ASSERT_TRUE(view);
        const auto notRunning = [&] {
            const auto& found = view->findings();
            return std::any_of(found.begin(), found.end(), [](const ShowCheck::Finding& finding) {
                return finding.code == Code::chaseAppNotRunning;
            });
        };
        EXPECT_FALSE(notRunning());
        deck.close();
        // The application list learns of the closed client some time later, and the findings
        // change only with a run, so every poll runs the check again.
        ASSERT_TRUE(testing::spinUntil([&] {
            view->rerun();
            return notRunning();
        }));
        ShowCheckWindowController::visibleWindow()->close();
    }
    qputenv("JACK_DEFAULT_SERVER", previous);
}

} // namespace
} // namespace brevant
