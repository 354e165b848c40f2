/*
 * Checks the two windows of the stage display: the display itself and its settings. The placement
 * rule is tested as a plain function on screen rectangles, the rest through real widgets fed by a
 * rig. Controls in the settings view change the rig's stage settings, and the rows, links and
 * preset cards have to follow; changes made to the settings directly must show up in the view as
 * well. Windows and views read the rig's clock, so each test removes them before the rig goes.
 */
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>

#include "StageViewRig.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/Help/Helpline.h"
#include "Views/StageDisplay/StageConfigWindow.h"
#include "Views/StageDisplay/StageDisplayWindow.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

using testing::StageViewRig;
using P = StagePanel;
using Preset = StageDisplaySettings::Preset;

class StageWindowsTest : public KitTest {};

// The display goes to the centre of the first screen that is not the main window's, and falls back
// to the main window's screen when there is no other.
TEST_F(StageWindowsTest, PlacementOnAnotherScreen)
{
    const QSize size(900, 560);
    const QRect left(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1000);
    const QRect third(3200, 100, 1000, 800);
    // main is an index into screens, empty when the main window's screen is unknown; an empty
    // origin means no placement.
    struct Case {
        const char* name;
        std::vector<QRect> screens;
        std::optional<std::size_t> main;
        std::optional<QPoint> origin;
    };
    // On the right screen (1280 - 900) / 2 = 190 and (1000 - 560) / 2 = 220, shifted by its left
    // edge of 1920. On the left one (1920 - 900) / 2 = 510 and (1050 - 560) / 2 = 245. With no
    // main screen known, the first in the list wins, here the right one.
    const std::vector<Case> cases{
        {"two screens, main on the first", {left, right}, 0, QPoint(1920 + 190, 220)},
        {"main window on the second of three", {left, right, third}, 1, QPoint(510, 245)},
        {"one screen", {left}, 0, QPoint(510, 245)},
        {"no main screen known", {right, left}, std::nullopt, QPoint(1920 + 190, 220)},
        {"no screens", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StageDisplayWindowController::place(c.screens, c.main, size), c.origin) << c.name;
}

TEST_F(StageWindowsTest, DisplayWindowFrontsOrReplaces)
{
    StageViewRig rig;
    QWidget* first =
        StageDisplayWindowController::open(rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Stage Display");
    EXPECT_EQ(first->size(), QSize(900, 560));
    auto* view = first->findChild<StageDisplayView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isPreview());
    // A position off the centre shows that opening again only returns the window and does not
    // place it anew.
    first->move(40, 30);
    const QPoint at = first->pos();
    EXPECT_EQ(StageDisplayWindowController::open(rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock()),
              first);
    EXPECT_EQ(first->pos(), at);

    // A minimized window is not reused: opening makes a second one and leaves the first as it is.
    first->showMinimized();
    QWidget* second =
        StageDisplayWindowController::open(rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock());
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isMinimized());

    QPointer<QWidget> closed(second);
    second->close();
    // Closing only schedules the deletion. No event loop runs in the test to carry it out, so the
    // posted deletes are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    QWidget* third =
        StageDisplayWindowController::open(rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock());
    EXPECT_NE(third, nullptr);
    // The second window is already gone; the other two must go before the rig they read from.
    delete first;
    delete third;
}

// A settings view on its own rig. Members are destroyed in reverse order, so the rig has to stay
// declared before the view that uses it.
struct ConfigRig {
    StageViewRig rig;
    StageConfigView view{rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock()};

    // Reads the rows of the view, not the settings, so a view that failed to follow a change is
    // noticed.
    std::vector<P> order() const
    {
        std::vector<P> panels;
        for (auto* row : view.rows())
            panels.push_back(row->panel());
        return panels;
    }
    // Moves list row `from` before row `to`, as a drop in the list does.
    void drag(int from, int to)
    {
        auto* model = view.panelList()->model();
        // The target counts rows before the move: 3 to 5 ends at index 4. Moving a row to its own
        // place or just below it is refused. A failed assertion leaves only this function, not the
        // calling test.
        ASSERT_TRUE(model->moveRow(QModelIndex(), from, QModelIndex(), to));
        // Lets events queued by the move run before the caller looks at the result.
        QCoreApplication::processEvents();
    }
};

TEST_F(StageWindowsTest, DefaultRowsShowLinksTintsAndSizes)
{
    ConfigRig c;
    EXPECT_EQ(c.view.preview()->isPreview(), true);
    EXPECT_EQ(c.view.preview()->parentWidget()->maximumHeight(), 180);
    EXPECT_EQ(c.order(), (std::vector<P>{P::cueName, P::countdown, P::section, P::note, P::nextCue, P::timecode}));

    auto* next = c.view.row(P::nextCue);
    // isHidden asks whether the button itself was hidden. The view is never shown here, so
    // isVisible would be false for every button.
    EXPECT_FALSE(next->linkButton()->isHidden());
    EXPECT_EQ(next->linkSymbol(), "link");
    EXPECT_EQ(next->linkTint(), Color::accent());
    EXPECT_EQ(next->linkButton()->toolTip(), QString::fromUtf8("Side by side with Timecode — click to separate"));
    EXPECT_TRUE(next->isTinted());

    // The second panel of a pair: tinted like the first, but its size is fixed by the first, so
    // its menu is off. As the last row it has nothing below to link to.
    auto* timecode = c.view.row(P::timecode);
    EXPECT_TRUE(timecode->isTinted());
    EXPECT_TRUE(timecode->linkButton()->isHidden());
    EXPECT_FALSE(timecode->sizeMenu()->isEnabled());
    EXPECT_EQ(timecode->sizeMenu()->currentText(), "Small");
    EXPECT_EQ(timecode->sizeMenu()->toolTip(), "Sized with its row's first panel");

    auto* section = c.view.row(P::section);
    // This menu is off for another reason than a pair, hence no tint and no tooltip about the row.
    EXPECT_FALSE(section->sizeMenu()->isEnabled());
    EXPECT_TRUE(section->linkButton()->isHidden());
    EXPECT_FALSE(section->isTinted());
    EXPECT_TRUE(section->sizeMenu()->toolTip().isEmpty());

    // An unlinked row offers to join the panel below it, which is the next cue.
    auto* note = c.view.row(P::note);
    EXPECT_EQ(note->linkSymbol(), "link.badge.plus");
    EXPECT_EQ(note->linkButton()->toolTip(), "Put beside Next Cue in one row");
    // A missing hint becomes a blank one, so the comparison fails instead of reading an empty
    // optional.
    EXPECT_EQ(Helpline::hintOf(note).value_or(HelplineHint{}).title, "Stage Panel");

    // Switching the next cue off separates the pair; on again restores it.
    next->onSwitch()->click();
    EXPECT_FALSE(c.rig.stage.binding(P::nextCue).get().isOn);
    EXPECT_FALSE(timecode->isTinted());
    EXPECT_FALSE(next->isTinted());
    EXPECT_TRUE(timecode->sizeMenu()->isEnabled());
    // The link flag outlives switching the panel off; that is why the pair returns with the second
    // click.
    EXPECT_TRUE(c.rig.stage.binding(P::nextCue).get().sharesRowWithNext);
    next->onSwitch()->click();
    EXPECT_TRUE(timecode->isTinted());

    // The link button flips the link.
    next->linkButton()->click();
    EXPECT_FALSE(c.rig.stage.binding(P::nextCue).get().sharesRowWithNext);
    EXPECT_EQ(next->linkSymbol(), "link.badge.plus");
}

TEST_F(StageWindowsTest, PresetsMarkTheActiveOneAndResetRestoresDefaults)
{
    ConfigRig c;
    const auto& cards = c.view.presetCards();
    ASSERT_EQ(cards.size(), 3u);
    // The default panels match none of the presets, so no card starts out active.
    for (auto* card : cards)
        EXPECT_FALSE(card->isActive());
    cards[1]->click();
    EXPECT_EQ(c.rig.stage.activePreset(), Preset::stage);
    EXPECT_FALSE(cards[0]->isActive());
    EXPECT_TRUE(cards[1]->isActive());
    EXPECT_EQ(c.order()[1], P::note); // the rows follow the preset's order

    auto* size = c.view.row(P::cueName)->sizeMenu();
    // Setting the current index would not emit activated, which stands for a pick by the user; the
    // test emits it directly.
    size->activated(size->findText("Huge"));
    EXPECT_EQ(c.rig.stage.binding(P::cueName).get().weight, 5);
    // One changed size is enough for the settings to match no preset any more.
    for (auto* card : cards)
        EXPECT_FALSE(card->isActive());

    // Reset on the settings, not through the view: the cards and rows must follow all the same.
    c.rig.stage.reset();
    EXPECT_EQ(c.rig.stage.panels(), StagePanelConfig::defaults());
    for (auto* card : cards)
        EXPECT_FALSE(card->isActive());
    EXPECT_EQ(c.order().front(), P::cueName);
}

TEST_F(StageWindowsTest, DraggingRowsKeepsEachLink)
{
    {
        // The note below the next cue: the linked next cue now pairs with the note.
        ConfigRig c;
        // Row 3, the note, goes before row 5, the timecode. The link belongs to the next cue, not
        // to a position, so it now joins the note below it.
        c.drag(3, 5);
        EXPECT_EQ(c.order(), (std::vector<P>{P::cueName, P::countdown, P::section, P::nextCue, P::note, P::timecode}));
        EXPECT_TRUE(c.rig.stage.isPaired(P::note));
        EXPECT_TRUE(c.rig.stage.isPairedAsSecond(P::note));
        EXPECT_FALSE(c.rig.stage.isPaired(P::timecode));
        EXPECT_TRUE(c.view.row(P::note)->isTinted());
        EXPECT_FALSE(c.view.row(P::timecode)->isTinted());
    }
    {
        // The timecode above the next cue: the next cue is last and pairs with nothing.
        ConfigRig c;
        c.drag(5, 4);
        EXPECT_EQ(c.order(), (std::vector<P>{P::cueName, P::countdown, P::section, P::note, P::timecode, P::nextCue}));
        EXPECT_FALSE(c.rig.stage.isPaired(P::nextCue));
        EXPECT_FALSE(c.rig.stage.isPaired(P::timecode));
        EXPECT_TRUE(c.view.row(P::nextCue)->linkButton()->isHidden());
        // The flag is kept without a partner, so the panel would pair again once another one
        // follows it.
        EXPECT_TRUE(c.rig.stage.binding(P::nextCue).get().sharesRowWithNext);
    }
}

TEST_F(StageWindowsTest, SettingsWindowOpensOnce)
{
    StageViewRig rig;
    QWidget* window =
        StageConfigWindowController::open(rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Stage Display Settings");
    // A second call returns the window that is already open.
    EXPECT_EQ(StageConfigWindowController::open(rig.state(), rig.engine(), rig.timecode, rig.stage, rig.clock()),
              window);
    EXPECT_GE(window->width(), 480);
    delete window;
}

} // namespace
} // namespace brevant
