// The strip stack relays what the waveform passes on in its margins to the strip beneath, and a
// strip may ignore it, as the time ruler ignores a context menu and a bar strip a right press:
// the event must end there, not come back to the stack through Qt's propagation to the parent.

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "Views/KitTestSupport.h"
#include "Views/PlaybackSection/TimelineStripStack.h"

using namespace brevant;

namespace {

// A strip that ignores everything that reaches it, counting it.
class IgnoringStrip : public StripPlaceholder {
public:
    using StripPlaceholder::StripPlaceholder;
    std::vector<QEvent::Type> events;

protected:
    bool event(QEvent* e) override
    {
        const auto type = e->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::ContextMenu) {
            events.push_back(type);
            e->ignore();
            return false;
        }
        return StripPlaceholder::event(e);
    }
};

class StripStackRelay : public KitTest {
protected:
    StripStackRelay()
    {
        auto parts = TimelineStripStack::placeholderParts();
        for (auto* slot : {&parts.ruler, &parts.loops, &parts.notes})
            *slot = [this](QWidget* parent) -> QWidget* { return strips.emplace_back(new IgnoringStrip("", parent)); };
        stack = std::make_unique<TimelineStripStack>(parts);
        StripStackInputs inputs;
        inputs.hasCue = true;
        inputs.cueHasLanes = true;
        stack->setInputs(inputs);
        stack->resize(1000, 300);
        stack->show();
        QCoreApplication::processEvents();
    }
    IgnoringStrip* strip(QWidget* shown) { return static_cast<IgnoringStrip*>(shown); }

    std::vector<IgnoringStrip*> strips;
    std::unique_ptr<TimelineStripStack> stack;
};

} // namespace

TEST_F(StripStackRelay, AnIgnoredEventReachesTheStripOnceAndEndsThere)
{
    QWindow* window = stack->windowHandle();
    ASSERT_TRUE(window && stack->ruler() && stack->loops() && stack->notes());
    const QRect loops = stack->loops()->geometry();
    ASSERT_TRUE(stack->waveform()->geometry().intersects(loops));
    struct Case {
        const char* where;
        QWidget* strip;
        QPoint at;
    };
    const std::vector<Case> cases{
        {"the waveform's top margin over the loop strip", stack->loops(), {300, loops.bottom() - 4}},
        {"the loop strip outside the margin", stack->loops(), {300, loops.top() + 2}},
        {"the time ruler", stack->ruler(), stack->ruler()->geometry().center()},
        {"the waveform's bottom margin over the note strip",
         stack->notes(),
         {500, stack->notes()->geometry().top() + 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A right press brings the context menu: each reaches the strip once.
        for (const auto& [button, reaching] :
             {std::pair{Qt::LeftButton, std::vector<QEvent::Type>{QEvent::MouseButtonPress}},
              std::pair{Qt::RightButton, std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::ContextMenu}}}) {
            strip(c.strip)->events.clear();
            QTest::mousePress(window, button, {}, c.at);
            QTest::mouseRelease(window, button, {}, c.at);
            EXPECT_EQ(strip(c.strip)->events, reaching) << button;
        }
    }
}
