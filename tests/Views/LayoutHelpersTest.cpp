/*
 * Exercises the small helpers that panels are measured and dragged with: the width fit of a row,
 * the width reporter, the split handle, drag payloads and their lifetime, the dropped-file filter
 * and the popover. Mouse, enter and leave events are built by hand and sent to the widgets, so no
 * real pointer is involved; the split tests send them through a fixture that plays the handle's
 * owner. Results that a helper puts off until the event loop turns are read both before and after
 * processEvents(), which tells a deferred result from an immediate one.
 */
#include <QCursor>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>
#include <vector>

#include "KitTestSupport.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/DroppedFiles.h"
#include "Views/Support/RowFit.h"
#include "Views/Support/SplitHandle.h"

using namespace brevant;

namespace {

class LayoutHelpers : public KitTest {};

// The global point is the widget's mapped origin plus the untouched local point, so a fraction
// survives in both. No hit test takes place: a local point outside the widget is delivered all the
// same.
void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Handed to the widget directly: the application's delivery rounds positions to whole pixels.
    const QPointF global = QPointF(widget->mapToGlobal(QPoint(0, 0))) + local;
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    // QWidget::event() is protected while QObject::event() is public and virtual, so the call
    // through the base class still reaches the widget's own override.
    static_cast<QObject*>(widget)->event(&event);
}

void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

TEST_F(LayoutHelpers, RowFitSettlesReportsOfOneTurnOnce)
{
    // Minimums are 78 for the name and 8 for the spacer, and slack is what a part measures above
    // its minimum: 500 - (200 - 78) - (60 - 8) = 326. Until the turn ends, needed() keeps its
    // start value 0.
    RowFit fit(78, 8);
    QSignalSpy changes(&fit, &RowFit::neededChanged);
    fit.measuredRow(500);
    fit.measuredName(200);
    fit.measuredSpacer(60);
    EXPECT_TRUE(fit.isSettling());
    EXPECT_EQ(fit.needed(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(fit.isSettling());
    EXPECT_EQ(fit.needed(), 326);
    EXPECT_EQ(changes.count(), 1);

    // The same result again notifies no one.
    fit.measuredRow(500);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LayoutHelpers, RowFitCountsOnlySlackAboveTheMinimums)
{
    struct Case {
        double row, name, spacer, needed;
    };
    // Needs round up, 300.2 to 301. In the second case name and spacer lie below their minimums;
    // that counts as no slack, since adding the shortfall would give 300.2 + 28 + 4 = 332.2.
    for (const Case c :
         {Case{300.2, 78, 8, 301}, Case{300.2, 50, 4, 301}, Case{500, 200, 60, 326}, Case{400, 100, 8, 378}}) {
        RowFit fit(78, 8);
        fit.measuredRow(c.row);
        fit.measuredName(c.name);
        fit.measuredSpacer(c.spacer);
        QCoreApplication::processEvents();
        EXPECT_EQ(fit.needed(), c.needed) << c.row << " " << c.name << " " << c.spacer;
    }
}

TEST_F(LayoutHelpers, ReportsWidthOnlyWhenTheWidthChanges)
{
    QWidget widget;
    std::vector<double> widths;
    reportsWidth(&widget, [&](double w) { widths.push_back(w); });
    widget.resize(100, 20);
    widget.show();
    widget.resize(100, 40);
    widget.resize(150, 40);
    EXPECT_EQ(widths, (std::vector<double>{100, 150}));
}

// A handle between two panes whose owner stores every reported position.
struct SplitFixture {
    explicit SplitFixture(SplitHandle::Axis axis) : host(new QWidget), handle(new SplitHandle(axis, host.get()))
    {
        host->resize(400, 300);
        handle->setGeometry(axis == SplitHandle::Axis::vertical ? QRect(100, 0, 1, 300) : QRect(0, 100, 400, 1));
        handle->setPosition(100);
        handle->setRange(50, 150);
        // The callback holds this fixture's address, so the fixture has to stay where it was
        // constructed. It moves the handle during the drag, which lets the drag cases show that
        // offsets count from the press and do not add up.
        handle->setOnDrag([this](double p) {
            reported.push_back(p);
            handle->setPosition(p);
        });
        host->show();
    }
    QWidget* strip() const { return handle->hitStrip(); }
    // The press is at x 4, y 50 of the strip and later points are offsets from it. On a horizontal
    // strip, 8 high, y 50 lies outside, but only the differences matter.
    void press() { sendMouse(strip(), QEvent::MouseButtonPress, {4, 50}, Qt::LeftButton, Qt::LeftButton); }
    void moveBy(double dx, double dy)
    {
        sendMouse(strip(), QEvent::MouseMove, {4 + dx, 50 + dy}, Qt::NoButton, Qt::LeftButton);
    }
    void releaseAt(double dx, double dy)
    {
        sendMouse(strip(), QEvent::MouseButtonRelease, {4 + dx, 50 + dy}, Qt::LeftButton, Qt::NoButton);
    }

    std::unique_ptr<QWidget> host;
    // Owned by the host as its child, hence the plain pointer. Members are initialised in
    // declaration order, so the host must stay declared before it.
    SplitHandle* handle;
    std::vector<double> reported;
};

TEST_F(LayoutHelpers, SplitHandleStripIsEightThickAroundItsLine)
{
    SplitFixture vertical(SplitHandle::Axis::vertical);
    EXPECT_EQ(vertical.strip()->geometry(), QRect(98, 0, 8, 300));
    SplitFixture horizontal(SplitHandle::Axis::horizontal);
    EXPECT_EQ(horizontal.strip()->geometry(), QRect(0, 98, 400, 8));
}

TEST_F(LayoutHelpers, SplitHandleDragsFromItsStartAndStopsAtItsBounds)
{
    struct Case {
        const char* name;
        SplitHandle::Axis axis;
        std::vector<QPointF> moves;
        std::vector<double> reported;
    };
    const auto V = SplitHandle::Axis::vertical;
    const auto H = SplitHandle::Axis::horizontal;
    // Positions are the start 100 plus the offset along the axis, held within 50 to 150. Moves of
    // 10 then 25 give 110 and 125, not 135. An offset of 80 gives 180, reported as 150, and
    // further moves beyond the bound report nothing. In the sideways case the 40 across starts the
    // drag although the 0.5 along the axis is below one point, hence 100.5.
    const Case cases[] = {
        {"below one point starts nothing", V, {{0.5, 0.5}}, {}},
        {"follows the pointer", V, {{10, 0}, {25, 3}}, {110, 125}},
        {"beyond a bound once", V, {{80, 0}, {90, 0}, {120, 0}}, {150}},
        {"at the lower bound", V, {{-60, 0}, {-70, 0}}, {50}},
        {"horizontal ignores sideways", H, {{30, 0}, {40, 0.5}}, {100.5}},
        {"horizontal follows up and down", H, {{0, -20}}, {80}},
    };
    for (const Case& c : cases) {
        SplitFixture f(c.axis);
        f.press();
        for (const QPointF& m : c.moves)
            f.moveBy(m.x(), m.y());
        EXPECT_EQ(f.reported, c.reported) << c.name;
        f.releaseAt(0, 0);
        EXPECT_FALSE(f.handle->dragStart().has_value()) << c.name;
    }
}

TEST_F(LayoutHelpers, SplitHandleKeepsItsCursorThroughADragAndNeverSetsAnApplicationCursor)
{
    SplitFixture f(SplitHandle::Axis::vertical);
    for (int i = 0; i < 3; ++i) {
        enter(f.strip());
        // A repeated enter must not stack: the single leave below has to remove the cursor
        // completely.
        enter(f.strip());
        EXPECT_TRUE(f.handle->cursorShown());
        EXPECT_EQ(f.strip()->cursor().shape(), Qt::SizeHorCursor);
        leave(f.strip());
        EXPECT_FALSE(f.handle->cursorShown());
        EXPECT_FALSE(f.strip()->testAttribute(Qt::WA_SetCursor));
    }
    enter(f.strip());
    f.press();
    f.moveBy(30, 0);
    leave(f.strip());
    EXPECT_TRUE(f.handle->cursorShown()); // still dragging
    // With the leave already delivered, the drag was all that held the cursor; ending it at local
    // x 64, outside the 8 wide strip, drops it.
    f.releaseAt(60, 0); // let go off the strip
    EXPECT_FALSE(f.handle->cursorShown());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A handle that goes away mid-drag takes its strip and cursor with it.
    enter(f.strip());
    f.press();
    f.moveBy(5, 0);
    // Deleting the child takes it out of its host, so the fixture's destructor does not delete it
    // again. f.handle dangles from here on.
    delete f.handle;
    EXPECT_TRUE(f.host->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LayoutHelpers, DragSourceLastsUntilTheNextLeftPress)
{
    const Uuid id = Uuid::random();
    // Repeated begins must share one watcher on the application; one per begin would pile up while
    // the program runs.
    for (int i = 0; i < 5; ++i)
        DragSource::begin(DragSource::cue(id));
    EXPECT_EQ(qApp->findChildren<QObject*>(QStringLiteral("dragSourceWatcher"), Qt::FindDirectChildrenOnly).size(), 1);
    DragSource::begin(DragSource::title(id), DragSource::Titles{id, {id}});
    EXPECT_EQ(DragSource::current(), DragSource::title(id));
    EXPECT_NE(DragSource::title(id), DragSource::cue(id));
    ASSERT_TRUE(DragSource::titles());
    EXPECT_EQ(DragSource::titles()->cue, id);

    QWidget target;
    target.resize(50, 50);
    const auto press = [&target](Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    };
    press(Qt::RightButton);
    EXPECT_TRUE(DragSource::current()); // the drop is over, the payload stays
    press(Qt::LeftButton);
    EXPECT_FALSE(DragSource::current());
    EXPECT_FALSE(DragSource::titles());

    DragSource::begin(DragSource::lane(id));
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(DragSource::current());

    DragSource::begin(DragSource::lane(id), DragSource::Titles{id, {}});
    // An empty begin replaces both payload and titles, so nothing of the lane drag before it is
    // left.
    DragSource::begin(std::nullopt, std::nullopt);
    EXPECT_FALSE(DragSource::current());
    EXPECT_FALSE(DragSource::titles());
}

TEST_F(LayoutHelpers, DragPayloadCarriesTheUuidAsPlainText)
{
    const Uuid id = Uuid::random();
    const auto mime = DragSource::lane(id).mimeData();
    EXPECT_EQ(mime->text(), QString::fromStdString(id.toString()));
    EXPECT_TRUE(mime->hasFormat(DragSource::mimeType()));
}

TEST_F(LayoutHelpers, DroppedFilesKeepLocalFilesInDropOrder)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/shows/a.wav")),
                  QUrl(QStringLiteral("https://example.org/b.wav")),
                  QUrl::fromLocalFile(QStringLiteral("/shows/c.mp3"))});
    EXPECT_EQ(loadDroppedFileURLs(mime), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/shows/a.wav")),
                                                      QUrl::fromLocalFile(QStringLiteral("/shows/c.mp3"))}));
    QMimeData empty;
    EXPECT_TRUE(loadDroppedFileURLs(empty).isEmpty());
    QMimeData text;
    text.setText(QStringLiteral("/shows/a.wav"));
    EXPECT_TRUE(loadDroppedFileURLs(text).isEmpty());
}

} // namespace

#include <QPushButton>

#include "Views/Support/Popover.h"

namespace {

TEST_F(LayoutHelpers, PopoverActionsRunAfterThePopoverClosed)
{
    QWidget window;
    window.resize(200, 100);
    auto* anchor = new QPushButton(QStringLiteral("Output"), &window);
    anchor->setGeometry(20, 10, 80, 24);
    window.show();
    Popover popover;
    popover.resize(120, 60);
    EXPECT_TRUE(popover.windowFlags() & Qt::Popup);
    popover.popUp(anchor);
    EXPECT_EQ(popover.geometry().topLeft(), anchor->mapToGlobal(QPoint(0, 24)));
    // Starts true, so the last check passes only if the action ran and found the popover hidden.
    bool visibleWhenRun = true;
    int runs = 0;
    popover.closeThen([&] {
        visibleWhenRun = popover.isVisible();
        ++runs;
    });
    EXPECT_EQ(runs, 0); // not from inside the closing popup
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(visibleWhenRun);
}

} // namespace
