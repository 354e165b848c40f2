// What a tick of a playing cue repaints in the strip stack of the main window: only the columns
// around the playhead's old and new place (its line and halo, the played dim's edge). A strip
// repainted whole on every tick would cost the main thread a full timeline picture 30 times a
// second. Paint events are recorded with their regions, as Qt hands them to each strip.

#include <QElapsedTimer>
#include <QPaintEvent>
#include <gtest/gtest.h>

#include "Views/KitTestSupport.h"
#include "Views/MainWindow/MainSplit.h"
#include "Views/MainWindow/MainWindowRig.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"
#include "Views/PlaybackSection/TimelineStripStack.h"
#include "Views/Timeline/Widgets/PlayheadOverlay.h"
#include "App/AppState/ShowSelection.h"

using namespace brevant;
using namespace brevant::testing;

namespace {

// The paint events of the stack's strips and overlay, in the stack's coordinates.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget& stack)
    {
        for (QWidget* strip : stack.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            strip->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto* strip = static_cast<QWidget*>(watched);
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            // (QRegion::contains(QRect) only tells whether they overlap.)
            paints.push_back({QString::fromLatin1(strip->metaObject()->className()),
                              region.translated(strip->pos()).boundingRect(),
                              (QRegion(strip->rect()) - region).isEmpty()});
        }
        return false;
    }
    struct Paint {
        QString strip;
        QRect rect; // bounding rectangle of the region, in the stack
        bool whole;
    };
    std::vector<Paint> paints;
};

struct Case {
    const char* name;
    bool laneRows;
    AppMode mode;
};

class TickRepaint : public KitTest, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(TickRepaint, ATickRepaintsOnlyThePlayheadsColumns)
{
    const Case c = GetParam();
    MainWindowRig r(MainWindowRig::Timeline::real);
    const Uuid cue = r.addCues({"A"}).front();
    // Analysed first: the spinner of a waveform still being read turns on every frame.
    QFuture<void> peaks = r.app.store.ensurePeaks(std::vector<std::filesystem::path>{r.audio->path()});
    QElapsedTimer limit;
    limit.start();
    while (!peaks.isFinished() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(peaks.isFinished());
    r.state().selection().setSelectedTrackID(cue);
    r.waveform.setFollowPlayhead(false);
    r.waveform.setMultitrackExpanded(c.laneRows);
    r.state().setMode(c.mode);
    r.show();
    TimelineStripStack& stack = *r.content->split()->playback()->strips();
    auto* overlay = qobject_cast<PlayheadOverlay*>(stack.playhead());
    ASSERT_TRUE(overlay);
    auto lineInStack = [&] {
        return overlay->geometry().left() + stack.frames().laneColumnWidth + overlay->lineX().value_or(-1000);
    };
    r.rig().play();
    // Past the start's one-off changes (loaded, playing, the first dim).
    for (int i = 0; i < 10; ++i) {
        r.rig().advance(1.0 / 30);
        r.frames->step();
        MainWindowRig::settle();
    }

    PaintLog log(stack);
    for (int tick = 0; tick < 12; ++tick) {
        SCOPED_TRACE(::testing::Message() << "tick " << tick);
        ASSERT_TRUE(overlay->lineX());
        const double before = lineInStack();
        log.paints.clear();
        r.rig().advance(1.0 / 30);
        r.frames->step();
        MainWindowRig::settle();
        const double after = lineInStack();
        ASSERT_GT(after, before) << "the playhead moves";
        EXPECT_FALSE(log.paints.empty()) << "the playhead's columns are drawn again";
        // The halo reaches a point left and three right of the line; pixel rounding one more.
        const double left = before - 2, right = after + 5;
        for (const auto& paint : log.paints) {
            SCOPED_TRACE(paint.strip.toStdString());
            EXPECT_FALSE(paint.whole);
            EXPECT_GE(paint.rect.left(), left) << paint.rect.left() << "…" << paint.rect.right();
            EXPECT_LE(paint.rect.right(), right) << paint.rect.left() << "…" << paint.rect.right();
        }
    }
    r.engine().stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, TickRepaint,
                         ::testing::Values(Case{"waveformEdit", false, AppMode::edit},
                                           Case{"waveformShow", false, AppMode::show},
                                           Case{"laneRowsEdit", true, AppMode::edit}),
                         [](const auto& info) { return std::string(info.param.name); });
