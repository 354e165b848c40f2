// The windows as the running shell wires them: every opener, readout and mark checked on the
// application the shell builds (its own controllers, its own main window content), not on a
// window given its services by hand.
#include <QAbstractButton>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>

#include "App/Settings/SettingsTab.h"
#include "App/StageDisplay/StagePanelValues.h"
#include "App/Timecode/CurrentTimecode.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Kit/TimeText.h"

#include "Views/MainWindow/MainHeader.h"
#include "Views/MainWindow/TickReadouts.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Views/Screenshots.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/Shell/ToolboxView.h"
#include "Views/ShowListView/ShowListSheets.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/StageDisplay/StageDisplayWindow.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/Widgets/PlayheadOverlay.h"
#include "Views/Waveform/WaveformDisplay.h"
#include "Views/WebRemote/WebRemoteWindow.h"
#include "Views/XvfbServer.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Runs the event loop a bounded number of times, so that queued signals, layouts and repaints are
// done before a test looks at the result. It waits on no condition and leaves the fixture's clock
// alone. Work that finishes at an unknown time needs spinUntil, as in loadCue.
void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A plain processEvents outside a running event loop leaves deleteLater requests pending.
        // Sending them here destroys closed widgets now, so a later findChild does not come upon
        // one that is already on its way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Every message Qt and our logging print while it lives.
class MessageLog {
public:
    // The handler Qt hands back is kept for the destructor. While the log lives, messages are
    // collected and not passed on to that handler, so they do not reach the test's output.
    MessageLog() { previous_ = qInstallMessageHandler(&MessageLog::record); }
    ~MessageLog()
    {
        // The old handler comes back first, so nothing can be added after the list is emptied and
        // the next log starts with none.
        qInstallMessageHandler(previous_);
        lines().clear();
    }
    // Qt takes a plain function pointer with no room for an object, so the lines sit in a static
    // that record can reach. All logs share it, and destroying one empties it for any other; use
    // one at a time.
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> all;
        return all;
    }
    // Gives copies of the matching lines in the order they were printed, or an empty vector if
    // none match. The match is case-sensitive and finds the part anywhere in the line.
    std::vector<std::string> containing(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        lines().push_back(message.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

// The picture a widget shows on screen: each of its paints is drawn into it, region by region,
// in place of the window system's backing store.
class ScreenOf : public QObject {
public:
    // The picture takes the widget's size at this moment and does not follow a later resize. The
    // widget is held by reference and must outlive this object, whose destructor removes the
    // filter from it.
    explicit ScreenOf(QWidget& widget) : widget_(widget)
    {
        // Pixels are counted in device units: a 100 by 50 widget at ratio 2 gets a 200 by 100
        // image. Setting the same ratio on the image lets painting go on in the widget's own
        // coordinates.
        image = QImage(widget.size() * widget.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(widget.devicePixelRatio());
        // A colour to tell unpainted places by: whatever no paint has reached stays magenta and
        // differs from a fresh render.
        image.fill(Qt::magenta);
        widget_.installEventFilter(this);
    }
    ~ScreenOf() override { widget_.removeEventFilter(this); }

    // Takes over each paint event of the widget and repeats it into the image. The render call
    // sends the widget a paint event of its own, which comes back through this filter; drawing_
    // lets that inner one pass, as otherwise the filter would call itself without end. Returning
    // true keeps the outer event from the widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &widget_ || event->type() != QEvent::Paint || drawing_)
            return false;
        const QRegion region = static_cast<QPaintEvent*>(event)->region();
        drawing_ = true;
        // The offset puts a strip at its own place: one that begins at x 100 is drawn at x 100 of
        // the image, not at 0. With no render flags neither the background nor the children are
        // drawn, so pixels the widget itself leaves out keep what earlier paints put there, which
        // is how a stale stripe would show.
        widget_.render(&image, region.boundingRect().topLeft(), region, QWidget::RenderFlags());
        drawing_ = false;
        ++paints;
        return true;
    }

    QImage image;
    // Counts the paints taken over, not the inner ones that render causes.
    int paints = 0;

private:
    QWidget& widget_;
    bool drawing_ = false;
};

// Builds a shell whose audio and time stand still until a test moves them. launched makes the rig,
// loadCue gives it something to play, and advance drives device and clock together. The engine
// reads the fixture's clock, so the rig has to be destroyed before the fixture, as the local rigs
// in the tests are.
class AssembledShell : public KitTest {
protected:
    // A launched shell whose engine runs on `clock`, its window at a desktop size.
    std::unique_ptr<ShellRig> launched(bool automated = true)
    {
        auto rig =
            std::make_unique<ShellRig>(automated, std::vector<std::filesystem::path>{}, [this](ShellOptions& options) {
                // With manual timing the scheduler is fired by advance, so how far playback gets
                // depends on the cycles a test asks for and not on the speed of the machine.
                options.controllers.engine.schedulerTiming = CueScheduler::Timing::manual;
                // Captures the fixture, not the value, so each later change of the member is what
                // the engine reads next.
                options.controllers.engine.clock = [this] { return clock; };
            });
        rig->shell->mainWindow()->resize(1280, 800);
        rig->launch();
        settle();
        return rig;
    }

    // A show of one cue playing a constant file of `seconds`, selected and loaded.
    Uuid loadCue(ShellRig& rig, double seconds, const std::string& name = "Cue 001 Preshow Tone")
    {
        Show show;
        show.name = "Spring Gala";
        Track cue = cueWith({media.constant("tone.wav", seconds)}, seconds);
        cue.name = name;
        cue.duration = seconds;
        // A slot for its lane: lanes beyond the show's layout are cut away.
        show.ensureLaneCount(static_cast<std::int64_t>(cue.lanes.size()));
        show.tracks.push_back(cue);
        show.normalizeLanes();
        // The show goes in before the selection, since the selected id has to name a cue that the
        // show already holds.
        rig.state().setShow(show);
        rig.state().selection().setSelectedTrackID(cue.id);
        auto& engine = *rig.shell->objects().engine;
        // Loading ends some time after the selection. The wait asks for a duration above zero as
        // well as the right cue because tests divide by the duration. It is an EXPECT since the
        // ASSERT macros return without a value and cannot stand in a function that returns a Uuid.
        EXPECT_TRUE(spinUntil([&] { return engine.loadedCueID() == cue.id && engine.duration() > 0; }));
        settle();
        return cue.id;
    }

    // The device, the fill timer, the clock and the 30 Hz tick for `seconds`, in cycles of 5 ms.
    void advance(ShellRig& rig, double seconds)
    {
        auto& engine = *rig.shell->objects().engine;
        // Rounded, not cut off, so that a quotient a hair below a whole number does not lose a
        // cycle: 0.1 s gives 20 cycles, 0.5 s gives 100.
        const int steps = static_cast<int>(std::llround(seconds / 0.005));
        for (int i = 0; i < steps; ++i) {
            // The order within a cycle matters: the timer asks for audio, the wait lets the
            // feeding finish, and only then do the outputs draw their frames. Rendering first
            // could take frames that are not there yet. The clock moves last, by the length of
            // what was rendered: 240 frames in 5 ms is 48000 frames a second.
            engine.scheduler().fireTimer();
            waitUntilFed(engine.scheduler(), 48000);
            for (auto& output : rig.devices->outputs)
                output->renderFrames(240);
            clock += 0.005;
            // Every seventh cycle is 35 ms, near the 30 Hz tick. The count starts anew with each
            // call, so a call of 20 cycles ticks twice (at 6 and 13) and one of fewer than seven
            // does not tick at all.
            if (i % 7 == 6)
                engine.tick();
            QCoreApplication::processEvents();
        }
    }

    // Searches all descendants of the main window and returns the first of the type. A miss is
    // recorded as a failure but still returns null, so callers assert the pointer before using it.
    template <class T>
    static T* find(ShellRig& rig)
    {
        auto* found = rig.shell->mainWindow()->findChild<T*>();
        EXPECT_TRUE(found);
        return found;
    }

    Media media;
    // Time in seconds, moved only by the tests and advance. The same value is passed to scrollAt,
    // dimEdge and displayTime, so expected and drawn positions belong to one instant.
    double clock = 1000;
};

TEST_F(AssembledShell, EverySettingsPageDrawsItsControllersHoweverSettingsIsOpened)
{
    auto rig = launched();
    // From the menu first: the window the shell's opener builds.
    rig->action("Settings…")->trigger();
    ASSERT_TRUE(SettingsWindowController::view());
    for (const SettingsTab tab : SettingsTab::allCases()) {
        rig->shell->windows().openSettings(tab.title().toStdString());
        // Fetched again after each opening, so the check does not rest on a pointer from an
        // earlier round.
        SettingsView* view = SettingsWindowController::view();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->selectedTab(), tab);
        const QWidget* page = view->page(tab);
        ASSERT_TRUE(page) << tab.title().toStdString();
        EXPECT_STRNE(page->metaObject()->className(), "QWidget") << tab.title().toStdString() << " is blank";
        EXPECT_GT(page->findChildren<QWidget*>().size(), 3) << tab.title().toStdString();
    }
    // The objects the pages need are the shell's own while its main window stands.
    const AppObjects& objects = rig->shell->objects();
    EXPECT_TRUE(objects.midi && objects.keys && objects.midiOutput && objects.osc);
}

TEST_F(AssembledShell, RemoteSettingsOfTheWebRemoteWindowOpensTheRemotePage)
{
    auto rig = launched();
    rig->shell->windows().open(LaterWindow::webRemote);
    QWidget* remote = WebRemoteWindowController::window();
    ASSERT_TRUE(remote);
    QPushButton* button = nullptr;
    for (auto* candidate : remote->findChildren<QPushButton*>())
        if (candidate->text() == QStringLiteral("Remote Settings…"))
            button = candidate;
    ASSERT_TRUE(button);
    button->click();
    SettingsView* view = SettingsWindowController::view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->selectedTab(), SettingsTab::remote);
    // The choice must also reach the stored settings, not only the window that is open now.
    EXPECT_EQ(rig->settings.stringValue("settingsTab"), "Remote");
    remote->close();
}

TEST_F(AssembledShell, ASeekWhileStoppedMovesEveryReadout)
{
    auto rig = launched();
    loadCue(*rig, 20);
    auto& engine = *rig->shell->objects().engine;
    auto* display = find<WaveformDisplay>(*rig);
    auto* overlay = find<PlayheadOverlay>(*rig);
    auto* readout = find<ElapsedRemainingReadout>(*rig);
    auto* header = find<MainHeader>(*rig);
    ASSERT_TRUE(display && overlay && readout && header);
    ASSERT_FALSE(engine.isPlaying());
    const QString timecodeBefore = header->timecodeField()->readout()->text();

    // A click at three quarters of the cue's width.
    const double cw = display->contentWidth();
    // The content position less the scroll offset gives the position in the widget. Three quarters
    // of a 20 s cue is 15 s, which the check after the click expects within 0.2 s.
    const QPoint click(static_cast<int>(std::lround(cw * 0.75 - display->scrollAt(clock))),
                       static_cast<int>(display->boxRect().center().y()));
    QTest::mouseClick(display, Qt::LeftButton, Qt::NoModifier, click);
    settle();
    const double t = engine.currentTime();
    ASSERT_NEAR(t, 15, 0.2) << "the click seeks";
    ASSERT_FALSE(engine.isPlaying());

    const auto window = engine.readoutWindow(rig->state().selection().selectedTrack());
    // Elapsed counts from the start of the readout window and remaining to its end. If the window
    // is the whole 20 s cue and t is 15, the two parts are the texts for 15 and 5 seconds.
    EXPECT_EQ(readout->text(), timeString(t - window.start) + QStringLiteral(" / -") + timeString(window.end - t));
    const QString timecode = header->timecodeField()->readout()->text();
    EXPECT_NE(timecode, timecodeBefore);
    EXPECT_EQ(timecode.toStdString(), currentTimecodeString(rig->state(), engine, *rig->shell->objects().timecode));
    // The red line and the played shading stand where the click was.
    const double expectedX = cw * t / engine.duration() - display->scrollAt(clock);
    ASSERT_TRUE(overlay->lineX());
    EXPECT_NEAR(*overlay->lineX(), expectedX, 1.5);
    ASSERT_TRUE(display->dimEdge(clock));
    EXPECT_NEAR(*display->dimEdge(clock), expectedX, 1.5);
}

// Compares a picture built from many partial paints during playback with one painted whole at the
// end. Any column the partial paints missed keeps an old shade and shows up as a difference.
TEST_F(AssembledShell, ThePlayedShadingFollowsThePlayheadFromTheFirstPlaybackWithoutStripes)
{
    auto rig = launched();
    loadCue(*rig, 20);
    auto& engine = *rig->shell->objects().engine;
    auto* display = find<WaveformDisplay>(*rig);
    auto* frames = rig->shell->mainWindow()->findChild<FrameClock*>();
    ASSERT_TRUE(display && frames);
    // The operator looks at the show for a while before the first GO.
    clock += 17;
    settle();
    engine.startPlaying();
    ASSERT_TRUE(engine.isPlaying());
    // Worked out anew at each call, because display time and scroll offset both change with the
    // clock.
    auto expectedEdge = [&] {
        return display->contentWidth() * engine.displayTime(clock) / engine.duration() - display->scrollAt(clock);
    };
    ASSERT_TRUE(display->dimEdge(clock));
    EXPECT_NEAR(*display->dimEdge(clock), expectedEdge(), 1.5) << "at GO";

    // What is on screen: every paint the window system asks of the display, whole or a strip of it
    // (a frame's, the red line's), lands in one picture as it would on the screen.
    auto screen = std::make_unique<ScreenOf>(*display);
    // The filter is already in place, so this full repaint gives the picture its base before
    // strips are laid over it.
    display->update();
    settle();
    for (int frame = 0; frame < 60; ++frame) {
        // A second is 200 device cycles of 5 ms: each frame runs the cycles up to its own time.
        advance(*rig, ((frame + 1) * 200 / 60 - frame * 200 / 60) * 0.005);
        emit frames->frame(clock);
        settle(1);
    }
    ASSERT_TRUE(display->dimEdge(clock));
    EXPECT_NEAR(*display->dimEdge(clock), expectedEdge(), 1.5) << "one second in";
    EXPECT_NEAR(engine.displayTime(clock), 1.0, 0.05);
    EXPECT_GT(screen->paints, 10);

    // Every column left of the edge is shaded as a fresh paint shades it: no stripe stays behind.
    const QImage shown = screen->image;
    // The filter has to go before the fresh render. Left in place it would catch that paint too
    // and draw it into its own image, leaving the fresh one without it.
    screen.reset();
    QImage fresh(shown.size(), shown.format());
    fresh.setDevicePixelRatio(shown.devicePixelRatio());
    display->render(&fresh);
    // One row close under the top of the box is compared. The scan stops 2 pixels short of the
    // edge, where rounding could shade a column either way.
    const int y = static_cast<int>(display->boxRect().top() + 3);
    const int right = static_cast<int>(*display->dimEdge(clock)) - 2;
    for (int x = static_cast<int>(display->boxRect().left()) + 2; x < right; ++x)
        ASSERT_EQ(shown.pixel(x, y), fresh.pixel(x, y)) << "column " << x << " of " << right;
    // Nothing dims what has not played.
    const int later = static_cast<int>(*display->dimEdge(clock)) + 40;
    EXPECT_EQ(shown.pixel(later, y), fresh.pixel(later, y));
}

TEST_F(AssembledShell, TheEmptyShowListShowsItsStepsAtTheFirstLaunch)
{
    auto rig = launched(false);
    auto* list = find<ShowListView>(*rig);
    ASSERT_TRUE(list);
    ASSERT_TRUE(rig->state().show().tracks.empty());
    ASSERT_TRUE(list->emptyState()->isVisible());
    EXPECT_EQ(list->emptyState()->geometry(), list->listView()->viewport()->geometry())
        << "covers the list without a resize";
    EXPECT_GT(list->emptyState()->height(), 200);
}

TEST_F(AssembledShell, ToolboxTilesCarryTheirGlyphsAndWholeTexts)
{
    auto rig = launched();
    rig->shell->windows().openToolbox();
    QWidget* window = rig->shell->windows().toolbox().window();
    ASSERT_TRUE(window);
    settle();
    // A tool naming a symbol the glyph set lacks fails here with both names in the message.
    for (const auto& tool : toolboxTools(&rig->state(), rig->shell->windows()))
        EXPECT_TRUE(Glyphs::contains(tool.symbol)) << tool.name.toStdString() << ": " << tool.symbol.toStdString();
    auto* view = window->findChild<ToolboxView*>();
    ASSERT_TRUE(view);
    const auto tiles = view->tiles();
    ASSERT_EQ(tiles.size(), 8);
    for (QAbstractButton* tile : tiles) {
        // heightForWidth gives the height the wrapped text needs at the tile's present width; a
        // lower tile would cut off its last line.
        EXPECT_GE(tile->height(), tile->heightForWidth(tile->width())) << tile->text().toStdString() << " cut off";
        EXPECT_GE(tile->height(), 76);
    }
    // Two columns of eight tiles fit the window: no scroll bar stands over it.
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // A narrow window wraps the descriptions onto more lines and grows the tiles.
    QAbstractButton* backup = tiles.back();
    EXPECT_EQ(backup->text(), QStringLiteral("Backup Package"));
    EXPECT_GT(backup->heightForWidth(200), backup->heightForWidth(400));
}

TEST_F(AssembledShell, TextsTakeTheRoomTheyAreGiven)
{
    auto rig = launched();
    loadCue(*rig, 20);
    auto* section = find<PlaybackSectionView>(*rig);
    ASSERT_TRUE(section);
    QWidget* name = section->nameLabel();
    ASSERT_TRUE(name);
    // A label narrower than its size hint has to shorten its text.
    EXPECT_GE(name->width(), name->sizeHint().width()) << "the cue's name is elided with room to spare";

    // The edit panel shows a name from its start.
    rig->state().selection().showTrackEditor();
    settle();
    QLineEdit* field = nullptr;
    // The window holds other line edits, so the field is picked by being visible and by its text.
    // Without the visibility test a hidden field with the same name could be taken.
    for (auto* candidate : rig->shell->mainWindow()->findChildren<QLineEdit*>())
        if (candidate->isVisible() && candidate->text() == QStringLiteral("Cue 001 Preshow Tone"))
            field = candidate;
    ASSERT_TRUE(field);
    // A line edit scrolls to keep its cursor in view, so a cursor at 0 shows the beginning of a
    // long name.
    EXPECT_EQ(field->cursorPosition(), 0);

    // A show of 2 h 32 min 50 s.
    Show show = rig->state().show();
    Track first = show.tracks.front();
    for (int i = 0; i < 3; ++i) {
        Track copy = first;
        // Each copy needs an id of its own, since cues are looked up and updated by id.
        copy.id = Uuid::random();
        copy.duration = i < 2 ? 3600 : 1970;
        copy.endSeconds = 0;
        show.tracks.push_back(copy);
    }
    // The three copies make 3600 + 3600 + 1970 = 9170 s, which is 2:32:50. The skipped cue must
    // stay out of the sum: its 20 s would make it 2:33:10.
    show.tracks.update(first.id, [](Track& t) { t.skip = true; });
    rig->state().setShow(show);
    settle();
    auto* list = find<ShowListView>(*rig);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->header()->totalLabel()->text(), QStringLiteral("Total: 2:32:50.00"));
}

TEST_F(AssembledShell, TheWindowTitleNamesTheShowAndUndoToTheSavedShowClearsTheMark)
{
    auto rig = launched();
    QWidget* window = rig->shell->mainWindow();
    // The [*] is Qt's place for the unsaved mark. windowTitle returns it as written whether or not
    // the mark shows, so the state is checked apart with isWindowModified.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled Show[*] \u2014 Brevant"));
    EXPECT_FALSE(window->isWindowModified());

    Show gala = showWithCues({"Walk-in"});
    gala.name = "Gala";
    rig->state().setShow(gala);
    // The file name differs from the show's name on purpose of the check: a title taken from the
    // file would read "Gala Night" and fail.
    const auto file = rig->folder.path() / "Gala Night.bv";
    // The answer is laid down before saving, so that saveShowAs finds its file without a dialog.
    rig->prompter.saveAnswers = {Prompter::SaveChoice{file, false}};
    ASSERT_TRUE(rig->state().saveShowAs(false));
    rig->state().loadShow(file, *rig->shell->objects().waveformStore);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Gala[*] \u2014 Brevant"));
    EXPECT_FALSE(window->isWindowModified());
    // The header names the show by its own name, which a file name leaves as it is.
    auto* header = find<MainHeader>(*rig);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->nameField()->text(), QStringLiteral("Gala"));

    Show renamed = rig->state().show();
    renamed.name = "Spring Gala";
    rig->state().setShow(renamed);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Spring Gala[*] \u2014 Brevant"));
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(header->nameField()->text(), QStringLiteral("Spring Gala"));
    // The mark has to follow the content and not the number of edits: undoing returns to what was
    // saved and clears it, and the redo below sets it again.
    rig->action("Undo")->trigger();
    EXPECT_FALSE(window->isWindowModified()) << "back at the saved show";
    EXPECT_FALSE(rig->state().isDirty()) << "nothing to save on quitting either";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Gala[*] \u2014 Brevant"));
    rig->action("Redo")->trigger();
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(AssembledShell, TheStageDisplaySaysNowPlayingOnlyWhileTheCuePlays)
{
    auto rig = launched();
    const Uuid id = loadCue(*rig, 20);
    auto& engine = *rig->shell->objects().engine;
    rig->shell->windows().toggleStageDisplay();
    ASSERT_TRUE(StageDisplayWindowController::visibleWindow());
    const Track* cue = rig->state().selection().selectedTrack();
    ASSERT_TRUE(cue && cue->id == id);
    // Reads the engine at each call, so the same lambda serves before and after the start. It asks
    // the value functions directly and does not read the caption off the window.
    auto caption = [&] {
        const auto frame = StageValues::readFrame(cue, engine, clock);
        return StageValues::cueNameValue(cue, frame.playing).caption;
    };
    EXPECT_EQ(caption(), QStringLiteral("Cue Name")) << "loaded, stopped";
    engine.startPlaying();
    // Twenty cycles with two ticks, enough for the engine to report that the cue plays.
    advance(*rig, 0.1);
    EXPECT_EQ(caption(), QStringLiteral("Now Playing"));
    EXPECT_EQ(StageValues::cueNameValue(nullptr, false).text, QStringLiteral("No cue selected"));
    rig->shell->windows().toggleStageDisplay();
    EXPECT_FALSE(StageDisplayWindowController::visibleWindow());
}

TEST_F(AssembledShell, NormalUsePrintsNoWarnings)
{
    // Made before the rig so that messages from building and launching the shell are caught as
    // well. As the older local it is also destroyed last, after the shell is torn down.
    MessageLog log;
    auto rig = launched();
    loadCue(*rig, 5);
    rig->shell->windows().toggleStageDisplay();
    rig->shell->windows().open(LaterWindow::stageDisplaySettings);
    settle();
    rig->shell->windows().toggleStageDisplay();
    // An empty cue and a playlist cue without titles are picked as any other.
    rig->state().selection().setSelectedTrackID(rig->state().addEmptyCue(std::nullopt, "New Cue"));
    settle();
    rig->state().selection().setSelectedTrackID(rig->state().addPlaylistCue(std::nullopt, "Playlist"));
    settle();
    // Compared with an empty vector instead of asked whether it is empty, so a failure prints the
    // offending lines.
    EXPECT_EQ(log.containing("setPixelSize"), std::vector<std::string>{});
    EXPECT_EQ(log.containing("Failed to open audio"), std::vector<std::string>{});
}

// Links the two tests below: the parent sets it to the picture folder for the child process, and
// the child skips itself when it is not set.
const char* const shotsVariable = "BREVANT_ASSEMBLED_SHELL_SHOTS";

// Runs on the private server: what the checks above judge, for a person to look at.
TEST_F(AssembledShell, DISABLED_GrabChild)
{
    const QString folder = qEnvironmentVariable(shotsVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside AssembledShell.ShotsUnderPrivateXServer";
    auto rig = launched(false);
    auto* window = rig->shell->mainWindow();
    window->show();
    rig->activate();
    settle(40);
    ASSERT_TRUE(window->grab().toImage().save(folder + "/assembled-first-launch.png"));
    rig->shell->windows().welcome().close();

    loadCue(*rig, 20);
    rig->state().selection().showTrackEditor();
    auto* display = find<WaveformDisplay>(*rig);
    ASSERT_TRUE(display);
    settle(20);
    QTest::mouseClick(
        display, Qt::LeftButton, Qt::NoModifier,
        QPoint(static_cast<int>(display->contentWidth() * 0.4), static_cast<int>(display->boxRect().center().y())));
    settle(20);
    ASSERT_TRUE(window->grab().toImage().save(folder + "/assembled-seek-stopped.png"));
    rig->shell->objects().engine->startPlaying();
    // Two seconds in four parts, with events handled in between so the window keeps up with
    // playback before the picture is taken.
    for (int i = 0; i < 4; ++i) {
        advance(*rig, 0.5);
        settle(2);
    }
    ASSERT_TRUE(window->grab().toImage().save(folder + "/assembled-playing.png"));
    rig->shell->objects().engine->stop();
    advance(*rig, 1);

    rig->shell->windows().openToolbox();
    settle(20);
    ASSERT_TRUE(rig->shell->windows().toolbox().window()->grab().toImage().save(folder + "/assembled-toolbox.png"));
    rig->shell->windows().toolbox().close();

    rig->shell->windows().toggleStageDisplay();
    settle(20);
    QWidget* stage = StageDisplayWindowController::visibleWindow();
    ASSERT_TRUE(stage);
    stage->resize(960, 540);
    settle(20);
    ASSERT_TRUE(stage->grab().toImage().save(folder + "/assembled-stage-display.png"));
    rig->shell->windows().toggleStageDisplay();

    // The page titles in lower case become part of the file names, so "MIDI" is saved as
    // assembled-settings-midi.png. The parent test lists the same names and has to change with
    // this list.
    for (const char* page : {"Keys", "MIDI", "OSC", "Remote"}) {
        rig->shell->windows().openSettings(page);
        settle(20);
        ASSERT_TRUE(SettingsWindowController::window()->grab().toImage().save(
            folder + "/assembled-settings-" + QString::fromLatin1(page).toLower() + ".png"));
    }
}

// Starts a private X server, runs the grabbing test against it in a child process and then judges
// the files it left. The server is a local object, so it stays up until the pictures have been
// checked.
TEST_F(AssembledShell, ShotsUnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const XvfbServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.error().toStdString();
    const QString folder = screenshots::folder();
    const QStringList files = {
        "assembled-first-launch.png",  "assembled-seek-stopped.png",  "assembled-playing.png",
        "assembled-toolbox.png",       "assembled-stage-display.png", "assembled-settings-keys.png",
        "assembled-settings-midi.png", "assembled-settings-osc.png",  "assembled-settings-remote.png"};
    // Pictures from an earlier run are removed first; otherwise an old file could pass for one the
    // child failed to write.
    for (const auto& file : files)
        QFile::remove(folder + u'/' + file);
    const QString failure = screenshots::runChild(server.display(), QStringLiteral("AssembledShell.DISABLED_GrabChild"),
                                                  {{QString::fromLatin1(shotsVariable), folder}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    for (const auto& file : files) {
        const QImage image(folder + u'/' + file);
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        // A blank or single-coloured window would load as a valid image, so more than ten colours
        // are asked for as a sign that something was drawn.
        EXPECT_GT(screenshots::distinctColours(image), 10) << file.toStdString();
    }
}

} // namespace
} // namespace brevant::testing
