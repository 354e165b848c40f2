/*
 * Drives the lane list and the lane form inside a real EditPanelView, using clicks, key presses
 * and hand-made drag events, and checks the show state and undo depth that follow. The fixture
 * selects the first of two cues, and the tests get the page on display through page() or
 * laneForm(), which throw when another page is up. After changing the selection a test runs
 * processEvents() before asking for the new page. Where undo steps are counted, rig->closeStep()
 * comes first so that earlier edits can't share a step with the one under test. Scripted answers
 * must be queued before the click that asks for them.
 */
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include "App/AppState/ShowRenders.h"
#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/EditPanelView/Lanes/LaneForm.h"
#include "Views/EditPanelView/Lanes/GeneratedLanesGroup.h"
#include "Views/EditPanelView/Lanes/LanesPage.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/Popover.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// The panel with the scripted prompter, on a cue with three lanes: audio, empty, empty.
class LanesPageTest : public EditPanelTest {
protected:
    void SetUp() override
    {
        EditPanelTest::SetUp();
        // The routing lambdas read fixture members when called, so a test can flip
        // routingAvailable later and the panel picks it up the next time it asks.
        EditPanelView::Parts parts{rig->state(),
                                   rig->engine(),
                                   rig->app.store,
                                   &rig->timecode,
                                   [this] { ++routingOpened; },
                                   [this] { return routingAvailable; },
                                   [](const Uuid&) {},
                                   nullptr,
                                   &rig->app.prompter};
        view = std::make_unique<EditPanelView>(std::move(parts));
        view->resize(700, 900);
        view->show();
        // Qt gives keyboard focus only to widgets of the active window, and the rename checks on
        // hasFocus() and on losing focus depend on it.
        QApplication::setActiveWindow(view.get());
        cues = rig->addCues({"Opener", "Closer"});
        // The lanes are added to a copy of the show, which takes effect only once setShow() puts
        // it back whole.
        Show show = state().show();
        show.ensureLaneCount(3);
        show.normalizeLanes();
        state().setShow(show);
        state().selection().setSelectedTrackID(cues[0]);
        state().selection().setEditPanelSection(EditPanelSection::lanes);
        // Ends the step that setup's edits belong to, so a test's first edit can't merge into it.
        // The event pass after it lets the panel bring up the lanes page.
        rig->closeStep();
        QCoreApplication::processEvents();
    }

    // Throws instead of handing back null, so a test that ends up on another page fails with a
    // message and not with a crash. Call it again after the selection changes, since the panel may
    // show a different page by then.
    LanesPage& page()
    {
        auto* found = dynamic_cast<LanesPage*>(view->page());
        if (!found)
            throw std::logic_error("no lanes page");
        return *found;
    }
    // The counterpart of page() for when a lane is selected; it throws while the list is still
    // showing.
    LaneForm& laneForm()
    {
        auto* found = dynamic_cast<LaneForm*>(view->page());
        if (!found)
            throw std::logic_error("no lane form");
        return *found;
    }
    // Looks the cue up by its place in cues, not by selection, so it keeps reading the same cue
    // when a test selects another. The result of find is used unchecked, so the cue must still be
    // in the show.
    const Track& cue(std::size_t i = 0) { return *state().show().tracks.find(cues[i]); }
    std::vector<Uuid> laneOrder(std::size_t i = 0)
    {
        std::vector<Uuid> ids;
        for (const Lane& lane : cue(i).lanes)
            ids.push_back(lane.id);
        return ids;
    }
    static QPoint centre(const QRectF& rect) { return rect.center().toPoint(); }
    // Delivers the events straight to the row, without the platform's drag loop, so their effect
    // is in place when this returns. A drop is always preceded by an enter on the same row, as in
    // a real drag; no move or leave events are sent.
    static void sendDrag(LaneListRow* row, QMimeData& mime, bool drop = false)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &enter);
        if (drop) {
            QDropEvent dropped(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(row, &dropped);
        }
    }

    std::vector<Uuid> cues;
};

TEST_F(LanesPageTest, ListsEveryLaneKeepsRowsByIdAndAddsSlots)
{
    LanesPage& p = page();
    ASSERT_EQ(p.rows().size(), 3u);
    EXPECT_EQ(p.lanesGroup()->header()->noteLabel()->text(), "3 · SHOW-WIDE");
    EXPECT_EQ(p.caption()->text(), "Lanes are the same in every cue. Adding one adds an empty lane to all 2 cues.");
    EXPECT_EQ(p.scopeCaption()->text(), "Applies to every cue. To set it per cue: Settings → Show.");
    EXPECT_FALSE(p.routingButton()->isEnabled()); // until the routing window registers
    EXPECT_EQ(p.rows()[1]->model().name, "Lane 2");
    for (LaneListRow* row : p.rows())
        EXPECT_EQ(row->shownName(), row->model().name) << "short names are shown whole";
    {
        Show show = state().show();
        show.setLaneSlotName(2, std::string(200, 'x') + " end");
        state().setShow(show);
        QCoreApplication::processEvents();
        const QString shown = p.rows()[2]->shownName();
        EXPECT_TRUE(shown.startsWith(u'x') && shown.endsWith(QStringLiteral(" end")) && shown.contains(u'…'))
            << shown.toStdString() << ": a long one is cut in the middle";
    }
    // The second lane is empty and so dimmed; the first holds audio.
    EXPECT_DOUBLE_EQ(p.rows()[1]->opacity(), 0.45);
    EXPECT_DOUBLE_EQ(p.rows()[0]->opacity(), 1.0);

    // Pointers are kept to tell a reused row from a new one that merely looks the same.
    const std::vector<LaneListRow*> before = p.rows();
    QTest::mouseClick(p.addLaneButton(), Qt::LeftButton);
    // p is a reference to the page, so this must hold before p is used any further.
    ASSERT_EQ(&page(), &p) << "an edit keeps the page";
    ASSERT_EQ(p.rows().size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(p.rows()[i], before[i]) << "rows are kept, not rebuilt";
    EXPECT_EQ(p.lanesGroup()->header()->noteLabel()->text(), "4 · SHOW-WIDE");
    // The second cue isn't on display, yet it gets the new lane too.
    EXPECT_EQ(cue(1).lanes.size(), 4u);

    // Several lanes at once (an undo, another window): every row is shown and laid out in order,
    // kept rows stay, and a rename in progress keeps its focus and text.
    const auto addLanes = [&](std::size_t count) {
        Show more = state().show();
        // The count is a total, not an increment: the calls below take the show from 4 lanes to 7
        // and then to 12.
        more.ensureLaneCount(std::int64_t(count));
        state().setShow(more);
        // Read right after setShow() with no event pass between, so the page has to update its
        // rows within that call.
        const std::vector<LaneListRow*> rows = p.rows();
        // Inside a lambda a failed ASSERT leaves only the lambda; the test itself carries on after
        // the call.
        ASSERT_EQ(rows.size(), count);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(rows[i]->isVisible()) << i;
            EXPECT_EQ(rows[i]->model().lane.id, cue(0).lanes[i].id) << i;
            // Each row must begin exactly where the one above ends, which catches rows that were
            // created but left unplaced.
            if (i > 0) {
                EXPECT_EQ(rows[i]->y(), rows[i - 1]->y() + rows[i - 1]->height()) << i;
            }
        }
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(rows[i], before[i]) << i;
    };
    addLanes(7);
    LaneListRow* renamed = p.rows()[0];
    renamed->startRename();
    ASSERT_TRUE(renamed->renameField() && renamed->renameField()->hasFocus());
    renamed->renameField()->setText("Half typed");
    addLanes(12);
    EXPECT_TRUE(renamed->renameField()->hasFocus());
    EXPECT_EQ(renamed->renameField()->text(), "Half typed");
    // Takes the focus off the rename field, so the switch below is tried without a rename still
    // open.
    view->setFocus();

    // The hide switch writes the show-wide flag once.
    QCheckBox* hide = p.hideSwitch()->checkBox();
    EXPECT_FALSE(hide->isChecked());
    hide->click();
    EXPECT_TRUE(state().show().hideEmptyLanesInShowMode);
    EXPECT_TRUE(hide->isChecked());

    routingAvailable = true;
    // Nothing tells the panel that the flag changed, because SetUp passes no watchOpeners, so the
    // test asks for the refresh itself.
    p.sync();
    EXPECT_TRUE(p.routingButton()->isEnabled());
    QTest::mouseClick(p.routingButton(), Qt::LeftButton);
    EXPECT_EQ(routingOpened, 1);
}

// Windows registering after the panel was built: their buttons follow at once, with no show edit.
TEST_F(LanesPageTest, OpenersFollowRegistrationAtOnceAndVoiceSettingsOpensTheShowPage)
{
    bool settingsAvailable = false;
    std::vector<QString> settingsPages;
    std::vector<std::function<void()>> watchers;
    // The openers' callbacks are part of what the panel is built from, so this test builds its own
    // panel in place of the one from SetUp.
    EditPanelView::Parts parts{rig->state(),
                               rig->engine(),
                               rig->app.store,
                               &rig->timecode,
                               [this] { ++routingOpened; },
                               [this] { return routingAvailable; },
                               [](const Uuid&) {},
                               nullptr,
                               &rig->app.prompter};
    parts.openSettings = [&settingsPages](const QString& page) { settingsPages.push_back(page); };
    parts.settingsAvailable = [&settingsAvailable] { return settingsAvailable; };
    // Keeps the panel's callback instead of wiring it to anything; calling it by hand later plays
    // the part of a window registering.
    parts.watchOpeners = [&watchers](QObject*, std::function<void()> changed) {
        watchers.push_back(std::move(changed));
    };
    view = std::make_unique<EditPanelView>(std::move(parts));
    view->resize(700, 900);
    view->show();
    QCoreApplication::processEvents();
    // One callback serves the whole panel. The checks below use it for the routing button, the
    // voice settings and, after the page has changed, the lane form.
    ASSERT_EQ(watchers.size(), 1u);
    QPushButton* voiceSettings = page().generatedLanes()->voiceRow()->settingsButton();
    EXPECT_FALSE(page().routingButton()->isEnabled());
    EXPECT_FALSE(voiceSettings->isEnabled());
    const auto depth = state().undoDepth();

    routingAvailable = true;
    settingsAvailable = true;
    watchers.front()();
    EXPECT_TRUE(page().routingButton()->isEnabled());
    EXPECT_TRUE(voiceSettings->isEnabled());
    // Enabling the buttons is a refresh of the view and must not leave anything to undo.
    EXPECT_EQ(state().undoDepth(), depth);
    voiceSettings->click();
    EXPECT_EQ(settingsPages, std::vector<QString>{QStringLiteral("Show")});

    // The lane form's "Output" follows too.
    state().selection().setSelectedLaneID(cue().lanes[0].id);
    QCoreApplication::processEvents();
    routingAvailable = false;
    // The callback was handed over before this form existed, so it has to reach whatever page is
    // showing now, and it must disable as well as enable.
    watchers.front()();
    EXPECT_FALSE(laneForm().rows().outputButton->isEnabled());
}

TEST_F(LanesPageTest, ChipsToggleTheLaneAndAClickSelectsIt)
{
    LaneListRow* row = page().rows()[0];
    // The id is copied out because the last click leaves the list, and the row shouldn't be relied
    // on after that.
    const Uuid lane = row->model().lane.id;
    // The chips are areas within the row, not widgets of their own, so the click is aimed at the
    // middle of the chip's rectangle.
    QTest::mouseClick(row, Qt::LeftButton, {}, centre(row->chipRect(LaneListRow::Hit::mute)));
    EXPECT_TRUE(cue().lanes[0].muted);
    EXPECT_FALSE(cue(1).lanes[0].muted) << "only this cue's lane";
    EXPECT_EQ(row->tooltipAt(centre(row->chipRect(LaneListRow::Hit::mute))), "Unmute");
    QTest::mouseClick(row, Qt::LeftButton, {}, centre(row->chipRect(LaneListRow::Hit::exclude)));
    EXPECT_TRUE(cue().lanes[0].hidden);
    QTest::mouseClick(row, Qt::LeftButton, {}, centre(row->chipRect(LaneListRow::Hit::solo)));
    EXPECT_TRUE(cue().lanes[0].soloed);
    EXPECT_EQ(row->tooltipAt(centre(row->chipRect(LaneListRow::Hit::solo))), "Unsolo");

    // A click on the name, away from the chips, selects the lane, and the form then takes the
    // list's place.
    QTest::mouseClick(row, Qt::LeftButton, {}, centre(row->nameRect()));
    EXPECT_EQ(state().selection().selectedLaneID(), lane);
    QCoreApplication::processEvents();
    // laneForm() throws on any other page, so not throwing is the proof that the form opened.
    EXPECT_NO_THROW(laneForm());
}

TEST_F(LanesPageTest, RenameCommitsOnReturnOrFocusLossAndStoresTheShownName)
{
    LaneListRow* row = page().rows()[1];
    const Uuid lane = row->model().lane.id;
    // Starts the count from a closed step; without this the first rename could join an earlier
    // edit and the depth would be one short.
    rig->closeStep();
    const auto steps = state().undoDepth();
    // Committing untouched stores the name shown.
    row->startRename();
    ASSERT_TRUE(row->renameField()->isVisible());
    EXPECT_EQ(row->renameField()->text(), "Lane 2");
    press(row->renameField(), Qt::Key_Return);
    EXPECT_EQ(state().show().laneLayout[1].name, "Lane 2");
    EXPECT_FALSE(row->renameField()->isVisible());

    // Typing a name that passes through "Guide" gives the slot no guide role.
    rig->closeStep();
    // The row is looked up again by lane id after each commit, so the test doesn't depend on which
    // row object shows the lane.
    row = page().row(lane);
    row->startRename();
    type(row->renameField(), "Guide vocals");
    EXPECT_EQ(state().show().laneLayout[1].name, "Lane 2") << "nothing is written per keystroke";
    // Losing focus commits just as Return does.
    row->renameField()->clearFocus();
    EXPECT_EQ(state().show().laneLayout[1].name, "Guide vocals");
    EXPECT_FALSE(state().renders().isGuideLane(lane));
    // One step for storing "Lane 2" and one for "Guide vocals"; the closeStep() between them keeps
    // them apart.
    EXPECT_EQ(state().undoDepth(), steps + 2);

    // Committing the unchanged name records nothing.
    rig->closeStep();
    row = page().row(lane);
    row->startRename();
    press(row->renameField(), Qt::Key_Return);
    EXPECT_EQ(state().undoDepth(), steps + 2);
}

TEST_F(LanesPageTest, LaneMenuOffersOnlyWhatTheLaneHoldsAndDeletesThroughTheAlert)
{
    // The second lane has no file, so its menu offers neither removing audio nor a reset.
    LaneListRow* empty = page().rows()[1];
    empty->openMenu(QPoint(30, 10));
    ASSERT_TRUE(empty->menu());
    EXPECT_TRUE(empty->menu()->findChild<QPushButton*>("rename"));
    EXPECT_FALSE(empty->menu()->findChild<QPushButton*>("removeAudio"));
    EXPECT_FALSE(empty->menu()->findChild<QPushButton*>("reset"));
    empty->menu()->close();

    // A lane with audio in both cues asks first; "Cancel" keeps it.
    LaneListRow* full = page().rows()[0];
    full->openMenu(QPoint(30, 10));
    ASSERT_TRUE(full->menu()->findChild<QPushButton*>("removeAudio"));
    // Answer 1 picks "Cancel" here. It has to be queued before the click, since the scripted
    // prompter answers from this list.
    rig->app.prompter.alertAnswers.push_back(1);
    full->menu()->findChild<QPushButton*>("deleteLane")->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(rig->app.prompter.alerts.size(), 1u);
    // The count covers the whole show: both cues hold audio in this lane though only one of them
    // is open.
    EXPECT_EQ(rig->app.prompter.alerts[0].message,
              "Lanes are the same in every cue. This removes its audio from 2 cues. Undo (Ctrl+Z) reverts it.");
    EXPECT_EQ(state().show().laneLayout.size(), 3u);

    // "Rename" closes the menu first, then starts renaming.
    full = page().rows()[0];
    full->openMenu(QPoint(30, 10));
    full->menu()->findChild<QPushButton*>("rename")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(full->renameField() && full->renameField()->isVisible());
}

TEST_F(LanesPageTest, DragsReorderEveryCueLiveFilesNeverAndACancelledDragRestoresTheRow)
{
    LanesPage& p = page();
    const std::vector<Uuid> before = laneOrder();
    LaneListRow* first = p.rows()[0];
    // The drag runner stands in for the platform's drag: rows are entered while it runs.
    first->setDragRunner([&](QDrag& drag) {
        // The runner is called while the drag is under way, so the row must already be dimmed as
        // dragged.
        EXPECT_DOUBLE_EQ(first->opacity(), 0.4);
        // With the lanes numbered 0, 1, 2, entering lane 1's row gives 1, 0, 2, and entering lane
        // 2's row then gives 1, 2, 0. The rows are read afresh for each event because the list is
        // reordered during the drag.
        sendDrag(p.rows()[1], *drag.mimeData());
        sendDrag(p.rows()[2], *drag.mimeData(), true);
    });
    // Returns once the runner has finished, so the order can be checked straight away.
    first->beginDrag();
    const std::vector<Uuid> expected{before[1], before[2], before[0]};
    EXPECT_EQ(laneOrder(0), expected);
    EXPECT_EQ(laneOrder(1), expected) << "the move is show-wide";
    EXPECT_FALSE(p.dragState()->draggingLaneID);
    EXPECT_EQ(p.rows()[2], first) << "the row moved with its lane";

    // Files dragged over a row reorder nothing.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});
    // The data carries a lane id as plain text beside the file, and the order must still hold.
    files.setText(before[1].toString().c_str());
    sendDrag(p.rows()[0], files, true);
    EXPECT_EQ(laneOrder(), expected);

    // A drag ending nowhere clears the dragged lane.
    LaneListRow* row = p.rows()[0];
    // This runner enters no row and drops nothing, so no drop event can clear the state;
    // beginDrag() has to do it once the runner returns.
    row->setDragRunner([&](QDrag&) { EXPECT_DOUBLE_EQ(row->opacity(), 0.4); });
    row->beginDrag();
    EXPECT_FALSE(p.dragState()->draggingLaneID);
    // Back to 0.45 and not 1.0, because after the reorder the first row is one of the empty lanes.
    EXPECT_DOUBLE_EQ(row->opacity(), 0.45);
}

// However slowly the lane passes the rows, and wherever it ends, one drag is one step to undo.
TEST_F(LanesPageTest, OneDragAcrossSeveralRowsIsOneUndoStep)
{
    LanesPage& p = page();
    const std::vector<Uuid> before = laneOrder();
    rig->closeStep();
    LaneListRow* last = p.rows()[2];
    last->setDragRunner([&](QDrag& drag) {
        // Lane 2 moves up one row at a time: 0, 1, 2 becomes 0, 2, 1 here and 2, 0, 1 after the
        // next entry.
        sendDrag(p.rows()[1], *drag.mimeData());
        // Closing the step here would normally put the next edit in a step of its own; the drag
        // has to keep its moves together regardless.
        rig->closeStep(); // a pause over the middle row, longer than the edit window
        sendDrag(p.rows()[0], *drag.mimeData(), true);
    });
    last->beginDrag();
    rig->closeStep();
    EXPECT_EQ(laneOrder(), (std::vector<Uuid>{before[2], before[0], before[1]}));
    state().undo();
    EXPECT_EQ(laneOrder(), before) << "one undo brings the whole drag back";
    state().redo();
    EXPECT_EQ(laneOrder(), (std::vector<Uuid>{before[2], before[0], before[1]}));
}

TEST_F(LanesPageTest, LaneFormEditsTheLaneAndCommitsTheNameOnlyWhenDone)
{
    const Uuid lane = cue().lanes[0].id;
    // At 120 bpm with one-bar spacing the grid lines are 2 s apart, the same grid as in the rule
    // tests for Start.
    rig->editTrack(cues[0], [](Track& t) {
        t.beatgridEnabled = true;
        t.bpm = 120;
        t.beatgridBars = 1;
    });
    state().selection().setSelectedLaneID(lane);
    rig->closeStep();
    QCoreApplication::processEvents();
    LaneForm& form = laneForm();
    const LaneForm::Rows& r = form.rows();

    type(r.nameField, "Guide vocals");
    // The field already holds the new text, but the slot keeps its empty name until Return.
    EXPECT_EQ(state().show().laneLayout[0].name, "");
    press(r.nameField, Qt::Key_Return);
    EXPECT_EQ(state().show().laneLayout[0].name, "Guide vocals");
    EXPECT_FALSE(state().renders().isGuideLane(lane));

    // Tab through Start with the grid on writes nothing.
    rig->closeStep();
    const auto steps = state().undoDepth();
    // Focus comes and goes without any typing, so the commit on leaving must see an unchanged
    // value and write nothing.
    r.start->field()->setFocus();
    press(r.start->field(), Qt::Key_Tab);
    EXPECT_EQ(state().undoDepth(), steps);
    EXPECT_DOUBLE_EQ(cue().lanes[0].offsetSeconds, 0);

    // The form has to give the same results as startOffset(): snapped to the nearest 2 s line, and
    // never below 0.
    const struct {
        QString typed;
        double offset;
    } starts[] = {{"2.9", 2.0}, {"3.1", 4.0}, {"-1", 0.0}};
    for (const auto& c : starts) {
        type(r.start->field(), c.typed);
        press(r.start->field(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(cue().lanes[0].offsetSeconds, c.offset) << c.typed.toStdString();
    }
    // Past the cue's end the snapped time stops at the end.
    const double end = cue().duration;
    // 999 lies far beyond the cue. The end itself is the limit, whether or not it falls on a grid
    // line.
    type(r.start->field(), "999");
    press(r.start->field(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(cue().lanes[0].offsetSeconds, end);
    type(r.start->field(), "0");
    press(r.start->field(), Qt::Key_Return);

    // Trims keep 0.05 s of the file; the tail pulls the head back.
    type(laneForm().rows().head->field(), "22");
    press(laneForm().rows().head->field(), Qt::Key_Return);
    // The file lasts 20 s, so a head of 22 is cut to 20 - 0.05 = 19.95.
    EXPECT_NEAR(cue().lanes[0].trimStartSeconds, 19.95, 1e-9);
    type(laneForm().rows().tail->field(), "1");
    press(laneForm().rows().tail->field(), Qt::Key_Return);
    // The tail typed last wins: with 1 s off the end, the head may reach 20 - 1 - 0.05 = 18.95, so
    // the stored 19.95 is pulled back. The tolerance allows for rounding in these subtractions.
    EXPECT_NEAR(cue().lanes[0].trimEndSeconds, 1.0, 1e-9);
    EXPECT_NEAR(cue().lanes[0].trimStartSeconds, 18.95, 1e-9);

    // The lane without a file: link button, dimmed groups, no reset.
    state().selection().setSelectedLaneID(cue().lanes[1].id);
    QCoreApplication::processEvents();
    // Fetched again because the rows held in r were taken for the lane selected before.
    const LaneForm::Rows& e = laneForm().rows();
    EXPECT_FALSE(e.link->isHidden());
    EXPECT_TRUE(e.file->isHidden());
    EXPECT_EQ(e.nameField->placeholderText(), "Lane name");
    EXPECT_FALSE(e.position->isEnabled());
    EXPECT_TRUE(e.reset->isHidden());
    // The output button shows some text even on a lane without a file.
    EXPECT_EQ(e.outputButton->text().isEmpty(), false);
}

TEST_F(LanesPageTest, LinkAudioLinksByIdsEvenWhenTheFormIsGone)
{
    const Uuid lane = cue().lanes[1].id;
    state().selection().setSelectedLaneID(lane);
    QCoreApplication::processEvents();
    const FileUrl audio = rig->media.constant("linked.wav", 5);
    auto& prompter = rig->app.prompter;
    prompter.itemsAnswers.push_back({audio.path()});
    // The operator switches cues while the panel is open: the form goes.
    prompter.whilePanelOpen = [this] {
        state().selection().setSelectedTrackID(cues[1]);
        QCoreApplication::processEvents();
    };
    laneForm().rows().link->findChild<QPushButton*>("linkAudio")->click();
    ASSERT_EQ(prompter.itemsPanels.size(), 1u);
    EXPECT_EQ(prompter.itemsPanels[0].message, "Choose the audio file for this lane");
    EXPECT_FALSE(prompter.itemsPanels[0].multipleSelection);
    // cue() reads the first cue, where the click was made, although the second is selected by now.
    // The second cue's lane must stay without a file.
    ASSERT_TRUE(cue().lanes[1].url);
    EXPECT_EQ(cue().lanes[1].url->path(), audio.path());
    EXPECT_FALSE(cue(1).lanes[1].url);

    // A folder is never linked.
    state().selection().setSelectedTrackID(cues[0]);
    state().selection().setSelectedLaneID(cue().lanes[2].id);
    QCoreApplication::processEvents();
    // The temporary directory serves as a folder that really exists, so the refusal is due to its
    // being a folder and not to a missing path.
    prompter.itemsAnswers.push_back({std::filesystem::temp_directory_path()});
    laneForm().rows().link->findChild<QPushButton*>("linkAudio")->click();
    EXPECT_FALSE(cue().lanes[2].url);
}

} // namespace
} // namespace brevant::testing
