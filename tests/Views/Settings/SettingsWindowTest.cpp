// The Settings window offscreen over real controllers: openers and the sidebar, the General,
// Show, Audio and Timecode pages, and the show-lock PIN.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <fstream>

#include "Views/KitTestSupport.h"
#include "Views/Shell/ShellTestSupport.h"
#include "App/Access/PinRecord.h"
#include "SettingsTestSupport.h"
#include "Views/FormControls/Chips.h"
#include "Views/GuideVoiceSettings/GuideVoiceSettings.h"
#include "Views/Settings/AudioPage.h"
#include "Views/Settings/GeneralPage.h"
#include "Views/Settings/ShowPage.h"
#include "Views/Settings/TimecodePage.h"
#include "App/AppState/ShowLock.h"

namespace brevant {
namespace {

using testing::SettingsRig;

// Adds nothing to the kit's fixture; it gives these tests their own suite name.
class SettingsWindowTest : public KitTest {};

// Chooses the entry labelled `label` as the operator would.
void choose(PickerRow* picker, const QString& label)
{
    // Needs the full label, including a suffix such as "(not on backup)", because findText()
    // matches exactly by default.
    const int index = picker->menu()->findText(label);
    // On a missing label this leaves the helper alone and the calling test goes on, so the message
    // lists the labels that were there.
    ASSERT_GE(index, 0) << label.toStdString() << " in " << picker->labels().join(", ").toStdString();
    picker->menu()->setCurrentIndex(index);
    // Qt sends activated() for a user's choice but not for setCurrentIndex(), so it is emitted by
    // hand. Without it nothing listening for the operator's pick would react.
    emit picker->menu()->activated(index);
}

QString stored(const SettingsStore& settings)
{
    return QString::fromStdString(settings.stringValue("settingsTab").value_or("<none>"));
}

TEST_F(SettingsWindowTest, OpenersLandOnTheirPagesInTheOneWindow)
{
    SettingsRig rig;
    QWidget* window = rig.open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Settings");
    EXPECT_EQ(window->size(), QSize(680, 560));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
    EXPECT_EQ(rig.view().selectedTab(), SettingsTab::general) << "first launch";
    EXPECT_TRUE(rig.view().sidebarRow(SettingsTab::general)->isSelected());
    for (const SettingsTab tab : SettingsTab::allCases())
        EXPECT_EQ(rig.view().sidebarRow(tab)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(stored(rig.settings), "<none>") << "opening stores nothing";

    // The view reads three devices here, and a fourth is then added without a refresh. If the
    // second opener rebuilt the view it would list four, so a count of three shows the state was
    // kept.
    rig.view().refreshAudioDevices(); // view state that must survive a second opener
    rig.catalogue->add({9, "late", "Late", 2});
    EXPECT_EQ(rig.open("Link"), window) << "the same window comes forward";
    EXPECT_EQ(rig.view().selectedTab(), SettingsTab::link);
    EXPECT_EQ(rig.view().audioDevices().size(), 3u) << "view state kept";
    EXPECT_EQ(rig.view().page(SettingsTab::link)->layout(), nullptr) << "Link is still an empty page";

    // A click in the sidebar both stores the title and brings that page to the front of the stack.
    rig.view().sidebarRow(SettingsTab::audio)->click();
    EXPECT_EQ(stored(rig.settings), "Audio");
    EXPECT_EQ(rig.view().pageStack()->currentWidget(), rig.view().page(SettingsTab::audio));

    // An old or miscapitalised value shows General until a page is picked.
    SettingsTab::store(rig.settings, "general");
    // An opener without a page name reads the stored text again, even with the window already
    // open. The window therefore leaves Audio for General, and the unknown text is not rewritten.
    rig.open();
    EXPECT_EQ(rig.view().selectedTab(), SettingsTab::general);
    EXPECT_EQ(stored(rig.settings), "general");

    // Closing deletes the window; the next opener builds a new one on its page.
    QPointer<QWidget> closed(window);
    window->close();
    // Closing only posts the deletion. No event loop runs here, so the deferred deletes are sent
    // by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    QWidget* again = rig.open("Show");
    EXPECT_EQ(rig.view().selectedTab(), SettingsTab::show);
    EXPECT_EQ(rig.view().audioDevices().size(), 4u) << "the device list is read anew";
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Opening by name stored "Show" in place of "general", so a plain opener in a new window
    // returns to it.
    rig.open();
    EXPECT_EQ(rig.view().selectedTab(), SettingsTab::show) << "Settings… keeps the page last chosen";
}

// Uses the whole shell instead of a bare rig, to show that the menu action and the openers with a
// page name reach the same window.
TEST_F(SettingsWindowTest, TheShellsOpenersGoThroughTheOneWindow)
{
    testing::ShellRig rig;
    rig.launch();
    ASSERT_TRUE(rig.action("Settings…")->isEnabled());
    rig.action("Settings…")->trigger();
    QWidget* window = SettingsWindowController::window();
    ASSERT_TRUE(window);
    EXPECT_EQ(SettingsWindowController::view()->selectedTab(), SettingsTab::general);
    // The chips, fixes and buttons name their page.
    rig.shell->windows().openSettings("Timecode");
    EXPECT_EQ(SettingsWindowController::window(), window);
    EXPECT_EQ(SettingsWindowController::view()->selectedTab(), SettingsTab::timecode);
    // The menu action names no page, so it must leave the window on Timecode and not go back to
    // General.
    rig.action("Settings…")->trigger();
    EXPECT_EQ(SettingsWindowController::view()->selectedTab(), SettingsTab::timecode);
    // Deleted at once rather than closed, so the window is gone before the shell rig it was opened
    // from.
    delete window;
}

TEST_F(SettingsWindowTest, AudioPageChoosesDevicesEndToEnd)
{
    SettingsRig rig;
    rig.open("Audio");
    auto& page = rig.page<AudioPage>(SettingsTab::audio);
    EXPECT_EQ(page.devicePicker()->labels(),
              (QStringList{"System Default", "Desk", "Spare", "Built-in Output (silent)"}));
    EXPECT_EQ(page.devicePicker()->currentLabel(), "System Default");
    // System Default is selected, so there is no chosen main device for a backup to stand in for.
    EXPECT_FALSE(page.backupPicker()->isEnabled());
    EXPECT_FALSE(page.routingButton()->isEnabled()) << "no routing window yet";

    // One pick has to reach three places: the engine, the settings file and the other pickers on
    // the page. Desk then drops out of the backup list because it is the main device.
    choose(page.devicePicker(), "Desk");
    EXPECT_EQ(rig.engine->outputDeviceUID(), std::optional<std::string>("desk"));
    EXPECT_EQ(rig.settings.stringValue("outputDeviceUID"), std::optional<std::string>("desk"));
    EXPECT_TRUE(page.backupPicker()->isEnabled());
    EXPECT_EQ(page.backupPicker()->labels(), (QStringList{"None", "Spare", "Built-in Output (silent)"}));

    choose(page.backupPicker(), "Spare");
    EXPECT_EQ(rig.engine->backupOutputDeviceUID(), std::optional<std::string>("spare"));
    EXPECT_EQ(rig.settings.stringValue("backupOutputDeviceUID"), std::optional<std::string>("spare"));
    EXPECT_EQ(page.ratePicker()->labels(), (QStringList{"Device Default (48 kHz)", "44.1 kHz", "48 kHz",
                                                        "88.2 kHz (not on backup)", "96 kHz (not on backup)"}));
    // The marked rates are listed, but no rate is chosen yet, so the caption stays neutral until
    // 96 kHz is picked.
    EXPECT_FALSE(page.rateCaption()->isWarning());
    choose(page.ratePicker(), "96 kHz (not on backup)");
    // A new rate restarts the output later, not within the click, so the test runs events until no
    // restart is pending.
    ASSERT_TRUE(test::processEventsUntil([&] { return !rig.engine->pendingOutputRestart(); }));
    EXPECT_EQ(rig.engine->outputSampleRate(), std::optional<double>(96000));
    EXPECT_TRUE(page.rateCaption()->isWarning());
    EXPECT_EQ(page.ratePicker()->currentLabel(), "96 kHz (not on backup)");

    // Choosing the stored backup as the main device clears the backup.
    choose(page.devicePicker(), "Spare");
    EXPECT_EQ(rig.engine->outputDeviceUID(), std::optional<std::string>("spare"));
    EXPECT_EQ(rig.engine->backupOutputDeviceUID(), std::nullopt);
    // The key itself must be gone, not left with an empty value, so that a later start finds no
    // backup either.
    EXPECT_FALSE(rig.settings.contains("backupOutputDeviceUID"));
    EXPECT_EQ(page.backupPicker()->currentLabel(), "None");

    // A device that goes stays selected as "Not Connected"; a refresh lists what came.
    rig.catalogue->remove("spare");
    rig.catalogue->add({5, "usb", "USB Interface", 2});
    // The removed device was the selected one, so after the refresh its stored UID is shown as
    // "Not Connected" at the end, behind the new interface.
    page.refreshButton()->click();
    EXPECT_EQ(page.devicePicker()->labels(),
              (QStringList{"System Default", "Desk", "Built-in Output (silent)", "USB Interface", "Not Connected"}));
    EXPECT_EQ(page.devicePicker()->currentLabel(), "Not Connected");

    // The limiter starts switched on, so a single click turns it off.
    page.limiterSwitch()->checkBox()->click();
    EXPECT_FALSE(rig.engine->limiterEnabled());
}

TEST_F(SettingsWindowTest, ShowPageStopFadeScopeAndTheLockRule)
{
    SettingsRig rig;
    QWidget* window = rig.open("Show");
    auto& page = rig.page<ShowPage>(SettingsTab::show);
    FormField* field = page.stopFadeField();
    EXPECT_EQ(field->text(), "2.0");
    // The rows run in order and share one engine. "12" and "-1" are limited to the range 0 to 10,
    // and a comma works as the decimal sign. "abc" and "inf" are refused and keep the 1.5 of the
    // row before them.
    const struct {
        QString typed;
        double stored;
        QString shown;
    } typing[] = {{"12", 10, "10.0"}, {"-1", 0, "0.0"}, {"1,5", 1.5, "1.5"}, {"abc", 1.5, "1.5"}, {"inf", 1.5, "1.5"}};
    for (const auto& c : typing) {
        field->setText(c.typed);
        // setText() clears the modified mark that real typing would leave, so it is set by hand
        // before the end of editing is signalled.
        field->setModified(true);
        emit field->editingFinished();
        EXPECT_DOUBLE_EQ(rig.engine->stopFadeSeconds(), c.stored) << c.typed.toStdString();
        EXPECT_EQ(field->text(), c.shown) << c.typed.toStdString();
    }
    // Stepping down at 0 and up at 10 must stay put. From 2 one step up gives 2.1, so a step is a
    // tenth of a second.
    rig.engine->setStopFadeSeconds(0);
    emit page.stopFadeStepper()->stepped(-1);
    EXPECT_EQ(field->text(), "0.0");
    rig.engine->setStopFadeSeconds(10);
    emit page.stopFadeStepper()->stepped(1);
    EXPECT_EQ(field->text(), "10.0");
    rig.engine->setStopFadeSeconds(2);
    emit page.stopFadeStepper()->stepped(1);
    EXPECT_DOUBLE_EQ(rig.engine->stopFadeSeconds(), 2.1);

    // A refresh while the field has focus keeps the operator's text and focus.
    window->activateWindow();
    // A widget gets keyboard focus only in the active window, so without this wait hasFocus()
    // could fail for reasons outside the page.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    field->setFocus();
    QTest::keyClicks(field, "7");
    rig.engine->setStopFadeSeconds(4);
    EXPECT_TRUE(field->hasFocus());
    // The field showed "2.1" and the typed 7 goes at its end. The engine's new value of 4 must not
    // replace that text while the operator is still in the field.
    EXPECT_EQ(field->text(), "2.17");

    // The hiding scope is one undoable show edit; choosing the scope already set records none.
    rig.state->addEmptyCue(std::nullopt, "A");
    // The depth is read after the cue is added and the timers have moved on, so the comparison
    // covers the scope picker alone.
    rig.timers->advance(1);
    const auto depth = rig.state->undoDepth();
    choose(page.scopePicker(), "For the Whole Show");
    EXPECT_EQ(rig.state->undoDepth(), depth);
    choose(page.scopePicker(), "Per Cue");
    EXPECT_EQ(rig.state->show().emptyLaneHidingScope, EmptyLaneHidingScope::cue);

    // Locked: neither the PIN nor the scope can be changed.
    rig.state->lock().lockShow();
    ASSERT_TRUE(rig.state->lock().isShowLocked());
    EXPECT_FALSE(page.showLock()->field()->isEnabled());
    EXPECT_EQ(page.showLock()->field()->toolTip(), "Unlock the show to change its PIN.");
    EXPECT_FALSE(page.scopePicker()->isEnabled());

    // The show is still locked here, so this button must go on working; each click calls the
    // service once.
    page.configureButton()->click();
    page.configureButton()->click();
    EXPECT_EQ(rig.stageSettingsOpened, 2);
}

TEST_F(SettingsWindowTest, ShowPagePlacesTheGuideVoiceGroupBetweenLanesAndLock)
{
    SettingsRig rig;
    rig.open("Show");
    auto& page = rig.page<ShowPage>(SettingsTab::show);
    // The slot is a plain widget to the page, and the cast shows that the real group was put into
    // it.
    auto* group = qobject_cast<GuideVoiceSettingsGroup*>(page.guideVoiceSlot());
    ASSERT_NE(group, nullptr);
    // Visibility is waited for, so the heights and positions below are taken once the group is on
    // screen.
    QTRY_VERIFY(group->isVisible());
    EXPECT_GT(group->height(), 0);
    // The three widgets may have different parents, so their tops are converted to the page's
    // coordinates before they are compared.
    const auto top = [&page](const QWidget* w) { return w->mapTo(&page, QPoint()).y(); };
    EXPECT_LT(top(page.scopePicker()), top(group));
    EXPECT_LT(top(group), top(page.showLock()));
}

TEST_F(SettingsWindowTest, APinTypedHereUnlocksAndIsNeverWrittenOrLogged)
{
    // The message handler is a plain function pointer, so its lambda can capture nothing and needs
    // a static list. The list is cleared first because it would keep its lines if the test ran
    // again in this process.
    static QStringList logged;
    logged.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    {
        // The rig lives in an inner block so that opening, typing, closing and destruction all
        // happen while the handler is recording.
        SettingsRig rig;
        rig.open("Show");
        QLineEdit* field = rig.page<ShowPage>(SettingsTab::show).showLock()->field();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->text(), "");
        EXPECT_EQ(field->placeholderText(), "None");

        // The letter is dropped as it is typed, which leaves three digits. That is not yet a PIN,
        // so nothing is stored.
        QTest::keyClicks(field, "12a3");
        EXPECT_EQ(field->text(), "123");
        EXPECT_FALSE(rig.state->lock().hasLockPIN());
        // The 4 completes the PIN and the 5 is cut off again. Cutting it must not clear the PIN
        // that was just stored.
        QTest::keyClicks(field, "45");
        EXPECT_EQ(field->text(), "1234");
        EXPECT_TRUE(rig.state->lock().hasLockPIN());
        EXPECT_EQ(field->placeholderText(), "••••");

        rig.state->lock().lockShow();
        // The callback stands in for the unlock prompt and returns what the operator would type.
        // The same digits in another order must be refused.
        EXPECT_FALSE(rig.state->lock().unlockShow(ShowLock::UnlockPin::stored(),
                                                  [](auto&, auto&) { return std::string("1243"); }));
        rig.timers->advance(120);
        EXPECT_TRUE(rig.state->lock().unlockShow(ShowLock::UnlockPin::stored(),
                                                 [](auto&, auto&) { return std::string("1234"); }));

        // Reopened: the field starts empty, the stored PIN only as a placeholder.
        SettingsWindowController::window()->close();
        // The old window has to be really gone, or open() would bring it forward with its typed
        // digits still in the field.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.open("Show");
        QLineEdit* again = rig.page<ShowPage>(SettingsTab::show).showLock()->field();
        EXPECT_EQ(again->text(), "");
        EXPECT_EQ(again->placeholderText(), "••••");
        EXPECT_TRUE(rig.state->lock().hasLockPIN()) << "showing the group changes nothing";

        std::ifstream file(*rig.settings.file());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The key must be found first; without it, the missing digits below would prove nothing.
        ASSERT_NE(text.find("showLockPIN"), std::string::npos);
        EXPECT_EQ(text.find("1234"), std::string::npos);
        // The record's prefix shows that the PIN was saved in the PinRecord form and not simply
        // left out.
        EXPECT_NE(text.find(std::string(PinRecord::prefix)), std::string::npos);

        // Deleting a digit removes the PIN.
        QTest::keyClicks(again, "9876");
        QTest::keyClick(again, Qt::Key_Backspace);
        EXPECT_FALSE(rig.state->lock().hasLockPIN());
        EXPECT_EQ(again->placeholderText(), "None");
    }
    // The earlier handler is put back before the captured lines are checked, and both PINs typed
    // above are searched for.
    qInstallMessageHandler(previous);
    for (const QString& line : logged) {
        EXPECT_FALSE(line.contains("1234")) << line.toStdString();
        EXPECT_FALSE(line.contains("9876")) << line.toStdString();
    }
}

TEST_F(SettingsWindowTest, TimecodePageChaseGroupAndOutputs)
{
    SettingsRig rig;
    rig.loopback.addSource("Drum Machine");
    // Set before the window opens, and no such source exists on the loopback, so the picker has to
    // add it as "(not connected)".
    rig.chase->setMtcSourceName(std::string("Old Sequencer"));
    rig.open("Timecode");
    auto& page = rig.page<TimecodePage>(SettingsTab::timecode);
    ChaseSettingsGroup* chase = page.chaseGroup();
    ASSERT_TRUE(chase);
    EXPECT_EQ(chase->midiSourcePicker()->labels(),
              (QStringList{"None", "Drum Machine", "Old Sequencer (not connected)"}));
    EXPECT_EQ(chase->midiSourcePicker()->currentLabel(), "Old Sequencer (not connected)");
    // isVisibleTo() asks whether a widget would show inside the group, so it tells which rows the
    // chosen source needs whether or not the group is on screen.
    EXPECT_TRUE(chase->midiSourcePicker()->isVisibleTo(chase));
    EXPECT_FALSE(chase->fromPicker()->isVisibleTo(chase));
    EXPECT_FALSE(chase->statusRow()->isVisibleTo(chase));
    EXPECT_FALSE(chase->statusLine()->isPolling()) << "the status line is off screen";

    // Switching on the chase shows the status row, and the line starts polling with it. While the
    // row is hidden no polling runs.
    chase->followSwitch()->checkBox()->click();
    EXPECT_TRUE(rig.chase->isEnabled());
    ASSERT_TRUE(chase->statusLine()->isVisible());
    EXPECT_TRUE(chase->statusLine()->isPolling());
    const double arrival = rig.clockSeconds;
    rig.chase->deliver({3661.5, TimecodeRate::fps25, false}, arrival);
    // The reading is 0.99 seconds old, then exactly 1.0, the two sides of the limit at which the
    // text turns to dashes. tick() is called by hand, so no real time passes.
    rig.clockSeconds = arrival + 0.99;
    chase->statusLine()->tick();
    EXPECT_EQ(chase->statusLine()->timecodeText(), "01:01:01:12");
    rig.clockSeconds = arrival + 1.0;
    chase->statusLine()->tick();
    EXPECT_EQ(chase->statusLine()->timecodeText(), "--:--:--:--");

    // Changing to LTC swaps the rows: the MIDI source goes, and the audio choices appear.
    choose(chase->sourcePicker(), "LTC (audio input)");
    EXPECT_FALSE(chase->midiSourcePicker()->isVisibleTo(chase));
    EXPECT_TRUE(chase->fromPicker()->isEnabled()) << "no system gate";
    EXPECT_TRUE(chase->inputDevicePicker()->isVisibleTo(chase));
    EXPECT_EQ(chase->inputDevicePicker()->labels(), (QStringList{"System Default", "Desk"}));
    // Both values change while the window is open; the next tick fetches them through the rig's
    // callbacks.
    rig.inputLevel = 0.07f;
    rig.lockedChannel = "ch 2";
    chase->statusLine()->tick();
    EXPECT_EQ(chase->statusLine()->levelText(), "in -23 dB · ch 2");

    rig.apps = {{1, 0, std::string("mpv"), "Video Player", true}};
    choose(chase->fromPicker(), "Another App");
    // The application list was filled after the window opened, and the refresh makes the page ask
    // for it before one is picked.
    chase->appRefreshButton()->click();
    choose(chase->appPicker(), "Video Player");
    EXPECT_EQ(rig.chase->ltcAppKey(), std::optional<std::string>("mpv"));
    EXPECT_EQ(rig.chase->ltcAppName(), std::optional<std::string>("Video Player"));
    choose(chase->appPicker(), "None");
    EXPECT_EQ(rig.chase->ltcAppKey(), std::nullopt);
    // Choosing None clears the key but keeps the name, as the model gives no new name to store.
    EXPECT_EQ(rig.chase->ltcAppName(), std::optional<std::string>("Video Player"));

    chase->followSwitch()->checkBox()->click();
    EXPECT_FALSE(chase->statusLine()->isPolling()) << "stops with its row";

    // Outputs: a governed block greys out and keeps its values.
    EXPECT_DOUBLE_EQ(page.mtcBlock()->opacity(), 1.0);
    // MTC output starts on. The click turns it off, which dims its block to half opacity and
    // disables it but hides nothing: the label for an empty list is still there.
    page.mtcSwitch()->checkBox()->click();
    EXPECT_FALSE(rig.timecode->enabled());
    EXPECT_DOUBLE_EQ(page.mtcBlock()->opacity(), 0.5);
    EXPECT_FALSE(page.mtcBlock()->isEnabled());
    EXPECT_TRUE(page.mtcDestinations()->emptyLabel()->isVisibleTo(page.mtcDestinations()));

    // Needs no refresh click. The rig's watcher runs its task at once, so both lists have their
    // check box by the next line, even with MTC switched off.
    rig.loopback.addDestination("Lights");
    ASSERT_EQ(page.mtcDestinations()->checkBoxes().size(), 1u);
    EXPECT_TRUE(page.mtcDestinations()->checkBoxes()[0]->isChecked()) << "new MTC destinations start checked";
    ASSERT_EQ(page.clockDestinations()->checkBoxes().size(), 1u);
    EXPECT_FALSE(page.clockDestinations()->checkBoxes()[0]->isChecked()) << "clock destinations never do";

    // LTC: the channel count follows the device; a stale channel selects nothing.
    EXPECT_EQ(page.ltcDevicePicker()->labels(),
              (QStringList{"Main Output Device", "Desk", "Spare", "Built-in Output (silent)"}));
    EXPECT_EQ(page.ltcChannelPicker()->labels(), (QStringList{"Channel 1", "Channel 2"})) << "the default device";
    choose(page.ltcDevicePicker(), "Desk");
    // Eight entries for Desk's eight outputs, in place of the two of the default device.
    EXPECT_EQ(page.ltcChannelPicker()->labels().size(), 8);
    rig.timecode->setLtcDeviceUID(std::string("gone"));
    // Unlike the Audio page, this picker adds no entry for a missing device; it simply shows no
    // selection.
    EXPECT_EQ(page.ltcDevicePicker()->menu()->currentIndex(), -1);
    // With the LTC device gone the list falls back to the default's two channels, too few for 5.
    // The picker shows nothing, but the stored channel must not be changed to fit.
    rig.timecode->setLtcChannel(5);
    EXPECT_EQ(page.ltcChannelPicker()->menu()->currentIndex(), -1);
    EXPECT_EQ(rig.timecode->ltcChannel(), 5) << "kept";
    page.ltcLevelField()->setText("-6,5");
    page.ltcLevelField()->setModified(true);
    emit page.ltcLevelField()->editingFinished();
    EXPECT_DOUBLE_EQ(rig.timecode->ltcLevelDb(), -6.5);
    // Values below the range are raised to its lower end, so -60 becomes -40, and a whole number
    // is shown without decimals.
    page.ltcLevelField()->setText("-60");
    page.ltcLevelField()->setModified(true);
    emit page.ltcLevelField()->editingFinished();
    EXPECT_EQ(page.ltcLevelField()->text(), "-40");
}

TEST_F(SettingsWindowTest, GeneralPageCountsOnShowAndRemovesUnusedRenders)
{
    SettingsRig rig;
    // The files are written before the window opens, because the page counts them when it is
    // shown. Two files of 1000 bytes give "2 KB".
    const auto generated = rig.folder.path() / "support" / "Generated";
    std::filesystem::create_directories(generated);
    for (const char* name : {"Old Click 1a2b3c4d.caf", "Old Guide 5e6f7a8b.caf"})
        std::ofstream(generated / name) << std::string(1000, 'x');
    const auto reports = rig.folder.path() / "support" / "CrashReports";
    std::filesystem::create_directories(reports);
    std::ofstream(reports / "Crash 2026-01-02 03-04-05Z 0123abcd.txt") << "report";

    rig.open();
    auto& page = rig.page<GeneralPage>(SettingsTab::general);
    EXPECT_EQ(page.usageLabel()->text(), "2 files · 2 KB");
    EXPECT_TRUE(page.removeRendersButton()->isEnabled());
    EXPECT_EQ(page.reportsLabel()->text(), "1 report");
    EXPECT_TRUE(page.sendReportButton()->isEnabled());
    EXPECT_EQ(page.revealReportsButton()->text(), "Show in File Manager");
    EXPECT_FALSE(page.checkUpdatesButton()->isEnabled()) << "no updater";
    EXPECT_FALSE(page.clearRecentButton()->isEnabled());

    // The answer is queued before the click because the question is asked during it. Answer 1
    // cancels and leaves both files; answer 0 goes ahead.
    rig.prompter.alertAnswers.push_back(1);
    page.removeRendersButton()->click();
    EXPECT_EQ(page.renderUsage().files, 2) << "cancelled";
    rig.prompter.alertAnswers.push_back(0);
    page.removeRendersButton()->click();
    EXPECT_EQ(rig.prompter.alerts.back().title, "Remove rendered audio no open or recent show uses?");
    // The page counts again after the removal, so the label and the button follow at once, and the
    // result is reported through the engine's notice.
    EXPECT_EQ(page.usageLabel()->text(), "None");
    EXPECT_FALSE(page.removeRendersButton()->isEnabled());
    EXPECT_EQ(rig.engine->notice(), std::optional<std::string>("Removed 2 rendered files (2 KB)."));

    page.sendReportButton()->click();
    EXPECT_EQ(rig.crashReportsSent, 1);

    // 45 seconds matches no entry, so the picker shows no selection rather than the nearest one.
    // Picking "1 min" then stores 60 seconds.
    rig.state->setAutosaveInterval(45);
    EXPECT_EQ(page.autosavePicker()->menu()->currentIndex(), -1) << "no option matches 45 s";
    choose(page.autosavePicker(), "1 min");
    EXPECT_DOUBLE_EQ(rig.state->autosaveInterval(), 60);
}

} // namespace
} // namespace brevant
