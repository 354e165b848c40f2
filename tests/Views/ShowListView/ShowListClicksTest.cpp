// Clicks, keys, learning, renaming and row following of the show list on a real state and engine.
#include <QLineEdit>
#include <QMenu>

#include "Views/ShowListView/ShowListTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

using ShowListClicks = ShowListTest;

TEST_F(ShowListClicks, ClicksSelectWithCtrlAndShiftAndASecondClickRenames)
{
    const auto ids = rig->addCues({"A", "B", "C", "D", "E"});
    ASSERT_EQ(view->model()->rowCount(), 5);

    click(1);
    EXPECT_EQ(state().selection().selectedTrackID(), ids[1]);
    EXPECT_EQ(state().selection().selectedTrackIDs(), (std::set<Uuid>{ids[1]}));
    EXPECT_FALSE(view->editingTrackID());

    click(2, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    EXPECT_EQ(state().selection().selectedTrackIDs(), (std::set<Uuid>{ids[1], ids[2], ids[4]}));
    click(2, Qt::ControlModifier);
    click(1, Qt::ControlModifier); // the primary stays
    EXPECT_EQ(state().selection().selectedTrackIDs(), (std::set<Uuid>{ids[1], ids[4]}));

    click(4, Qt::ShiftModifier);
    EXPECT_EQ(state().selection().selectedTrackIDs(), (std::set<Uuid>{ids[1], ids[2], ids[3], ids[4]}));
    EXPECT_EQ(state().selection().selectedTrackID(), ids[1]);

    // A plain click on the primary of several collapses without a rename.
    click(1);
    EXPECT_EQ(state().selection().selectedTrackIDs(), (std::set<Uuid>{ids[1]}));
    EXPECT_FALSE(view->editingTrackID());

    // Ctrl and Shift together act as a plain click.
    click(3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state().selection().selectedTrackID(), ids[3]);

    // A second plain click on the single selected cue renames it in its row.
    click(3);
    ASSERT_EQ(view->editingTrackID(), ids[3]);
    auto* field = qobject_cast<QLineEdit*>(view->editor());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText().toStdString(), "Name");
    EXPECT_EQ(field->text().toStdString(), "D");
    EXPECT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, "Drums");
    EXPECT_EQ(rig->track(ids[3]).name, "Drums"); // written per keystroke
    EXPECT_EQ(view->editor(), field); // the field survived the model updates
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(view->editingTrackID());
    EXPECT_EQ(rig->track(ids[3]).name, "Drums");

    // A blank name puts the earlier one back; another cue's click ends a rename.
    click(3);
    field = qobject_cast<QLineEdit*>(view->editor());
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, "   ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(rig->track(ids[3]).name, "Drums");
    click(3);
    ASSERT_TRUE(view->editingTrackID());
    click(0);
    EXPECT_FALSE(view->editingTrackID());
    EXPECT_EQ(state().selection().selectedTrackID(), ids[0]);
}

TEST_F(ShowListClicks, RangesFollowTheActiveSetlistAndModelChangesOnlyTheRowsThatChanged)
{
    const auto ids = rig->addCues({"A", "B", "C", "D"});
    const Uuid setlist = Uuid::random();
    Show show = state().show();
    show.setlists = {Setlist{setlist, "Late", {ids[3], ids[0], ids[2]}}};
    show.activeSetlistID = setlist;
    state().setShow(show);
    ASSERT_EQ(order(), (std::vector<Uuid>{ids[3], ids[0], ids[2]}));
    // A new selection redraws the rows that gain or lose it, nothing else.
    click(1);
    EXPECT_EQ(view->model()->changedLastRefresh(), 1);
    click(0);
    EXPECT_EQ(view->model()->changedLastRefresh(), 2);
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(state().selection().selectedTrackIDs(), (std::set<Uuid>{ids[3], ids[0], ids[2]}));
    EXPECT_FALSE(state().selection().selectedTrackIDs().count(ids[1]));

    // Renaming one cue redraws one row; the setlist memberships are unchanged.
    rig->editTrack(ids[0], [](Track& t) { t.name = "Again"; });
    EXPECT_EQ(view->model()->changedLastRefresh(), 1);
    EXPECT_EQ(view->model()->row(1).displayName.toStdString(), "Again");
    state().toggleInSetlist(setlist, {ids[1]});
    EXPECT_EQ(view->model()->rowCount(), 4);
}

TEST_F(ShowListClicks, MapModesLearnInsteadOfSelectingInBothModes)
{
    const auto ids = rig->addCues({"A", "B"});
    state().selection().setSelectedTrackID(ids[0]);
    rig->midiIn->setMapMode(true);
    rig->keys->setMapMode(true);
    click(1);
    EXPECT_EQ(rig->midiIn->learningTrack(), ids[1]);
    EXPECT_FALSE(rig->keys->learning());
    EXPECT_EQ(state().selection().selectedTrackID(), ids[0]);
    click(1); // the same cue again cancels
    EXPECT_FALSE(rig->midiIn->learningTrack());

    rig->midiIn->setMapMode(false);
    state().setMode(AppMode::show);
    click(1);
    ASSERT_TRUE(rig->keys->learning());
    EXPECT_EQ(*rig->keys->learning(), KeyMapTarget::forCue(ids[1]));
    EXPECT_EQ(state().selection().selectedTrackID(), ids[0]);

    // Learned keys show on the rows while their map mode is on.
    rig->keys->bind(KeyStroke("x"), KeyMapTarget::forCue(ids[0]));
    EXPECT_TRUE(view->model()->row(0).mapComputerKey.has_value());
    EXPECT_FALSE(view->model()->row(0).mapKeyLabel.has_value());
    rig->keys->setMapMode(false);
    EXPECT_FALSE(view->model()->row(0).mapComputerKey.has_value());
}

TEST_F(ShowListClicks, ShowModePicksPreselectsAndBlinksOnlyWhileTheRowIsShown)
{
    const auto ids = rig->addCues({"A", "B", "C"});
    state().setMode(AppMode::show);
    click(1);
    EXPECT_EQ(state().selection().selectedTrackID(), ids[1]);
    EXPECT_FALSE(view->editingTrackID());
    click(1);
    EXPECT_FALSE(view->editingTrackID()); // never a rename in show mode
    EXPECT_FALSE(view->blinkRunning());

    rig->playCue(ids[1]);
    click(2);
    EXPECT_EQ(state().selection().preselectedTrackID(), ids[2]);
    EXPECT_EQ(state().selection().selectedTrackID(), ids[1]);
    EXPECT_TRUE(view->blinkRunning());
    EXPECT_DOUBLE_EQ(TrackRowDelegate::blinkOpacity(0.1), 0.25);
    EXPECT_DOUBLE_EQ(TrackRowDelegate::blinkOpacity(0.6), 0.06);
    EXPECT_DOUBLE_EQ(TrackRowDelegate::blinkOpacity(1.2), 0.25);
    click(2); // picked again: the preselection goes
    EXPECT_FALSE(state().selection().preselectedTrackID());
    EXPECT_FALSE(view->blinkRunning());
}

TEST_F(ShowListClicks, CtrlDeleteRemovesTheSelectionPlainDeleteIsLeftToTheKeyHandler)
{
    const auto ids = rig->addCues({"A", "B", "C", "D"});
    click(1);
    click(2, Qt::ControlModifier);
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Delete);
    EXPECT_EQ(state().show().tracks.size(), 4u);
    QTest::keyClick(&list(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(showOrder(), (std::vector<Uuid>{ids[0], ids[3]}));

    // With a setlist active the cues only leave the setlist.
    state().createSetlist(std::string("Set"));
    click(0);
    QTest::keyClick(&list(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(order(), (std::vector<Uuid>{ids[3]}));
    EXPECT_EQ(showOrder(), (std::vector<Uuid>{ids[0], ids[3]}));

    // Show mode: no deletion; offsets outside the order are skipped.
    state().setMode(AppMode::show);
    state().selection().setSelectedTrackID(ids[3]);
    QTest::keyClick(&list(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(order(), (std::vector<Uuid>{ids[3]}));
    view->deleteByOffsets({5, -1});
    EXPECT_EQ(order(), (std::vector<Uuid>{ids[3]}));
}

TEST_F(ShowListClicks, ChipsFlipFlagsAndANewSelectionScrollsIntoView)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i)
        names.push_back("Cue " + std::to_string(i + 1));
    const auto ids = rig->addCues(names);
    view->resize(460, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(list().verticalScrollBar()->value(), 0); // nothing scrolled at first show

    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipPoint(0, 2));
    EXPECT_TRUE(rig->track(ids[0]).skip);
    EXPECT_FALSE(state().selection().selectedTrackID()); // a chip is no tap
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipPoint(0, 0));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, chipPoint(0, 1));
    EXPECT_TRUE(rig->track(ids[0]).loopCue);
    EXPECT_TRUE(rig->track(ids[0]).autoplay);

    state().selection().setSelectedTrackID(ids[29]);
    EXPECT_TRUE(viewport()->rect().contains(rowRect(29)));
    state().selection().setSelectedTrackID(ids[0]);
    EXPECT_TRUE(viewport()->rect().contains(rowRect(0)));
}

} // namespace
} // namespace brevant::testing
