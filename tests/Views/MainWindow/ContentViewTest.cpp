// The main window's root view, shown offscreen on a real state and engine.
#include <QLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "App/ShowControl/ShowControlWiring.h"
#include "Views/EditPanelView/ItemForms/NoteForm.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Theme/Theme.h"
#include "Views/MainWindow/MainHeader.h"
#include "Views/MainWindow/MainPanels.h"
#include "Views/MainWindow/MainSplit.h"
#include "Views/MainWindow/MainWindowRig.h"
#include "Views/MainWindow/RoutingFollower.h"
#include "Views/MainWindow/TickReadouts.h"
#include "Views/MainWindow/TimecodeSection.h"
#include "Views/NotesPanelView/NotesPanelView.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/Support/RowFit.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowLock.h"

namespace brevant {
namespace {

using testing::MainWindowRig;

class ContentViewTest : public KitTest {};

// Paint events per widget, for every widget of a window.
class PaintCounter : public QObject {
public:
    // Qt sends a paint event to each widget on its own, so the filter sits on the root and on its
    // descendants. Widgets created after construction go uncounted, so build the counter once the
    // view has its final shape. The map's keys are plain pointers: use them while the widgets are
    // alive.
    explicit PaintCounter(QWidget* root)
    {
        root->installEventFilter(this);
        for (auto* child : root->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    std::map<QWidget*, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds because the filter is installed on widgets only. Returning false lets the
        // event go on, so counting changes nothing in how the window paints.
        if (event->type() == QEvent::Paint)
            ++counts[static_cast<QWidget*>(watched)];
        return false;
    }
};

TEST_F(ContentViewTest, SpacePlaysTheSelectedCueAndTypesInTheNameField)
{
    MainWindowRig r;
    const auto ids = r.addCues({"A", "B"});
    r.show();
    // Nothing has the keyboard at start: Space is show control.
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    r.state().selection().setSelectedTrackID(ids[0]);
    // The key is sent to the QWindow rather than to a widget, so it passes the application's event
    // filters and focus handling as a typed key does.
    QTest::keyClick(r.window.windowHandle(), Qt::Key_Space);
    r.rig().fireTimers();
    r.rig().advance(0.2);
    ASSERT_TRUE(r.engine().isPlaying());
    EXPECT_GT(testing::peak(r.rig().captured(0)), 0.1f);
    r.engine().stop();

    // In the name field Space types.
    auto* name = r.content->header()->nameField();
    QTest::mouseClick(name, Qt::LeftButton);
    ASSERT_TRUE(name->hasFocus());
    // Puts the cursor at the end with nothing selected, so Space and x are appended and give
    // "Untitled Show x" wherever the click landed.
    name->end(false);
    QTest::keyClick(r.window.windowHandle(), Qt::Key_Space);
    QTest::keyClick(r.window.windowHandle(), Qt::Key_X);
    EXPECT_FALSE(r.engine().isPlaying());
    EXPECT_EQ(r.state().show().name, "Untitled Show x");

    // A click on empty space ends the editing, and the click still lands.
    QWidget* empty = r.content->contextPanel()->modePanel();
    QTest::mouseClick(empty, Qt::LeftButton);
    EXPECT_FALSE(name->hasFocus());
    EXPECT_EQ(name->text(), QStringLiteral("Untitled Show x"));
    QTest::keyClick(r.window.windowHandle(), Qt::Key_Space);
    r.rig().fireTimers();
    EXPECT_TRUE(r.engine().isPlaying());
}

TEST_F(ContentViewTest, ModifiersAreWrittenOnceAndOneFilterActsAfterHideAndShow)
{
    MainWindowRig r;
    // Three cues, because the step check further down needs one to overshoot to: from A a single
    // next selects B, while a key acting twice would select C.
    const auto ids = r.addCues({"A", "B", "C"});
    r.state().selection().setSelectedTrackID(ids[0]);
    r.show();
    QSignalSpy snap(&r.waveform, &WaveformController::snapSuppressedChanged);
    QSignalSpy beat(&r.waveform, &WaveformController::beatStepHeldChanged);
    // One press, its repeat and the release make two changes of the snap state, true then false.
    // Alt leaves the beat state alone; that one belongs to Shift, tested after the window comes
    // back.
    QTest::keyPress(r.window.windowHandle(), Qt::Key_Alt);
    QTest::keyPress(r.window.windowHandle(), Qt::Key_Alt, Qt::AltModifier); // the key repeats
    EXPECT_TRUE(r.waveform.snapSuppressed());
    EXPECT_EQ(snap.count(), 1);
    QTest::keyRelease(r.window.windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_FALSE(r.waveform.snapSuppressed());
    EXPECT_EQ(snap.count(), 2);
    EXPECT_EQ(beat.count(), 0);

    // Hidden and shown again: the sequence runs again, still one filter.
    r.window.hide();
    // The filter is gone while the window is hidden, and the next show puts it back. appearances()
    // counts these shows, so it reads 2 afterwards.
    EXPECT_FALSE(r.content->filterInstalled());
    r.show();
    EXPECT_EQ(r.content->appearances(), 2);
    QTest::keyPress(r.window.windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(beat.count(), 1);
    QTest::keyRelease(r.window.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    // A key bound to "next" fires once: one step, not two.
    r.keys.bind(KeyStroke("n"), KeyMapTarget::forAction(ShowAction::next));
    QTest::keyClick(r.window.windowHandle(), Qt::Key_N);
    EXPECT_EQ(r.state().selection().selectedTrackID(), ids[1]);

    // Leaving the application clears held modifiers.
    QTest::keyPress(r.window.windowHandle(), Qt::Key_Alt);
    ASSERT_TRUE(r.waveform.snapSuppressed());
    // While another application has the keyboard, the release of Alt goes there and not here.
    // Without a reset on deactivation snapping would stay suppressed after the return.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(r.waveform.snapSuppressed());
}

// The show keys act whichever window of the program has the keyboard: Escape in another window
// stops the cue, and that window never sees it. A text field there, and an open menu, keep
// their keys.
TEST_F(ContentViewTest, KeysActInEveryWindowButTextFieldsAndMenusKeepTheirs)
{
    // Counts the Escapes that get as far as the window's own handler. A count of 0 later proves
    // that the key was taken on its way, not merely that the cue stopped.
    struct KeyCounter : QWidget {
        int escapes = 0;
        void keyPressEvent(QKeyEvent* event) override { escapes += event->key() == Qt::Key_Escape; }
    };
    MainWindowRig r;
    const auto ids = r.addCues({"A"});
    r.state().selection().setSelectedTrackID(ids[0]);
    r.show();
    r.rig().play();

    QWidget typing;
    auto* field = new QLineEdit(&typing);
    typing.show();
    QApplication::setActiveWindow(&typing);
    field->setFocus();
    QTest::keyClick(typing.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(field->text(), " ");
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible()) << "the menu closes on its Escape";
    r.rig().advance(0.1);
    EXPECT_TRUE(r.engine().isPlaying());

    KeyCounter other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    QTest::keyClick(other.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(other.escapes, 0);
    r.rig().advance(3);
    EXPECT_FALSE(r.engine().isPlaying());
}

TEST_F(ContentViewTest, UnminimisingRerunsNothing)
{
    MainWindowRig r;
    r.show();
    ASSERT_EQ(r.content->appearances(), 1);
    // Minimising differs from hide(): the filter stays in place and the return is not counted as a
    // new appearance, whereas hide() and show() in the modifier test raise the count to 2.
    r.window.showMinimized();
    r.settle();
    r.window.showNormal();
    r.settle();
    EXPECT_EQ(r.content->appearances(), 1);
    EXPECT_TRUE(r.content->filterInstalled());
}

TEST_F(ContentViewTest, TheEditedMarkIsTheMainWindowsEvenWithAnotherWindowFirst)
{
    QWidget secondary;
    // [*] is Qt's placeholder for the modified mark in a title. This window carries one too and is
    // shown first, so a mark set on whichever window comes first would turn up here.
    secondary.setWindowTitle(QStringLiteral("Secondary[*]"));
    secondary.show();
    MainWindowRig r;
    r.show();
    EXPECT_EQ(r.window.windowTitle(), QStringLiteral("Untitled Show[*] \u2014 Brevant"));
    EXPECT_FALSE(r.window.isWindowModified());
    r.addCues({"A"});
    ASSERT_TRUE(r.state().isDirty());
    EXPECT_TRUE(r.window.isWindowModified());
    EXPECT_FALSE(secondary.isWindowModified());
}

TEST_F(ContentViewTest, APlayingTickPaintsOnlyTheReadouts)
{
    MainWindowRig r;
    const auto ids = r.addCues({"A"});
    r.state().selection().setSelectedTrackID(ids[0]);
    r.timecode.setShowLargeTimecode(true);
    r.show();
    r.rig().play();
    r.rig().advance(0.1);
    r.settle();
    // The cue's file opens in the background: count once the meter reads its steady level, not
    // the silence before it (a busy machine opens it late).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Two clocks are at work: advance() steps the rig's time by 0.1 per turn, while the limit of
    // 20 s is real time for the background load. Running out of it ends the loop without a
    // message; the fill check at the end is what fails then.
    while (r.content->header()->meter()->bars()[0].fill == 0 && std::chrono::steady_clock::now() < until) {
        r.rig().advance(0.1);
        r.settle();
    }
    r.rig().advance(0.1);
    r.settle();
    PaintCounter counter(&r.window);
    r.rig().advance(0.2);
    r.settle();
    std::set<QString> painted;
    for (const auto& [widget, count] : counter.counts) {
        // Only views that read the tick may repaint. The message names the widget's class, parent
        // and size, as the class alone may not tell which one it is.
        EXPECT_TRUE(qobject_cast<TickReadingView*>(widget))
            << widget->metaObject()->className() << " in "
            << (widget->parentWidget() ? widget->parentWidget()->metaObject()->className() : "") << " "
            << widget->geometry().width() << "x" << widget->geometry().height();
        painted.insert(QString::fromLatin1(widget->metaObject()->className()));
    }
    // An empty map would pass the loop above, so at least one readout must have painted.
    EXPECT_TRUE(painted.count(QStringLiteral("brevant::TimecodeReadout")));
    // The meter shows a steady level: read on every tick, painted never.
    EXPECT_GT(r.content->header()->meter()->bars()[0].fill, 0);
    EXPECT_FALSE(painted.count(QStringLiteral("brevant::LevelMeterView")));
}

// Each keystroke in a note's text is a show change: the window repaints the editor alone, the
// views that never show a note's text are not rebuilt, and the text reaches the show, its undo
// history and the notes of show mode.
TEST_F(ContentViewTest, TypingANotesTextRepaintsOnlyTheEditor)
{
    MainWindowRig r;
    const auto ids = r.addCues({"A", "B"});
    const Uuid note = *TimelineEdits(r.state()).addNote(ids[0], 0);
    // Takes the added note out of the history, so that the one undo further down can only take
    // back typed text.
    r.state().resetHistory();
    r.state().setMode(AppMode::edit);
    r.state().selection().setSelectedTrackID(ids[0]);
    r.state().selection().setSelectedNoteID(note);
    r.show();
    auto* body = r.content->findChild<NoteBodyEdit*>();
    ASSERT_NE(body, nullptr);
    body->setFocus();
    r.settle();
    ShowListModel* list = r.content->findChild<ShowListView*>()->model();
    // Counts rebuilds of the cue list, to show that the note's text does not disturb a view that
    // has no use for it: 0 after typing, 2 after undo and redo, 3 after the rename.
    QSignalSpy listRefreshes(list, &ShowListModel::refreshed);

    PaintCounter counter(&r.window);
    QTest::keyClicks(body, "Go");
    r.settle();
    for (const auto& [widget, count] : counter.counts)
        // The editor's rounded field shows its containers' background through its corners.
        EXPECT_TRUE(widget == body->viewport() || widget->isAncestorOf(body))
            << widget->metaObject()->className() << " in "
            << (widget->parentWidget() ? widget->parentWidget()->metaObject()->className() : "");
    EXPECT_EQ(listRefreshes.count(), 0);
    // Refers into the show as it is after typing. The list's row must be this very object, so
    // addresses are compared and not values. After the undo the show is read afresh instead.
    const Track& cue = r.state().show().tracks[0];
    EXPECT_EQ(cue.timelineNotes[0].body, "Go");
    // The list holds the edited cue, not the one it last drew.
    EXPECT_EQ(&list->row(0).cue(), &cue);

    // Undo takes the text back out of the editor, redo brings it back; any other change still
    // reaches the list.
    r.state().undo();
    r.settle();
    // One undo empties the body, so the two keystrokes of "Go" form a single step.
    EXPECT_EQ(r.state().show().tracks[0].timelineNotes[0].body, "");
    EXPECT_EQ(body->toPlainText(), "");
    r.state().redo();
    r.settle();
    EXPECT_EQ(body->toPlainText(), "Go");
    EXPECT_EQ(listRefreshes.count(), 2);
    Show renamed = r.state().show();
    renamed.tracks.update(ids[1], [](Track& t) { t.name = "B2"; });
    r.state().setShow(renamed);
    EXPECT_EQ(listRefreshes.count(), 3);

    // Show mode's notes show it.
    r.state().setMode(AppMode::show);
    r.settle();
    auto* notes = r.content->findChild<NotesPanelView*>();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->noteBody()->toPlainText(), "Go");
}

TEST_F(ContentViewTest, AutomaticCheckOpensOnlyForWarningsAndErrors)
{
    using S = ShowCheckSeverity;
    struct Case {
        const char* name;
        bool checkOn;
        std::vector<S> findings;
        int opened;
    };
    const Case cases[] = {
        {"info only", true, {S::info, S::info}, 0},
        {"a warning", true, {S::info, S::warning}, 1},
        {"an error", true, {S::error}, 1},
        {"switched off", false, {S::error}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowRig r;
        r.state().setShowCheckOnShowMode(c.checkOn);
        int opened = 0;
        // Both hooks are replaced: the findings come from the table and the opening is only
        // counted, so what is tested is the decision between them. For {info, warning} the one
        // warning is enough to open.
        r.content->evaluateShowCheck = [&] { return c.findings; };
        r.content->openShowCheckWindow = [&] { ++opened; };
        r.show();
        // The selection from 1 to 3 must go within setMode() itself, while the check waits for the
        // event loop; hence one is read before settle() and the other after it.
        r.waveform.setSelection(WaveformController::Strip::waveform, 1, 3);
        r.state().setMode(AppMode::show);
        EXPECT_FALSE(r.waveform.selectionRange());
        // The check runs once the change that entered show mode has finished.
        EXPECT_EQ(opened, 0);
        r.settle();
        EXPECT_EQ(opened, c.opened);
        // A visible window is refreshed by the opener each time show mode is entered.
        r.state().setMode(AppMode::edit);
        // Back to show mode without a turn of the loop in between. Each entry counts by itself,
        // even with the findings unchanged: 1 becomes 2, and 0 stays 0.
        r.state().setMode(AppMode::show);
        r.settle();
        EXPECT_EQ(opened, 2 * c.opened);
    }
}

// A show saved in show mode enters show mode as it opens: the check sees it as opened, its file
// known.
TEST_F(ContentViewTest, AutomaticCheckSeesTheShowAsOpened)
{
    MainWindowRig r;
    std::vector<std::optional<std::filesystem::path>> checkedFiles;
    r.content->evaluateShowCheck = [&] {
        // Records the file the state knows at the time of each check. A check run too early would
        // leave an empty optional here, and a second check a second entry; the expected list holds
        // just the one path.
        checkedFiles.push_back(r.state().currentFileURL());
        return std::vector<ShowCheckSeverity>{};
    };
    r.show();
    Show saved;
    saved.lastMode = AppMode::show;
    const auto file = r.app.folder.path() / "Opened.bv";
    // The stream is a temporary that closes at the end of this statement, so the file is fully
    // written before loadShow() reads it.
    std::ofstream(file) << writeShowDocument(saved);
    r.state().loadShow(file, r.app.store);
    r.settle();
    EXPECT_EQ(r.state().mode(), AppMode::show);
    EXPECT_EQ(checkedFiles, (std::vector<std::optional<std::filesystem::path>>{file}));
}

TEST_F(ContentViewTest, ALockedShowKeepsItsNameAndMode)
{
    MainWindowRig r;
    r.show();
    auto* header = r.content->header();
    r.state().lock().lockShow();
    ASSERT_TRUE(r.state().lock().isShowLocked());
    EXPECT_TRUE(header->nameField()->isReadOnly());
    QTest::mouseClick(header->nameField(), Qt::LeftButton);
    QTest::keyClick(r.window.windowHandle(), Qt::Key_Z);
    EXPECT_EQ(r.state().show().name, "Untitled Show");
    EXPECT_FALSE(header->modeToggle()->editSegment()->isEnabled());
    EXPECT_FALSE(header->modeToggle()->lockGlyph()->isHidden());
    EXPECT_EQ(header->modeToggle()->lockGlyph()->toolTip(),
              QStringLiteral("The show is locked — Transport → Unlock Show…"));
    // Goes past the disabled segment to the state itself, which must refuse the change while the
    // show is locked.
    r.state().setMode(AppMode::edit);
    EXPECT_EQ(r.state().mode(), AppMode::show);
}

TEST_F(ContentViewTest, ModeToggleMapModesAndGo)
{
    MainWindowRig r;
    const auto ids = r.addCues({"A"});
    r.show();
    auto* header = r.content->header();
    QTest::mouseClick(header->modeToggle()->showSegment(), Qt::LeftButton);
    EXPECT_EQ(r.state().mode(), AppMode::show);
    QTest::mouseClick(header->modeToggle()->editSegment(), Qt::LeftButton);
    EXPECT_EQ(r.state().mode(), AppMode::edit);

    // Nothing selected, no map mode: GO and the transport are dimmed and inert.
    EXPECT_FALSE(header->goButton()->isEnabled());
    EXPECT_TRUE(header->transport()->isDimmed());
    header->toggleMidiMap();
    EXPECT_TRUE(r.midiIn.mapMode());
    EXPECT_TRUE(header->goButton()->isEnabled());
    // The two map modes exclude each other: turning one on turns the other off, and leaving the
    // second does not bring the first back.
    header->toggleKeyMap();
    EXPECT_TRUE(r.keys.mapMode());
    EXPECT_FALSE(r.midiIn.mapMode());
    // In key map mode the stop button learns instead of stopping.
    QTest::mouseClick(header->transport()->button(2), Qt::LeftButton);
    ASSERT_TRUE(r.keys.learning());
    EXPECT_EQ(r.keys.learning()->action, ShowAction::stop);
    header->toggleKeyMap();
    EXPECT_FALSE(r.keys.mapMode());
    EXPECT_FALSE(r.midiIn.mapMode());

    r.state().selection().setSelectedTrackID(ids[0]);
    EXPECT_FALSE(header->transport()->isDimmed());
    QTest::mouseClick(header->goButton(), Qt::LeftButton);
    r.rig().fireTimers();
    EXPECT_TRUE(r.engine().isPlaying());
    QTest::mouseClick(header->transport()->button(1), Qt::LeftButton); // play/pause
    EXPECT_FALSE(r.engine().isPlaying());
}

TEST_F(ContentViewTest, MapBadgesOnGoTransportAndChase)
{
    MainWindowRig r;
    r.addCues({"A"});
    r.show();
    auto* header = r.content->header();
    struct Badged {
        const char* name;
        QWidget* control;
        ShowAction action;
    };
    // The transport's buttons are known by index alone, here and in the other tests, so a new
    // order of buttons has to be followed in each of them.
    const std::vector<Badged> controls = {
        {"GO", header->goButton(), ShowAction::go},
        {"previous", header->transport()->button(0), ShowAction::previous},
        {"play", header->transport()->button(1), ShowAction::playPause},
        {"stop", header->transport()->button(2), ShowAction::stop},
        {"next", header->transport()->button(3), ShowAction::next},
        {"chase", header->chaseChip(), ShowAction::chase},
    };
    // A control's two badges (one per map mode).
    const auto badges = [](QWidget* control) {
        // Both pointers start null, so a control with fewer than two badges fails the check below.
        // The search takes direct children only, so that a badge inside a nested control is not
        // taken for this one's. The order in the pair says nothing about which map mode a badge
        // serves.
        std::pair<MapBadge*, MapBadge*> found{};
        for (auto* badge : control->findChildren<MapBadge*>(Qt::FindDirectChildrenOnly)) {
            if (!found.first)
                found.first = badge;
            else
                found.second = badge;
        }
        return found;
    };
    for (const auto& c : controls) {
        ASSERT_TRUE(c.control) << c.name;
        const auto [a, b] = badges(c.control);
        ASSERT_TRUE(a && b) << c.name << ": two badges";
        EXPECT_FALSE(a->isVisible() || b->isVisible()) << c.name << ": nothing while no map mode is on";
        EXPECT_EQ(a->geometry(), c.control->rect()) << c.name;
    }
    // Which of a control's two badges is shown, and how.
    const auto shown = [&](QWidget* control) -> std::optional<MapBadgeLook> {
        // Asks for visibility instead of the place in the pair, so it works in either map mode. An
        // empty result means that neither badge is visible.
        const auto [a, b] = badges(control);
        if (a->isVisible() && b->isVisible())
            ADD_FAILURE() << "both badges shown";
        if (a->isVisible())
            return a->look();
        if (b->isVisible())
            return b->look();
        return std::nullopt;
    };

    // Bound before the mode is switched on: GO carries the label G at once, and the other five
    // controls, having no key, show an outline without a label.
    r.keys.bind(KeyStroke("g"), KeyMapTarget::forAction(ShowAction::go));
    header->toggleKeyMap();
    for (const auto& c : controls) {
        const auto look = shown(c.control);
        ASSERT_TRUE(look) << c.name << ": every mappable control outlined at once";
        EXPECT_FALSE(look->learning) << c.name;
        EXPECT_EQ(look->label, c.action == ShowAction::go ? std::optional(QStringLiteral("G")) : std::nullopt)
            << c.name;
    }
    QTest::mouseClick(header->goButton(), Qt::LeftButton);
    EXPECT_TRUE(shown(header->goButton())->learning);
    EXPECT_FALSE(shown(header->transport()->button(2))->learning);
    header->chaseChip()->click();
    EXPECT_TRUE(shown(header->chaseChip())->learning);
    EXPECT_FALSE(shown(header->goButton())->learning) << "one control learns at a time";
    // The learning outline is drawn in the marker colour over the chip.
    const QImage chip = header->chaseChip()->grab().toImage();
    // Samples the middle of the top edge, where the badge's outline runs. The three channel
    // differences are added and may reach 30, for example 10 on each channel. Width comes from the
    // image and not the widget, so the point is right at any pixel ratio.
    const QColor edge = chip.pixelColor(chip.width() / 2, 0);
    EXPECT_LE(std::abs(edge.red() - Color::marker().red()) + std::abs(edge.green() - Color::marker().green())
                  + std::abs(edge.blue() - Color::marker().blue()),
              30)
        << edge.name().toStdString();

    header->toggleMidiMap();
    EXPECT_FALSE(r.keys.mapMode());
    QTest::mouseClick(header->transport()->button(2), Qt::LeftButton);
    EXPECT_TRUE(shown(header->transport()->button(2))->learning);
    // The incoming note ends the learning and becomes the binding, labelled N plus its number. The
    // key map's binding of GO is kept apart, so GO shows no label in this mode.
    r.midiIn.received(MidiKey{MidiKey::Kind::note, 0, 60});
    const auto stop = shown(header->transport()->button(2));
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->learning) << "learned";
    EXPECT_EQ(stop->label, QStringLiteral("N60"));
    EXPECT_EQ(shown(header->goButton())->label, std::nullopt) << "the key map's G is not a MIDI label";

    header->toggleMidiMap();
    for (const auto& c : controls)
        EXPECT_FALSE(shown(c.control)) << c.name;
    // The badges let clicks through: GO acts once map mode is off.
    r.state().selection().setSelectedTrackID(r.state().show().tracks.front().id);
    QTest::mouseClick(header->goButton(), Qt::LeftButton);
    r.rig().fireTimers();
    EXPECT_TRUE(r.engine().isPlaying());
}

TEST_F(ContentViewTest, ChaseChipLearnsInMapModeAndWaitsForASettingsWindow)
{
    MainWindowRig r;
    std::vector<std::string> pages;
    bool settingsWindow = false;
    r.openers.settings = [&](const std::string& page) { pages.push_back(page); };
    r.openers.settingsAvailable = [&] { return settingsWindow; };
    // The view is built here so that it gets the openers set just above. setCentralWidget() makes
    // the window its owner, and r.content must point to it because the rest of the test goes
    // through that pointer.
    r.content = new ContentView(MainWindowParts{r.state(), r.engine(), r.app.store, r.waveform, r.midiIn, r.keys,
                                                r.midiOut, *r.wiring, &r.timecode, &r.chase, r.app.timers},
                                r.openers);
    r.window.setCentralWidget(r.content);
    r.show();
    auto* chip = r.content->header()->chaseChip();
    ASSERT_TRUE(chip);
    EXPECT_DOUBLE_EQ(chip->shownOpacity(), 0.6);
    // A new menu is made for each look, so the item's state is the one at opening time. The flag
    // is captured by reference: flipping it changes the next menu without any signal.
    const auto settingsItem = [&] {
        const auto menu = chip->makeMenu();
        const auto actions = menu->actions();
        return std::pair{actions.last()->text(), actions.last()->isEnabled()};
    };
    EXPECT_EQ(settingsItem(), std::pair(QStringLiteral("Timecode Settings…"), false));
    settingsWindow = true;
    EXPECT_EQ(settingsItem().second, true);
    chip->makeMenu()->actions().last()->trigger();
    EXPECT_EQ(pages, std::vector<std::string>{"Timecode"});

    // In MIDI map mode a click learns chase instead of switching it.
    r.content->header()->toggleMidiMap();
    EXPECT_DOUBLE_EQ(chip->shownOpacity(), 1.0);
    chip->click();
    EXPECT_EQ(r.midiIn.learning(), ShowAction::chase);
    EXPECT_FALSE(r.chase.isEnabled());
    r.content->header()->toggleMidiMap();
    chip->click();
    EXPECT_TRUE(r.chase.isEnabled());
    // Locked, not suspended, not learning: the chip is off limits.
    r.state().lock().lockShow();
    EXPECT_FALSE(chip->isEnabled());
    EXPECT_TRUE(chip->helpText().contains(QStringLiteral("Locked with the show")));
}

TEST_F(ContentViewTest, TimecodeFieldMenuAndDimming)
{
    MainWindowRig r;
    r.show();
    auto* field = r.content->header()->timecodeField();
    EXPECT_EQ(field->shownOpacity(), 1.0);
    // MIDI timecode is on at the start, so this switches it off. With both outputs off the field
    // fades and both menu titles offer to enable.
    field->toggleMtc();
    EXPECT_FALSE(r.timecode.enabled());
    EXPECT_DOUBLE_EQ(field->shownOpacity(), 0.45);
    EXPECT_EQ(field->menuTitles(),
              (QStringList{QStringLiteral("Enable MIDI Timecode"), QStringLiteral("Enable SMPTE (LTC) Output")}));
    EXPECT_EQ(field->readout()->text(), QStringLiteral("00:00:00:00"));
    // The rate counts for the readout even while the output is off. The semicolon before the
    // frames is the usual sign of drop-frame timecode.
    r.timecode.setRate(TimecodeRate::fps2997df);
    EXPECT_EQ(field->readout()->text(), QStringLiteral("00:00:00;00"));
}

TEST_F(ContentViewTest, LargeTimecodeIsMadeAnewWhenMovedOrShownAgain)
{
    MainWindowRig r;
    r.show();
    auto* panel = r.content->contextPanel();
    EXPECT_EQ(panel->timecodeSection(), nullptr);
    r.timecode.setLargeTimecodeBelow(true); // off: no section whatever the place says
    EXPECT_EQ(panel->timecodeSection(), nullptr);
    r.timecode.setLargeTimecodeBelow(false);
    r.timecode.setShowLargeTimecode(true);
    r.settle();
    // A QPointer turns null when its object is destroyed, so the check after the move proves that
    // the old section is gone and not just placed elsewhere. Since moveToOtherEnd() ends the very
    // section it is called on, nothing may use that section after the call.
    QPointer<TimecodeSectionView> above = panel->timecodeSection();
    ASSERT_TRUE(above);
    EXPECT_EQ(above->objectName(), QStringLiteral("timecodeSectionAbove"));
    EXPECT_EQ(above->measuredWidth(), above->width());
    EXPECT_EQ(above->moveButton()->toolTip(), QStringLiteral("Move the timecode section to the bottom of the panel"));
    EXPECT_EQ(above->mtcChip()->label(), QStringLiteral("MTC"));
    EXPECT_EQ(above->ltcChip()->label(), QStringLiteral("LTC OFF"));
    above->moveToOtherEnd();
    EXPECT_FALSE(above);
    auto* below = panel->timecodeSection();
    ASSERT_TRUE(below);
    EXPECT_EQ(below->objectName(), QStringLiteral("timecodeSectionBelow"));
    // The new section starts without a measured width; the old section's value is not carried
    // over. It gets its own once the layout has run in settle().
    EXPECT_EQ(below->measuredWidth(), 0); // not laid out yet
    EXPECT_EQ(below->areaHeight(), 40);
    EXPECT_EQ(below->moveButton()->toolTip(), QStringLiteral("Move the timecode section to the top of the panel"));
    r.settle();
    EXPECT_GT(below->measuredWidth(), 0);
    EXPECT_EQ(panel->layout()->indexOf(below), panel->layout()->count() - 1);
}

TEST_F(ContentViewTest, WindowMinimumFollowsTheHeaderNeed)
{
    MainWindowRig r;
    r.show();
    EXPECT_GE(r.content->minimumWidth(), 900);
    EXPECT_EQ(r.content->minimumHeight(), 600);
    r.window.resize(500, 400);
    r.settle();
    EXPECT_GE(r.window.width(), 900);
    EXPECT_GE(r.window.height(), 600);
    // The larger need of the header and the title row, never below 900.
    const double need = std::max({900.0, r.content->headerFit().needed(), r.content->titleRowFit().needed()});
    EXPECT_GT(r.content->headerFit().needed(), 0);
    // Rounded up, so a need of 1010.2 would give 1011; cutting the fraction off would leave the
    // row slightly too narrow.
    EXPECT_EQ(r.content->minimumWidth(), int(std::ceil(need)));
}

TEST_F(ContentViewTest, NoticeBannerTimesEachTextAndClearsOnClick)
{
    MainWindowRig r;
    r.show();
    auto* banner = r.content->split()->playback()->banner();
    r.engine().setNotice(std::string("One"));
    EXPECT_TRUE(banner->isVisible());
    // In seconds from the first text: One would end at 6, Two replaces it at 4 and must still
    // stand at 8, which shows that One's timer no longer acts. Setting Two again at 8 keeps its
    // end at 10, so at 10.1 the notice is gone; a restarted timer would have run to 14.
    r.app.timers->advance(4);
    r.engine().setNotice(std::string("Two"));
    r.app.timers->advance(4);
    EXPECT_EQ(r.engine().notice(), std::optional<std::string>("Two")); // its own full 6 s
    r.engine().setNotice(std::string("Two")); // the same text: no more time
    r.app.timers->advance(2.1);
    EXPECT_EQ(r.engine().notice(), std::nullopt);
    // The engine's notice is cleared first, and the banner hides only when its animation is
    // through. Running backwards, that animation is done at time 0.
    banner->motion()->setCurrentTime(0); // the end of its way out
    EXPECT_FALSE(banner->isVisible());
    r.engine().setNotice(std::string("Three"));
    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_EQ(r.engine().notice(), std::nullopt);
}

// Once shown, a replaced show (here by undo) brings its click and guide rows to the engine.
TEST_F(ContentViewTest, AReplacedShowReachesTheEngine)
{
    MainWindowRig r;
    r.show();
    EXPECT_EQ(r.engine().clickSlotIndex(), std::nullopt);
    Show show = r.state().show();
    // Rows 1 and 2 must exist before they are changed. One is marked by its name and the other by
    // its role, and the engine has to find both.
    show.ensureLaneCount(3);
    show.laneLayout[1].name = "click";
    show.laneLayout[2].role = GeneratedAudio::Kind::guide;
    r.app.edit(show);
    show.name = "Later";
    // This second edit is the step that undo takes back, so the show that returns still has both
    // rows.
    r.app.edit(show);
    r.state().undo();
    EXPECT_EQ(r.engine().clickSlotIndex(), std::optional<std::size_t>(1));
    EXPECT_EQ(r.engine().guideSlotIndex(), std::optional<std::size_t>(2));
}

TEST_F(ContentViewTest, RoutingFollowerActsOnChangesOnly)
{
    MainWindowRig r;
    r.addCues({"A"});
    int ltc = 0;
    // Constructing the follower triggers no sync, and a rename touches no route, so both counters
    // stay at 0 until the main route changes.
    RoutingFollower follower(r.state(), r.engine(), [&] { ++ltc; });
    Show show = r.state().show();
    show.name = "Renamed";
    r.state().setShow(show);
    EXPECT_EQ(follower.syncs(), 0);
    EXPECT_EQ(ltc, 0);
    show.mainRouted = false;
    r.state().setShow(show);
    EXPECT_EQ(follower.syncs(), 1);
    EXPECT_EQ(ltc, 1);
    // Another stored main route re-syncs; LTC follows the engine's own main route, not the show's.
    const int before = ltc;
    show.storedMainRoute = RowRoute{0, false};
    r.state().setShow(show);
    EXPECT_EQ(follower.syncs(), 2);
    // The expected count is taken from the engine: with a stereo main route LTC is not applied
    // again, with any other it is applied once.
    EXPECT_EQ(ltc - before, r.engine().mainRoute().stereo ? 0 : 1);
}

TEST_F(ContentViewTest, SilentLtcIsReportedOncePerReason)
{
    MainWindowRig r;
    std::optional<std::string> next;
    // next is captured by reference, so each assignment decides what the following apply finds. A
    // notice is given only when the reason differs from the one before; clearing the reason in
    // between makes the same text count as new again.
    auto apply = [&] { r.timecode.ltcSilencedReason = next; };
    next = "LTC channel 9 does not exist on this device — timecode is off.";
    applyLtcWithNotice(r.timecode, r.engine(), apply);
    EXPECT_EQ(r.engine().notice(), next);
    r.engine().setNotice(std::nullopt);
    applyLtcWithNotice(r.timecode, r.engine(), apply); // unchanged: quiet
    EXPECT_EQ(r.engine().notice(), std::nullopt);
    next.reset(); // switched off: forgotten
    applyLtcWithNotice(r.timecode, r.engine(), apply);
    next = "LTC channel 9 does not exist on this device — timecode is off.";
    applyLtcWithNotice(r.timecode, r.engine(), apply);
    EXPECT_EQ(r.engine().notice(), next);
}

TEST_F(ContentViewTest, ShownCueReporterFollowsTheListInOrder)
{
    MainWindowRig r;
    const auto ids = r.addCues({"A"});
    const auto second = r.media.constant("second.wav", 5);
    Show show = r.state().show();
    show.tracks.update(ids[0], [&](Track& t) {
        Lane lane;
        lane.url = second;
        lane.fileDuration = 5;
        t.lanes.push_back(lane);
    });
    r.state().setShow(show);
    // Starts with a leftover value, so an empty list afterwards shows that the reporter reported
    // on construction. It is declared before the reporter, whose callback writes to it, and so
    // outlives it.
    ShownCueReporter::Files shown{"stale"};
    ShownCueReporter reporter(r.state(), [&](ShownCueReporter::Files files) { shown = std::move(files); });
    EXPECT_EQ(reporter.reports(), 1);
    EXPECT_TRUE(shown.empty());
    r.state().selection().setSelectedTrackID(ids[0]);
    EXPECT_EQ(reporter.reports(), 2);
    EXPECT_EQ(shown.size(), 2u);
    show = r.state().show();
    show.tracks.update(ids[0], [](Track& t) { std::swap(t.lanes[0], t.lanes[1]); });
    r.state().setShow(show);
    EXPECT_EQ(reporter.reports(), 3); // another order is another list
    r.state().selection().setSelectedTrackID(std::nullopt);
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace brevant
