// The cue popover, the context menu, the setlist header with its rename sheet, the add-cues sheet,
// the empty states and the locked show.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Rows.h"
#include "Views/ShowListView/ShowListSheets.h"
#include "Views/ShowListView/ShowListTestSupport.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

// Popover tests press the real right mouse button, while the menu tests fill a QMenu by emitting
// aboutToShow and trigger its actions directly, so no menu has to open on screen and block the
// test.
class ShowListPanels : public ShowListTest {
protected:
    // Hands back the view's own popover after a press and release on the row's name. The
    // visibility check does not stop the test, so a null pointer can still reach the caller; a
    // test that goes on to use it can assert on it first.
    TrackColorPopover* rightClick(int row)
    {
        // Released too: a button left down reaches later tests as held, and sliders ignore a
        // press while another button is down.
        QTest::mousePress(viewport(), Qt::RightButton, Qt::NoModifier, namePoint(row));
        QTest::mouseRelease(viewport(), Qt::RightButton, Qt::NoModifier, namePoint(row));
        auto* popover = view->popover();
        EXPECT_TRUE(popover && popover->isVisible());
        return popover;
    }
    QStringList menuTexts(QMenu& menu)
    {
        // QMenu sends this signal just before it opens. Sending it by hand lets the menu bring its
        // entries and check marks up to date before they are read, with no popup.
        emit menu.aboutToShow();
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << (action->isSeparator()
                          ? QStringLiteral("-")
                          : action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString()));
        return texts;
    }
    // Matches the plain action text, so the " ✓" that menuTexts adds must not be part of the text
    // asked for. With equal texts the first entry wins; with no match the test is marked as failed
    // and null comes back.
    QAction* menuAction(QMenu& menu, const QString& text)
    {
        emit menu.aboutToShow();
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }
    QMenu& headerMenu() { return *view->header()->menuButton()->menu(); }
};

TEST_F(ShowListPanels, PopoverActsOnTheSelectionAndKeepsOpenForSetlists)
{
    // Rows 0 to 3 stand for ids[0] to ids[3] as long as no setlist is active.
    const auto ids = rig->addCues({"A", "B", "C", "D"});
    const Uuid early = state().createSetlist(std::string("Early"));
    // createSetlist leaves the new setlist active. Going back to the whole show is what makes the
    // remove button read "Remove from Show" below; with Early active it reads "Remove from
    // Setlist".
    state().activateSetlist(std::nullopt);
    // A plain click starts a new selection and Ctrl adds to it, which gives rows 0, 1 and 2. Row 3
    // stays outside as the control.
    click(0);
    click(1, Qt::ControlModifier);
    click(2, Qt::ControlModifier);

    // A colour on a selected row colours the selection, then the popover closes.
    auto* popover = rightClick(1);
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->removeButton()->text().toStdString(), "Remove from Show");
    EXPECT_EQ(popover->removeButton()->property("symbol").toString().toStdString(), "trash");
    // Button 0 is "No color", so the colours start at 1: #FF3B30 is button 1 and #FF9500 is button
    // 2.
    popover->swatches()->buttons()[1]->click();
    EXPECT_FALSE(popover->isVisible());
    for (int i : {0, 1, 2})
        EXPECT_EQ(rig->track(ids[static_cast<std::size_t>(i)]).colorHex, std::optional<std::string>("#FF3B30"));
    EXPECT_FALSE(rig->track(ids[3]).colorHex);
    // The row model has to pick up the new colour by itself; nothing here asks it to reload.
    EXPECT_TRUE(view->model()->row(1).tint.has_value());

    // On an unselected row: that cue alone; "No color" clears.
    popover = rightClick(3);
    popover->swatches()->buttons()[2]->click();
    EXPECT_EQ(rig->track(ids[3]).colorHex, std::optional<std::string>("#FF9500"));
    popover = rightClick(3);
    popover->swatches()->buttons()[0]->click();
    EXPECT_FALSE(rig->track(ids[3]).colorHex);

    // Setlist toggles keep it open and its check follows; a selected row passes the selection in order.
    popover = rightClick(3);
    // Asserted rather than expected, because the lines below index button 0.
    ASSERT_EQ(popover->setlistButtons().size(), 1u);
    EXPECT_EQ(popover->setlistHeading()->text().toStdString(), "SETLISTS");
    popover->setlistButtons()[0]->click(); // D is in Early (made from every cue): out
    EXPECT_TRUE(popover->isVisible());
    EXPECT_FALSE(popover->setlistButtons()[0]->property("contains").toBool());
    popover->setlistButtons()[0]->click();
    EXPECT_TRUE(popover->setlistButtons()[0]->property("contains").toBool());
    popover->hide();
    // Rows 0 to 2 are still selected: the right clicks on row 3 acted on D without replacing the
    // selection. That is why one toggle on row 1 takes out three cues.
    popover = rightClick(1);
    popover->setlistButtons()[0]->click(); // A, B, C all in: out together
    const auto& setlist = state().show().setlists[0];
    EXPECT_EQ(setlist.id, early);
    // Early began as A, B, C, D. D went out and came back, then A, B and C left together, so D's
    // id is all that remains.
    EXPECT_EQ(setlist.trackIDs, (std::vector<Uuid>{ids[3]}));
    popover->hide();

    // Duplicate closes first and acts on the next turn.
    popover = rightClick(3);
    popover->duplicateButton()->click();
    EXPECT_FALSE(popover->isVisible());
    // Still four right after the click, because the copy is made from the event loop. The popover
    // is therefore gone before the show changes under it, and processEvents brings the count to
    // five.
    EXPECT_EQ(state().show().tracks.size(), 4u);
    QCoreApplication::processEvents();
    EXPECT_EQ(state().show().tracks.size(), 5u);
    // D sits at index 3, so its copy lands at 4 whether it is placed after its original or at the
    // end.
    EXPECT_EQ(state().show().tracks[4].name, "D Copy");

    // "Remove from Setlist" on a three-cue selection takes all three out of the setlist only.
    state().activateSetlist(early);
    // Early held D alone, so this gives it four rows. The plain click below drops the old
    // selection, rows 1 to 3 are selected, and removing them leaves one row.
    state().toggleInSetlist(early, {ids[0], ids[1], ids[2]});
    click(1);
    click(2, Qt::ControlModifier);
    click(3, Qt::ControlModifier);
    popover = rightClick(2);
    EXPECT_EQ(popover->removeButton()->text().toStdString(), "Remove from Setlist");
    EXPECT_EQ(popover->removeButton()->property("symbol").toString().toStdString(), "minus.circle");
    popover->removeButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(order().size(), 1u);
    // The show keeps its five tracks, D Copy included: removing from a setlist deletes no cue.
    EXPECT_EQ(state().show().tracks.size(), 5u);

    // Show mode: no Duplicate and no remove.
    state().setMode(AppMode::show);
    // One row is left in Early, so row 0 is the one that can be clicked.
    popover = rightClick(0);
    // In show mode the two buttons do not exist at all, so the accessors return null and code that
    // uses them must check first. The setlist toggle is still there.
    EXPECT_FALSE(popover->duplicateButton());
    EXPECT_FALSE(popover->removeButton());
    EXPECT_EQ(popover->setlistButtons().size(), 1u);
    popover->hide();
}

TEST_F(ShowListPanels, ALockedShowIgnoresChipsColoursSetlistsAndRelinking)
{
    const auto ids = rig->addCues({"A", "B"});
    // The broken path has to be set before the lock. It gives row 1 its missing-file mark, which
    // the relink click below needs as a target.
    rig->editTrack(ids[1], [](Track& t) { t.lanes[0].url = FileUrl::fromPath("/nonexistent/gone.wav"); });
    state().createSetlist(std::string("Set"));
    ASSERT_TRUE(view->model()->row(1).fileMissing);
    state().lock().lockShow();
    ASSERT_TRUE(state().lock().isShowLocked());
    // A full copy, taken after locking so that a change made by the lock itself would not count.
    // Comparing whole shows at the end catches an edit in a field this test does not name.
    const auto before = state().show();

    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipPoint(0, 2));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipPoint(1, 1));
    // The click point comes from the same layout computation that chipPoint uses, so it follows
    // the mark if the row's geometry changes.
    const auto layout = TrackRowLayout::of(view->model()->row(1), QRectF(rowRect(1)));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, layout.missing.center().toPoint());
    EXPECT_TRUE(rig->app.prompter.itemsPanels.empty()); // no relink panel

    auto* popover = rightClick(0);
    // The popover still opens on a locked show, with its controls disabled.
    // QAbstractButton::click() does nothing on a disabled button, and the comparison below would
    // show a change that got through.
    EXPECT_FALSE(popover->swatches()->isEnabled());
    EXPECT_FALSE(popover->setlistButtons()[0]->isEnabled());
    popover->swatches()->buttons()[1]->click();
    popover->setlistButtons()[0]->click();
    popover->hide();
    EXPECT_EQ(state().show(), before);

    // The running order still switches.
    state().activateSetlist(std::nullopt);
    // createSetlist had made Set the active one, so an empty id here is a real switch and not the
    // starting state.
    EXPECT_FALSE(state().show().activeSetlistID);
}

TEST_F(ShowListPanels, HeaderMenuTotalAndRenameSheet)
{
    const auto ids = rig->addCues({"A", "B"});
    rig->editTrack(ids[0], [](Track& t) {
        t.startSeconds = 10;
        t.duration = 100;
    });
    // The header writes the running order's name in capitals; the stored name and the menu entry
    // keep their own case.
    EXPECT_EQ(view->header()->runningOrderText().toStdString(), "SHOW");
    // Minutes, seconds and hundredths: 110 s reads 1:50.00.
    EXPECT_EQ(view->header()->totalLabel()->text().toStdString(), "Total: 1:50.00");
    EXPECT_EQ(menuTexts(headerMenu()), (QStringList{"All Cues ✓", "-", "New Setlist"}));
    state().setMode(AppMode::show);
    // Show mode drops "New Setlist" together with its separator, so the menu does not end in a
    // loose line.
    EXPECT_EQ(menuTexts(headerMenu()), (QStringList{"All Cues ✓"}));
    state().setMode(AppMode::edit);

    state().createSetlist(std::string("One"));
    state().createSetlist(std::string("Two"));
    // Two setlists exist already, so the new one is called "Setlist 3". It becomes active at once,
    // which turns the header's prefix from "Total: " into "Set: ".
    menuAction(headerMenu(), "New Setlist")->trigger();
    EXPECT_EQ(view->header()->runningOrderText().toStdString(), "SETLIST 3");
    EXPECT_TRUE(view->header()->totalLabel()->text().startsWith("Set: "));
    // The rename, duplicate and delete entries were absent from the first list, taken while no
    // setlist was active.
    EXPECT_EQ(menuTexts(headerMenu()), (QStringList{"All Cues", "-", "One", "Two", "Setlist 3 ✓", "-", "New Setlist",
                                                    "Rename Setlist…", "Duplicate Setlist", "Delete Setlist"}));

    // Rename: spaces and tabs trimmed; Return confirms, Escape cancels.
    menuAction(headerMenu(), "Rename Setlist…")->trigger();
    auto* sheet = qobject_cast<SetlistNameSheet*>(view->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->width(), 340);
    EXPECT_EQ(sheet->field()->text().toStdString(), "Setlist 3");
    // Typing then replaces "Setlist 3" instead of adding to it.
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), "  Encore\t");
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(state().show().setlists[2].name, "Encore");
    EXPECT_EQ(view->header()->runningOrderText().toStdString(), "ENCORE");

    menuAction(headerMenu(), "Rename Setlist…")->trigger();
    // The sheet is fetched again after each opening; the pointer from an earlier one may no longer
    // be valid once that sheet has closed.
    sheet = qobject_cast<SetlistNameSheet*>(view->sheet());
    ASSERT_TRUE(sheet);
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), "Nope");
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(state().show().setlists[2].name, "Encore");

    // Spaces only: the empty name, shown as "Untitled Setlist".
    menuAction(headerMenu(), "Rename Setlist…")->trigger();
    sheet = qobject_cast<SetlistNameSheet*>(view->sheet());
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), "   ");
    sheet->renameButton()->click();
    // The stored name really is empty. The replacement text belongs to the display: capitals in
    // the header, "Untitled Setlist" in the menu.
    EXPECT_EQ(state().show().setlists[2].name, "");
    EXPECT_EQ(view->header()->runningOrderText().toStdString(), "UNTITLED SETLIST");

    // Choosing the checked entry changes nothing; duplicate and delete.
    const auto undo = state().undoDepth();
    rig->app.timers->advance(1);
    menuAction(headerMenu(), "Untitled Setlist")->trigger();
    // Picking the setlist that is already active must not leave an undo step that undoes nothing.
    EXPECT_EQ(state().undoDepth(), undo);
    menuAction(headerMenu(), "Duplicate Setlist")->trigger();
    EXPECT_EQ(state().show().setlists.size(), 4u);
    // Entry 0 is "All Cues", 1 the separator, 2 and 3 are One and Two, 4 the untitled setlist and
    // 5 its copy. The copy's name is built from the stored empty name, hence " Copy" with a
    // leading space, and the check mark shows that the copy became active.
    EXPECT_EQ(menuTexts(headerMenu())[5].toStdString(), " Copy ✓");
    menuAction(headerMenu(), "Delete Setlist")->trigger();
    // Deleting the active setlist falls back to the whole show, not to a neighbouring setlist.
    EXPECT_EQ(view->header()->runningOrderText().toStdString(), "SHOW");
    EXPECT_TRUE(view->header()->totalLabel()->text().startsWith("Total: "));
}

TEST_F(ShowListPanels, ContextMenuAddSheetAndEmptyStates)
{
    // Empty show: the placeholder with its steps, a zero total, and the menu still adds cues.
    ASSERT_TRUE(view->emptyState()->isVisible());
    auto* empty = qobject_cast<ShowListEmptyState*>(view->emptyState());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->stepTexts(), (QStringList{"1. Add your audio", "2. Shape each cue", "3. Run the show"}));
    // The button reaches the callback that the fixture passed to the view, which counts in
    // welcomes.
    empty->welcomeButton()->click();
    EXPECT_EQ(welcomes, 1);
    EXPECT_EQ(view->header()->totalLabel()->text().toStdString(), "Total: 0:00.00");

    // This one menu serves the rest of the edit-mode checks. Its actions are triggered by index,
    // so the text check below also fixes their order: 0 empty cue, 1 playlist cue, 2 the add
    // sheet.
    auto menu = view->makeContextMenu();
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Add Empty Cue", "Add Playlist Cue", "Add Multiple Empty Cues…"}));
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->row(0).displayName.toStdString(), "New Cue");
    EXPECT_TRUE(view->model()->row(1).cue().isPlaylist());
    EXPECT_FALSE(view->emptyState()->isVisible());

    // The add sheet starts at 1 every time; Return adds, Escape does not; counts are clamped.
    menu->actions()[2]->trigger();
    auto* sheet = qobject_cast<AddMultipleCuesSheet*>(view->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width(), 320);
    QLineEdit* field = sheet->countRow()->field();
    EXPECT_EQ(field->text().toStdString(), "1");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "3");
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Two cues from the menu plus three from the sheet.
    EXPECT_EQ(state().show().tracks.size(), 5u);
    EXPECT_EQ(state().show().tracks[4].name, "New Cue");

    menu->actions()[2]->trigger();
    sheet = qobject_cast<AddMultipleCuesSheet*>(view->sheet());
    field = sheet->countRow()->field();
    // Back to 1 although 3 was confirmed last time: the sheet does not remember its count.
    EXPECT_EQ(field->text().toStdString(), "1");
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "500");
    QTest::keyClick(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // Escape drops the typed 500, so the count stays at five.
    EXPECT_EQ(state().show().tracks.size(), 5u);

    // A setlist without cues: its own placeholder; "Add Empty Cue" fills it.
    const Uuid set = state().createSetlist(std::string("Empty"));
    state().toggleInSetlist(set, {});
    // A new setlist starts with every cue, so it is emptied in a copy of the show, and setShow
    // then puts the whole copy back.
    Show show = state().show();
    show.setlists[0].trackIDs.clear();
    state().setShow(show);
    EXPECT_TRUE(view->setlistEmptyState()->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 0);
    menu->actions()[0]->trigger();
    // With the setlist active, the new cue joins it as well as the show; otherwise the list would
    // still have no rows.
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_FALSE(view->setlistEmptyState()->isVisible());

    // Show mode: no context menu.
    state().setMode(AppMode::show);
    EXPECT_FALSE(view->makeContextMenu());
    EXPECT_EQ(view->hintAt(view->header()->geometry().center()), std::optional<QString>("showListTotal"));
    // hintAt takes a point in the view's coordinates, so the row's point is mapped up from the
    // list first.
    EXPECT_EQ(view->hintAt(list().mapTo(view.get(), namePoint(0))), std::optional<QString>("showListShow"));
}

} // namespace
} // namespace brevant::testing
