/*
 * Drives a HelplineController through sequences of calls and checks which hint it ends up showing
 * and how often it emits hintChanged. Hints come from two sources: regions, which are entered and
 * exited by token, and frames, which are placed with a rectangle and count only while the pointer
 * is inside it. The first test runs a table of scenarios through one shared loop, each on a fresh
 * controller with its own tokens. The second checks frame edges, both through the shown hint and
 * through the static contains function.
 */
#include <gtest/gtest.h>

#include <functional>

#include "App/Help/HelplineController.h"

namespace brevant {
namespace {

// Both texts derive from the title, so two calls with the same title give hints with equal
// contents, and a different title gives a different hint. The scenarios that expect no signal for
// a repeated hint rely on this.
HelplineHint hint(const QString& title)
{
    return {title, title + QStringLiteral(" explained."), {}, std::nullopt, std::nullopt};
}

// The last two numbers are width and height, not the far corner: frame(10, 20, 30, 40) ends at x =
// 40 and y = 60.
QRectF frame(double x, double y, double w, double h)
{
    return {x, y, w, h};
}

using Tokens = std::vector<QUuid>;
using Step = std::function<void(HelplineController&, const Tokens&)>;

// A scenario: setup, then one last step whose published changes are counted.
struct Case {
    const char* name;
    Step setup;
    Step last;
    // Title expected after the last step; nullopt means that no hint may be shown.
    std::optional<QString> shown;
    int changes;
};

// Stands in for a setup when a scenario starts from a fresh controller. A default-constructed Step
// would throw std::bad_function_call when the loop calls it.
const Step nothing = [](HelplineController&, const Tokens&) {};

TEST(HelplineController, PicksByDepthRankAndOrder)
{
    const std::vector<Case> cases{
        {"region keeps its first depth when its hint changes",
         [](auto& c, const auto& t) {
             c.enter(hint("A"), t[0], -1);
             // B sits at -2, between A's first depth of -1 and the -3 passed in the last step. The
             // greater depth wins, so A2 can show only if its region is still ranked at -1.
             c.enter(hint("B"), t[1], -2);
         },
         [](auto& c, const auto& t) { c.enter(hint("A2"), t[0], -3); }, "A2", 1},
        {"new region drops the older one at its depth", [](auto& c, const auto& t) { c.enter(hint("A"), t[0], -1); },
         [](auto& c, const auto& t) { c.enter(hint("B"), t[1], -1); }, "B", 1},
        {"dropped region does not come back on exit",
         [](auto& c, const auto& t) {
             c.enter(hint("A"), t[0], -1);
             c.enter(hint("B"), t[1], -1);
         },
         [](auto& c, const auto& t) { c.exit(t[1]); }, std::nullopt, 1},
        {"equal hint entered again publishes nothing", [](auto& c, const auto& t) { c.enter(hint("A"), t[0], -1); },
         [](auto& c, const auto& t) { c.enter(hint("A"), t[0], -1); }, "A", 0},
        {"unknown exit and remove publish nothing", [](auto& c, const auto& t) { c.enter(hint("A"), t[0], -1); },
         [](auto& c, const auto& t) {
             // No scenario enters or places t[5], so the controller has never seen this token.
             c.exit(t[5]);
             c.remove(t[5]);
         },
         "A", 0},
        {"same placement again changes nothing",
         [](auto& c, const auto& t) {
             // A frame cannot supply a hint until a pointer is set, so scenarios that need a frame
             // to show set one that falls inside it.
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto& t) { c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false); }, "A", 0},
        {"a moved frame keeps its order",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
             c.place(hint("B"), t[1], 0, frame(0, 0, 10, 10), false);
             // Both of A's rectangles contain (5, 5) and have the same area as B's, so only
             // placement order separates the two. B still wins, which shows that placing a known
             // token again does not make it the newest.
             c.place(hint("A"), t[0], 0, frame(1, 1, 10, 10), false);
         },
         [](auto& c, const auto& t) { c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false); }, "B", 0},
        {"absent hint without cover removes the frame",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto& t) { c.place(std::nullopt, t[0], 0, frame(0, 0, 10, 10), false); }, std::nullopt, 1},
        {"a cover without a hint blanks regions and views beneath it",
         [](auto& c, const auto& t) {
             // The region at -1 and the frame at 0 both have a hint to offer, so a blank result
             // shows that the cover suppresses both rather than just the current winner.
             c.enter(hint("Region"), t[2], -1);
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 100, 100), false);
         },
         [](auto& c, const auto& t) {
             c.place(std::nullopt, t[1], HelplineController::coverDepth, frame(0, 0, 50, 50), true);
         },
         std::nullopt, 1},
        {"a hinted view inside a cover still shows",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(std::nullopt, t[1], HelplineController::coverDepth, frame(0, 0, 50, 50), true);
         },
         [](auto& c, const auto& t) {
             // This frame is larger than the cover, 60 by 60 against 50 by 50, so it is the extra
             // level of depth that lets it show.
             c.place(hint("Inside"), t[0], HelplineController::coverDepth + 1, frame(0, 0, 60, 60), false);
         },
         "Inside", 1},
        {"equal depth and area: the one placed first loses",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("First"), t[0], 0, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto& t) { c.place(hint("Second"), t[1], 0, frame(0, 0, 10, 10), false); }, "Second", 1},
        {"a nested view wins whatever its size",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             // Area is compared only between equal depths: 500 by 500 at depth 1 stays ahead of 10
             // by 10 at depth 0.
             c.place(hint("Inner"), t[1], 1, frame(0, 0, 500, 500), false);
         },
         [](auto& c, const auto& t) { c.place(hint("Outer"), t[0], 0, frame(0, 0, 10, 10), false); }, "Inner", 0},
        {"at equal depth the smaller frame wins",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             // The small frame is placed first, so it would lose if order were compared before
             // area.
             c.place(hint("Small"), t[0], 0, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto& t) { c.place(hint("Large"), t[1], 0, frame(0, 0, 20, 20), false); }, "Small", 0},
        {"at equal depth a region beats a frame",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("Frame"), t[0], -1, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto& t) { c.enter(hint("Region"), t[1], -1); }, "Region", 1},
        {"with the pointer absent only regions count",
         [](auto& c, const auto& t) { c.place(hint("Frame"), t[0], 0, frame(0, 0, 10, 10), false); },
         [](auto& c, const auto& t) { c.enter(hint("Region"), t[1], -1); }, "Region", 1},
        {"a frame placed away from the pointer publishes nothing",
         [](auto& c, const auto&) { c.setPointer(QPointF(50, 50)); },
         [](auto& c, const auto& t) { c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false); }, std::nullopt, 0},
        {"an empty frame unregisters",
         [](auto& c, const auto& t) {
             // The origin is the inclusive corner of the first frame, so A is showing before the
             // last step reduces the width to zero.
             c.setPointer(QPointF(0, 0));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto& t) { c.place(hint("A"), t[0], 0, frame(0, 0, 0, 10), false); }, std::nullopt, 1},
        {"clearAll blanks the hint",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
             // With a frame and a region both active, clearing must still emit a single change,
             // without showing the other one in between.
             c.enter(hint("R"), t[1], -1);
         },
         [](auto& c, const auto&) { c.clearAll(); }, std::nullopt, 1},
        {"frames stay placed through clearAll and count again when the pointer returns",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
             // The hint goes blank although A's frame is still placed. The last step only sets a
             // pointer, so A can return only from that kept frame.
             c.clearAll();
         },
         [](auto& c, const auto&) { c.setPointer(QPointF(4, 4)); }, "A", 1},
        {"clearAll with nothing shown changes nothing", nothing, [](auto& c, const auto&) { c.clearAll(); },
         std::nullopt, 0},
        {"an unmoved pointer does nothing",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto&) { c.setPointer(QPointF(5, 5)); }, "A", 0},
        {"a pointer move within the same winner publishes nothing",
         [](auto& c, const auto& t) {
             c.setPointer(QPointF(5, 5));
             c.place(hint("A"), t[0], 0, frame(0, 0, 10, 10), false);
         },
         [](auto& c, const auto&) { c.setPointer(QPointF(6, 6)); }, "A", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HelplineController controller;
        Tokens tokens;
        // Six tokens cover the highest index used, t[5].
        for (int i = 0; i < 6; ++i)
            tokens.push_back(QUuid::createUuid());
        test.setup(controller, tokens);
        int changes = 0;
        // Connected after setup so that only signals from the last step are counted. The lambda
        // runs directly during the emit, so the count is complete when that step returns.
        QObject::connect(&controller, &HelplineController::hintChanged, [&] { ++changes; });
        test.last(controller, tokens);
        // Must stay an ASSERT: the title check below dereferences the hint, which is valid only if
        // one is present. A failure here ends the whole test, so later scenarios do not run.
        ASSERT_EQ(controller.hint().has_value(), test.shown.has_value());
        if (test.shown) {
            EXPECT_EQ(controller.hint()->title, *test.shown);
        }
        EXPECT_EQ(changes, test.changes);
    }
}

// Containment is half-open: the left and top edges are inside, the right and bottom outside, so
// two touching frames never both hold the pointer.
TEST(HelplineController, PointerOnTheEdgesOfAFrame)
{
    struct Edge {
        const char* name;
        QPointF point;
        bool inside;
    };
    // The frame used below spans x from 10 to 40 and y from 20 to 60. The edge points keep their
    // other coordinate well inside, so each one tests a single edge.
    const Edge edges[] = {
        {"left edge", {10, 25}, true},
        {"top edge", {25, 20}, true},
        {"top-left corner", {10, 20}, true},
        {"right edge", {40, 25}, false},
        {"bottom edge", {25, 60}, false},
        {"just inside right", {39.999, 25}, true},
        {"bottom-right corner", {40, 60}, false},
    };
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.name);
        HelplineController controller;
        const QUuid token = QUuid::createUuid();
        // Placed before the pointer is set, so it is the pointer's arrival that has to pick the
        // frame.
        controller.place(hint("Box"), token, 0, frame(10, 20, 30, 40), false);
        controller.setPointer(edge.point);
        EXPECT_EQ(controller.hint().has_value(), edge.inside);
        // Asks the static function the same question, so the rule is checked apart from the choice
        // of hint.
        EXPECT_EQ(HelplineController::contains(frame(10, 20, 30, 40), edge.point), edge.inside);
    }
    // Two frames side by side: the shared edge belongs to the right-hand one.
    HelplineController controller;
    controller.place(hint("Left"), QUuid::createUuid(), 0, frame(0, 0, 10, 10), false);
    controller.place(hint("Right"), QUuid::createUuid(), 0, frame(10, 0, 10, 10), false);
    // x = 10 is where Left ends, 0 + 10, and where Right begins.
    controller.setPointer(QPointF(10, 5));
    ASSERT_TRUE(controller.hint());
    EXPECT_EQ(controller.hint()->title, "Right");
}

} // namespace
} // namespace brevant
