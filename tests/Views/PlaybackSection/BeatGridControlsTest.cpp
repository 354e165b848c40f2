/*
 * Tests the tempo arithmetic, the click menu texts and the beat grid controls that write to the
 * selected cue. The first tests call free functions with tables of input and expected output. The
 * fixture then drives real widgets with clicks, drags, typing and menu actions, and reads the
 * outcome back from the cue in the app state. Edits made behind the controls' back reach them
 * through refresh, which the fixture connects to the state's signals.
 */
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/FormControls/Rows.h"
#include "Views/KitTestSupport.h"
#include "Views/PlaybackSection/BeatGridControls.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

using namespace brevant;
using namespace brevant::testing;

TEST(Tempo, TypedText)
{
    struct Case {
        const char* text;
        std::optional<double> bpm;
    };
    // A comma works as the decimal sign, surrounding blanks are dropped, and the result is rounded
    // to two decimals and held within 40 to 300. So 98.456 becomes 98.46, -5 becomes 40 and .5e3,
    // which is 500, becomes 300. Text that is no finite number gives nullopt instead of a limit.
    const Case cases[] = {
        {"120,5", 120.5},
        {" 98.456\t", 98.46},
        {"12", 40},
        {"1000", 300},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e2", 100},
        {"120 bpm", std::nullopt},
        {"-5", 40},
        {".5e3", 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tempo::parse(QString::fromUtf8(c.text)), c.bpm) << c.text;
}

TEST(Tempo, DragsAndFormat)
{
    // Moving up is a negative distance and raises the tempo. The result lands on a whole number,
    // 121 and 118 from 120.37, and stays within the same limits of 40 and 300 as typed text.
    EXPECT_DOUBLE_EQ(tempo::dragged(120.37, -4), 121);
    EXPECT_DOUBLE_EQ(tempo::dragged(120.37, 10), 118);
    EXPECT_DOUBLE_EQ(tempo::dragged(120, -2000), 300);
    EXPECT_DOUBLE_EQ(tempo::dragged(45, 400), 40);
    EXPECT_EQ(tempo::format(120), QStringLiteral("120.00"));
    EXPECT_EQ(tempo::format(97.5), QStringLiteral("97.50"));
}

TEST(ClickMenus, ItemsAndHelp)
{
    const auto rates = clickRateChoices(120);
    // Half, equal and double rate, labelled with the resulting tempo: 120 gives 60, 120 and 240.
    ASSERT_EQ(rates.size(), 3u);
    EXPECT_EQ(rates[0].label, QStringLiteral("½× · 60"));
    EXPECT_EQ(rates[2].label, QStringLiteral("2× · 240"));
    auto labels = [](const std::vector<MenuChoice>& items) {
        QStringList list;
        for (const auto& item : items)
            list << item.label;
        return list.join(QStringLiteral(", "));
    };
    EXPECT_EQ(labels(countInChoices(0)), QStringLiteral("Off, 1 Bar, 2 Bars, 4 Bars"));
    // The four fixed entries are always offered in these cases, and a current value outside them
    // is appended so that the menu can show it: -1 as the pre-roll length, 3 as 3 Bars.
    EXPECT_EQ(labels(countInChoices(-1)), QStringLiteral("Off, 1 Bar, 2 Bars, 4 Bars, Pre-Roll Length"));
    EXPECT_EQ(labels(countInChoices(3)), QStringLiteral("Off, 1 Bar, 2 Bars, 4 Bars, 3 Bars"));

    struct Case {
        bool grid, live, preRollClick;
        std::optional<std::int64_t> bars;
        const char* help;
    };
    // A missing grid outranks the rest, so the first case reads as unavailable although its click
    // is on. The count-in is named only with the pre-roll click on, and loses its number when no
    // bars are set.
    const Case cases[] = {
        {false, true, false, std::nullopt, "Click — needs the beat grid"},
        {true, true, true, 2, "Click on · count-in 2 bars — right-click for the count-in"},
        {true, false, true, 1, "Click off · count-in 1 bar — right-click for the count-in"},
        {true, true, true, std::nullopt, "Click on · count-in — right-click for the count-in"},
        {true, false, false, std::nullopt, "Click off — right-click for the count-in"},
    };
    for (const auto& c : cases) {
        Track cue;
        cue.beatgridEnabled = c.grid;
        cue.liveClickEnabled = c.live;
        cue.preRollClickEnabled = c.preRollClick;
        // The pre-roll itself is on in every case, which leaves the pre-roll click and the bars to
        // decide the count-in text.
        cue.timecodePreRollEnabled = true;
        cue.timecodePreRollBars = c.bars;
        EXPECT_EQ(clickButtonHelp(cue), QString::fromUtf8(c.help));
    }
}

namespace {

// Fixture with one selected cue of 60 seconds. The cue is in the show and selected before the
// controls are built on it.
class BeatGridTest : public KitTest {
protected:
    BeatGridTest()
    {
        app.start();
        Show show = showWithCues({"A"});
        show.tracks.update(std::size_t(0), [](Track& t) { t.duration = 60; });
        app.edit(show);
        id = state().show().tracks[0].id;
        state().selection().setSelectedTrackID(id);
        controls = std::make_unique<BeatGridControls>(state(), *app.engine.engine, waveform);
        connect();
        controls->show();
    }
    // Wires show, mode and lock changes to refresh, so that the controls' enabled state and texts
    // follow edits made directly on the state. With the controls as receiver, the connections end
    // when they are destroyed.
    void connect()
    {
        QObject::connect(&state(), &AppState::showChanged, controls.get(), &BeatGridControls::refresh);
        QObject::connect(&state(), &AppState::modeChanged, controls.get(), &BeatGridControls::refresh);
        QObject::connect(&state().lock(), &ShowLock::isShowLockedChanged, controls.get(), &BeatGridControls::refresh);
    }
    AppState& state() { return *app.state; }
    const Track& cue() { return state().show().tracks[0]; }
    // Changes a copy of the show and submits it whole, so the controls hear of it through
    // showChanged as they would of any other edit.
    void editCue(const std::function<void(Track&)>& change)
    {
        Show show = state().show();
        show.tracks.update(id, change);
        app.edit(show);
    }
    // Follows a path of action texts through submenus and triggers the last one: "Rate/2× · 240"
    // opens Rate, then triggers the entry in it. It takes ownership of the menu and deletes it. If
    // the last text is not found nothing is triggered, so callers check the cue afterwards.
    void triggerMenu(QMenu* menu, const QString& path)
    {
        QMenu* current = menu;
        const QStringList parts = path.split(QStringLiteral("/"));
        for (int i = 0; i < parts.size(); ++i)
            for (QAction* action : current->actions())
                if (action->text() == parts[i]) {
                    if (i + 1 < parts.size())
                        current = action->menu();
                    else
                        action->trigger();
                    break;
                }
        delete menu;
    }

    // Members are destroyed in reverse order, so the controls go before the waveform controller
    // and the app whose objects they were given.
    AppRig app;
    WaveformController waveform;
    std::unique_ptr<BeatGridControls> controls;
    Uuid id;
};

} // namespace

TEST_F(BeatGridTest, GridSwitchPlacesBarOneOnlyFromAnUnsetOffset)
{
    struct Case {
        double bpm, offset, after;
    };
    // An offset of 0 counts as unset. At 120 BPM a beat lasts 0.5 s, so four beats put bar one at
    // 2.0 s. An offset of 0.5 is kept, and a tempo of 0 gives no beat length, so the offset stays
    // 0.
    for (const auto& c : {Case{120, 0, 2.0}, Case{120, 0.5, 0.5}, Case{0, 0, 0}}) {
        // The grid is put back to off for each case, because the click below toggles it.
        editCue([&](Track& t) {
            t.beatgridEnabled = false;
            t.bpm = c.bpm;
            t.beatOffsetSeconds = c.offset;
        });
        controls->gridSwitch()->click();
        EXPECT_TRUE(cue().beatgridEnabled);
        EXPECT_DOUBLE_EQ(cue().beatOffsetSeconds, c.after) << c.bpm << " " << c.offset;
    }
    controls->gridSwitch()->click();
    app.timers->advance(1);
    controls->gridSwitch()->click();
    EXPECT_DOUBLE_EQ(cue().beatOffsetSeconds, 0) << "off and on keeps the offset";
}

TEST_F(BeatGridTest, TempoFieldTypesDragsAndHalves)
{
    editCue([](Track& t) { t.bpm = 120.37; });
    BpmField* field = controls->bpmField();
    // A drag: one write per move, one undo step.
    QTest::mousePress(field, Qt::LeftButton, {}, QPoint(20, 10));
    // From y 10 to y 6 is 4 up, the same step as dragged(120.37, -4).
    QTest::mouseMove(field, QPoint(20, 6));
    EXPECT_DOUBLE_EQ(cue().bpm, 121);
    app.timers->advance(2); // a pause inside the drag
    // y 20 lies 10 below the press point, which matches dragged(120.37, 10), or 118. The pause
    // before it must not split the drag into two undo steps.
    QTest::mouseMove(field, QPoint(20, 20));
    EXPECT_DOUBLE_EQ(cue().bpm, 118);
    QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(field->isEditing());
    app.timers->advance(1);
    state().undo();
    EXPECT_DOUBLE_EQ(cue().bpm, 120.37) << "the whole drag is one step";

    // A click opens the text field; typed text is taken on Return.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->editor()->text(), QStringLiteral("120.37"));
    // Selecting everything makes the typed text replace the old tempo instead of extending it.
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), QStringLiteral("98,456"));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(cue().bpm, 98.46);
    // Events posted while Return was handled are delivered before the check that editing has
    // ended.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(field->isEditing());

    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 10));
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), QStringLiteral("abc"));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(cue().bpm, 98.46) << "not a number: unchanged";
    QCoreApplication::sendPostedEvents();

    triggerMenu(field->buildMenu(), QStringLiteral("Halve Tempo (÷2)"));
    EXPECT_DOUBLE_EQ(cue().bpm, 49.23);
    // Half of 49.23 would be 24.615, below the lower limit, so the tempo stops at 40. Doubling 250
    // stops at 300 in the same way.
    triggerMenu(field->buildMenu(), QStringLiteral("Halve Tempo (÷2)"));
    EXPECT_DOUBLE_EQ(cue().bpm, 40);
    editCue([](Track& t) { t.bpm = 250; });
    triggerMenu(field->buildMenu(), QStringLiteral("Double Tempo (×2)"));
    EXPECT_DOUBLE_EQ(cue().bpm, 300);
}

TEST_F(BeatGridTest, ClickControlsWorkInShowModeButNotOnALockedShow)
{
    editCue([](Track& t) {
        t.beatgridEnabled = true;
        t.bpm = 120;
    });
    // Show mode locks the grid itself, but the click stays usable, and its changes are written to
    // the cue.
    state().setMode(AppMode::show);
    EXPECT_FALSE(controls->gridSwitch()->isEnabled());
    EXPECT_FALSE(controls->scaleButton()->isEnabled());
    ASSERT_TRUE(controls->clickButton()->isEnabled());
    controls->clickButton()->click();
    EXPECT_TRUE(cue().liveClickEnabled);
    triggerMenu(controls->buildClickMenu(), QStringLiteral("Rate/2× · 240"));
    EXPECT_DOUBLE_EQ(cue().clickRate, 2);
    triggerMenu(controls->buildClickMenu(), QStringLiteral("Count-In/2 Bars"));
    EXPECT_EQ(cue().countInChoice(), 2);

    state().lock().lockShow();
    ASSERT_TRUE(state().lock().isShowLocked());
    // Comparing the whole show, not just the click fields, catches any write that slips past the
    // lock.
    const Show before = state().show();
    EXPECT_FALSE(controls->clickButton()->isEnabled());
    QTest::mouseClick(controls->clickButton(), Qt::LeftButton);
    // The click was switched on above, so the menu offers to turn it off. The three menu attempts
    // would each change the cue if the lock let them through.
    triggerMenu(controls->buildClickMenu(), QStringLiteral("Turn Click Off"));
    triggerMenu(controls->buildClickMenu(), QStringLiteral("Rate/1× · 120"));
    triggerMenu(controls->buildClickMenu(), QStringLiteral("Count-In/Off"));
    EXPECT_EQ(state().show(), before);
}

TEST_F(BeatGridTest, GridOffDisablesScaleAndClick)
{
    editCue([](Track& t) { t.beatgridEnabled = false; });
    EXPECT_FALSE(controls->scaleButton()->isEnabled());
    EXPECT_FALSE(controls->clickButton()->isEnabled());
    EXPECT_EQ(controls->clickButton()->toolTip(), QStringLiteral("Click — needs the beat grid"));
    EXPECT_TRUE(controls->gridSwitch()->isEnabled());
    EXPECT_TRUE(controls->detectButton()->isEnabled());
    // A grid of 0 bars is on but gives the click nothing to follow. The scale button stays
    // enabled, since choosing a scale there is what sets the bars again.
    editCue([](Track& t) {
        t.beatgridEnabled = true;
        t.beatgridBars = 0;
    });
    EXPECT_TRUE(controls->scaleButton()->isEnabled());
    EXPECT_FALSE(controls->clickButton()->isEnabled());
    triggerMenu(controls->buildScaleMenu(), QStringLiteral("2 bar"));
    EXPECT_DOUBLE_EQ(cue().beatgridBars, 2);
}
