// Clicks, keys, renaming, the menu, the skip chip, the column divider, drops and live reorder
// of the playlist editor on a real state and engine.
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include "Views/PlaylistEditorView/PlaylistEditorTestSupport.h"
#include "App/AppState/ShowLock.h"

namespace brevant::testing {
namespace {

using PlaylistEditorClicks = PlaylistEditorTest;

// Finds an item by its exact text and gives null when there is none. The callers trigger the
// result directly, so the item has to be in the menu.
QAction* action(QMenu& menu, const char* title)
{
    for (QAction* a : menu.actions())
        if (a->text() == QString::fromUtf8(title))
            return a;
    return nullptr;
}

// Keeps the menu's order, so a comparison checks the order as well as the items.
QStringList texts(QMenu& menu)
{
    QStringList out;
    for (QAction* a : menu.actions())
        out << a->text();
    return out;
}

// Walks one editor through selecting, following playback, renaming and show mode. The steps build
// on each other: each one starts from the selection and the playing title the last one left.
TEST_F(PlaylistEditorClicks, CtrlAndShiftSelectAPlainClickPlaysAndASecondRenames)
{
    open({"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9"});
    ASSERT_EQ(view->model()->rowCount(), 10);
    // Opening an editor loads nothing into the engine; the first plain click does.
    EXPECT_FALSE(view->loaded());

    click(2);
    EXPECT_EQ(view->selection(), ids({2}));
    EXPECT_EQ(view->lastClicked(), id(2));
    EXPECT_TRUE(view->loaded());
    ASSERT_TRUE(engine().playlistTitle());
    EXPECT_EQ(engine().playlistTitle()->id, id(2));
    // The click gives the list the focus, which the keyboard commands need.
    EXPECT_TRUE(list().hasFocus());
    // The model's rows have to agree with the view's selection and the engine, since they are what
    // gets painted.
    EXPECT_TRUE(view->model()->row(2).selected);
    EXPECT_TRUE(view->model()->row(2).playing);

    click(5, Qt::ControlModifier);
    EXPECT_EQ(view->selection(), ids({2, 5}));
    EXPECT_EQ(engine().playlistTitle()->id, id(2)); // nothing plays
    click(8, Qt::ShiftModifier); // from the anchor 5
    // The range 5 to 8 is added to what was selected, so 2 stays in.
    EXPECT_EQ(view->selection(), ids({2, 5, 6, 7, 8}));
    click(3, Qt::ShiftModifier | Qt::ControlModifier); // Ctrl wins
    EXPECT_EQ(view->selection(), ids({2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(view->lastClicked(), id(3));
    click(4, Qt::AltModifier); // a plain click
    EXPECT_EQ(view->selection(), ids({4}));
    EXPECT_EQ(engine().playlistTitle()->id, id(4));

    // The selection follows playback while it is the playing title alone.
    engine().playlistJump(id(6));
    QCoreApplication::processEvents();
    // Title 4 was both playing and the one selected title, so the selection went along to 6.
    EXPECT_EQ(view->selection(), ids({6}));
    // Adds 1 beside the playing title 6. The selection is then no longer the playing title alone,
    // and the jump to 7 leaves it as it is.
    click(1, Qt::ControlModifier);
    engine().playlistJump(id(7));
    EXPECT_EQ(view->selection(), ids({1, 6}));

    // A second click on the only selected title renames it.
    click(7);
    // Title 7 was already playing but not selected, so this first click selects it and opens no
    // rename. Just the next one does.
    EXPECT_EQ(view->selection(), ids({7}));
    EXPECT_FALSE(view->renamingID());
    click(7);
    ASSERT_EQ(view->renamingID(), id(7));
    ASSERT_TRUE(view->renameEditor());
    EXPECT_EQ(view->renameEditor()->nameField()->text().toStdString(), "T7");
    EXPECT_TRUE(view->renameEditor()->nameField()->hasFocus());

    // Show mode: the selection is emptied, the rename written; clicks mark while playing.
    state().setMode(AppMode::show);
    // Changing the mode closes the open rename with no key pressed and no click.
    EXPECT_FALSE(view->renamingID());
    EXPECT_TRUE(view->selection().empty());
    engine().play();
    // Lets the engine run for a tenth of a second so that it counts as playing, which is when a
    // show mode click marks a title and does not play it.
    rig->rig().advance(0.1);
    ASSERT_TRUE(engine().isPlaying());
    click(9);
    EXPECT_EQ(engine().playlistPreselectedID(), id(9));
    EXPECT_TRUE(view->model()->row(9).next);
    // The blinking runs while a title is marked as next and stops when the mark goes.
    EXPECT_TRUE(view->blinkRunning());
    EXPECT_TRUE(view->selection().empty());
    // A click on the marked title takes the mark off again.
    click(9);
    EXPECT_EQ(engine().playlistPreselectedID(), std::nullopt);
    EXPECT_FALSE(view->blinkRunning());
}

// A chasing engine refuses to play from a click in either mode and says so with a notice.
TEST_F(PlaylistEditorClicks, ChasingRefusesPlayWithANotice)
{
    open({"A", "B", "C"});
    engine().setChasing(true);
    click(1);
    EXPECT_EQ(view->selection(), ids({1})); // the selection still changes
    EXPECT_FALSE(view->loaded());
    ASSERT_FALSE(rig->notices.empty());
    EXPECT_EQ(rig->notices.back(), chasingNotice);
    state().setMode(AppMode::show);
    // Cleared so that the count below covers the show mode click alone and shows that it gave one
    // notice, not two.
    rig->notices.clear();
    click(2);
    EXPECT_FALSE(view->loaded());
    ASSERT_EQ(rig->notices.size(), 1u);
    EXPECT_EQ(rig->notices.back(), chasingNotice);
}

// Goes through the ways a rename can end: Return, Escape, a click elsewhere, another rename from
// the menu and lost focus. Escape is the one that stores nothing.
TEST_F(PlaylistEditorClicks, RenameByKeysByClickingAwayAndFromTheMenu)
{
    open({"One", "Two", "Three"});
    // The third title has no stored name, so its file name is shown for it. The untouched rename
    // further down depends on this.
    rig->editTrack(cue, [](Track& t) {
        t.playlist->titles[2].name.reset();
        t.playlist->titles[2].url = FileUrl::fromPath("/music/Three Take.wav");
    });

    // Return commits the trimmed texts.
    view->beginRename(id(0));
    auto* editor = view->renameEditor();
    ASSERT_TRUE(editor);
    // Selects the old name so that typing replaces it.
    editor->nameField()->selectAll();
    QTest::keyClicks(editor->nameField(), "  Opening  ");
    editor->artistField()->setFocus();
    EXPECT_EQ(view->renamingID(), id(0)); // moving between the fields keeps it open
    QTest::keyClicks(editor->artistField(), " The Band ");
    // A model update meanwhile keeps the editor and its texts.
    rig->editTrack(cue, [](Track& t) { t.playlist->titles[1].skip = true; });
    // The same editor object has to survive the update, since a new one would lose the typed text
    // and the cursor. The artist still has its spaces because trimming waits for the commit.
    EXPECT_EQ(view->renameEditor(), editor);
    EXPECT_EQ(editor->artistField()->text().toStdString(), " The Band ");
    QTest::keyClick(editor->artistField(), Qt::Key_Return);
    EXPECT_FALSE(view->renamingID());
    EXPECT_EQ(titles()[0].name, "Opening");
    EXPECT_EQ(titles()[0].artist, "The Band");

    // Escape in the name field cancels.
    view->beginRename(id(1));
    QTest::keyClicks(view->renameEditor()->nameField(), "zzz");
    QTest::keyClick(view->renameEditor()->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(view->renamingID());
    EXPECT_EQ(titles()[1].name, "Two");

    // Clicking another title writes the rename once.
    click(1);
    view->beginRename(id(1));
    view->renameEditor()->nameField()->setText("Second");
    // The click lands on another row, takes the focus from the fields and so writes the name.
    click(0);
    EXPECT_FALSE(view->renamingID());
    EXPECT_EQ(titles()[1].name, "Second");

    // An untouched rename stores the shown file name.
    view->beginRename(id(2));
    EXPECT_EQ(view->renameEditor()->nameField()->text().toStdString(), "Three Take");
    // Nothing was typed, yet the shown file name becomes the stored name, so the title no longer
    // depends on its file for it.
    QTest::keyClick(view->renameEditor()->nameField(), Qt::Key_Return);
    EXPECT_EQ(titles()[2].name, "Three Take");

    // "Rename" from the menu while another rename is open writes that one first.
    view->beginRename(id(0));
    view->renameEditor()->nameField()->setText("Kept");
    auto menu = view->makeMenu(id(2));
    // The rename open on the first title is written before the new one starts, so "Kept" is not
    // lost.
    action(*menu, "Rename")->trigger();
    EXPECT_EQ(titles()[0].name, "Kept");
    EXPECT_EQ(view->renamingID(), id(2));

    // Focus leaving the pair commits.
    view->renameEditor()->nameField()->setText("Third");
    list().setFocus();
    EXPECT_FALSE(view->renamingID());
    EXPECT_EQ(titles()[2].name, "Third");
}

// Follows the menu and the removal commands through edit mode and into show mode, with the
// playlist shrinking from five titles to one.
TEST_F(PlaylistEditorClicks, MenuPerModeRemovalAndTheDeleteCommand)
{
    open({"A", "B", "C", "D", "E"});
    click(1);
    click(2, Qt::ControlModifier);
    auto menu = view->makeMenu(id(1));
    EXPECT_EQ(texts(*menu), (QStringList{"Play This Title", "Rename", "Reread Tags", "Remove Selected"}));
    // Title 4 is outside the selection of 1 and 2, so its menu speaks of that title alone and
    // removing it leaves the selection as it was.
    menu = view->makeMenu(id(4));
    EXPECT_EQ(texts(*menu), (QStringList{"Play This Title", "Rename", "Reread Tags", "Remove"}));
    action(*menu, "Remove")->trigger();
    EXPECT_EQ(names(), "A B C D");
    EXPECT_EQ(view->selection(), ids({1, 2})); // the selection stays

    // Plain Delete belongs to the key handler; Ctrl+Backspace removes the selection.
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Delete);
    EXPECT_EQ(names(), "A B C D");
    // Removes the selected B and C together, which leaves A and D and an empty selection.
    QTest::keyClick(&list(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(names(), "A D");
    EXPECT_TRUE(view->selection().empty());
    click(1);
    // Ctrl+Delete is a second way to the same command. The click before it made D the selected
    // title.
    QTest::keyClick(&list(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(names(), "A");

    state().setMode(AppMode::show);
    menu = view->makeMenu(id(0));
    EXPECT_EQ(texts(*menu), (QStringList{"Play This Title"}));
    // The removal command does nothing in show mode.
    QTest::keyClick(&list(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(names(), "A");
    menu->actions()[0]->trigger();
    EXPECT_TRUE(view->loaded());
    // Loading the title was not enough for "Play Next"; the cue has to be playing. The menu is
    // made anew because its items are settled when it is made.
    engine().play();
    rig->rig().advance(0.1);
    menu = view->makeMenu(id(0));
    EXPECT_EQ(texts(*menu), (QStringList{"Play This Title", "Play Next"}));
}

// Flipping the skip mark is allowed in show mode, unlike removing, and a locked show is what stops
// it.
TEST_F(PlaylistEditorClicks, SkipChipWorksInShowModeAndIsInertWhileLocked)
{
    open({"A", "B"});
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, chipPoint(1));
    EXPECT_TRUE(titles()[1].skip);
    EXPECT_TRUE(view->selection().empty()); // the chip is no tap
    // The hint is asked for in the view's coordinates while the points are in the viewport's, so
    // they have to be converted. The chip and the name of the same row give different hints.
    EXPECT_EQ(view->hintAt(viewport()->mapTo(view.get(), chipPoint(1))), QStringLiteral("playlistTitleSkip"));
    EXPECT_EQ(view->hintAt(viewport()->mapTo(view.get(), namePoint(1))), QStringLiteral("playlistTitles"));

    state().setMode(AppMode::show);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, chipPoint(1));
    EXPECT_FALSE(titles()[1].skip);

    state().lock().lockShow();
    ASSERT_TRUE(state().lock().isShowLocked());
    // The mark was off before this click, so a click that got through would have turned it on.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, chipPoint(1));
    EXPECT_FALSE(titles()[1].skip);
}

// Moves the column divider by a direct call and by mouse, and checks that the width is stored and
// that the rows follow it.
TEST_F(PlaylistEditorClicks, DividerResizesTheTitleColumnAndStoresIt)
{
    // Stored before open(), so that the editor finds it when it is made.
    settings.setDouble("playlist.titleColumnWidth", 2000); // outside the drag range: shown as stored
    open({"A"});
    EXPECT_EQ(view->titleColumnWidth(), 2000);
    QWidget* divider = view->header()->divider();
    EXPECT_EQ(divider->size(), QSize(16, 22));
    EXPECT_EQ(divider->cursor().shape(), Qt::SplitHCursor);
    view->resize(1400, 400);
    view->dragDividerTo(300);
    // 300 - 64 = 236, the same sum as for the width rules without widgets.
    EXPECT_EQ(view->titleColumnWidth(), 236);
    EXPECT_EQ(settings.doubleValue("playlist.titleColumnWidth"), 236);
    // The divider follows the column: 60 where the name starts, 236 of width and 8 more put its
    // left edge at 304.
    EXPECT_EQ(divider->x(), 60 + 236 + 8);
    // Through the mouse: press on the divider and drag far left.
    const QPoint start = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    // Built by hand so that it says the left button is held during the move. Going 400 to the left
    // of a divider near 304 gives a negative position, which ends at the lower limit of 120.
    QMouseEvent moveEvent(QEvent::MouseMove, QPointF(start - QPoint(400, 0)),
                          divider->mapToGlobal(QPointF(start - QPoint(400, 0))), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(divider, &moveEvent);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start - QPoint(400, 0));
    EXPECT_EQ(view->titleColumnWidth(), 120);
    EXPECT_EQ(settings.doubleValue("playlist.titleColumnWidth"), 120);
    const auto layout = TitleRowLayout::of(view->model()->row(0), QRectF(rowRect(0)), 120);
    EXPECT_EQ(layout.name.left(), 60);
    EXPECT_EQ(layout.name.width(), 120);
}

using PlaylistEditorDrops = PlaylistEditorTest;

// Drops a mix of files on a row, then below the rows, then in show mode. The audio files are added
// after the drop has returned, so the count is waited for.
TEST_F(PlaylistEditorDrops, AudioFilesAreInsertedAtTheRowOthersAreLeftOut)
{
    open({"A", "B"});
    // Two of the four are audio files. The text file has the wrong kind of name, and the pipe has
    // a right one but is no regular file.
    const auto files = filesMime({wav("one.wav"), textFile("notes.txt"), fifo("pipe.wav"), wav("LOUD.WAV")});
    const auto over = enter(viewport(), namePoint(0), *files);
    EXPECT_TRUE(over.accepted);
    move(viewport(), namePoint(0), *files);
    // The sign that files are over the list comes on during the drag and has to be gone once they
    // are dropped.
    EXPECT_TRUE(view->fileTargeted());
    const auto dropped = drop(viewport(), namePoint(0), *files);
    EXPECT_TRUE(dropped.accepted);
    EXPECT_FALSE(view->fileTargeted());
    QTRY_COMPARE_WITH_TIMEOUT(titles().size(), std::size_t(4), 60000);
    // Both files go in before the row they were dropped on and keep the order of the drop. Their
    // extensions are left off, and one in capitals is accepted too.
    EXPECT_EQ(names(), "one LOUD A B");

    // Below the rows: appended. Only a text file: taken, nothing added.
    EXPECT_TRUE(dropAt(viewport(), {100, rowRect(3).bottom() + 20}, *filesMime({wav("end.wav")})).accepted);
    QTRY_COMPARE_WITH_TIMEOUT(titles().size(), std::size_t(5), 60000);
    EXPECT_EQ(names(), "one LOUD A B end");
    EXPECT_TRUE(dropAt(viewport(), namePoint(0), *filesMime({textFile("more.txt")})).accepted);
    EXPECT_EQ(titles().size(), 5u);

    // Show mode refuses files everywhere.
    state().setMode(AppMode::show);
    const auto late = filesMime({wav("late.wav")});
    EXPECT_FALSE(move(viewport(), namePoint(0), *late).accepted);
    EXPECT_FALSE(view->fileTargeted());
    EXPECT_FALSE(drop(viewport(), namePoint(0), *late).accepted);
    // Calling the insertion directly is refused as well, so the rule does not rest on the drag
    // events alone.
    EXPECT_FALSE(view->insertFiles(*late, std::nullopt));
    EXPECT_EQ(titles().size(), 5u);
    // Checks that neither the files left out nor the refused drops raised a question to the user.
    rig->app.prompter.expectNothingPending();
}

// With no titles the empty state is shown in place of the header, and the drops go to the editor
// itself. The first file added brings the header back.
TEST_F(PlaylistEditorDrops, TheEmptyEditorTakesFilesInEditModeOnly)
{
    open({});
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->header()->isVisible());
    const auto files = filesMime({wav("first.wav")});
    state().setMode(AppMode::show);
    // Tried in show mode first, while the editor is still empty, so a file that got in would upset
    // the count of one below.
    EXPECT_FALSE(dropAt(view.get(), {200, 200}, *files).accepted);
    state().setMode(AppMode::edit);
    EXPECT_TRUE(enter(view.get(), {200, 200}, *files).accepted);
    EXPECT_TRUE(view->fileTargeted());
    EXPECT_TRUE(drop(view.get(), {200, 200}, *files).accepted);
    QTRY_COMPARE_WITH_TIMEOUT(titles().size(), std::size_t(1), 60000);
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_TRUE(view->header()->isVisible());
}

TEST_F(PlaylistEditorDrops, ASelectedGroupReordersLiveDownAndUp)
{
    open({"A", "B", "C", "D", "E", "F"});
    click(1);
    click(2, Qt::ControlModifier);
    int moves = 0;
    int resets = 0;
    // Counts how the model reports changes. Moved rows let the list keep its state during a drag,
    // which a reset would throw away.
    QObject::connect(view->model(), &QAbstractItemModel::rowsMoved, [&] { ++moves; });
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    int target = 4;
    // Called from within the mouse move below, while the drag is on. Its return value is taken as
    // the result of the drag.
    view->execDrag = [&](QDrag& drag) {
        // The title under the mouse names the drag even though two titles move; the full group is
        // in the drag record.
        EXPECT_EQ(view->draggingID(), id(1));
        EXPECT_EQ(drag.mimeData()->text().toStdString(), id(1).toString());
        EXPECT_EQ(drag.mimeData()->data("application/x-brevant-title").toStdString(), id(1).toString());
        EXPECT_EQ(drag.pixmap().size(), QSize(1, 1));
        const auto moving = DragSource::titles();
        EXPECT_TRUE(moving);
        // A plain check guards the access, since an ASSERT cannot be used in a function that
        // returns a value.
        if (moving) {
            EXPECT_EQ(moving->ids, (std::vector<Uuid>{id(1), id(2)})); // in playlist order
        }
        const QMimeData& mime = *drag.mimeData();
        enter(viewport(), namePoint(1), mime);
        EXPECT_EQ(move(viewport(), namePoint(target), mime).action, Qt::MoveAction);
        // Live: the list has changed while the drag goes on.
        EXPECT_EQ(names(), "A D E B C F");
        // B and C are already at this place, and the row under the mouse may now be one of them,
        // so the order has to stay.
        move(viewport(), namePoint(target), mime); // the same row again moves nothing more
        return drop(viewport(), namePoint(target), mime).action;
    };
    const QPoint from = namePoint(1);
    // Pressing on a selected title keeps the group together. The move of 20 pixels is beyond the
    // toolkit's usual start distance of 10, so it starts the drag.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport(), from + QPoint(0, 20));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from + QPoint(0, 20));
    EXPECT_EQ(names(), "A D E B C F");
    EXPECT_EQ(moves, 2); // the two titles moved as rows, never a reset
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(view->draggingID());
    // The selection goes by id, so it moves along with B and C to rows 3 and 4.
    EXPECT_EQ(view->selection(), ids({3, 4}));

    // Upward: the group lands before the target.
    target = 0;
    view->execDrag = [&](QDrag& drag) {
        const QMimeData& mime = *drag.mimeData();
        // B now stands in row 3, and C is still selected with it. Dropped on A in row 0, both go
        // in before it.
        enter(viewport(), namePoint(3), mime);
        move(viewport(), namePoint(0), mime);
        return drop(viewport(), namePoint(0), mime).action;
    };
    const QPoint from2 = namePoint(3);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from2);
    QTest::mouseMove(viewport(), from2 + QPoint(0, 20));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from2 + QPoint(0, 20));
    EXPECT_EQ(names(), "B C A D E F");

    // In show mode a drag runs but carries nothing, and an earlier in-app drag record is cleared.
    state().setMode(AppMode::show);
    // Leaves a record of an earlier drag that names the very title about to be dragged. If it
    // stayed, the drag could pass for a reorder.
    DragSource::begin(DragSource::title(id(5)), std::nullopt);
    int shown = 0;
    view->execDrag = [&](QDrag& drag) {
        ++shown;
        // With no formats in its data, the drag offers nothing for a target to take.
        EXPECT_TRUE(drag.mimeData()->formats().isEmpty());
        EXPECT_FALSE(DragSource::current());
        const QMimeData& mime = *drag.mimeData();
        enter(viewport(), namePoint(5), mime);
        move(viewport(), namePoint(0), mime);
        return drop(viewport(), namePoint(0), mime).action;
    };
    const QPoint from3 = namePoint(5);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from3);
    QTest::mouseMove(viewport(), from3 + QPoint(0, 20));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from3 + QPoint(0, 20));
    // Shows that the drag really ran. Without this the unchanged order below would prove nothing.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(names(), "B C A D E F");
    EXPECT_FALSE(view->draggingID());
}

} // namespace
} // namespace brevant::testing
