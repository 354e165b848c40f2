/*
 * Checks how a stack of lane rows is compared, measured and redrawn. The first tests feed plain
 * values to LaneStackChange::classify, LaneBodyLayout::compute and laneHeightScale and compare the
 * results with numbers worked out by hand. The fixture tests drive a real LaneStackHost joined to
 * a WaveformController: configure() hands over a description, place() runs a placement pass, and
 * the host's draw and build counters show how much work each step caused. Those counters only
 * grow, so a test takes a baseline first and checks the difference.
 */
#include <QPainter>
#include <gtest/gtest.h>

#include "App/ShowControl/WaveformController.h"
#include "Views/LaneEditor/LaneStack.h"
#include "Views/LaneEditor/LaneStackHost.h"
#include "Views/Timeline/TimelineTestSupport.h"

namespace brevant {
namespace {

// A description with three equal-valued rows, so a case can change row 2, or swap rows 0 and 2,
// while row 1 stays as it was. The track ID is random, so two calls give descriptions that differ.
LaneStackSpec twoRows()
{
    LaneStackSpec s;
    s.rowHeight = 42;
    s.rowSpacing = 1;
    s.viewWidth = 800;
    s.duration = 60;
    s.trackID = Uuid::random();
    s.beatGrid = BeatgridCanvas::Grid{120, 0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        LaneStackRow row;
        row.lane.fileDuration = 30;
        row.tint = QColor(200, 100, 50);
        s.rows.push_back(row);
    }
    return s;
}

TEST(LaneStackChange, ClassifiesEachKindOfDifference)
{
    using Kind = LaneStackChange::Kind;
    // One edit to the base description and the answer expected for it. The rows list is filled
    // only for Kind::rows; for nothing and all it has to be empty.
    struct Case {
        const char* name;
        std::function<void(LaneStackSpec&)> change;
        Kind kind;
        std::vector<std::size_t> rows;
    };
    const std::vector<Case> cases{
        {"identical", [](LaneStackSpec&) {}, Kind::nothing, {}},
        {"scroll", [](LaneStackSpec& s) { s.scrollX = 120; }, Kind::nothing, {}},
        {"content width", [](LaneStackSpec& s) { s.contentWidth = 4000; }, Kind::nothing, {}},
        {"animating", [](LaneStackSpec& s) { s.animating = true; }, Kind::nothing, {}},
        {"marquee",
         [](LaneStackSpec& s) {
             // The marquee names its lanes by ID. Like the scroll position, it can change without
             // any row being drawn again.
             s.marquee = LaneStackMarquee{1, 2, {s.rows[0].lane.id}};
         },
         Kind::nothing,
         {}},
        {"row height", [](LaneStackSpec& s) { s.rowHeight = 50; }, Kind::all, {}},
        {"row spacing", [](LaneStackSpec& s) { s.rowSpacing = 2; }, Kind::all, {}},
        {"view width", [](LaneStackSpec& s) { s.viewWidth = 801; }, Kind::all, {}},
        {"duration", [](LaneStackSpec& s) { s.duration = 61; }, Kind::all, {}},
        {"cue", [](LaneStackSpec& s) { s.trackID = Uuid::random(); }, Kind::all, {}},
        {"grid removed", [](LaneStackSpec& s) { s.beatGrid.reset(); }, Kind::all, {}},
        {"beats per bar", [](LaneStackSpec& s) { s.beatGrid->beatsPerBar = 3; }, Kind::all, {}},
        {"spectral", [](LaneStackSpec& s) { s.spectral = true; }, Kind::all, {}},
        {"lane added", [](LaneStackSpec& s) { s.rows.push_back(s.rows[0]); }, Kind::all, {}},
        {"lane removed, rows also changed",
         [](LaneStackSpec& s) {
             // Two differences at once: the changed row count outranks the changed opacity, so the
             // answer is all, with no row listed.
             s.rows.pop_back();
             s.rows[0].opacity = 0.5;
         },
         Kind::all,
         {}},
        {"one mute", [](LaneStackSpec& s) { s.rows[1].lane.muted = true; }, Kind::rows, {1}},
        {"one tint", [](LaneStackSpec& s) { s.rows[2].tint = Qt::blue; }, Kind::rows, {2}},
        {"peaks ready", [](LaneStackSpec& s) { s.rows[0].hasPeaks = true; }, Kind::rows, {0}},
        {"two rows",
         [](LaneStackSpec& s) {
             // Changed in the order 2, 0 but expected as {0, 2}: the list runs by row index, not
             // by order of edit.
             s.rows[2].audible = false;
             s.rows[0].heightScale = 2;
         },
         Kind::rows,
         {0, 2}},
        {"reorder", [](LaneStackSpec& s) { std::swap(s.rows[0], s.rows[2]); }, Kind::rows, {0, 2}},
    };
    for (const auto& c : cases) {
        const LaneStackSpec old = twoRows();
        // The copy keeps the random track ID and the lane IDs. A second call to twoRows() would
        // differ in its track ID, and that alone gives Kind::all.
        LaneStackSpec next = old;
        c.change(next);
        const LaneStackChange got = LaneStackChange::classify(old, next);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.rows, c.rows) << c.name;
    }
    // The first real description after the empty one redraws everything.
    EXPECT_EQ(LaneStackChange::classify(LaneStackSpec{}, twoRows()).kind, Kind::all);
}

TEST(LaneBodyLayout, RowsShareTheHeightDownToTheModesMinimum)
{
    // The rows share the height left after the margins, less one point between neighbours. Ten
    // lanes in 300 points get (300 - 9) / 10 = 29.1 each. Edit mode keeps at least 42, so the
    // stack grows to 10 * 42 + 9 = 429 and overflows by 129. Out of edit mode the minimum is 12:
    // thirty lanes take 30 * 12 + 29 = 389. Without lanes the row height is the whole 300 and the
    // stack height 0.
    struct Case {
        std::size_t lanes;
        bool editable;
        double height;
        bool bottomMargin;
        double rowHeight;
        double stack;
        double overflow;
    };
    // Heights include the 12-point top margin (and the bottom one when asked).
    for (const auto& c : {Case{10, true, 312, false, 42, 429, 129}, Case{10, false, 312, false, 29.1, 300, 0},
                          Case{10, true, 324, true, 42, 429, 129}, Case{0, true, 312, false, 300, 0, 0},
                          Case{2, true, 312, false, 149.5, 300, 0}, Case{30, false, 312, false, 12, 389, 89}}) {
        // The view is 168 points narrower than the width passed in: 968 gives 800. A width of 100
        // would give a negative result, which is raised to 1.
        const auto l = LaneBodyLayout::compute(c.lanes, c.editable, 968, c.height, c.bottomMargin);
        EXPECT_NEAR(l.rowHeight, c.rowHeight, 1e-9) << c.lanes << " " << c.editable;
        EXPECT_NEAR(l.stackHeight, c.stack, 1e-9) << c.lanes;
        EXPECT_NEAR(l.overflow, c.overflow, 1e-9) << c.lanes;
        EXPECT_DOUBLE_EQ(l.viewWidth, 800);
    }
    EXPECT_DOUBLE_EQ(LaneBodyLayout::compute(1, true, 100, 300, false).viewWidth, 1) << "never below 1";
}

TEST(LaneHeightScale, FollowsTheVerticalScaleSetting)
{
    Lane lane;
    lane.url = FileUrl::fromPath("/tmp/a.wav");
    lane.volume = 2;
    Lane empty;
    // Setting 0 scales by loudness. The results fit 0.9 / loud held between 1 and 16: 0.9 / 0.09 =
    // 10, 0.9 / 0.01 = 90 is cut to 16, and 0.95 gives 1. An unknown or zero loudness, or a lane
    // without a file, also gives 1. Setting -1 follows the lane's volume, here 2. A positive
    // setting is the scale itself, even for a lane without a file.
    struct Case {
        double setting;
        const Lane* lane;
        std::optional<float> loud;
        double scale;
    };
    for (const auto& c : {Case{0, &lane, 0.09f, 10}, Case{0, &lane, 0.01f, 16}, Case{0, &lane, 0.95f, 1},
                          Case{0, &lane, std::nullopt, 1}, Case{0, &lane, 0.0f, 1}, Case{0, &empty, 0.09f, 1},
                          Case{-1, &lane, std::nullopt, 2}, Case{2, &lane, 0.5f, 2}, Case{4, &empty, std::nullopt, 4}})
        EXPECT_NEAR(laneHeightScale(c.setting, *c.lane, c.loud), c.scale, 1e-5) << c.setting;
    Lane loud = lane;
    loud.volume = 20;
    // A gain of +15 dB is 10^(15/20) = 5.6234, so a volume of 20 is cut to that.
    EXPECT_NEAR(laneHeightScale(-1, loud, std::nullopt), 5.6234, 1e-4) << "level is kept within +15 dB";
}

// --- The host's tiles ---

class LaneStackHostTest : public ::testing::Test {
protected:
    // The controller has to be set before a test calls configure() or place(), since selection,
    // marked lanes and live drags reach the host through it.
    void SetUp() override { host.setController(&controller); }
    LaneStackSpec spec(int rows, double rowHeight, double viewWidth)
    {
        LaneStackSpec s;
        s.rowHeight = rowHeight;
        s.rowSpacing = 1;
        s.viewWidth = viewWidth;
        s.duration = 100;
        s.trackID = track;
        for (int i = 0; i < rows; ++i) {
            LaneStackRow row;
            row.lane.url = FileUrl::fromPath("/tmp/lane.wav");
            row.lane.fileDuration = 50;
            row.tint = Qt::red;
            s.rows.push_back(row);
        }
        return s;
    }

    // Members are destroyed in reverse order, so the host goes before the controller it points to,
    // and both go before the application object.
    testing::WidgetApplication app;
    WaveformController controller;
    LaneStackHost host;
    Uuid track = Uuid::random();
};

TEST_F(LaneStackHostTest, TileWidthFollowsTheStackHeightAndThePoolTheWidth)
{
    // The row heights are chosen so that rows plus one-point gaps give round stacks: 3 * (298 / 3)
    // + 2 = 300. Doubling the height from 300 to 600 halves the span from 512 to 256, and 1,200
    // gives 128. Lower stacks, and one without rows, stay at 512.
    struct Case {
        int rows;
        double rowHeight;
        int span;
    };
    // Stack heights 300, 600, 1,200, 100 and 1 (a stack without rows).
    for (const auto& c : {Case{3, 298.0 / 3, 512}, Case{6, 595.0 / 6, 256}, Case{12, 1189.0 / 12, 128},
                          Case{1, 100, 512}, Case{0, 42, 512}}) {
        host.configure(spec(c.rows, c.rowHeight, 1000), 0);
        EXPECT_EQ(host.tiles().span(), c.span) << c.rows;
    }
    controller.setViewWidth(1000);
    host.configure(spec(6, 595.0 / 6, 1000), 0);
    ASSERT_EQ(host.tiles().span(), 256);
    EXPECT_EQ(host.tiles().poolSize(), 6u);
    // At a span of 256, slices 0 to 3 cover the 1,000-point view (4 * 256 = 1,024). The pool holds
    // two tiles more, which at scroll 0 sit left of the content as slices -2 and -1.
    std::vector<long long> held;
    for (const auto& i : host.tiles().indices())
        if (i)
            held.push_back(*i);
    // The order of tiles in the pool says nothing about their place in the content, so the indices
    // are sorted before comparing.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<long long>{-2, -1, 0, 1, 2, 3}));
}

TEST_F(LaneStackHostTest, RedrawsOnlyWhatTheDescriptionChanged)
{
    controller.setViewWidth(1000);
    LaneStackSpec s = spec(4, 42, 1000);
    host.configure(s, 0);
    // Whole-tile draws and single-band draws are counted apart, which is how the test tells a full
    // redraw from the redraw of one row.
    const int tiles = host.tiles().drawCount();
    const int bands = host.tiles().bandDrawCount();
    host.configure(s, 0);
    EXPECT_EQ(host.tiles().drawCount(), tiles) << "nothing changed";
    s.rows[2].lane.muted = true;
    host.configure(s, 0);
    EXPECT_EQ(host.tiles().drawCount(), tiles);
    EXPECT_EQ(host.tiles().bandDrawCount() - bands, static_cast<int>(host.tiles().poolSize()))
        << "one band on each tile";
    s.spectral = true;
    host.configure(s, 0);
    EXPECT_EQ(host.tiles().drawCount() - tiles, static_cast<int>(host.tiles().poolSize()));

    // A lane dragged live redraws its band at every placement pass, nothing else.
    controller.dragLaneGeometry({track, s.rows[1].lane.id, 3, 0, 0});
    // Baselines are taken after the drag has begun, so the five placement passes alone account for
    // the difference.
    const int before = host.tiles().bandDrawCount();
    const int whole = host.tiles().drawCount();
    for (int frame = 0; frame < 5; ++frame)
        host.place(0);
    EXPECT_EQ(host.tiles().bandDrawCount() - before, 5 * static_cast<int>(host.tiles().poolSize()));
    EXPECT_EQ(host.tiles().drawCount(), whole);
}

TEST_F(LaneStackHostTest, MarqueeOutlinesMarkedRowsAndRebuildsOnlyWhenItsKeyChanges)
{
    controller.setViewWidth(1000);
    const LaneStackSpec s = spec(4, 42, 1000);
    host.configure(s, 0);
    EXPECT_TRUE(host.marqueePath().isEmpty());
    // The cue's 100 s over 1,000 points make 10 points per second, so 10 to 20 s spans x 100 to
    // 200. The outline runs half a point inside that, from 100.5 to 199.5. Rows are 43 points
    // apart: row 1 starts at 43, giving a top of 43.5, and row 3 ends at 3 * 43 + 42, giving a
    // bottom of 170.5.
    controller.setSelection(WaveformController::Strip::waveform, 10, 20);
    controller.setMarkedLaneIDs({s.rows[1].lane.id, s.rows[3].lane.id});
    host.place(0);
    ASSERT_FALSE(host.marqueePath().isEmpty());
    const QRectF box = host.marqueePath().boundingRect();
    EXPECT_NEAR(box.left(), 100.5, 1e-9);
    EXPECT_NEAR(box.right(), 199.5, 1e-9);
    EXPECT_NEAR(box.top(), 43.5, 1e-9);
    EXPECT_NEAR(box.bottom(), 3 * 43 + 41.5, 1e-9);
    const int builds = host.marqueeBuilds();
    host.place(0);
    host.place(0);
    EXPECT_EQ(host.marqueeBuilds(), builds) << "same key, same path";
    host.place(50);
    EXPECT_EQ(host.marqueeBuilds(), builds + 1);
    // No outline for an empty lane set or a range of no length.
    controller.setMarkedLaneIDs({});
    host.place(50);
    EXPECT_TRUE(host.marqueePath().isEmpty());
    controller.setMarkedLaneIDs({s.rows[0].lane.id});
    // The lane set is valid again here, so only the range of 0.00005 s, far less than a point
    // wide, can keep the path empty.
    controller.setSelection(WaveformController::Strip::waveform, 10, 10.00005);
    host.place(50);
    EXPECT_TRUE(host.marqueePath().isEmpty());
}

} // namespace
} // namespace brevant
