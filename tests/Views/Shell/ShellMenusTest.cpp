/*
 * Drives the main window's menus and checks what the commands do, when they are enabled and how
 * undo is shared with a focused text field. A table pairs each menu title with a chord, a
 * preparation and a check, and one test runs its rows in fresh rigs, first through the menu item
 * and then through the chord. The other tests follow single menus or windows while the show, its
 * lock or the app mode changes. Answers to questions and file panels are queued in rig.prompter
 * beforehand, and counting openers registered on the shell's windows show that a command reached
 * its window.
 */
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <string>

#include "App/Shell/ShellCommands.h"
#include "App/Shell/HelplineController.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/EditPanelView/ItemForms/NoteBodyEdit.h"
#include "Views/Shell/MainWindowState.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/Shell/ToolboxView.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

class ShellMenusTest : public KitTest {};

// One row of the table. The title is the name under which rig.action finds the item, and prepare
// may be left empty. The check runs straight after the command, so one that depends on the event
// loop has to wait by itself, as the Quit row does.
struct Command {
    const char* title;
    QKeySequence chord; // empty: no chord
    std::function<void(ShellRig&)> prepare;
    std::function<void(ShellRig&)> check;
};

std::size_t cueCount(ShellRig& rig)
{
    return rig.state().show().tracks.size();
}

// Built on the first call and shared afterwards. The functions receive the rig as an argument and
// capture nothing, because each run of a row has a rig of its own.
const std::vector<Command>& commands()
{
    static const std::vector<Command> table = {
        {"New Show", QKeySequence(Qt::CTRL | Qt::Key_N),
         [](ShellRig& r) {
             // A cue is put in first, so that the empty show afterwards proves the command ran.
             // The queued answer settles the question about the show being replaced.
             r.state().setShow(showWithCues({"A"}));
             r.prompter.alertAnswers.push_back(1);
         },
         [](ShellRig& r) { EXPECT_EQ(cueCount(r), 0u); }},
        {"Open Show…", QKeySequence(Qt::CTRL | Qt::Key_O),
         [](ShellRig& r) { r.prompter.openAnswers.push_back(std::nullopt); },
         [](ShellRig& r) { EXPECT_EQ(r.prompter.openPanels.size(), 1u); }},
        {"Add Track(s)…", QKeySequence(Qt::CTRL | Qt::Key_I), {}, [](ShellRig& r) { EXPECT_EQ(r.audioPanels, 1); }},
        {"New Empty Cue",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I),
         {},
         [](ShellRig& r) { EXPECT_EQ(r.state().show().tracks[0].name, "New Cue"); }},
        {"New Playlist Cue", {}, {}, [](ShellRig& r) { EXPECT_EQ(r.state().show().tracks[0].name, "Playlist"); }},
        {"Save Show", QKeySequence(Qt::CTRL | Qt::Key_S),
         [](ShellRig& r) { r.prompter.saveAnswers.push_back(std::nullopt); },
         [](ShellRig& r) { EXPECT_EQ(r.prompter.savePanels.size(), 1u); }},
        {"Save Show As…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
         [](ShellRig& r) { r.prompter.saveAnswers.push_back(std::nullopt); },
         [](ShellRig& r) { EXPECT_EQ(r.prompter.savePanels.size(), 1u); }},
        {"Save Show as Project…",
         {},
         [](ShellRig& r) { r.prompter.saveAnswers.push_back(std::nullopt); },
         [](ShellRig& r) { EXPECT_EQ(r.prompter.savePanels.size(), 1u); }},
        {"Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), [](ShellRig& r) { r.state().addEmptyCue(std::nullopt, "X"); },
         [](ShellRig& r) { EXPECT_EQ(cueCount(r), 0u); }},
        {"Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
         [](ShellRig& r) {
             // Adding and undoing leaves no cue and one step to redo, so a count of 1 afterwards
             // can come from the redo alone.
             r.state().addEmptyCue(std::nullopt, "X");
             r.state().undo();
         },
         [](ShellRig& r) { EXPECT_EQ(cueCount(r), 1u); }},
        {"Panic — Stop Everything",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Period),
         {},
         [](ShellRig& r) { EXPECT_EQ(r.shell->objects().engine->notice(), "Panic — all playback stopped"); }},
        {"Lock Show",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
         {},
         [](ShellRig& r) {
             EXPECT_TRUE(r.state().lock().isShowLocked());
             // The item is still found under its first title although its visible text has
             // changed.
             EXPECT_EQ(r.action("Lock Show")->text(), QStringLiteral("Unlock Show…"));
         }},
        {"Enter Full Screen",
         QKeySequence(Qt::Key_F11),
         {},
         [](ShellRig& r) { EXPECT_TRUE(r.shell->mainWindow()->windowState().testFlag(Qt::WindowFullScreen)); }},
        {"Zoom In",
         QKeySequence(Qt::CTRL | Qt::Key_Plus),
         {},
         [](ShellRig& r) { EXPECT_DOUBLE_EQ(r.shell->objects().waveform->zoom(), 1.6); }},
        {"Zoom In",
         QKeySequence(Qt::CTRL | Qt::Key_Equal),
         {},
         [](ShellRig& r) { EXPECT_DOUBLE_EQ(r.shell->objects().waveform->zoom(), 1.6); }},
        {"Zoom Out", QKeySequence(Qt::CTRL | Qt::Key_Minus),
         [](ShellRig& r) {
             // Two steps in and one out must land where a single step in does, at 1.6. This also
             // keeps the result apart from the 1.0 of Zoom to Fit.
             r.shell->commands().zoomIn();
             r.shell->commands().zoomIn();
         },
         [](ShellRig& r) { EXPECT_DOUBLE_EQ(r.shell->objects().waveform->zoom(), 1.6); }},
        {"Zoom to Fit", QKeySequence(Qt::CTRL | Qt::Key_0), [](ShellRig& r) { r.shell->commands().zoomIn(); },
         [](ShellRig& r) { EXPECT_DOUBLE_EQ(r.shell->objects().waveform->zoom(), 1.0); }},
        {"Brevant Toolbox",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
         {},
         [](ShellRig& r) { EXPECT_TRUE(r.shell->windows().toolbox().isVisible()); }},
        {"Welcome to Brevant", {}, {}, [](ShellRig& r) { EXPECT_TRUE(r.shell->windows().welcome().isVisible()); }},
        {"What's New", {}, {}, [](ShellRig& r) { EXPECT_TRUE(r.shell->windows().changelog().isVisible()); }},
        {"About Brevant", {}, {}, [](ShellRig& r) { EXPECT_TRUE(r.shell->windows().about().isVisible()); }},
        {"Brevant Helpline",
         {},
         [](ShellRig& r) { r.state().setHelplineEnabled(true); },
         [](ShellRig& r) {
             // The helpline was switched on beforehand, so the command has to turn it off, and the
             // item's check mark has to follow the state.
             EXPECT_FALSE(r.state().helplineEnabled());
             EXPECT_FALSE(r.action("Brevant Helpline")->isChecked());
         }},
        {"Reveal Show in File Manager",
         {},
         [](ShellRig& r) {
             // The command is disabled for a show without a file, so one is written and loaded
             // first.
             const auto file = r.showFile("Shown", {"A"});
             r.state().loadShow(file, *r.shell->objects().waveformStore);
         },
         [](ShellRig& r) {
             ASSERT_EQ(r.revealed.size(), 1u);
             EXPECT_EQ(r.revealed[0].filename(), "Shown.bv");
         }},
        {"Quit",
         QKeySequence(Qt::CTRL | Qt::Key_Q),
         {},
         [](ShellRig& r) { EXPECT_TRUE(spinUntil([&] { return r.shell->isShutDown(); })); }},
    };
    return table;
}

TEST_F(ShellMenusTest, EveryCommandByItsItemAndByItsChord)
{
    // Items come first, then chords, so a command that fails in the second round alone points to
    // its shortcut.
    for (const bool byChord : {false, true}) {
        for (const auto& command : commands()) {
            if (byChord && command.chord.isEmpty())
                continue;
            // All rows share the same assertions, so the trace names the row and the way it was
            // run when one fails.
            SCOPED_TRACE(std::string(command.title)
                         + (byChord ? " by chord " + command.chord.toString().toStdString() : " by item"));
            // Each run gets a fresh rig, because rows such as Quit or Lock Show leave the shell in
            // a state the next row could not start from.
            ShellRig rig;
            rig.launch();
            // Qt delivers a window's shortcuts while that window is active, so the chords need
            // this step.
            rig.activate();
            if (command.prepare)
                command.prepare(rig);
            // The action is checked right after the preparation, without running events in
            // between, so its enabled state must already be current.
            QAction* action = rig.action(command.title);
            ASSERT_NE(action, nullptr);
            ASSERT_TRUE(action->isEnabled());
            if (byChord) {
                // An action can carry several chords: Zoom In answers to both Ctrl with plus and
                // Ctrl with the equals sign. The whole list is searched, not just the first entry.
                EXPECT_TRUE(action->shortcuts().contains(command.chord));
                QTest::keySequence(rig.shell->mainWindow(), command.chord);
            } else {
                action->trigger();
            }
            command.check(rig);
            // An answer left in the queue would mean that the command never asked its question.
            rig.prompter.expectNothingPending();
        }
    }
}

TEST_F(ShellMenusTest, MenusInOrderWithTheirLastItems)
{
    ShellRig rig;
    rig.launch();
    QStringList titles;
    // Qt marks the mnemonic letter with an ampersand in the text, which is taken out to compare
    // the titles as they are read.
    for (QAction* menu : rig.shell->mainWindow()->menuBar()->actions())
        titles << menu->text().remove(QLatin1Char('&'));
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Transport", "Window", "Help"}));
    // An empty or wrongly filled menu gives an empty text and a plain test failure, since calling
    // back() on an empty list is undefined.
    auto last = [&](const char* menu) {
        auto actions = rig.shell->menus().menu(QString::fromUtf8(menu))->actions();
        return actions.isEmpty() ? QString() : actions.back()->text();
    };
    EXPECT_EQ(last("File"), QStringLiteral("Quit"));
    EXPECT_EQ(last("Edit"), QStringLiteral("Settings…"));
    EXPECT_EQ(last("Help"), QStringLiteral("About Brevant"));
    // The item carries the general name for the file manager, and the Finder wording must not
    // exist beside it.
    EXPECT_EQ(rig.action("Reveal Show in Finder"), nullptr);
    EXPECT_NE(rig.action("Reveal Show in File Manager"), nullptr);
}

TEST_F(ShellMenusTest, EnabledStatesFollowTheShowAtOnce)
{
    ShellRig rig;
    rig.launch();
    // Windows that other parts build stay disabled until they register; the Settings window
    // registers itself.
    EXPECT_TRUE(rig.action("Settings…")->isEnabled());
    // All three are off for an untitled show without cues. The first two come on below once a cue
    // exists.
    for (const char* title : {"Match Levels…", "Export Cue Sheet…", "Reveal Show in File Manager"})
        EXPECT_FALSE(rig.action(title)->isEnabled()) << title;
    // The Help window exists from the start.
    EXPECT_TRUE(rig.action("Brevant Help")->isEnabled());
    // The Backup Package window registers itself and needs no cues to open.
    EXPECT_TRUE(rig.action("Create Backup Package…")->isEnabled());
    // The main window registers the Show Check window's opener.
    EXPECT_TRUE(rig.action("Show Check…")->isEnabled());
    // The web remote window exists, whatever the show.
    EXPECT_TRUE(rig.action("Web Remote")->isEnabled());

    int opened = 0;
    // These openers count calls and show nothing. The one for the settings takes the place of the
    // opener that the window registered itself, which the count of 2 below confirms.
    for (auto window : {LaterWindow::settings, LaterWindow::matchLevels, LaterWindow::cueSheet})
        rig.shell->windows().registerOpener(window, [&opened] { ++opened; });
    EXPECT_TRUE(rig.action("Settings…")->isEnabled());
    EXPECT_FALSE(rig.action("Match Levels…")->isEnabled()) << "no cues yet";
    rig.state().addEmptyCue(std::nullopt, "A");
    // No events are processed between the edit and these checks, so the menu has to update within
    // the change itself.
    EXPECT_TRUE(rig.action("Match Levels…")->isEnabled());
    EXPECT_TRUE(rig.action("Export Cue Sheet…")->isEnabled());
    rig.action("Settings…")->trigger();
    rig.action("Match Levels…")->trigger();
    // One call comes from Settings and one from Match Levels. The cue sheet's opener was
    // registered but not triggered.
    EXPECT_EQ(opened, 2);
    ASSERT_TRUE(rig.action("Send Crash Report…")->isEnabled());
    rig.action("Send Crash Report…")->trigger();
    EXPECT_EQ(rig.crashReportsSent, 1);

    // The settings window opens once; the display toggles.
    const auto shown = [](const QString& title) {
        // Each visible top-level window with this title adds 1. Visibility is part of the test
        // because hidden windows stay in Qt's list until they are deleted.
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += window->isVisible() && window->windowTitle() == title;
        return count;
    };
    for (const char* title : {"Stage Display", "Stage Display Settings…"})
        ASSERT_TRUE(rig.action(title)->isEnabled()) << title;
    rig.action("Stage Display Settings…")->trigger();
    // The second trigger must not add another window, so the count stays at 1.
    rig.action("Stage Display Settings…")->trigger();
    EXPECT_EQ(shown(QStringLiteral("Stage Display Settings")), 1);
    rig.action("Stage Display")->trigger();
    EXPECT_EQ(shown(QStringLiteral("Stage Display")), 1);
    rig.action("Stage Display")->trigger();
    EXPECT_EQ(shown(QStringLiteral("Stage Display")), 0);

    // The cue added above can still be undone, so it is the show mode that turns Undo off. Back in
    // edit mode Undo is enabled again, which shows that the history survived.
    rig.state().setMode(AppMode::show);
    EXPECT_FALSE(rig.action("Undo")->isEnabled());
    EXPECT_FALSE(rig.action("Redo")->isEnabled());
    rig.state().setMode(AppMode::edit);
    EXPECT_TRUE(rig.action("Undo")->isEnabled());
}

TEST_F(ShellMenusTest, OpenRecentListsShowsAndClears)
{
    ShellRig rig;
    rig.launch();
    // Reads the menu afresh on each call and writes separators as a dash, so one list comparison
    // covers texts, order and grouping.
    auto entries = [&] {
        QStringList texts;
        for (QAction* a : rig.shell->menus().openRecentMenu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    };
    EXPECT_EQ(entries(), QStringList{"No Recent Shows"});
    // The placeholder is an ordinary menu entry, so it has to be disabled to keep it from being
    // chosen.
    EXPECT_FALSE(rig.shell->menus().openRecentMenu()->actions().front()->isEnabled());

    const auto first = rig.showFile("First Show", {"A"});
    const auto second = rig.showFile("Second", {"B"});
    rig.state().loadShow(first, *rig.shell->objects().waveformStore);
    rig.state().loadShow(second, *rig.shell->objects().waveformStore);
    // The show loaded last comes first, and the entries are the names of the files without their
    // extension.
    EXPECT_EQ(entries(), (QStringList{"Second", "First Show", "-", "Clear Menu"}));

    // Index 1 is "First Show", the one that is not open at this point, so the change of file
    // proves that the entry loads it.
    rig.shell->menus().openRecentMenu()->actions()[1]->trigger();
    EXPECT_EQ(rig.state().currentFileURL(), first);

    // Locked: choosing an entry keeps the show.
    rig.state().lock().lockShow();
    rig.shell->menus().openRecentMenu()->actions()[1]->trigger();
    EXPECT_EQ(rig.state().currentFileURL(), first);
    // The lock is lifted again before the menu is cleared, so the clearing is tested on an
    // unlocked show.
    rig.state().lock().unlockShow(ShowLock::UnlockPin::none());

    rig.shell->menus().openRecentMenu()->actions().back()->trigger();
    EXPECT_EQ(entries(), QStringList{"No Recent Shows"});
    // Clearing removes the setting altogether and does not leave an empty list behind.
    EXPECT_FALSE(rig.settings.contains("recentShowURLs"));
}

// A one-line field and the note body editor alike.
TEST_F(ShellMenusTest, UndoTakesTheFieldsTypingFirst)
{
    // The note editor reads and writes this string through its binding. It is declared outside the
    // loop so that it outlives the rigs and the editors they own.
    std::string body;
    const struct {
        const char* what;
        std::function<QWidget*()> make;
        std::function<QString(QWidget*)> text;
    } fields[] = {
        {"line", [] { return new QLineEdit; }, [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }},
        {"note body",
         [&body] {
             // The string is emptied before the editor is built, so the editor starts without text
             // and the first undo can be expected to return to an empty field.
             body.clear();
             return new NoteBodyEdit(
                 Binding<std::string>([&body] { return body; }, [&body](const std::string& v) { body = v; }));
         },
         [](QWidget* w) { return static_cast<NoteBodyEdit*>(w)->toPlainText(); }},
    };
    for (const auto& f : fields) {
        ShellRig rig;
        rig.launch();
        QWidget* field = f.make();
        // The main window takes ownership of the field, so the bare pointer from make() needs no
        // delete here.
        rig.shell->mainWindow()->setCentralWidget(field);
        rig.activate();
        // This puts one step into the show's own history before the typing, so both histories have
        // something to undo when the chord arrives.
        rig.state().addEmptyCue(std::nullopt, "Edited");
        field->setFocus();
        // Focus may arrive through the event loop, and the field has to hold it before keys are
        // sent.
        ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); })) << f.what;
        QTest::keyClicks(field, QStringLiteral("abc"));
        ASSERT_EQ(f.text(field), QStringLiteral("abc")) << f.what;

        // One undo takes back all three letters, while the cue count stays at 1.
        QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(f.text(field), QString()) << f.what;
        EXPECT_EQ(cueCount(rig), 1u) << f.what << ": the show's history untouched while the field had typing";
        QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(cueCount(rig), 0u) << f.what << ": nothing left in the field: the show's edit is undone";
        // Now both the field and the show have a step to redo. The text returns and the cue count
        // stays at 0, so the field was served and the show was not.
        QTest::keySequence(field, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        EXPECT_EQ(f.text(field), QStringLiteral("abc")) << f.what << ": redo also goes to the field first";
        EXPECT_EQ(cueCount(rig), 0u) << f.what;
    }
}

TEST_F(ShellMenusTest, FullScreenFollowsTheWindow)
{
    ShellRig rig;
    rig.launch();
    rig.activate();
    rig.shell->menus().toggleFullScreen();
    // The window system may change the state later, so the test waits for it before reading the
    // item's text.
    ASSERT_TRUE(spinUntil([&] { return rig.shell->mainWindowState().isFullScreen(); }));
    EXPECT_EQ(rig.action("Enter Full Screen")->text(), QStringLiteral("Exit Full Screen"));
    rig.shell->menus().toggleFullScreen();
    ASSERT_TRUE(spinUntil([&] { return !rig.shell->mainWindowState().isFullScreen(); }));
    EXPECT_EQ(rig.action("Enter Full Screen")->text(), QStringLiteral("Enter Full Screen"));
}

TEST_F(ShellMenusTest, WindowMenuListsTheOpenWindows)
{
    ShellRig rig;
    rig.launch();
    rig.shell->windows().openChangelog();
    // The list is rebuilt by a direct call, so the window just opened is included without the menu
    // being shown.
    rig.shell->menus().rebuildWindowList();
    QStringList titles;
    for (QAction* a : rig.shell->menus().windowMenu()->actions())
        titles << a->text();
    // A show that has no file yet appears under the main window's title as "Untitled Show".
    EXPECT_TRUE(titles.contains(QStringLiteral("Untitled Show \u2014 Brevant")));
    EXPECT_TRUE(titles.contains(QStringLiteral("What's New in Brevant")));
    // The open windows are listed in addition to the fixed items, and the Toolbox keeps the first
    // place.
    EXPECT_EQ(titles.front(), QStringLiteral("Brevant Toolbox"));
}

TEST_F(ShellMenusTest, ExportCueSheetOpensOneCueSheetWindow)
{
    ShellRig rig;
    rig.launch();
    EXPECT_FALSE(rig.action("Export Cue Sheet…")->isEnabled()) << "no cues";
    rig.state().addEmptyCue(std::nullopt, "A");
    ASSERT_TRUE(rig.action("Export Cue Sheet…")->isEnabled());
    rig.action("Export Cue Sheet…")->trigger();
    // The first window is still open at this point, so a second trigger must reuse it. No opener
    // is registered by the test, so the shell's own window is what gets counted.
    rig.action("Export Cue Sheet…")->trigger();
    int shown = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        shown += window->isVisible() && window->windowTitle() == QStringLiteral("Cue Sheet");
    EXPECT_EQ(shown, 1);
}

TEST_F(ShellMenusTest, ToolboxTilesFollowTheShowAndTheRegisteredWindows)
{
    ShellRig rig;
    rig.launch();
    rig.shell->windows().openToolbox();
    auto* view = rig.shell->windows().toolbox().window()->findChild<ToolboxView*>();
    ASSERT_NE(view, nullptr);
    // This is a snapshot of the tools as they stand now. It is taken anew further down, after an
    // opener has been registered.
    auto tools = toolboxTools(&rig.state(), rig.shell->windows());
    QStringList names;
    for (const auto& tool : tools)
        names << tool.name;
    // The order matters to the rest of the test, which picks tools and tiles by index: 1 is Match
    // Levels, 2 is Stage Display and 7 is Backup Package.
    EXPECT_EQ(names, (QStringList{"Show Check", "Match Levels", "Stage Display", "Stage Display Settings",
                                  "Audio Matrix", "Web Remote", "Export Cue Sheet", "Backup Package"}));
    EXPECT_EQ(tools[0].shortcut, QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(tools[2].shortcut, QStringLiteral("Ctrl+Shift+D"));
    EXPECT_EQ(tools[7].summary.contains(QStringLiteral("Mac")), false);
    // Without cues, only the windows that need none: stage display, Show Check, web remote,
    // routing and backup package.
    for (const auto& tool : tools)
        EXPECT_EQ(tool.enabled, tool.name.startsWith(QStringLiteral("Stage Display"))
                                    || tool.name == QStringLiteral("Show Check") || tool.name == "Web Remote"
                                    || tool.name == "Audio Matrix" || tool.name == "Backup Package")
            << tool.name.toStdString();

    // Both openers share one counter, so the values expected below add up across Match Levels and
    // Stage Display.
    int opened = 0;
    rig.shell->windows().registerOpener(LaterWindow::matchLevels, [&opened] { ++opened; });
    rig.shell->windows().registerOpener(LaterWindow::stageDisplay, [&opened] { ++opened; });
    // Having an opener is not enough for Match Levels, which also needs a cue.
    EXPECT_FALSE(toolboxTools(&rig.state(), rig.shell->windows())[1].enabled) << "no cues";
    rig.state().addEmptyCue(std::nullopt, "A");
    // The tiles may be refreshed through the event loop, so their state is awaited. The size is
    // tested first because index 1 must exist before it is read.
    ASSERT_TRUE(spinUntil([&] { return view->tiles().size() == 8 && view->tiles()[1]->isEnabled(); }));
    view->tiles()[1]->click();
    EXPECT_EQ(opened, 1);

    // Stage Display toggles: closes a visible one, else opens.
    bool visible = false;
    int closed = 0;
    // The display is played by the flag: the first function reports it, and the second counts a
    // close and clears it, as a real window would stop being visible.
    rig.shell->windows().setStageDisplayVisible([&] { return visible; },
                                                [&] {
                                                    ++closed;
                                                    visible = false;
                                                });
    // The flag is false here, so the toggle goes to the opener and the shared count rises from 1
    // to 2.
    rig.shell->windows().toggleStageDisplay();
    EXPECT_EQ(opened, 2);
    visible = true;
    // With the display visible the toggle closes it, and the count of opened windows stays at 2.
    rig.shell->windows().toggleStageDisplay();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(opened, 2);
}

} // namespace
} // namespace brevant::testing
