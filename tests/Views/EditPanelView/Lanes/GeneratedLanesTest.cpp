/*
 * Checks the lanes page's generated click and guide audio: first the plain rules that pick a
 * click's source, a render's status and the count-in caption, then renders driven through the page
 * itself. The page tests replace the runner that carries out render writes with one that queues
 * them, so a test can look at the page while a render is under way and decide when a write ends
 * and whether it reports failure. A render thus goes from a choice on the page to a queued write,
 * then to a finished future, and last to the captions, status and notice. A queued write must be
 * run before its render is waited for, or the wait lasts to its limit.
 */
#include <QLabel>
#include <QPromise>
#include <QPushButton>

#include "App/AppState/ShowRenders.h"
#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/EditPanelView/Lanes/GeneratedLanesGroup.h"
#include "Views/EditPanelView/Lanes/LaneListLogic.h"
#include "Views/EditPanelView/Lanes/LanesPage.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/Glyphs.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {
namespace {

// Render writes held until the test lets each one run, as a busy disk would.
struct HeldWrites {
    // The returned runner keeps a pointer to this object and adds to its list, so this object must
    // outlive any call to it.
    ShowRenders::RenderRunner runner()
    {
        return [this](std::function<bool()> work) {
            auto promise = std::make_shared<QPromise<bool>>();
            // The future goes back started but without a result, so whoever waits on it sees a
            // write in progress until run() finishes it.
            promise->start();
            held.emplace_back(std::move(work), promise);
            return promise->future();
        };
    }
    // The work is carried out even when fail is set; only the reported result turns false. Run
    // each index once, since a promise finishes once.
    void run(std::size_t i, bool fail = false)
    {
        auto& [work, promise] = held.at(i);
        const bool written = work();
        promise->addResult(written && !fail);
        promise->finish();
    }
    // Entries stay after they have run, so the size counts the writes asked for so far and an
    // index keeps its meaning through a test.
    std::vector<std::pair<std::function<bool()>, std::shared_ptr<QPromise<bool>>>> held;
};

class GeneratedLanesTest : public EditPanelTest {
protected:
    void SetUp() override
    {
        EditPanelTest::SetUp();
        cues = rig->addCues({"Opener", "Middle", "Closer"});
        for (const Uuid& id : cues)
            rig->editTrack(id, [](Track& t) {
                // At 120 bpm a beat lasts 0.5 s, so the 4 s cue spans 8 beats and the section at 2
                // s falls exactly on a beat.
                t.beatgridEnabled = true;
                t.bpm = 120;
                t.beatgridBars = 1;
                t.duration = 4;
                Section verse;
                verse.name = "Verse";
                verse.timeSeconds = 2;
                t.sections = {verse};
            });
        // Installed before a test can start a render, so that its write is held.
        state().renders().setRenderRunner(writes.runner());
        state().selection().setSelectedTrackID(cues[0]);
        state().selection().setEditPanelSection(EditPanelSection::lanes);
        QCoreApplication::processEvents();
    }
    // Looked up afresh on each call, because changing section may replace the page: don't keep the
    // reference across such a change. Throws if another page is showing.
    GeneratedLanesGroup& group()
    {
        auto* page = dynamic_cast<LanesPage*>(view->page());
        if (!page)
            throw std::logic_error("no lanes page");
        return *page->generatedLanes();
    }
    GeneratedLaneRenders& renders() { return GeneratedLanesGroup::renders(state()); }
    // Watches the first cue only; a render of another cue needs its own wait.
    void settle(GeneratedAudio::Kind kind)
    {
        // Waits for the outcome itself; the bound only guards against a hang.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !renders().isRendering(cues[0], kind); }, 60000));
    }

    HeldWrites writes;
    std::vector<Uuid> cues;
};

// One lane is changed step by step, so each expectation rests on the assignments above it.
TEST(GeneratedLaneRules, ClickSourceAndStatusFollowTheLane)
{
    Lane lane;
    EXPECT_EQ(clickSourceOf(nullptr), ClickSource::live);
    EXPECT_EQ(clickSourceOf(&lane), ClickSource::live);
    lane.url = FileUrl::fromPath("/media/click.wav");
    EXPECT_EQ(clickSourceOf(&lane), ClickSource::other);
    GeneratedAudio click;
    lane.generated = click;
    EXPECT_EQ(clickSourceOf(&lane), ClickSource::wholeCue);
    lane.generated->sectionCountIns = true;
    EXPECT_EQ(clickSourceOf(&lane), ClickSource::sectionCountIns);
    lane.generated->sectionCountIns = false;
    lane.generated->countInBars = 2;
    // A count-in length alone takes the lane out of the known click sources, though its kind is
    // unchanged.
    EXPECT_EQ(clickSourceOf(&lane), ClickSource::other) << "an older render";
    lane.generated->kind = GeneratedAudio::Kind::guide;
    // Cleared so that the guide kind is the only reason left for the answer below.
    lane.generated->countInBars.reset();
    EXPECT_EQ(clickSourceOf(&lane), ClickSource::other);

    using lanerules::RenderStatus;
    // With no lane, the stale flag makes no difference.
    EXPECT_EQ(lanerules::renderStatus(nullptr, true), RenderStatus::notCreated);
    EXPECT_EQ(lanerules::renderStatus(&lane, false), RenderStatus::upToDate);
    EXPECT_EQ(lanerules::renderStatus(&lane, true), RenderStatus::needsUpdate);
    EXPECT_EQ(lanerules::statusWord(RenderStatus::needsUpdate), "Needs update");
    // Every status draws its own symbol.
    for (const RenderStatus status : {RenderStatus::notCreated, RenderStatus::upToDate, RenderStatus::needsUpdate})
        EXPECT_TRUE(Glyphs::contains(lanerules::statusSymbol(status))) << lanerules::statusSymbol(status).toStdString();
}

TEST(GeneratedLaneRules, CountInCaption)
{
    Track cue;
    cue.beatgridEnabled = true;
    cue.bpm = 120;
    cue.beatgridBars = 1;
    EXPECT_EQ(lanerules::countInCaption(cue), std::nullopt) << "neither pre-roll nor count-in";
    cue.timecodePreRollEnabled = true;
    cue.timecodePreRollSeconds = 2.5;
    ASSERT_TRUE(lanerules::countInCaption(cue));
    EXPECT_EQ(lanerules::countInCaption(cue)->text,
              "GO still waits 2.5 s before the audio — the pre-roll, in Track → Timecode.");

    cue.preRollClickEnabled = true;
    const struct {
        std::optional<std::int64_t> bars;
        QString amount;
    } cases[] = {{1, "1 bar"}, {2, "2 bars"}, {std::nullopt, "2.5 s"}};
    // The 2.5 s set above stays in place throughout, so the first two cases show that bars win
    // over seconds, and the last that seconds are used when bars are unset.
    for (const auto& c : cases) {
        cue.timecodePreRollBars = c.bars;
        const auto caption = lanerules::countInCaption(cue);
        ASSERT_TRUE(caption) << c.amount.toStdString();
        EXPECT_EQ(caption->text, "GO counts in " + c.amount + " — the timecode starts that much early too.");
        EXPECT_EQ(caption->tooltip,
                  "GO counts in " + c.amount
                      + " before the song — the cue's pre-roll, so the timecode starts that much early "
                        "too. Sections count in on their own (select a section).");
    }
}

TEST_F(GeneratedLanesTest, AClickRenderOutlivesThePageAndIsNeverStartedTwice)
{
    group().chooseClickSource(ClickSource::wholeCue);
    // The click's write is asked for within the call itself, so no wait is needed here, unlike for
    // a guide.
    ASSERT_EQ(writes.held.size(), 1u);
    EXPECT_EQ(group().sourceCaption()->text(), "Rendering the click…");
    EXPECT_FALSE(group().sourceMenu()->isEnabled());

    // Leave the page and come back while the render runs.
    state().selection().setEditPanelSection(EditPanelSection::track);
    QCoreApplication::processEvents();
    state().selection().setEditPanelSection(EditPanelSection::lanes);
    QCoreApplication::processEvents();
    EXPECT_EQ(group().sourceCaption()->text(), "Rendering the click…");
    EXPECT_FALSE(group().sourceMenu()->isEnabled());
    // Called directly, past the disabled menu, so the refusal has to come from the code behind it.
    group().chooseClickSource(ClickSource::wholeCue);
    EXPECT_EQ(writes.held.size(), 1u) << "no second render of the same lane";

    // Planted so that its absence after the render shows that success cleared it.
    rig->engine().setNotice(std::string("an older notice"));
    writes.run(0);
    settle(GeneratedAudio::Kind::click);
    EXPECT_FALSE(rig->engine().notice()) << "a render that succeeds clears the notice";
    EXPECT_EQ(group().sourceCaption()->text(),
              "A click file in the Click lane, rendered from the beat grid — on and off with the switch above.");
    EXPECT_EQ(group().clickStatus()->text(), "Up to date");
    EXPECT_EQ(group().clickStatus()->symbol(), "checkmark.circle.fill");

    // A tempo change puts the render out of date; its update fails to write and says so.
    rig->editTrack(cues[0], [](Track& t) { t.bpm = 100; });
    QCoreApplication::processEvents();
    EXPECT_EQ(group().clickStatus()->text(), "Needs update");
    EXPECT_EQ(group().clickStatus()->symbol(), "exclamationmark.triangle.fill");
    ASSERT_FALSE(group().updateClick()->isHidden());
    group().updateClick()->click();
    ASSERT_EQ(writes.held.size(), 2u);
    writes.run(1, true);
    settle(GeneratedAudio::Kind::click);
    ASSERT_TRUE(rig->engine().notice());
    EXPECT_EQ(*rig->engine().notice(), "The audio file could not be written.");
}

TEST_F(GeneratedLanesTest, UpdateAllRendersEveryStaleGuideAndReportsAFailure)
{
    // Guides for all three cues, then a voice change makes every one stale.
    for (std::size_t i = 0; i < cues.size(); ++i) {
        state().selection().setSelectedTrackID(cues[i]);
        state().selection().setEditPanelSection(EditPanelSection::lanes);
        QCoreApplication::processEvents();
        const std::size_t written = writes.held.size();
        group().renderGuide();
        // The phrases are spoken off the main thread before the write is asked for.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Also ends when the render stops without asking for a write, so a failed one
                // shows its notice in the check below instead of using up the minute.
                return writes.held.size() > written || !renders().isRendering(cues[i], GeneratedAudio::Kind::guide);
            },
            60000));
        ASSERT_EQ(writes.held.size(), written + 1) << rig->engine().notice().value_or("");
        writes.run(written);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !renders().isRendering(cues[i], GeneratedAudio::Kind::guide); }, 60000));
    }
    state().selection().setSelectedTrackID(cues[0]);
    state().selection().setEditPanelSection(EditPanelSection::lanes);
    QCoreApplication::processEvents();
    EXPECT_TRUE(group().updateAll()->isHidden()) << "nothing stale";
    GuideVoice voice = state().show().guideVoice;
    // The voice belongs to the show, not to a cue, so one change makes all three guides stale.
    voice.rate = 1.35;
    state().renders().setGuideVoice(voice);
    QCoreApplication::processEvents();
    ASSERT_FALSE(group().updateAll()->isHidden());
    EXPECT_EQ(group().updateAll()->text(), "Update All Guide Lanes (3)");

    const std::size_t before = writes.held.size();
    group().updateAll()->click();
    EXPECT_EQ(group().updateAll()->text(), "Rendering…");
    EXPECT_FALSE(group().guideButton()->isEnabled());
    // Three guide writes are already held, so these are indexes 3, 4 and 5, and index 4 reports
    // failure. The third must still be asked for after that.
    for (std::size_t step = 0; step < 3; ++step) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return writes.held.size() > before + step; }, 60000));
        ASSERT_GT(writes.held.size(), before + step);
        writes.run(before + step, step == 1);
    }
    settle(GeneratedAudio::Kind::guide);
    ASSERT_TRUE(rig->engine().notice());
    // The last write succeeded, yet the notice from the one before it must remain.
    EXPECT_EQ(*rig->engine().notice(), "The audio file could not be written.");
    // Two of the three stale guides were renewed, which leaves the failed one to count.
    EXPECT_EQ(group().updateAll()->text(), "Update All Guide Lanes (1)");
}

} // namespace
} // namespace brevant::testing
