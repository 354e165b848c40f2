// The link chip in the header and the link's hooks installed by the main window, with a real
// main on loopback.
#include <QMenu>

#include "Link/LinkTestSupport.h"
#include "Views/MainWindow/LinkStatusChip.h"
#include "Views/MainWindow/MainHeader.h"
#include "Views/MainWindow/MainWindowRig.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

using Kind = LinkController::Status::Kind;
using Role = LinkController::Role;

class LinkStatusChipTest : public KitTest {};

TEST_F(LinkStatusChipTest, TheColourIsTheFirstRuleThatApplies)
{
    const QColor secondary = foregroundColor(Foreground::secondary);
    const auto difference = [](std::vector<std::string> missing, std::vector<std::string> changed,
                               std::vector<std::string> mix) {
        return std::optional(LinkShowSignature::Difference{std::move(missing), std::move(changed), std::move(mix)});
    };
    struct Case {
        const char* name;
        mainwindow::LinkChipInputs in;
        QColor expected;
    };
    const Case cases[] = {
        {"main, two backups",
         {Role::main, LinkController::Status::listening(2), false, std::nullopt},
         Color::loopGreen()},
        {"main, none", {Role::main, LinkController::Status::listening(0), false, std::nullopt}, secondary},
        {"following",
         {Role::backup, LinkController::Status::of(Kind::following, "Stage"), false, std::nullopt},
         Color::loopGreen()},
        {"following, mixes differ",
         {Role::backup, LinkController::Status::of(Kind::following, "Stage"), false, difference({}, {}, {"A"})},
         Color::marker()},
        {"following, a cue missing",
         {Role::backup, LinkController::Status::of(Kind::following, "Stage"), false, difference({"A"}, {}, {"B"})},
         Color::warning()},
        {"following, a cue changed",
         {Role::backup, LinkController::Status::of(Kind::following, "Stage"), false, difference({}, {"A"}, {})},
         Color::warning()},
        {"following, the main's cue missing here",
         {Role::backup, LinkController::Status::of(Kind::following, "Stage"), true, std::nullopt},
         Color::warning()},
        {"empty difference",
         {Role::backup, LinkController::Status::of(Kind::ready, "Stage"), false, difference({}, {}, {})},
         Color::marker()},
        // The show's rules are a backup's: a main with a difference shows its own state.
        {"main with a difference",
         {Role::main, LinkController::Status::listening(1), true, difference({"A"}, {}, {})},
         Color::loopGreen()},
        {"suspended",
         {Role::backup, LinkController::Status::of(Kind::suspended, "Stage"), false, std::nullopt},
         Color::marker()},
        {"needs PIN", {Role::backup, LinkController::Status::of(Kind::needsPIN), false, std::nullopt}, Color::marker()},
        {"problem",
         {Role::main, LinkController::Status::of(Kind::problem, "Port taken"), false, std::nullopt},
         Color::warning()},
        {"denied",
         {Role::backup, LinkController::Status::of(Kind::denied, "Wrong PIN"), false, std::nullopt},
         Color::warning()},
        {"main lost",
         {Role::backup, LinkController::Status::of(Kind::mainLost, "Stage"), false, std::nullopt},
         Color::warning()},
        {"searching", {Role::backup, LinkController::Status::of(Kind::searching), false, std::nullopt}, secondary},
        {"connecting", {Role::backup, LinkController::Status::of(Kind::connecting), false, std::nullopt}, secondary},
        {"off", {Role::off, LinkController::Status::of(Kind::off), false, std::nullopt}, secondary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::linkColor(c.in), c.expected) << c.name;

    EXPECT_EQ(mainwindow::linkHelpText(LinkController::Status::of(Kind::suspended, "Stage")),
              "Brevant Link: Stood back from Stage until it stops. Click to follow the main again.");
    EXPECT_EQ(mainwindow::linkHelpText(LinkController::Status::listening(0)),
              "Brevant Link: Waiting for a backup. Click for Settings → Link.");
}

// A backup whose window shows: the chip appears with the role, turns green while it follows,
// a held trigger goes out through the window's trigger outputs when the main is lost, and a
// click then opens the link settings.
TEST_F(LinkStatusChipTest, ABackupsWindowShowsItsLinkAndSendsTheLostMainsTriggers)
{
    linktest::Rig rig;
    auto timers = std::make_shared<testing::ManualTimers>();
    SettingsStore linkSettings;
    LinkController::Options options;
    options.timers = timers;
    options.appVersion = "test";
    options.computerName = "Booth";
    LinkController link(linkSettings, options);
    std::vector<std::string> pages;
    MainWindowOpeners openers;
    openers.settings = [&](const std::string& page) { pages.push_back(page); };
    testing::MainWindowRig w(&link, openers);
    link.start(&w.engine(), &w.state());
    LinkStatusChip* chip = w.content->header()->linkChip();
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isHidden()) << "no chip while the link is off";

    w.show();
    ASSERT_TRUE(link.onLateTriggers) << "installed with show control";
    link.setMainAddress("127.0.0.1:" + std::to_string(rig.port));
    link.setMainPIN(rig.main.link->pin());
    link.setRole(Role::backup);
    std::vector<testing::ManualTimers*> all = rig.allTimers();
    all.push_back(timers.get());
    EXPECT_FALSE(chip->isHidden());
    EXPECT_EQ(chip->roleText(), "BACKUP");
    ASSERT_TRUE(
        linktest::pump([&] { return link.status().kind == Kind::following && link.mainReportsTriggers(); }, all))
        << link.status().label();
    EXPECT_EQ(chip->dotColour(), Color::loopGreen());
    EXPECT_EQ(chip->toolTip(), "Brevant Link: Following Stage. Click for Settings → Link.");

    // The window's trigger gate holds a following backup's trigger back for its main.
    MidiTrigger trigger;
    trigger.channel = 1;
    trigger.number = 60;
    trigger.value = 100;
    emit w.engine().midiTriggerFired(trigger);
    EXPECT_EQ(link.triggerHold().held.size(), 1u);

    // The main goes away: the held trigger leaves through the window's MIDI output.
    rig.main.link.reset();
    ASSERT_TRUE(linktest::pump([&] { return link.status().kind == Kind::mainLost; }, all)) << link.status().label();
    ASSERT_TRUE(w.engine().notice());
    EXPECT_EQ(*w.engine().notice(),
              "Stage lost — this computer plays on by itself. It sent 1 cue trigger the main had not sent yet.");
    EXPECT_EQ(chip->dotColour(), Color::warning());

    chip->click();
    EXPECT_EQ(pages, std::vector<std::string>{"Link"});
    auto menu = chip->makeMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Link Settings…");
    menu.reset(); // the chip's child: gone before the window goes below

    // Switched off, the chip leaves the row. Show control, not the window, holds the link's
    // closure: closing the window leaves the late triggers a way out.
    link.setRole(Role::off);
    EXPECT_TRUE(chip->isHidden());
    w.window.hide();
    delete w.content;
    w.content = nullptr;
    EXPECT_TRUE(link.onLateTriggers);
}

} // namespace
} // namespace brevant
