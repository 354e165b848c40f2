// The Keys, MIDI and OSC pages of the Settings window offscreen, over a real application state,
// engine and show-control controllers (MIDI on the in-process loopback), with keys typed into the
// window through the application-wide key monitor.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "App/Playback/SelectionLoader.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/OscDiagnostics.h"
#include "App/ShowControl/ShowControlWiring.h"
#include "App/ShowControl/WaveformController.h"
#include "SettingsTestSupport.h"
#include "Views/FormControls/Rows.h"
#include "Views/KitTestSupport.h"
#include "Views/Settings/KeysPage.h"
#include "Views/TextFit.h"
#include "Views/Settings/MidiPage.h"
#include "Views/Settings/OscPage.h"
#include "Views/Settings/TimecodePage.h"
#include "Views/Theme/Theme.h"
#include "Views/ShowControl/ShowKeyFilter.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant {
namespace {

// The Settings rig with the show-control controllers the main window owns, their wiring, a cue
// of audio to fire, and the key monitor installed on the application.
struct ControlRig : testing::SettingsRig {
    // The wiring and the key filter take references to the controllers, so they are built after
    // them. The filter goes onto the application only once its clock is set, and the show with its
    // two cues is set last, when all the controllers exist.
    ControlRig()
    {
        loader = std::make_unique<SelectionLoader>(*state, *engine);
        keys = std::make_unique<KeyMapController>(settings, KeyMapController::Options{false});
        // Runs each task at once on the caller's stack instead of queueing it, so a test can read
        // what a loopback note did right after playing it, without turning the event loop.
        midi = std::make_unique<MidiController>(settings, watcher, [](std::function<void()> task) { task(); });
        midiOutput = std::make_unique<MidiOutputController>(settings, watcher, timers);
        osc = std::make_unique<OSCController>(settings, timers, oscLog);
        // Counts each settingsChanged signal as one restart. Tests compare with a count read just
        // before the step they check, so signals raised while setting up do not matter.
        QObject::connect(osc.get(), &OSCController::settingsChanged, [this] { ++oscRestarts; });
        wiring = std::make_unique<ShowControlWiring>(
            ShowControlWiring::Parts{*state, *engine, waveform, *midi, *keys, *midiOutput});
        wiring->install();
        filter = std::make_unique<ShowKeyFilter>(*state, *engine, waveform, *keys);
        // The lambda captures the rig, so the filter reads the current value of clockSeconds at
        // each call and does not follow real time.
        filter->clock = [this] { return clockSeconds; };
        // On the application object the filter sees a key before the widget it is sent to,
        // whichever window that widget is in. This is how keys typed into the Settings window
        // reach the key map.
        QApplication::instance()->installEventFilter(filter.get());

        audio = media.constant("cue.wav", 20);
        // This is a copy: the application state learns of the lane and the cues only through
        // setShow below.
        Show show = state->show();
        show.ensureLaneCount(1);
        for (const char* name : {"Intro", "Closer"}) {
            Track cue = testing::cueWith({audio}, 20);
            cue.name = name;
            cue.duration = 20;
            // Keeps the ids in the order the cues are made, so cues[0] is "Intro" and cues[1] is
            // "Closer" in every test.
            cues.push_back(cue.id);
            show.tracks.push_back(cue);
        }
        show.normalizeLanes();
        state->setShow(show);
    }
    // The body runs before any member is destroyed. The filter leaves the application first, so it
    // gets no events while the window goes down, and the window is deleted while the controllers
    // its pages were given still exist. The rig does not own the window but finds it through the
    // static accessor, which gives null when none is open.
    ~ControlRig()
    {
        QApplication::instance()->removeEventFilter(filter.get());
        if (QWidget* window = SettingsWindowController::window())
            delete window;
    }

    // Adds the rig's controllers to the base rig's objects as plain pointers. Ownership stays with
    // the rig, so the window must not outlive it.
    AppObjects controlObjects()
    {
        AppObjects o = objects();
        o.keys = keys.get();
        o.midi = midi.get();
        o.midiOutput = midiOutput.get();
        o.osc = osc.get();
        return o;
    }
    QWidget* openOn(const QString& tab)
    {
        QWidget* window = SettingsWindowController::open(tab, controlObjects(), services());
        window->show();
        // QApplication::focusWidget() and a field's focus depend on an active window, so the
        // window is made active here rather than left to the platform.
        QApplication::setActiveWindow(window);
        return window;
    }
    void select(SettingsTab tab) { view().select(tab); }
    // A key typed into the Settings window, as the operator would.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* window = SettingsWindowController::window();
        // With no focused widget the key goes to the window itself, which happens when only learn
        // buttons were clicked, as they take no focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, key, modifiers);
    }

    // Members are destroyed in reverse order of declaration: the filter and the wiring go first,
    // then the controllers, and the waveform and the log they were given go last. A new member
    // belongs below whatever it refers to.
    OSCDiagnostics oscLog{std::nullopt};
    WaveformController waveform;
    std::unique_ptr<SelectionLoader> loader;
    std::unique_ptr<KeyMapController> keys;
    std::unique_ptr<MidiController> midi;
    std::unique_ptr<MidiOutputController> midiOutput;
    std::unique_ptr<OSCController> osc;
    std::unique_ptr<ShowControlWiring> wiring;
    std::unique_ptr<ShowKeyFilter> filter;
    testing::Media media;
    std::optional<FileUrl> audio;
    std::vector<Uuid> cues;
    int oscRestarts = 0;
};

class ControlPagesTest : public KitTest {};

// The button's title tells the learn's state: "Press a key…" while one is pending, "Learn"
// otherwise.
QString learnTitle(LearnControl* control)
{
    return control->learnButton()->text();
}

TEST_F(ControlPagesTest, KeysLearnedInTheWindowFollowTheReservedKeysAndFireGo)
{
    ControlRig rig;
    rig.openOn("Keys");
    auto& page = rig.page<KeysPage>(SettingsTab::keys);
    LearnControl* go = page.learnControl(ShowAction::go);
    EXPECT_EQ(go->learnButton()->focusPolicy(), Qt::NoFocus) << "Space and Return must reach the key monitor";
    EXPECT_EQ(go->status()->text(), "Not mapped");
    EXPECT_FALSE(go->removeButton()->isEnabled());
    EXPECT_DOUBLE_EQ(go->removeButton()->opacity(), 0.3);

    QTest::mouseClick(go->learnButton(), Qt::LeftButton);
    EXPECT_EQ(learnTitle(go), "Press a key…");
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } ignored[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier}, {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Tab", Qt::Key_Tab, Qt::NoModifier},     {"an arrow", Qt::Key_Left, Qt::NoModifier},
        {"Alt+A", Qt::Key_A, Qt::AltModifier},    {"an unbound Ctrl chord", Qt::Key_J, Qt::ControlModifier},
    };
    // An ignored key must leave the learn pending, so the single click above serves all six rows.
    // If one of them ended the learn, its own title check would fail, and so would those of the
    // rows after it.
    for (const auto& key : ignored) {
        rig.type(key.key, key.modifiers);
        EXPECT_EQ(learnTitle(go), "Press a key…") << key.name;
        EXPECT_TRUE(rig.keys->actionMappings().empty()) << key.name;
    }
    EXPECT_FALSE(rig.engine->isPlaying()) << "Space during a learn is no GO";

    rig.type(Qt::Key_F5);
    EXPECT_EQ(go->status()->text(), "Key F5");
    EXPECT_EQ(learnTitle(go), "Learn");
    EXPECT_TRUE(go->removeButton()->isEnabled());

    // Escape cancels and keeps the key; Delete removes it.
    QTest::mouseClick(go->learnButton(), Qt::LeftButton);
    rig.type(Qt::Key_Escape);
    EXPECT_EQ(go->status()->text(), "Key F5");
    EXPECT_EQ(learnTitle(go), "Learn");

    // The learned key fires GO on the selected cue.
    rig.state->selection().setSelectedTrackID(rig.cues[0]);
    rig.type(Qt::Key_F5);
    EXPECT_TRUE(rig.engine->isPlaying()) << "F5 is GO now";

    QTest::mouseClick(go->learnButton(), Qt::LeftButton);
    // During a learn Delete is a command and not a key to bind: F5 is unmapped and nothing takes
    // its place, so the action mappings end up empty.
    rig.type(Qt::Key_Delete);
    EXPECT_EQ(go->status()->text(), "Not mapped");
    EXPECT_TRUE(rig.keys->actionMappings().empty());
}

TEST_F(ControlPagesTest, LeavingAPageEndsItsLearnAsItsRulesSay)
{
    ControlRig rig;
    rig.openOn("Keys");
    auto& keys = rig.page<KeysPage>(SettingsTab::keys);
    // Both settings are tried because map mode decides the outcome on the MIDI page further down,
    // while here the learn must end either way.
    for (const bool mapMode : {false, true}) {
        rig.keys->setMapMode(mapMode);
        QTest::mouseClick(keys.learnControl(ShowAction::stop)->learnButton(), Qt::LeftButton);
        rig.select(SettingsTab::midi);
        EXPECT_FALSE(rig.keys->learning()) << "an action learn ends with map mode " << mapMode;
        rig.select(SettingsTab::keys);
        EXPECT_EQ(learnTitle(keys.learnControl(ShowAction::stop)), "Learn");
    }
    // A cue's learn belongs to the main window and outlives the page.
    rig.keys->beginLearning(KeyMapTarget::forCue(rig.cues[0]));
    rig.select(SettingsTab::midi);
    EXPECT_TRUE(rig.keys->learning());
    // Leaving the page did not end this learn, so it is cleared by hand before the MIDI half of
    // the test.
    rig.keys->setLearning(std::nullopt);

    auto& midi = rig.page<MidiPage>(SettingsTab::midi);
    // The MIDI controller has a map mode of its own; the loop above left the one of the key
    // controller switched on.
    rig.midi->setMapMode(false);
    QTest::mouseClick(midi.learnControl(ShowAction::panic)->learnButton(), Qt::LeftButton);
    EXPECT_EQ(learnTitle(midi.learnControl(ShowAction::panic)), "Press a key…");
    rig.select(SettingsTab::keys);
    EXPECT_FALSE(rig.midi->learning()) << "map mode off: leaving cancels";
    rig.select(SettingsTab::midi);
    rig.midi->setMapMode(true);
    QTest::mouseClick(midi.learnControl(ShowAction::panic)->learnButton(), Qt::LeftButton);
    rig.select(SettingsTab::keys);
    EXPECT_EQ(rig.midi->learning(), ShowAction::panic) << "map mode on: the learn stays";
}

TEST_F(ControlPagesTest, CueAndSectionKeysAreListedKeptPerRowAndGuardedByTheLock)
{
    ControlRig rig;
    rig.wiring->pushShowMappings();
    // The section below gets the same key "c", and this clash is what produces the warning text
    // checked later.
    rig.keys->bind(KeyStroke("c"), KeyMapTarget::forAction(ShowAction::playPause));
    // Closer is bound before Intro, against the order of the show. The checks find rows by cue id,
    // so they do not depend on the order of binding.
    rig.keys->bind(KeyStroke("1"), KeyMapTarget::forCue(rig.cues[1]));
    rig.keys->bind(KeyStroke("a"), KeyMapTarget::forCue(rig.cues[0]));
    Show show = rig.state->show();
    show.tracks.update(rig.cues[0], [](Track& cue) {
        Section chorus;
        // Looks like markup on purpose: a label that detects its text format could take it for
        // rich text and not show the name as typed.
        chorus.name = "<img src=x>";
        chorus.hotkey = "c";
        cue.sections.push_back(chorus);
    });
    rig.state->setShow(show);
    rig.openOn("Keys");
    auto& page = rig.page<KeysPage>(SettingsTab::keys);

    ASSERT_EQ(page.cueRows()->size(), 2u);
    // Held through the later steps, so that comparing it with a fresh lookup tells whether the row
    // was kept or replaced.
    const auto closerRow = page.cueRows()->row(rig.cues[1].toString());
    ASSERT_TRUE(closerRow);
    EXPECT_EQ(closerRow->label()->text(), "Closer");
    EXPECT_EQ(closerRow->keyText()->text(), "Key 1");
    ASSERT_EQ(page.sectionRows()->size(), 1u);
    MappingRow* section = page.sectionRows()->row(rig.state->show().tracks[0].sections[0].id.toString());
    ASSERT_TRUE(section);
    EXPECT_EQ(section->label()->text(), "Intro — <img src=x>");
    EXPECT_EQ(section->warning()->text(), "Also Play / Pause — the section wins while its cue plays");
    EXPECT_EQ(section->warning()->textFormat(), Qt::PlainText) << "names are never markup";

    // Refreshes keep rows; a removed key deletes only its row.
    const std::size_t made = page.cueRows()->madeCount();
    rig.keys->bind(KeyStroke("f2"), KeyMapTarget::forAction(ShowAction::next));
    EXPECT_EQ(page.cueRows()->madeCount(), made);
    EXPECT_EQ(page.cueRows()->row(rig.cues[1].toString()), closerRow);
    QTest::mouseClick(page.cueRows()->row(rig.cues[0].toString())->removeButton(), Qt::LeftButton);
    EXPECT_EQ(page.cueRows()->size(), 1u);
    EXPECT_EQ(page.cueRows()->row(rig.cues[1].toString()), closerRow);
    // Two cue keys were bound and one was removed, which leaves one. The action keys "c" and "f2"
    // are not part of the show's mappings, or the count would be three.
    EXPECT_EQ(rig.state->keyMappings().size(), 1u) << "the show holds what the page shows";

    // Locked, the show's keys stay as they are.
    rig.state->lock().lockShow();
    ASSERT_TRUE(rig.state->lock().isShowLocked());
    EXPECT_FALSE(closerRow->removeButton()->isEnabled());
    EXPECT_EQ(closerRow->removeButton()->toolTip(), "Unlock the show to change its keys.");
    EXPECT_FALSE(section->removeButton()->isEnabled());
    EXPECT_FALSE(page.clearAllButton()->isEnabled());
    EXPECT_EQ(page.clearAllButton()->toolTip(), "Unlock the show to change its keys.");
    // A disabled button sends no clicked signal of its own. Emitting it by hand reaches the
    // handler directly, which must refuse by itself while the show is locked.
    emit closerRow->removeButton()->clicked();
    page.clearAllButton()->click();
    EXPECT_EQ(rig.keys->cueMappings().size(), 1u);
    // Under the lock not even the confirming question is asked.
    EXPECT_TRUE(rig.prompter.alerts.empty());
}

TEST_F(ControlPagesTest, ClearingAllCueKeysAndMappingsAsksFirst)
{
    ControlRig rig;
    rig.keys->bind(KeyStroke("a"), KeyMapTarget::forCue(rig.cues[0]));
    rig.keys->bind(KeyStroke("f3"), KeyMapTarget::forAction(ShowAction::go));
    rig.openOn("Keys");
    auto& keys = rig.page<KeysPage>(SettingsTab::keys);

    // The answers are button positions, used up one per alert: the first click gets 1, "Cancel",
    // and the second gets 0, "Clear All Cue Keys".
    rig.prompter.alertAnswers = {1, 0};
    keys.clearAllButton()->click();
    ASSERT_EQ(rig.prompter.alerts.size(), 1u);
    EXPECT_EQ(rig.prompter.alerts[0].title, "Remove every key assigned to a cue in this show?");
    EXPECT_EQ(rig.prompter.alerts[0].buttons, (std::vector<std::string>{"Clear All Cue Keys", "Cancel"}));
    EXPECT_EQ(rig.keys->cueMappings().size(), 1u) << "cancel keeps every key";
    keys.clearAllButton()->click();
    EXPECT_TRUE(rig.keys->cueMappings().empty());
    // Asks whether the text is shown relative to its page, so the result does not depend on the
    // state of the window around it.
    EXPECT_TRUE(keys.cueEmptyText()->isVisibleTo(&keys));
    EXPECT_EQ(rig.keys->actionMappings().size(), 1u) << "action keys stay";

    // The mapping is set on the application state and not on the MIDI controller, so the row
    // expected below appears only if the change travels from the state to the page.
    rig.state->setMidiTrackMappings({{rig.cues[0], MidiKey{MidiKey::Kind::note, 0, 60}}});
    rig.select(SettingsTab::midi);
    auto& midi = rig.page<MidiPage>(SettingsTab::midi);
    ASSERT_EQ(midi.mappingRows()->size(), 1u);
    rig.prompter.alertAnswers = {0};
    midi.clearAllButton()->click();
    // The list still holds the two alerts of the Keys page, so the newest one is read from its
    // end.
    EXPECT_EQ(rig.prompter.alerts.back().title, "Remove all learned MIDI mappings?");
    EXPECT_TRUE(rig.midi->trackMappings().empty());
    EXPECT_TRUE(midi.emptyText()->isVisibleTo(&midi));
}

TEST_F(ControlPagesTest, ALoopbackNoteLearnsAMidiRowThatFiresItsAction)
{
    ControlRig rig;
    // The source must exist before connectSources runs, so that there is something to connect to
    // when the note is played.
    const auto pad = rig.loopback.addSource("Pads");
    rig.midi->connectSources();
    rig.openOn("MIDI");
    auto& page = rig.page<MidiPage>(SettingsTab::midi);
    LearnControl* panic = page.learnControl(ShowAction::panic);
    QTest::mouseClick(panic->learnButton(), Qt::LeftButton);
    // A note-on message: the high half of 0x90 is the message type and the low half, 0, is the
    // first channel; 60 is the note and 100 the velocity. The page therefore shows "N60" and "Ch
    // 1".
    rig.loopback.play(pad, {0x90, 60, 100});
    EXPECT_EQ(panic->status()->text(), "Mapped to N60");
    EXPECT_EQ(learnTitle(panic), "Learn");
    ASSERT_EQ(page.mappingRows()->size(), 1u);
    // Action rows are keyed by "action:" and the action's name, cue rows by the plain cue id.
    MappingRow* row = page.mappingRows()->row("action:panic");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label()->text(), "Panic");
    EXPECT_EQ(row->keyText()->text(), "N60 · Ch 1");

    // Cue mappings come after the actions, in the show's order.
    rig.midi->setTrackMappings(
        {{rig.cues[1], MidiKey{MidiKey::Kind::cc, 15, 7}}, {rig.cues[0], MidiKey{MidiKey::Kind::note, 0, 61}}});
    // The learned panic row stays, and the two cue mappings join it.
    ASSERT_EQ(page.mappingRows()->size(), 3u);
    // Channels are stored from zero and shown from one: the stored 15 reads "Ch 16". The 7 is the
    // controller number.
    EXPECT_EQ(page.mappingRows()->row(rig.cues[1].toString())->keyText()->text(), "CC7 · Ch 16");

    // Trigger output: the block is dimmed while sending is off and keeps its values.
    rig.midiOutput->setEnabled(false);
    EXPECT_FALSE(page.outputBlock()->isEnabled());
    EXPECT_DOUBLE_EQ(page.outputBlock()->opacity(), 0.5);
    rig.midiOutput->setEnabled(true);
    EXPECT_DOUBLE_EQ(page.outputBlock()->opacity(), 1.0);
    rig.loopback.addDestination("Lights");
    page.refreshButton()->click();
    ASSERT_FALSE(page.destinations()->lines().empty()) << "Refresh lists the new destination";
}

TEST_F(ControlPagesTest, OscFieldsCommitOnReturnWithOneRestart)
{
    ControlRig rig;
    rig.osc->setEnabled(true);
    rig.openOn("OSC");
    auto& page = rig.page<OscPage>(SettingsTab::osc);
    FormField* listen = page.portField(OscPage::Channel::control);
    EXPECT_EQ(listen->text(), "53000");
    EXPECT_EQ(listen->width(), Metrics::fieldPort);
    EXPECT_TRUE(listen->alignment() & Qt::AlignRight);
    EXPECT_EQ(page.hostField(OscPage::Channel::feedback)->placeholderText(), "e.g. 127.0.0.1");
    EXPECT_EQ(page.hostField(OscPage::Channel::feedback)->width(), 140);

    // A pending cue learn does not take digits typed into a focused field.
    rig.keys->beginLearning(KeyMapTarget::forCue(rig.cues[0]));
    listen->setFocus(Qt::OtherFocusReason);
    // With the old text selected, the typed digits replace 53000 instead of being added to it.
    listen->selectAll();
    const int before = rig.oscRestarts;
    QTest::keyClicks(listen, "53001");
    EXPECT_EQ(listen->text(), "53001");
    EXPECT_TRUE(rig.keys->cueMappings().empty()) << "digits stay in the field";
    EXPECT_EQ(rig.oscRestarts, before) << "typing alone restarts nothing";
    QTest::keyClick(listen, Qt::Key_Return);
    EXPECT_EQ(rig.osc->port(), 53001);
    EXPECT_EQ(rig.oscRestarts, before + 1);
    rig.keys->setLearning(std::nullopt);

    const struct {
        const char* typed;
        std::int64_t port;
    } ports[] = {{"letters", 53001}, {"99999999999999999999", 53001}, {"70000", 70000}};
    // The first two rows expect the 53001 committed above, so they must come before the row that
    // changes the port. Letters are no number and the twenty nines exceed 64 bits, so both leave
    // the port alone and the field returns to it. 70000 is taken as typed: what counts here is
    // that the text is a usable number, not that it lies within the 16-bit port range.
    for (const auto& p : ports) {
        listen->selectAll();
        QTest::keyClicks(listen, p.typed);
        QTest::keyClick(listen, Qt::Key_Return);
        EXPECT_EQ(rig.osc->port(), p.port) << p.typed;
        EXPECT_EQ(listen->text(), QString::number(p.port)) << "the field shows the port again";
    }

    // A host is taken on Return in one restart, never per keystroke.
    rig.osc->setFeedbackEnabled(true);
    QLineEdit* host = page.hostField(OscPage::Channel::feedback);
    host->setFocus(Qt::OtherFocusReason);
    // Read after feedback is switched on, so that a restart caused by the switch itself is not
    // counted against the typing.
    const int restarts = rig.oscRestarts;
    QTest::keyClicks(host, "10.0.0.9");
    EXPECT_EQ(rig.oscRestarts, restarts) << "no restart per keystroke";
    EXPECT_EQ(rig.osc->feedbackHost(), "");
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_EQ(rig.osc->feedbackHost(), "10.0.0.9");
    EXPECT_EQ(rig.oscRestarts, restarts + 1);
    EXPECT_EQ(rig.settings.stringValue("oscFeedbackHost"), "10.0.0.9");
    // A line edit can report the end of editing on losing focus as well as on Return, so a commit
    // has to notice that the host is the same as before, or it would restart a second time.
    listen->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(rig.oscRestarts, restarts + 1) << "leaving an unchanged field commits nothing";

    rig.osc->setTriggerOutputEnabled(false);
    EXPECT_DOUBLE_EQ(page.block(OscPage::Channel::triggers)->opacity(), 0.5);
}

// Every page at the window's one size, the key rows in both their states: no text cut short.
TEST_F(ControlPagesTest, EveryPageShowsItsTextsWhole)
{
    ControlRig rig;
    QWidget* window = rig.openOn("General");
    // Created before the pages are walked through and read in the last check, so it has to live
    // across every page change.
    const textfit::MissingGlyphs glyphs;
    for (const SettingsTab tab : SettingsTab::allCases()) {
        SCOPED_TRACE(tab.title().toStdString());
        rig.select(tab);
        // Switching pages leaves layout work waiting in the event queue. It has to run before the
        // texts are measured, or they would be compared with outdated sizes.
        QCoreApplication::processEvents();
        // The texts that do not fit are joined into one string and compared with an empty one, so
        // a failure prints which they are.
        EXPECT_EQ(textfit::listed(textfit::unfitTexts(window)), "");
    }
    rig.select(SettingsTab::keys);
    // The pending title is longer than "Learn", so the key row is measured again in this state.
    QTest::mouseClick(rig.page<KeysPage>(SettingsTab::keys).learnControl(ShowAction::go)->learnButton(),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(learnTitle(rig.page<KeysPage>(SettingsTab::keys).learnControl(ShowAction::go)), "Press a key…");
    EXPECT_EQ(textfit::listed(textfit::unfitTexts(window)), "") << "while a key is learned";
    EXPECT_EQ(textfit::listed(glyphs.names()), "");
}

} // namespace
} // namespace brevant
