// The forms of timeline items in the edit panel, on a real application state, with the key map
// and its Qt key adapter installed.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "App/AppState/ShowRenders.h"
#include "App/AppState/TimelineEdits.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/EditPanelView/ItemForms/LoopForm.h"
#include "Views/EditPanelView/ItemForms/MidiTriggerForm.h"
#include "Views/EditPanelView/ItemForms/NoteForm.h"
#include "Views/EditPanelView/ItemForms/OscTriggerForm.h"
#include "Views/EditPanelView/ItemForms/SectionForm.h"
#include "Views/EditPanelView/ItemForms/SectionKeyRow.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/PlaybackSection/EngineFollow.h"
#include "Views/ShowControl/ShowKeyFilter.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// These tests drive the item forms inside a real panel and check both the widgets and the stored
// show. The usual path is to add an item through TimelineEdits, select it, fetch its form with
// form() and type, choose or click; the edit goes through the state, which refreshes the panel.
// Setup adds what section keys need: a handler that stores learned keys, an application-wide key
// filter and an engine that follows the selected cue. Teardown undoes these before the base
// fixture goes. The loop and section fixtures start from this one with their items already in
// place.
class ItemFormTest : public EditPanelTest {
protected:
    void SetUp() override
    {
        EditPanelTest::SetUp();
        // The panel of the base fixture goes first, so that only one panel follows the state and
        // the key map.
        view.reset();
        EditPanelView::Parts parts{rig->state(), rig->engine(),  rig->app.store, &rig->timecode, {}, {},
                                   {},           rig->keys.get()};
        view = std::make_unique<EditPanelView>(std::move(parts));
        view->resize(600, 900);
        view->show();
        // Qt gives keyboard focus only within the active window, and many checks below rely on
        // hasFocus() or on keys reaching the focused widget.
        QApplication::setActiveWindow(view.get());
        QCoreApplication::processEvents();
        // A learned key reaches the show through this handler. It stores the key's token, or
        // removes the hotkey when the signal carries no key, which is how clearing works.
        QObject::connect(&keys(), &KeyMapController::sectionKeyLearned,
                         [this](const Uuid& cue, const Uuid& section, const std::optional<KeyStroke>& key) {
                             const auto binding = TimelineEdits(state()).sectionBinding(cue, section);
                             Section value = binding.get();
                             value.hotkey = key ? std::optional<std::string>(key->token()) : std::nullopt;
                             binding.set(value);
                         });
        filter = std::make_unique<ShowKeyFilter>(rig->state(), rig->engine(), rig->waveform, keys());
        // The filter reads the rig's clock instead of real time, so key handling does not depend
        // on how fast the test runs.
        filter->clock = [this] { return rig->rig().clockSeconds; };
        // Installed on the application, the filter sees key events before the widget they are
        // meant for. That lets it catch a key being learned wherever the focus is.
        QApplication::instance()->installEventFilter(filter.get());
        // The engine follows the selected cue and its edits as under the main window's playback
        // section; the headless loader would keep the cue as first loaded.
        rig->loader.reset();
        follow =
            std::make_unique<EngineFollow>(state(), rig->waveform, makeEngineTarget(rig->engine()), &rig->engine());
        follow->appear();
    }
    void TearDown() override
    {
        // The follower and the filter both hold references into the rig, so they must go before
        // the base fixture tears it down. The filter also has to leave the application before it
        // is destroyed.
        follow.reset();
        QApplication::instance()->removeEventFilter(filter.get());
        filter.reset();
        EditPanelTest::TearDown();
    }

    KeyMapController& keys() { return *rig->keys; }
    // A selected cue 60 s long.
    Uuid cue60()
    {
        const Uuid id = selectCue();
        editCue(id, [](Track& t) { t.duration = 60; });
        return id;
    }
    template <typename F>
    void editCue(const Uuid& id, F change)
    {
        // The whole show is copied, changed and set again, so the panel meets the edit as a change
        // from outside rather than one made in its own fields. The step is closed afterwards so
        // that later edits count as undo steps of their own.
        Show show = state().show();
        show.tracks.update(id, change);
        state().setShow(show);
        rig->closeStep();
    }
    template <typename Form>
    Form& form()
    {
        // Throwing turns a wrong page into a test failure at the call instead of a null
        // dereference later. The returned form belongs to the panel, so a reference to it is good
        // only while that page exists.
        auto* page = dynamic_cast<Form*>(view->page());
        if (!page)
            throw std::logic_error("another form is shown");
        return *page;
    }
    static void commit(FormField* field, const QString& text)
    {
        // Return finishes the entry. Rows that clamp their input, such as times and numbers, are
        // checked after it.
        type(field, text);
        press(field, Qt::Key_Return);
    }
    static void choose(MenuRow* row, const QString& label)
    {
        // Setting the index from code would not emit activated, which Qt reserves for a choice by
        // the user, so it is emitted by hand. The failed assertion returns from this helper only;
        // the test itself goes on.
        const int index = row->menu()->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        emit row->menu()->activated(index);
    }
    // Renames another cue: the show changes, this form's cue does not.
    void touchOtherCue()
    {
        const auto other = rig->addCues({"Other"})[0];
        editCue(other, [](Track& t) { t.name = "Elsewhere"; });
    }

    std::unique_ptr<ShowKeyFilter> filter;
    std::unique_ptr<EngineFollow> follow;
};

// --- Note ---

TEST_F(ItemFormTest, NoteFormEditsTheNoteAndDeletesIt)
{
    const Uuid cue = cue60();
    // The note under test sits between two others, so a wrong index would show up as a change or a
    // deletion of a neighbour. It is number 1 in the stored list.
    const Uuid first = *TimelineEdits(state()).addNote(cue, 5);
    const Uuid note = *TimelineEdits(state()).addNote(cue, 45.5);
    const Uuid last = *TimelineEdits(state()).addNote(cue, 50);
    state().selection().setSelectedNoteID(note);
    rig->closeStep();
    NoteForm& f = form<NoteForm>();
    EXPECT_EQ(f.rows().time->readout()->text(), "0:45.50");
    EXPECT_EQ(f.rows().name->field()->placeholderText(), "Note name");
    EXPECT_GE(f.rows().body->minimumHeight(), 150);
    // A screen reader names the body by its group's title.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.rows().body)->text(QAccessible::Name), "Text");

    // A run of keystrokes in the name is one undo step; any script is stored as typed.
    const std::size_t depth = state().undoDepth();
    QLineEdit* name = f.rows().name->field();
    name->setFocus();
    name->selectAll();
    // The characters are sent as event text with key code 0, because the line edit inserts the
    // text and several of them have no key code to name.
    for (const QChar c : QString::fromUtf8("Größe — 舞台")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(name, &press);
    }
    EXPECT_EQ(rig->track(cue).timelineNotes[1].name, "Größe — 舞台");
    EXPECT_EQ(state().undoDepth(), depth + 1);
    rig->closeStep();

    // The body writes every keystroke; a refresh while it is focused keeps text and cursor.
    NoteBodyEdit* body = f.rows().body;
    body->setFocus();
    QTest::keyClicks(body, "Cue the band");
    EXPECT_EQ(rig->track(cue).timelineNotes[1].body, "Cue the band");
    body->setCursorPosition(3);
    rig->closeStep();
    touchOtherCue();
    // The same page object must still be there: a change elsewhere in the show refreshes the form
    // in place. A rebuilt page would lose the focus and the cursor checked next.
    EXPECT_EQ(view->page(), &f);
    EXPECT_TRUE(body->hasFocus());
    EXPECT_EQ(body->toPlainText(), "Cue the band");
    EXPECT_EQ(body->cursorPosition(), 3);
    EXPECT_EQ(rig->track(cue).timelineNotes[1].body, "Cue the band");

    // Another window changes the body under the focused editor: shown, the cursor kept in range.
    editCue(cue, [](Track& t) { t.timelineNotes[1].body = "Go"; });
    EXPECT_EQ(body->toPlainText(), "Go");
    // The cursor stood at 3 and the new text has two characters, so it moves back to 2, the end of
    // the text.
    EXPECT_EQ(body->cursorPosition(), 2);
    EXPECT_TRUE(body->hasFocus());
    // And back to the text typed earlier (undo): shown again, not taken for what is on screen.
    editCue(cue, [](Track& t) { t.timelineNotes[1].body = "Cue the band"; });
    EXPECT_EQ(body->toPlainText(), "Cue the band");

    // The deletion and the cleared selection together must cost one undo step, so that a single
    // undo brings the note back.
    const std::size_t beforeDelete = state().undoDepth();
    f.rows().remove->click();
    EXPECT_EQ(state().undoDepth(), beforeDelete + 1);
    EXPECT_FALSE(state().selection().selectedNoteID());
    ASSERT_EQ(rig->track(cue).timelineNotes.size(), 2u);
    EXPECT_EQ(rig->track(cue).timelineNotes[0].id, first);
    EXPECT_EQ(rig->track(cue).timelineNotes[1].id, last);
    EXPECT_EQ(view->subject().content.kind, EditContentKind::track);
    state().undo();
    EXPECT_EQ(rig->track(cue).timelineNotes.size(), 3u);
}

// A run too long for word wrapping wraps anywhere (word breaking of such a run takes time
// growing with its square on every keystroke); ordinary text keeps wrapping at words.
TEST_F(ItemFormTest, NoteBodyWrapsLongUnbrokenRunsAnywhere)
{
    const Uuid cue = cue60();
    const Uuid note = *TimelineEdits(state()).addNote(cue, 5);
    state().selection().setSelectedNoteID(note);
    rig->closeStep();
    NoteBodyEdit* body = form<NoteForm>().rows().body;
    // 400 characters is the longest run still wrapped at words, and 401 switches the mode. Spaces
    // and line breaks end a run, so three runs of 400 in one body keep word wrapping, while a
    // single long run between short words changes it for the whole body.
    const std::string run400(400, 'x');
    const struct {
        std::string stored;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {"Hold the last chord", QTextOption::WrapAtWordBoundaryOrAnywhere},
        {run400, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {run400 + "x", QTextOption::WrapAnywhere},
        {run400 + " " + run400 + "\n" + run400, QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"Intro " + std::string(5000, 'y') + " outro", QTextOption::WrapAnywhere},
        {"", QTextOption::WrapAtWordBoundaryOrAnywhere},
    };
    for (const auto& c : cases) {
        editCue(cue, [&](Track& t) { t.timelineNotes[0].body = c.stored; });
        EXPECT_EQ(body->wordWrapMode(), c.wrap) << c.stored.size();
        // Changing the wrap mode must not alter the text itself.
        EXPECT_EQ(body->toPlainText().toStdString(), c.stored);
    }

    // Typing past the limit switches as the text grows; the typed text is stored as typed.
    editCue(cue, [&](Track& t) { t.timelineNotes[0].body = run400; });
    body->setFocus();
    body->moveCursor(QTextCursor::End);
    QTest::keyClicks(body, "z");
    EXPECT_EQ(body->wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_EQ(rig->track(cue).timelineNotes[0].body, run400 + "z");
    // The mode follows the text in both directions: removing one character brings the run from 401
    // back to 400 and word wrapping returns.
    QTest::keyClick(body, Qt::Key_Backspace);
    EXPECT_EQ(body->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(rig->track(cue).timelineNotes[0].body, run400);
}

TEST_F(ItemFormTest, FormOfAVanishedItemShowsThePlaceholderAndWritesNothing)
{
    const Uuid cue = cue60();
    const Uuid note = *TimelineEdits(state()).addNote(cue, 30);
    state().selection().setSelectedNoteID(note);
    rig->closeStep();
    type(form<NoteForm>().rows().name->field(), "Gone soon");
    // The focus leaves the name field, since a focused field may hold on to its typed text and
    // would hide whether the form was emptied.
    view->setFocus();
    // The note disappears with the selection left on it (another window's edit).
    editCue(cue, [](Track& t) { t.timelineNotes.clear(); });
    // The state drops a selection whose item is gone: the panel then moves on to the cue.
    if (view->subject().content.kind != EditContentKind::note) {
        EXPECT_EQ(view->subject().content.kind, EditContentKind::track);
        return;
    }
    // Here the selection still points to the missing note. The form must cope with that by showing
    // an empty name and a time of zero.
    NoteForm& f = form<NoteForm>();
    EXPECT_EQ(f.rows().name->field()->text(), "");
    EXPECT_EQ(f.rows().time->readout()->text(), "0:00.00");
    // The whole show is compared, so a write landing on another item or cue would be noticed as
    // well.
    const Show before = state().show();
    type(f.rows().name->field(), "x");
    f.rows().body->setFocus();
    QTest::keyClicks(f.rows().body, "y");
    EXPECT_EQ(state().show(), before);
}

// --- MIDI trigger ---

TEST_F(ItemFormTest, MidiTriggerFormClampsAndRelabels)
{
    const Uuid cue = cue60();
    const Uuid trigger = *TimelineEdits(state()).addMidiTrigger(cue, 5);
    state().selection().setSelectedMidiTriggerID(trigger);
    rig->closeStep();
    MidiTriggerForm& f = form<MidiTriggerForm>();
    const auto& r = f.rows();
    // The trigger is read from the show again on every call, since a copy taken once would not see
    // later edits.
    const auto stored = [&] { return rig->track(cue).midiTriggers.at(0); };
    EXPECT_EQ(r.type->menu()->currentText(), "CC");
    EXPECT_EQ(r.number->label()->text(), "CC #");
    EXPECT_EQ(r.value->label()->text(), "Value");
    EXPECT_TRUE(r.duration->isHidden());
    EXPECT_EQ(r.time->readout()->text(), "0:05.00");

    struct Case {
        FormField* field;
        const char* typed;
        // The member pointer lets one table check a different field per case.
        std::int64_t MidiTrigger::*member;
        std::int64_t stored;
    };
    // Channels run from 1 to 16, number and value from 0 to 127. Typed numbers outside go to the
    // nearest limit: 0 becomes channel 1, 17 becomes 16, 200 becomes 127 and -5 becomes 0.
    for (const Case& c : {Case{r.channel->field(), "0", &MidiTrigger::channel, 1},
                          Case{r.channel->field(), "17", &MidiTrigger::channel, 16},
                          Case{r.number->field(), "200", &MidiTrigger::number, 127},
                          Case{r.value->field(), "-5", &MidiTrigger::value, 0}}) {
        commit(c.field, c.typed);
        EXPECT_EQ(stored().*c.member, c.stored) << c.typed;
    }

    choose(r.type, "Note On/Off");
    EXPECT_EQ(stored().type, MidiTriggerType::noteOn);
    EXPECT_EQ(stored().number, 127); // kept
    EXPECT_EQ(r.number->label()->text(), "Note #");
    EXPECT_EQ(r.value->label()->text(), "Velocity");
    EXPECT_FALSE(r.duration->isHidden());
    EXPECT_EQ(r.duration->field()->text(), "0.1");
    // The duration keeps the limits of clampedNoteDuration(), 0.01 to 300 s. 2.5 comes last
    // because its survival is checked after the type changes.
    for (const auto& [typed, seconds] : {std::pair{"1000", 300.0}, std::pair{"0", 0.01}, std::pair{"2.5", 2.5}}) {
        commit(r.duration->field(), typed);
        EXPECT_DOUBLE_EQ(stored().durationSeconds, seconds) << typed;
    }
    choose(r.type, "CC");
    // Only the row is hidden. The stored duration stays, so switching back to a note finds it
    // again.
    EXPECT_TRUE(r.duration->isHidden());
    EXPECT_DOUBLE_EQ(stored().durationSeconds, 2.5);

    // A value stored out of range (an older show) is shown as stored.
    view->setFocus();
    editCue(cue, [](Track& t) { t.midiTriggers[0].channel = 40; });
    // Limits apply to what is typed, not to what is read. Clamping on display would hide the
    // stored 40, and writing it back would change the show without an edit by the user.
    EXPECT_EQ(r.channel->field()->text(), "40");

    const std::size_t depth = state().undoDepth();
    r.remove->click();
    EXPECT_EQ(state().undoDepth(), depth + 1);
    EXPECT_TRUE(rig->track(cue).midiTriggers.empty());
    EXPECT_FALSE(state().selection().selectedMidiTriggerID());
}

// --- OSC trigger ---

TEST_F(ItemFormTest, OscTriggerFormStoresTextAsTypedAndPreviews)
{
    const Uuid cue = cue60();
    const Uuid trigger = *TimelineEdits(state()).addOSCTrigger(cue, 5);
    state().selection().setSelectedOSCTriggerID(trigger);
    rig->closeStep();
    OscTriggerForm& f = form<OscTriggerForm>();
    const auto& r = f.rows();
    const auto stored = [&] { return rig->track(cue).oscTriggers.at(0); };
    EXPECT_EQ(r.kind->menu()->currentText(), "None");
    EXPECT_TRUE(r.value->isHidden());
    EXPECT_EQ(r.preview->text(), "/cue/1/go");
    EXPECT_EQ(r.address->field()->font().family(), r.value->field()->font().family());

    type(r.address->field(), " lights/go ");
    // The spaces at both ends are stored, and the text is written while typing, without Return.
    EXPECT_EQ(stored().address, " lights/go ");
    choose(r.kind, "Integer");
    EXPECT_FALSE(r.value->isHidden());
    type(r.value->field(), "5");
    EXPECT_EQ(stored().argumentText, "5");
    // The address ends in a space and the preview puts its own before the argument, hence two
    // spaces ahead of the 5.
    EXPECT_EQ(r.preview->text(), " lights/go  5");

    // Kind switched away and back keeps the text.
    choose(r.kind, "None");
    EXPECT_TRUE(r.value->isHidden());
    EXPECT_EQ(r.preview->text(), " lights/go ");
    // Kind none hides the value row but leaves the text in the trigger, so the Float choice below
    // shows the 5 again.
    EXPECT_EQ(stored().argumentText, "5");
    choose(r.kind, "Float");
    EXPECT_EQ(r.value->field()->text(), "5");
    EXPECT_EQ(stored().argumentKind, OSCArgumentKind::float32);

    rig->closeStep();
    const std::size_t depth = state().undoDepth();
    r.remove->click();
    EXPECT_EQ(state().undoDepth(), depth + 1);
    EXPECT_TRUE(rig->track(cue).oscTriggers.empty());
    EXPECT_FALSE(state().selection().selectedOSCTriggerID());
}

// --- Loop ---

class LoopFormTest : public ItemFormTest {
protected:
    // The tests start with one selected loop from 10 to 20 s in a cue of 60 s, and the numbers
    // they expect follow from this range.
    void SetUp() override
    {
        ItemFormTest::SetUp();
        cue = cue60();
        loop = *TimelineEdits(state()).addLoop(cue, 10, 20);
        state().selection().setSelectedLoopID(loop);
        rig->closeStep();
    }
    // The loop is found by its id, because loops added later may take an earlier place in the
    // list.
    Loop stored() { return rig->track(cue).loops.at(indexOf(loop)); }
    std::size_t indexOf(const Uuid& id)
    {
        const auto& loops = rig->track(cue).loops;
        for (std::size_t i = 0; i < loops.size(); ++i)
            if (loops[i].id == id)
                return i;
        throw std::logic_error("no loop");
    }
    void reset()
    {
        // The focus is taken away first, so that the field used last shows the restored range
        // instead of keeping its own text.
        view->setFocus();
        TimelineEdits(state()).setLoopRange(cue, loop, 10, 20);
        rig->closeStep();
    }
    Uuid cue;
    Uuid loop;
};

TEST_F(LoopFormTest, StartAndEndStayInTheFreeGap)
{
    const auto& r = form<LoopForm>().rows();
    struct Case {
        bool start;
        const char* typed;
        double storedStart, storedEnd;
    };
    // A loop keeps at least 0.05 s and stays inside the cue. Start 25 is past the end at 20 and
    // becomes 19.95; end 5 is before the start at 10 and becomes 10.05. Start -3 stops at 0 and
    // end 90 at the cue's length of 60. The other end never moves.
    for (const Case& c : {Case{true, "25", 19.95, 20}, Case{true, "-3", 0, 20}, Case{false, "5", 10, 10.05},
                          Case{false, "90", 10, 60}}) {
        reset();
        FormField* field = c.start ? r.start->field() : r.end->field();
        commit(field, c.typed);
        EXPECT_DOUBLE_EQ(stored().startSeconds, c.storedStart) << c.typed;
        EXPECT_DOUBLE_EQ(stored().endSeconds, c.storedEnd) << c.typed;
        // The focused field shows what was stored, the readout the new length.
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->text(), timeString(c.start ? c.storedStart : c.storedEnd));
        EXPECT_EQ(r.length->readout()->text(), timeString(c.storedEnd - c.storedStart));
    }

    // Neighbours bound the range; one ending 0.0005 s after the start still counts.
    reset();
    const Uuid before = *TimelineEdits(state()).addLoop(cue, 2, 9);
    const Uuid after = *TimelineEdits(state()).addLoop(cue, 30, 40);
    // The neighbour now overlaps the loop's start at 10 s by half a millisecond. It must still
    // count as lying before the loop: if it were passed over, a typed start of 1 would be accepted
    // and the two loops would overlap.
    editCue(cue, [&](Track& t) { t.loops[indexOf(before)].endSeconds = 10.0005; });
    commit(r.start->field(), "1");
    EXPECT_DOUBLE_EQ(stored().startSeconds, 10.0005);
    // The next loop starts at 30, so 45 is cut there rather than at the cue's end.
    commit(r.end->field(), "45");
    EXPECT_DOUBLE_EQ(stored().endSeconds, 30);
    (void)after;

    // Typing the stored start again adds no undo step.
    rig->closeStep();
    const std::size_t depth = state().undoDepth();
    // The stored start is 10.0005, but its text has two decimals and reads 0:10.00. Entering that
    // text must not count as a change, or merely confirming a field would add undo steps.
    commit(r.start->field(), timeString(stored().startSeconds));
    EXPECT_EQ(state().undoDepth(), depth);
}

TEST_F(LoopFormTest, RefreshWhileATimeRowIsFocusedKeepsItsText)
{
    FormField* end = form<LoopForm>().rows().end->field();
    // The text is left unfinished, without Return, so the refresh that follows could overwrite it
    // with the stored end.
    type(end, "0:30");
    end->setCursorPosition(2);
    // An unchanged count proves that the refresh kept the page instead of building a new one.
    const int built = view->pagesBuilt();
    touchOtherCue();
    EXPECT_EQ(view->pagesBuilt(), built);
    EXPECT_TRUE(end->hasFocus());
    EXPECT_EQ(end->text(), "0:30");
    EXPECT_EQ(end->cursorPosition(), 2);
    press(end, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(stored().endSeconds, 30);
}

TEST_F(LoopFormTest, PassesAttenuationExitAndDucking)
{
    const auto& r = form<LoopForm>().rows();
    // The two rows take turns: one holds the number of passes, the other stands in its place while
    // the loop is endless.
    EXPECT_TRUE(r.passes->isHidden());
    EXPECT_FALSE(r.endlessPasses->isHidden());
    r.playCount->checkBox()->click();
    EXPECT_TRUE(stored().playCountEnabled);
    EXPECT_FALSE(r.passes->isHidden());
    EXPECT_TRUE(r.endlessPasses->isHidden());
    EXPECT_EQ(r.passes->field()->text(), "2");
    // Passes are held between 1 and 999, so 0 becomes 1 and 1500 becomes 999.
    for (const auto& [typed, count] : {std::pair{"0", 1}, std::pair{"1500", 999}, std::pair{"7", 7}}) {
        commit(r.passes->field(), typed);
        EXPECT_EQ(stored().playCount, count) << typed;
    }
    view->setFocus();
    // Switching the count off hides the row and keeps the 7 for the next time it is switched on.
    r.playCount->checkBox()->click();
    EXPECT_TRUE(r.passes->isHidden());
    EXPECT_EQ(stored().playCount, 7);

    // Ducking rows follow "Reduce Volume" and keep their values.
    for (QWidget* row :
         {static_cast<QWidget*>(r.attenuation), static_cast<QWidget*>(r.fadeIn), static_cast<QWidget*>(r.fadeOut)})
        EXPECT_FALSE(row->isEnabled());
    r.reduceVolume->checkBox()->click();
    for (QWidget* row :
         {static_cast<QWidget*>(r.attenuation), static_cast<QWidget*>(r.fadeIn), static_cast<QWidget*>(r.fadeOut)})
        EXPECT_TRUE(row->isEnabled());
    // The reduction is held between 0 and 60 dB, and the field shows the clamped result with one
    // decimal even while it has the focus.
    for (const auto& [typed, db, shown] :
         {std::tuple{"75", 60.0, "60.0"}, std::tuple{"-4", 0.0, "0.0"}, std::tuple{"12.5", 12.5, "12.5"}}) {
        commit(r.attenuationField, typed);
        EXPECT_DOUBLE_EQ(stored().reduceVolumeDb, db) << typed;
        EXPECT_EQ(r.attenuationField->text(), shown) << typed;
    }
    // Fades accept 0 and negative values: the level then moves at once.
    commit(r.fadeIn->field(), "-1");
    EXPECT_DOUBLE_EQ(stored().fadeInSeconds, -1);
    commit(r.fadeOut->field(), "0");
    EXPECT_DOUBLE_EQ(stored().fadeOutSeconds, 0);
    view->setFocus();
    // The 80 is written past the field's limits, straight into the show.
    editCue(cue, [&](Track& t) { t.loops[indexOf(loop)].reduceVolumeDb = 80; });
    // The field shows the limit instead of the stored 80. Unlike the MIDI channel, this value is
    // clamped for display.
    EXPECT_EQ(r.attenuationField->text(), "60.0");
    r.reduceVolume->checkBox()->click();
    EXPECT_FALSE(r.attenuation->isEnabled());
    // Neither showing the value nor switching the reduction off writes the clamped 60 back; only a
    // typed entry changes it.
    EXPECT_DOUBLE_EQ(stored().reduceVolumeDb, 80);

    choose(r.exit, "Next Beat");
    EXPECT_EQ(stored().exitQuantize, JumpQuantize::beat);
    choose(r.exit, "End of Pass");
    // "End of Pass" is stored as no quantize at all. The menu has no "End of Section", which
    // belongs to the section form's jump menu.
    EXPECT_EQ(stored().exitQuantize, std::nullopt);
    EXPECT_EQ(r.exit->menu()->findText("End of Section"), -1);
}

TEST_F(LoopFormTest, DeleteIsOneUndoStepAndClearsTheSelection)
{
    // The second loop shows that the deletion takes the selected loop and leaves the rest.
    const Uuid other = *TimelineEdits(state()).addLoop(cue, 30, 40);
    rig->closeStep();
    const std::size_t depth = state().undoDepth();
    form<LoopForm>().rows().remove->click();
    EXPECT_EQ(state().undoDepth(), depth + 1);
    ASSERT_EQ(rig->track(cue).loops.size(), 1u);
    EXPECT_EQ(rig->track(cue).loops[0].id, other);
    EXPECT_FALSE(state().selection().selectedLoopID());
    EXPECT_EQ(view->subject().content.kind, EditContentKind::track);
}

// --- Section ---

class SectionFormTest : public ItemFormTest {
protected:
    void SetUp() override
    {
        ItemFormTest::SetUp();
        cue = cue60();
        // Both sections are added without an end of their own, at 10 and 30 s, and the first is
        // selected. Several expected values below come from the neighbour's start or the cue's
        // length of 60 s.
        first = *TimelineEdits(state()).addSection(cue, 10, std::nullopt, std::string("Verse"));
        second = *TimelineEdits(state()).addSection(cue, 30, std::nullopt, std::string("Chorus"));
        select(first);
    }
    void select(const Uuid& id)
    {
        state().selection().setSelectedSectionID(id);
        rig->closeStep();
    }
    Section stored(const Uuid& id)
    {
        for (const Section& s : rig->track(cue).sections)
            if (s.id == id)
                return s;
        throw std::logic_error("no section");
    }
    // The rows are looked up on each call, because selecting another section may replace the page.
    // The call throws when another kind of form is shown.
    const SectionForm::Rows& rows() { return form<SectionForm>().rows(); }
    Uuid cue, first, second;
};

TEST_F(SectionFormTest, RangeKeepsTheOtherEndAsShown)
{
    // Clearing the stored ends makes them implied, so the form has to work out the end it shows.
    editCue(cue, [](Track& t) {
        for (Section& s : t.sections)
            s.endSeconds.reset();
    });
    EXPECT_EQ(rows().end->field()->text(), "0:30.00"); // the next section's start
    EXPECT_EQ(rows().length->readout()->text(), "0:20.00");
    // Moving the start also stores the end that was on screen. Otherwise the end would remain
    // implied and could move later with the next section.
    commit(rows().start->field(), "12");
    EXPECT_DOUBLE_EQ(stored(first).timeSeconds, 12);
    EXPECT_EQ(stored(first).endSeconds, 30.0); // made explicit
    commit(rows().end->field(), "45");
    EXPECT_EQ(stored(first).endSeconds, 30.0); // cut at the neighbour
    commit(rows().end->field(), "5");
    // The shortest section is 0.05 s, so an end typed before the start at 12 becomes 12.05.
    EXPECT_DOUBLE_EQ(*stored(first).endSeconds, 12.05);
    EXPECT_DOUBLE_EQ(stored(first).timeSeconds, 12);

    // The last section runs to the cue's end.
    view->setFocus();
    select(second);
    EXPECT_EQ(rows().end->field()->text(), "1:00.00");
    commit(rows().start->field(), "90");
    // The start stops 0.05 s short of the end: 60 - 0.05 = 59.95.
    EXPECT_DOUBLE_EQ(stored(second).timeSeconds, 59.95);
    EXPECT_DOUBLE_EQ(*stored(second).endSeconds, 60);
    commit(rows().start->field(), "1");
    // The first section was left ending at 12.05 by the entries above, and that is as far back as
    // this start can go.
    EXPECT_DOUBLE_EQ(stored(second).timeSeconds, 12.05); // the previous section's end
}

TEST_F(SectionFormTest, PresetColourCountInAndJumps)
{
    MenuRow* preset = rows().preset;
    EXPECT_EQ(preset->menu()->currentText(), "Verse");
    // Eight items are the presets alone; the name "Verse" is one of them and needs no extra item.
    EXPECT_EQ(preset->menu()->count(), 8);
    type(rows().name->field(), "Coda");
    view->setFocus();
    // A name that is no preset is put first in the menu and selected, so the menu agrees with the
    // name field.
    EXPECT_EQ(preset->menu()->itemText(0), "Coda");
    EXPECT_EQ(preset->menu()->currentIndex(), 0);
    type(rows().name->field(), "");
    press(rows().name->field(), Qt::Key_Backspace);
    EXPECT_EQ(preset->menu()->itemText(0), "Custom");
    choose(preset, "Chorus");
    EXPECT_EQ(stored(first).name, "Chorus");
    // Once the name is a preset again the extra item is gone, so the menu does not gather old
    // names.
    EXPECT_EQ(preset->menu()->count(), 8);

    choose(rows().color, "Blue");
    EXPECT_EQ(stored(first).colorHex, std::optional<std::string>("#0A84FF"));
    choose(rows().color, "Default");
    // The default colour is stored as no colour rather than as a colour value.
    EXPECT_EQ(stored(first).colorHex, std::nullopt);

    // Count-in: the grid is off, so only a count-in already set can be changed (switched off).
    editCue(cue, [](Track& t) { t.beatgridEnabled = false; });
    EXPECT_FALSE(rows().countIn->isEnabled());
    EXPECT_TRUE(rows().countInNote->isHidden());
    state().renders().setSectionCountIn(cue, first, 2);
    // The stored count-in enables the row although the grid is still off, and the note beneath it
    // appears.
    EXPECT_TRUE(rows().countIn->isEnabled());
    EXPECT_FALSE(rows().countInNote->isHidden());
    choose(rows().countIn, "Off");
    // "Off" removes the value instead of storing 0 bars.
    EXPECT_EQ(stored(first).countInBars, std::nullopt);
    state().renders().setSectionCountIn(cue, first, 3);
    EXPECT_EQ(rows().countIn->menu()->count(), 5);
    EXPECT_EQ(rows().countIn->menu()->currentText(), "3 Bars");

    // "Jump On" is the cue's; "Beat Grid" shows while the grid is off.
    EXPECT_FALSE(rows().beatGrid->isHidden());
    EXPECT_EQ(rows().beatGrid->readout()->text(), QString::fromUtf8("Off — between sections, jumps are immediate"));
    // The choice is written to the cue, not to the section, so the second section shows it too
    // when it is selected further down.
    choose(rows().jumpOn, "Next Beat");
    EXPECT_EQ(rig->track(cue).sectionJumpQuantize, JumpQuantize::beat);
    EXPECT_EQ(rows().beatGrid->readout()->text(), QString::fromUtf8("Off — jumps are immediate"));
    editCue(cue, [](Track& t) {
        t.beatgridEnabled = true;
        t.bpm = 120;
    });
    EXPECT_TRUE(rows().beatGrid->isHidden());
    select(second);
    EXPECT_EQ(rows().jumpOn->menu()->currentText(), "Next Beat");

    const std::size_t depth = state().undoDepth();
    rows().remove->click();
    EXPECT_EQ(state().undoDepth(), depth + 1);
    EXPECT_EQ(rig->track(cue).sections.size(), 1u);
    EXPECT_FALSE(state().selection().selectedSectionID());
}

// --- Section key ---

TEST_F(SectionFormTest, BeatGridSentenceIsReadWholeInANarrowColumn)
{
    // Grid off with jumps at the section's end gives the longer of the two sentences, the harder
    // one to fit.
    editCue(cue, [](Track& t) {
        t.beatgridEnabled = false;
        t.sectionJumpQuantize = JumpQuantize::section;
    });
    // One width on either side of 520, so the sentence is measured in the wide layout and in the
    // stacked one.
    for (const int width : {600, 420}) {
        view->resize(width, 900);
        view->show();
        QCoreApplication::processEvents();
        const ElidedLabel* readout = rows().beatGrid->readout();
        ASSERT_TRUE(readout->isVisible());
        // The shown text is compared with the full sentence because an elided label would still
        // return the whole of it from text().
        EXPECT_EQ(readout->shownText(), QString::fromUtf8("Off — between sections, jumps are immediate")) << width;
        // The text is wrapped at the label's real width with height to spare. The result is the
        // room it needs, and the label must be at least that large or lines would be cut off.
        const QRect needed = readout->fontMetrics().boundingRect(QRect(0, 0, readout->width(), 10000), Qt::TextWordWrap,
                                                                 readout->text());
        EXPECT_LE(needed.width(), readout->width()) << width;
        EXPECT_LE(needed.height(), readout->height()) << width;
    }
}

TEST_F(SectionFormTest, LearningAKey)
{
    // The pointer is kept for the whole test, which works because the edits below refresh the same
    // page.
    SectionKeyRow* row = rows().key;
    EXPECT_EQ(row->keyButton()->text(), QString::fromUtf8("Set Key…"));
    EXPECT_TRUE(row->clearButton()->isHidden());
    // The same key is given to the other section and to the cue, to show that learning takes it
    // from the section but leaves the cue's binding alone.
    editCue(cue, [&](Track& t) { t.sections[1].hotkey = "k"; });
    keys().bind(KeyStroke("k"), KeyMapTarget::forCue(cue));
    // With the focus on the panel itself, the keys sent below are not typed into a text field.
    view->setFocus();

    row->keyButton()->click();
    EXPECT_EQ(row->keyButton()->text(), QString::fromUtf8("Press a key…"));
    // Keys that give no key stroke keep the row learning.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Left, Qt::Key_Up, Qt::Key_Return}) {
        QTest::keyClick(view.get(), key);
        EXPECT_TRUE(row->learning()) << key;
    }
    EXPECT_EQ(stored(first).hotkey, std::nullopt);
    QTest::keyClick(view.get(), Qt::Key_K);
    EXPECT_FALSE(row->learning());
    EXPECT_EQ(stored(first).hotkey, std::optional<std::string>("k"));
    EXPECT_EQ(stored(second).hotkey, std::nullopt); // taken from the other section
    EXPECT_EQ(keys().cueMappings().at(cue), KeyStroke("k")); // a cue key stays
    EXPECT_EQ(row->keyButton()->text(), "Key K");
    EXPECT_FALSE(row->clearButton()->isHidden());

    // Escape keeps the old key; a second click cancels; Delete clears.
    row->keyButton()->click();
    // While the row is learning there is nothing to clear by button, so it hides even though a key
    // is stored.
    EXPECT_TRUE(row->clearButton()->isHidden());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(row->learning());
    EXPECT_EQ(stored(first).hotkey, std::optional<std::string>("k"));
    row->keyButton()->click();
    row->keyButton()->click();
    EXPECT_FALSE(row->learning());
    EXPECT_EQ(row->keyButton()->text(), "Key K");
    row->keyButton()->click();
    // Backspace clears as Delete does. It ends the learning with no key, and the handler in the
    // fixture then removes the hotkey.
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    EXPECT_FALSE(row->learning());
    EXPECT_EQ(stored(first).hotkey, std::nullopt);
    EXPECT_EQ(row->keyButton()->text(), QString::fromUtf8("Set Key…"));

    // The clear button.
    editCue(cue, [&](Track& t) { t.sections[0].hotkey = "5"; });
    EXPECT_EQ(row->keyButton()->text(), "Key 5");
    row->clearButton()->click();
    EXPECT_EQ(stored(first).hotkey, std::nullopt);

    // A stored text that is no key reads as none.
    editCue(cue, [&](Track& t) { t.sections[0].hotkey = ""; });
    EXPECT_EQ(row->keyButton()->text(), QString::fromUtf8("Set Key…"));
    // The clear button follows what is readable as a key, not whether a string is stored.
    EXPECT_TRUE(row->clearButton()->isHidden());
}

TEST_F(SectionFormTest, LearningGoesOnWhileTypingAndShortcutsStillWork)
{
    int quit = 0;
    auto* action = new QAction(view.get());
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // The shortcut applies to the whole application, so it has to fire while the key filter is
    // waiting for a key.
    action->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(action, &QAction::triggered, [&quit] { ++quit; });
    view->addAction(action);

    SectionKeyRow* row = rows().key;
    view->setFocus();
    row->keyButton()->click();
    QTest::keyClick(view.get(), Qt::Key_Q, Qt::ControlModifier);
    // The shortcut runs once, is not taken as the section's key and does not end the learning.
    EXPECT_EQ(quit, 1);
    EXPECT_TRUE(row->learning());

    QLineEdit* name = rows().name->field();
    name->setFocus();
    name->selectAll();
    // Plain letters go to the focused text field, so renaming a section during learning neither
    // sets a key nor loses characters.
    QTest::keyClicks(name, "ab");
    EXPECT_EQ(stored(first).name, "ab");
    EXPECT_TRUE(row->learning());
    EXPECT_EQ(stored(first).hotkey, std::nullopt);
}

// As a new user would: a key learned in the form jumps to its section in show mode, the cue's
// edits (its length here) reaching the engine on the way.
TEST_F(SectionFormTest, ALearnedKeyJumpsToItsSectionInShowMode)
{
    PlaybackEngine& engine = rig->engine();
    // The follower must have loaded the cue already; without it the jumps below would have nothing
    // to move.
    ASSERT_EQ(engine.currentCueID(), cue);
    select(second);
    // The focus stays off the text fields so that J is taken as a key and not as text.
    view->setFocus();
    rows().key->keyButton()->click();
    QTest::keyClick(view.get(), Qt::Key_J);
    ASSERT_EQ(stored(second).hotkey, std::optional<std::string>("j"));

    // Not in edit mode.
    QTest::keyClick(view.get(), Qt::Key_J);
    EXPECT_NEAR(engine.currentTime(), 0, 1e-9);

    // The same key press did nothing in edit mode; from here on it jumps to the second section's
    // start at 30 s.
    state().setMode(AppMode::show);
    QTest::keyClick(view.get(), Qt::Key_J);
    EXPECT_NEAR(engine.currentTime(), 30, 1e-9);

    // A start moved in the form is where the key goes next (show mode leaves no item selected).
    state().setMode(AppMode::edit);
    select(second);
    // 45 lies between the first section and the cue's end at 60, so it is stored as typed, and the
    // hotkey stays with the section.
    commit(rows().start->field(), "45");
    ASSERT_DOUBLE_EQ(stored(second).timeSeconds, 45);
    // The start field still has the focus after Return, and J would go to it as text.
    view->setFocus();
    state().setMode(AppMode::show);
    QTest::keyClick(view.get(), Qt::Key_J);
    EXPECT_NEAR(engine.currentTime(), 45, 1e-9);
    EXPECT_EQ(engine.currentCueID(), cue);
}

TEST_F(SectionFormTest, LeavingTheSectionStopsLearning)
{
    struct Case {
        const char* how;
        std::function<void()> leave;
    };
    const Uuid note = *TimelineEdits(state()).addNote(cue, 5);
    rig->closeStep();
    // Three ways of leaving: another item of the same kind, an item of another kind, and hiding
    // the panel with the selection unchanged.
    for (const Case& c : {Case{"another section", [&] { state().selection().setSelectedSectionID(second); }},
                          Case{"a note", [&] { state().selection().setSelectedNoteID(note); }},
                          Case{"panel hidden", [&] { view->hide(); }}}) {
        view->show();
        // A note left selected by the previous round would keep its own form on screen, so it is
        // dropped before the section is selected again.
        state().selection().setSelectedNoteID(std::nullopt);
        select(first);
        view->setFocus();
        rows().key->keyButton()->click();
        // Learning has to be running here, or the check after leaving would pass without testing
        // anything.
        ASSERT_TRUE(keys().learning()) << c.how;
        // A refresh in place is not leaving.
        touchOtherCue();
        EXPECT_TRUE(keys().learning()) << c.how;
        c.leave();
        EXPECT_FALSE(keys().learning()) << c.how;
        // Leaving cancels the learning and stores nothing.
        EXPECT_EQ(stored(first).hotkey, std::nullopt) << c.how;
    }
    // Learning of another target is left alone.
    view->show();
    state().selection().setSelectedNoteID(std::nullopt);
    select(first);
    // Here the learning was started for the cue and not by the section's row. Changing the section
    // may stop only learning that belongs to that section, so this one goes on.
    keys().beginLearning(KeyMapTarget::forCue(cue));
    state().selection().setSelectedSectionID(second);
    EXPECT_EQ(keys().learning(), KeyMapTarget::forCue(cue));
}

} // namespace
} // namespace brevant::testing
