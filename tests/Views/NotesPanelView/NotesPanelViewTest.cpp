// The notes panel on a real application state and engine (offline device), shown offscreen.
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "Views/KitTestSupport.h"
#include "Views/NotesPanelView/NotesPanelView.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Delivers what a pass of the event loop leaves behind: a change made by a queued signal posts its
// repaint during that pass, and the pass does not deliver it.
void settle()
{
    // One pass can post work for the next, so a single one is not enough. A repaint left over
    // would land in the following tick and be counted there.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// Counts the paint events of a widget and all its children.
class PaintCounter : public QObject {
public:
    // The children are collected once, here; widgets created later are not counted, so build the
    // counter when the view is complete.
    explicit PaintCounter(QWidget& root)
    {
        root.installEventFilter(this);
        for (QWidget* child : root.findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Each widget painted adds one, so a single repaint may add several. Compare whether the
        // count moved, not by how much.
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so the widgets still paint as usual.
        return false;
    }
};

class NotesPanelTest : public KitTest {
protected:
    void SetUp() override
    {
        // The rig comes first because the view is built on its state and engine.
        rig = std::make_unique<ShowRig>();
        view = std::make_unique<NotesPanelView>(rig->state(), rig->engine());
        view->resize(420, 600);
        view->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The view goes before the state and engine it was given.
        view.reset();
        rig.reset();
    }
    AppState& state() { return rig->state(); }
    PlaybackEngine& engine() { return rig->engine(); }

    std::unique_ptr<ShowRig> rig;
    std::unique_ptr<NotesPanelView> view;
};

TEST_F(NotesPanelTest, ALongNoteScrollsWithItsTitle)
{
    const Uuid cue = rig->addCues({"Song"})[0];
    Note note;
    note.name = "Scene change";
    // Sixty lines are far taller than the 600-high panel, so the note has to scroll.
    for (int line = 1; line <= 60; ++line)
        note.body += "Line " + std::to_string(line) + " of the stage manager's calls\n";
    // Due at 0, so the note is reached as soon as the cue plays.
    note.timeSeconds = 0;
    rig->editTrack(cue, [&](Track& t) { t.timelineNotes = {note}; });
    state().selection().setSelectedTrackID(cue);
    rig->playCue(cue);
    settle();
    ASSERT_EQ(view->noteTitleText().toStdString(), "Scene change");

    // The body is as tall as its text; the one scroll view around title and body scrolls.
    QTextBrowser& body = *view->noteBody();
    EXPECT_GE(body.height(), static_cast<int>(body.document()->size().height()));
    EXPECT_EQ(body.verticalScrollBar()->maximum(), 0);
    // The three parents are the content widget, the scroll area's viewport and the scroll area
    // itself. Another container around the body would make the cast null and stop the test at the
    // next check.
    auto* scroll = qobject_cast<QScrollArea*>(body.parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    // Without room to scroll, the move to the maximum further down would do nothing.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    QLabel* title = nullptr;
    // Searching only inside the scrolled widget proves that the title moves with the body and is
    // not fixed above it.
    for (QLabel* label : scroll->widget()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Scene change"))
            title = label;
    ASSERT_NE(title, nullptr) << "the title sits in the same scroll view";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    // Maps the title's bottom edge into the viewport; a negative y means that the whole title is
    // above the visible part.
    EXPECT_LT(title->mapTo(scroll->viewport(), QPoint(0, title->height())).y(), 0) << "scrolled away with the body";
}

TEST_F(NotesPanelTest, FollowsAPlayingCueAndRepaintsOnlyAtCrossings)
{
    const Uuid cue = rig->addCues({"Song"})[0];
    EXPECT_EQ(view->headerTitle().toStdString(), "Notes");
    EXPECT_EQ(view->placeholderTitle().toStdString(), "No Selection");

    Note verse, chorus;
    verse.name = "Verse";
    verse.body = "Watch the singer";
    verse.timeSeconds = 0.5;
    // Left without a name on purpose: the panel is expected to show "Untitled Note" for it.
    chorus.body = "Lights up";
    chorus.timeSeconds = 1.0;
    MidiTrigger kick;
    kick.name = "Kick";
    kick.type = MidiTriggerType::noteOn;
    kick.number = 60;
    kick.value = 127;
    kick.channel = 1;
    kick.timeSeconds = 0.75;
    OSCTrigger go;
    go.address = "/cue/1/go";
    go.timeSeconds = 1.5;
    rig->editTrack(cue, [&](Track& t) {
        t.timelineNotes = {verse, chorus};
        t.midiTriggers = {kick};
        t.oscTriggers = {go};
    });
    state().selection().setSelectedTrackID(cue);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->placeholderTitle().toStdString(), "No Note Reached Yet");
    EXPECT_TRUE(view->midiRowText().isEmpty());

    rig->playCue(cue); // 0.1 s in
    QCoreApplication::processEvents();
    PaintCounter paints(*view);
    std::vector<int> paintedAt;
    std::vector<int> changedAt;
    // Sixty ticks of 1/30 s are two seconds, which takes the playhead from 0.1 to 2.1, past the
    // last item at 1.5.
    for (int tick = 0; tick < 60; ++tick) {
        // A copy, so that the comparison after the tick is against the old reading.
        const auto before = view->reading();
        const int count = paints.count;
        rig->rig().advance(1.0 / 30);
        settle();
        if (paints.count != count)
            paintedAt.push_back(tick);
        if (!(view->reading() == before))
            changedAt.push_back(tick);
    }
    // Four crossings in two seconds: the verse, the kick, the chorus and the OSC trigger.
    EXPECT_EQ(changedAt.size(), 4u);
    // The same ticks in both lists mean that no tick painted without a new reading and that no
    // repaint came a tick late.
    EXPECT_EQ(paintedAt, changedAt);
    EXPECT_EQ(view->noteTitleText().toStdString(), "Untitled Note");
    EXPECT_EQ(view->noteBody()->toPlainText().toStdString(), "Lights up");
    EXPECT_EQ(view->midiRowText().toStdString(), "Kick — Note 60 vel 127 · Ch 1");
    EXPECT_EQ(view->oscRowText().toStdString(), "Untitled Trigger — /cue/1/go");

    // A selection in the note survives ticks that change nothing.
    QTextCursor cursor(view->noteBody()->document());
    // Setting the body's text again would drop this selection, so its survival shows that an
    // unchanged reading leaves the text alone.
    cursor.select(QTextCursor::Document);
    view->noteBody()->setTextCursor(cursor);
    rig->rig().advance(0.2);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->noteBody()->textCursor().selectedText().toStdString(), "Lights up");

    // An edited note shows its new text; a deleted one leaves the placeholder.
    rig->editTrack(cue, [](Track& t) { t.timelineNotes[1].name = "Chorus"; });
    QCoreApplication::processEvents();
    EXPECT_EQ(view->noteTitleText().toStdString(), "Chorus");
    // Kept to check that the reading lets go of the id once its note is deleted.
    const auto stale = view->reading().noteID;
    rig->editTrack(cue, [](Track& t) { t.timelineNotes.clear(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(view->placeholderTitle().toStdString(), "No Note Reached Yet");
    EXPECT_NE(view->reading().noteID, stale);

    state().selection().setSelectedTrackID(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->placeholderTitle().toStdString(), "No Selection");
    EXPECT_TRUE(view->midiRowText().isEmpty());
    EXPECT_TRUE(view->oscRowText().isEmpty());
}

TEST_F(NotesPanelTest, NowPlayingAcrossPlayPauseAdvanceAndPreselect)
{
    const Uuid cue = rig->addPlaylist({"Alpha", "Beta", "Gamma"});
    // The blank space and line breaks around the text are there to be trimmed; the panel is
    // expected to show only the words.
    rig->editTrack(cue, [](Track& t) { t.notes = "  \n Bring the lights down \n "; });
    // A copy of the titles, whose ids drive the preselect and jump calls below.
    const auto titles = rig->track(cue).playlist->titles;
    state().selection().setSelectedTrackID(cue);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->headerTitle().toStdString(), "Now Playing");
    using L = QStringList;
    // The selection loads the cue, parked at its first title.
    const auto texts = [&] {
        // Queued changes reach the panel only when events run, so each reading of the texts
        // delivers them first.
        QCoreApplication::processEvents();
        return view->nowPlayingTexts();
    };
    // Not Started applies only while this cue is not the engine's current one; if the selection
    // has already loaded it, the check is passed over.
    if (engine().currentCueID() != cue) {
        EXPECT_EQ(texts(), (L{"NOT STARTED", "Press GO to start", "FIRST UP", "Alpha", "Bring the lights down"}));
    }

    rig->playCue(cue);
    // The countdown rounds up: 9.9 s left shows as -0:10, and 8.9 s as -0:09.
    EXPECT_EQ(texts(), (L{"PLAYING", "Title 1 of 3", "Alpha", "-0:10", "UP NEXT", "Beta", "Bring the lights down"}));
    rig->rig().advance(1.0);
    EXPECT_EQ(texts()[3].toStdString(), "-0:09");

    engine().pause();
    EXPECT_EQ(texts()[0].toStdString(), "PAUSED");

    engine().playlistPreselect(titles[2].id);
    // The mark is an entry of its own after the next title, so whatever follows it moves down by
    // one.
    EXPECT_EQ(texts(),
              (L{"PAUSED", "Title 1 of 3", "Alpha", "-0:09", "UP NEXT", "Gamma", "PICKED", "Bring the lights down"}));
    engine().playlistPreselect(titles[2].id); // again: the mark goes
    EXPECT_EQ(texts()[5].toStdString(), "Beta");

    // The jump comes while paused and does not start playback. The new title stands at its start,
    // so the status turns from PAUSED to READY.
    engine().playlistJump(titles[1].id);
    const auto jumped = texts();
    // Stops the test before the entries are indexed, as reading past the end of the list is not
    // allowed.
    ASSERT_GE(jumped.size(), 6);
    EXPECT_EQ(jumped[1].toStdString(), "Title 2 of 3");
    EXPECT_EQ(jumped[2].toStdString(), "Beta");
    EXPECT_EQ(jumped[0].toStdString(), "READY");

    // Back to a regular cue: the header follows.
    const Uuid song = rig->addCues({"Song"})[0];
    state().selection().setSelectedTrackID(song);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->headerTitle().toStdString(), "Notes");
    EXPECT_TRUE(view->nowPlayingTexts().isEmpty());
}

} // namespace
} // namespace brevant::testing
