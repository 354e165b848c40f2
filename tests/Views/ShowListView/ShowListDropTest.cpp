// Files, titles and cues dragged onto the show list, as synthetic drag events with sox-made files.
#include <QDrag>

#include "Views/ShowListView/ShowListTestSupport.h"
#include "Views/ShowListView/ShowListSheets.h"
#include "Views/Support/DragSource.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

using ShowListDrops = ShowListTest;

// Follows one drop through to sound: entering with the files sets the list's highlight, dropping
// clears it and makes the cues, a click selects one, and go loads and plays that selection.
TEST_F(ShowListDrops, ANewUserDropsFilesClicksOneAndGoPlaysIt)
{
    ASSERT_TRUE(view->emptyState()->isVisible());
    const auto a = wav("Opener.wav");
    const auto loud = wav("LOUD.WAV");
    const auto notes = textFile("notes.txt");
    // The text file sits between the two audio files, so the drag has to be accepted for its audio
    // alone and the skipped file must leave no gap: Opener becomes row 0 and LOUD row 1. The
    // upper-case extension counts as audio too.
    const auto mime = filesMime({a, notes, loud});
    const auto over = enter(viewport(), {100, 200}, *mime);
    EXPECT_TRUE(over.accepted);
    EXPECT_TRUE(view->isTargeted());
    const auto dropped = drop(viewport(), {100, 200}, *mime);
    EXPECT_TRUE(dropped.accepted);
    EXPECT_FALSE(view->isTargeted());
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->row(0).displayName.toStdString(), "Opener");
    EXPECT_EQ(view->model()->row(1).displayName.toStdString(), "LOUD");
    EXPECT_FALSE(view->emptyState()->isVisible());
    rig->app.prompter.expectNothingPending();

    click(1);
    const Uuid loudID = view->model()->row(1).cue().id;
    ASSERT_EQ(state().selection().selectedTrackID(), loudID);
    rig->rig().advance(0.05);
    // Go acts on the selection, so the engine has to end up with the clicked second row and not
    // with the first cue of the show.
    ShowCommands::go(state(), rig->engine(), rig->waveform);
    rig->rig().advance(0.2);
    EXPECT_TRUE(rig->engine().isPlaying());
    EXPECT_EQ(rig->engine().loadedCueID(), loudID);
}

TEST_F(ShowListDrops, DropsBesideTheRowsLandByGeometry)
{
    // Ten rows of 35 DIPs: under the last row at 380 DIPs a 44-DIP pitch gave index 9, before
    // the last cue; the geometry gives the end.
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("Cue " + std::to_string(i + 1));
    rig->addCues(names);
    // The point lies 30 DIPs under row 9, and the check that no index is found there makes sure
    // the drop lands beside the rows and not on one. Ten cues hold rows 0 to 9, so the file
    // appended at the end is row 10.
    const int below = rowRect(9).bottom() + 30;
    ASSERT_FALSE(list().indexAt({100, below}).isValid());
    EXPECT_TRUE(dropAt(viewport(), {100, below}, *filesMime({wav("last.wav")})).accepted);
    EXPECT_EQ(view->model()->row(10).displayName.toStdString(), "last");

    // Scrolled, a drop on the header still goes first.
    for (int i = 0; i < 20; ++i)
        names.push_back("More " + std::to_string(i + 1));
    // The first ten names are already in the show, so only the twenty new ones are passed on. That
    // makes 10 + 1 + 20 = 31 cues before the drop on the header.
    rig->addCues(std::vector<std::string>(names.begin() + 10, names.end()));
    // At this height 31 rows cannot fit. Events are processed so that the list has laid itself out
    // and knows its scroll range before it is sent to the bottom.
    view->resize(460, 300);
    QCoreApplication::processEvents();
    list().scrollToBottom();
    QCoreApplication::processEvents();
    ASSERT_GT(list().verticalScrollBar()->value(), 0);
    // This drop goes to the whole view and not to the list's viewport, at a point in the header.
    // The scroll offset must not be added here: with it the point would count as a row far down
    // and the file would land there instead of at index 0.
    EXPECT_TRUE(dropAt(view.get(), {100, 10}, *filesMime({wav("first.wav")})).accepted);
    EXPECT_EQ(view->model()->row(0).displayName.toStdString(), "first");
    EXPECT_EQ(view->model()->rowCount(), 32);
    rig->app.prompter.expectNothingPending();
}

TEST_F(ShowListDrops, BadFilesAreLeftOutOrReportedAndShowModeRefuses)
{
    rig->addCues({"A"});
    // Only a text file: refused, nothing added.
    const auto text = filesMime({textFile("setlist.txt")});
    // Beside the rows a drag with no audio is refused outright. On a row the same kind of drag is
    // taken without effect, as FilesOnARowGoIntoItsLanesOrItsPlaylist checks.
    EXPECT_FALSE(dropAt(viewport(), {100, 200}, *text).accepted);
    EXPECT_EQ(state().show().tracks.size(), 1u);

    // A FIFO with an audio name is reported by the adding operation; the readable file is added.
    rig->app.prompter.alertAnswers.push_back(0);
    // Both names pass as audio, so the drop is accepted and the FIFO fails only when the files are
    // added. The alert is already recorded when dropAt returns, which is why its answer is queued
    // beforehand.
    const auto mixed = filesMime({fifo("pipe.wav"), wav("good.wav")});
    EXPECT_TRUE(dropAt(viewport(), {100, 200}, *mixed).accepted);
    ASSERT_EQ(rig->app.prompter.alerts.size(), 1u);
    const auto& alert = rig->app.prompter.alerts[0];
    EXPECT_NE((alert.title + alert.message).find("pipe.wav"), std::string::npos) << alert.title << alert.message;
    EXPECT_EQ(state().show().tracks.size(), 2u);

    // Show mode: no highlight, no drop, files refused on rows too.
    state().setMode(AppMode::show);
    const auto audio = filesMime({wav("late.wav")});
    const auto over = enter(viewport(), {100, 200}, *audio);
    EXPECT_FALSE(view->isTargeted());
    EXPECT_EQ(over.action, Qt::IgnoreAction);
    EXPECT_FALSE(drop(viewport(), {100, 200}, *audio).accepted);
    EXPECT_FALSE(dropAt(viewport(), namePoint(0), *audio).accepted);
    // The payload is a random id with no row drag begun, so this refusal covers text payloads,
    // next to the file payloads above.
    const auto onRow = textMime(Uuid::random());
    EXPECT_FALSE(move(viewport(), namePoint(0), *onRow).accepted);
    EXPECT_FALSE(drop(viewport(), namePoint(0), *onRow).accepted);
    EXPECT_EQ(state().show().tracks.size(), 2u);
    rig->app.prompter.expectNothingPending();
}

TEST_F(ShowListDrops, FilesOnARowGoIntoItsLanesOrItsPlaylist)
{
    const auto ids = rig->addCues({"Band"});
    // Added after the cue, the playlist is row 1 and the plain cue row 0. The same kind of drop
    // can thus be tried on both: lanes for the one, titles for the other.
    const Uuid playlist = *state().addPlaylistCue(std::nullopt, "Playlist");
    ASSERT_EQ(view->model()->rowCount(), 2);

    const auto files = filesMime({wav("click.wav"), textFile("readme.txt"), wav("VOX.WAV")});
    const auto over = enter(viewport(), namePoint(0), *files);
    EXPECT_TRUE(over.accepted);
    EXPECT_EQ(over.action, Qt::CopyAction);
    // A row that takes the drop has its own highlight flag, apart from the isTargeted flag used
    // for drops beside the rows.
    EXPECT_TRUE(view->isFileRowTargeted());
    EXPECT_TRUE(drop(viewport(), namePoint(0), *files).accepted);
    EXPECT_FALSE(view->isFileRowTargeted());
    EXPECT_EQ(rig->track(ids[0]).audioURLs().size(), 3u); // the cue's own file and the two dropped
    // Files dropped on a row go into that row's cue, so the number of cues stays at two.
    EXPECT_EQ(state().show().tracks.size(), 2u);

    const auto titles = filesMime({wav("one.wav"), wav("two.wav")});
    EXPECT_TRUE(dropAt(viewport(), namePoint(1), *titles).accepted);
    // Unlike the lanes above, which are checked at once, the titles may arrive after the drop has
    // returned. The macro keeps processing events until both are there or a minute has passed.
    QTRY_COMPARE_WITH_TIMEOUT(rig->track(playlist).playlist->titles.size(), std::size_t(2), 60000);

    // A drop of only a text file on a row adds nothing and still counts as taken.
    EXPECT_TRUE(dropAt(viewport(), namePoint(0), *filesMime({textFile("more.txt")})).accepted);
    EXPECT_EQ(rig->track(ids[0]).audioURLs().size(), 3u);
    rig->app.prompter.expectNothingPending();
}

TEST_F(ShowListDrops, PlaylistTitlesBecomeCuesBeforeOrAfterTheRow)
{
    const auto ids = rig->addCues({"A", "B"});
    const Uuid playlist = rig->addPlaylist({"One", "Two", "Three"});
    const auto titles = rig->track(playlist).playlist->titles;
    // The same payload serves all drags of this test. In the second drag it still names title One
    // while Two and Three are dropped, so the titles come from the DragSource group and not from
    // the text.
    const auto mime = textMime(titles[0].id);

    // As the playlist editor starts its drag.
    DragSource::begin(DragSource::title(titles[0].id), DragSource::Titles{playlist, {titles[0].id}});
    // Ten DIPs down a row means before it: the title dropped on row 1 becomes index 1, between A
    // and B, and is selected. The playlist stays last, which makes four cues.
    const QRect row1 = rowRect(1);
    EXPECT_EQ(enter(viewport(), row1.topLeft() + QPoint(60, 10), *mime).action, Qt::CopyAction);
    EXPECT_TRUE(view->isFileRowTargeted());
    EXPECT_TRUE(drop(viewport(), row1.topLeft() + QPoint(60, 10), *mime).accepted);
    ASSERT_EQ(order().size(), 4u);
    EXPECT_EQ(order()[0], ids[0]);
    EXPECT_EQ(order()[2], ids[1]);
    EXPECT_EQ(state().selection().selectedTrackID(), order()[1]);

    DragSource::begin(DragSource::title(titles[1].id), DragSource::Titles{playlist, {titles[1].id, titles[2].id}});
    // Thirty DIPs down row 0 means after it, so the group starts at index 1. Two lands there and
    // is selected, Three follows at index 2, and the cue made earlier moves on.
    const QRect row0 = rowRect(0);
    EXPECT_TRUE(dropAt(viewport(), row0.topLeft() + QPoint(60, 30), *mime).accepted);
    ASSERT_EQ(order().size(), 6u);
    EXPECT_EQ(order()[0], ids[0]);
    EXPECT_EQ(state().selection().selectedTrackID(), order()[1]);
    EXPECT_EQ(rig->track(order()[2]).name, "Three");

    // Without a title group the drag is not taken.
    DragSource::begin(DragSource::title(titles[0].id), std::nullopt);
    const auto refused = enter(viewport(), namePoint(0), *mime);
    EXPECT_EQ(refused.action, Qt::IgnoreAction);
    EXPECT_FALSE(view->isFileRowTargeted());
    EXPECT_FALSE(drop(viewport(), namePoint(0), *mime).accepted);
    EXPECT_EQ(order().size(), 6u);
    // The drag source is reached through static calls and not through the view, so it is cleared
    // here by hand; otherwise it would still be set after the test.
    DragSource::begin(std::nullopt);
}

TEST_F(ShowListDrops, LiveReorderWithAndWithoutASetlist)
{
    const auto ids = rig->addCues({"A", "B", "C", "D"});
    // The first click selects the row, and the second, on the single selected row, starts the
    // rename that the drag then has to end.
    click(1);
    click(1);
    ASSERT_TRUE(view->editingTrackID());
    ASSERT_TRUE(view->beginRowDrag(ids[1]));
    EXPECT_FALSE(view->editingTrackID()); // a drag ends the rename
    const auto mime = textMime(ids[1]);
    enter(viewport(), namePoint(1), *mime); // its own row: nothing
    EXPECT_EQ(showOrder(), ids);
    // The order changes during the move, before any drop. B dragged down over C goes after it,
    // giving A, C, B, D; over D, now row 3, it goes to the end. The drop itself then changes
    // nothing more.
    EXPECT_EQ(move(viewport(), namePoint(2), *mime).action, Qt::MoveAction);
    EXPECT_EQ(showOrder(), (std::vector<Uuid>{ids[0], ids[2], ids[1], ids[3]}));
    move(viewport(), namePoint(3), *mime);
    EXPECT_EQ(showOrder(), (std::vector<Uuid>{ids[0], ids[2], ids[3], ids[1]}));
    EXPECT_TRUE(drop(viewport(), namePoint(3), *mime).accepted);
    EXPECT_EQ(showOrder(), (std::vector<Uuid>{ids[0], ids[2], ids[3], ids[1]}));
    view->endRowDrag();
    EXPECT_FALSE(view->draggingID());

    // Up over a row: before it. With a setlist only the setlist's order changes.
    state().createSetlist(std::string("Set"));
    const auto before = showOrder();
    ASSERT_TRUE(view->beginRowDrag(ids[3]));
    // The payload still carries B's id while D is the cue being dragged from row 2. D is the one
    // that moves, so the cue is the one given to beginRowDrag.
    enter(viewport(), namePoint(2), *mime);
    move(viewport(), namePoint(0), *mime);
    EXPECT_EQ(order(), (std::vector<Uuid>{ids[3], ids[0], ids[2], ids[1]}));
    EXPECT_EQ(showOrder(), before);
    drop(viewport(), namePoint(0), *mime);
    view->endRowDrag();

    // After the drag ended, the same payload no longer reorders.
    enter(viewport(), namePoint(1), *mime);
    move(viewport(), namePoint(3), *mime);
    EXPECT_EQ(order(), (std::vector<Uuid>{ids[3], ids[0], ids[2], ids[1]}));
    leave(viewport());

    // No drags in show mode or while a map mode is on.
    rig->keys->setMapMode(true);
    EXPECT_FALSE(view->beginRowDrag(ids[0]));
    // Map mode is switched off again first, so that the next refusal can only come from show mode.
    rig->keys->setMapMode(false);
    state().setMode(AppMode::show);
    EXPECT_FALSE(view->beginRowDrag(ids[0]));
    EXPECT_FALSE(DragSource::current());
}

TEST_F(ShowListDrops, ARowDragCarriesTheCueAndEndsWhenTheDragReturns)
{
    const auto ids = rig->addCues({"A", "B"});
    QStringList formats;
    QString text;
    QSize pixmap;
    std::optional<Uuid> duringDrag;
    int drags = 0;
    // The hook stands in for running the real drag, which would block until the pointer is
    // released. It copies out what the checks need while the drag object is certain to exist.
    view->execDrag = [&](QDrag& drag) {
        ++drags;
        formats = drag.mimeData()->formats();
        text = drag.mimeData()->text();
        pixmap = drag.pixmap().size();
        duringDrag = view->draggingID();
        return Qt::MoveAction;
    };
    auto pressAndDrag = [&](int row) {
        const QPoint start = namePoint(row);
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, start);
        // The pointer has to travel at least Qt's start distance before a press turns into a drag;
        // four pixels more leave no doubt.
        const QPoint far = start + QPoint(0, QApplication::startDragDistance() + 4);
        // The event names no button as its cause but reports the left one as held, as a real move
        // during a press does.
        QMouseEvent move(QEvent::MouseMove, far, viewport()->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, far);
    };
    pressAndDrag(1);
    ASSERT_EQ(drags, 1);
    EXPECT_TRUE(formats.contains("application/x-brevant-cue"));
    EXPECT_EQ(text.toStdString(), ids[1].toString());
    // With a one-pixel image no picture of the row follows the pointer.
    EXPECT_EQ(pixmap, QSize(1, 1));
    EXPECT_EQ(duringDrag, ids[1]);
    EXPECT_FALSE(view->draggingID()); // cleared when the drag returned
    EXPECT_FALSE(state().selection().selectedTrackID()); // a drag is no tap

    // Show mode: the press goes nowhere, nothing is dragged.
    state().setMode(AppMode::show);
    pressAndDrag(0);
    EXPECT_EQ(drags, 1);
    EXPECT_FALSE(DragSource::current());
}

} // namespace
} // namespace brevant::testing
