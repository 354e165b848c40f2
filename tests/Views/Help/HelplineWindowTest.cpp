// The helpline on the main window: hinted widgets, the show list's painted rows and the pointer
// read from the window, offscreen.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "App/Help/HelpContent.h"
#include "App/Help/HelplineController.h"
#include "App/Help/HelplineText.h"
#include "Views/Help/Helpline.h"
#include "Views/LaneRoutingWarning/LaneRoutingWarning.h"
#include "Views/MainWindow/MainPanels.h"
#include "Views/MainWindow/MainWindowRig.h"
#include "Views/ShowListView/ShowListModel.h"
#include "Views/ShowListView/ShowListSheets.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/Theme/Glyphs.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using namespace Qt::StringLiterals;

// The title is what the tests compare through shown(), and the explanation is derived from it, so
// hints built from different titles are never equal.
HelplineHint hint(const QString& title)
{
    return {title, title + u" explained."_s, {}, u"info.circle"_s, std::nullopt};
}

class HelplineWindow : public KitTest {};

// Test rig that shows the main window with the helpline switched on and drives it from outside.
// Pointer moves go in through pointAt(), pending tracker work is run by settleFrames(), and the
// outcome is read back through shown().
struct HelplineRig : testing::MainWindowRig {
    HelplineRig()
    {
        state().setHelplineEnabled(true);
        show();
    }
    HelplineController& controller() { return content->helpline(); }
    HelplineTracker& tracker() { return content->helplineTracker(); }
    std::optional<QString> shown()
    {
        // Only the title is copied out. An empty optional means the controller holds no hint at
        // that moment, which is how the tests express a blank strip.
        const auto& h = controller().hint();
        return h ? std::optional<QString>(h->title) : std::nullopt;
    }
    // Lets the coalesced frame pass run, as the event loop would.
    void settleFrames()
    {
        // Events are settled first, so that layout, show and hide changes have landed before
        // flush() makes the tracker run its pass. Tests call this after changing widgets under a
        // resting pointer, because no pointer move follows to trigger an update.
        settle();
        tracker().flush();
    }
    // A pointer move sent to the window itself, at a point of the content view.
    void pointAt(QPointF inContent, Qt::MouseButtons buttons = Qt::NoButton)
    {
        // The local and global positions are both derived from the same content point, so they
        // always agree. A move is not caused by a button, hence the first Qt::NoButton; buttons
        // held during a drag travel in `buttons`.
        const QPointF local = content->mapTo(&window, inContent);
        QMouseEvent move(QEvent::MouseMove, local, window.mapToGlobal(local), Qt::NoButton, buttons, Qt::NoModifier);
        // The event goes to the native window handle, not to the widget under the point, so the
        // widget has to be found from the position alone.
        QCoreApplication::sendEvent(window.windowHandle(), &move);
    }
    void pointAt(QWidget* widget, QPoint inWidget, Qt::MouseButtons buttons = Qt::NoButton)
    {
        // mapTo() needs `content` to be an ancestor of the widget, so this overload is only for
        // widgets inside the content view.
        pointAt(QPointF(widget->mapTo(content, inWidget)), buttons);
    }
    // A free-standing widget over the content at `rect` (content coordinates).
    QWidget* panel(QRect rect, QWidget* parent = nullptr)
    {
        // The parent owns the new widget. When a parent is passed, `rect` is relative to that
        // parent: {20, 20, 100, 60} inside an outer panel at (200, 300) starts at (220, 320) in
        // the content.
        auto* w = new QWidget(parent ? parent : content);
        w->setGeometry(rect);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly, and raise() puts it above earlier siblings.
        w->show();
        w->raise();
        return w;
    }
};

TEST_F(HelplineWindow, NestedCoverAndBadgeWidgets)
{
    HelplineRig r;
    QWidget* outer = r.panel({200, 300, 300, 200});
    Helpline::setHint(outer, hint(u"Outer"_s));
    QWidget* inner = r.panel({20, 20, 100, 60}, outer);
    Helpline::setHint(inner, hint(u"Inner"_s));
    // A badge sibling drawn over the corner of the inner control, without a hint of its own.
    QWidget* badge = r.panel({100, 10, 30, 30}, outer);
    QWidget* cover = r.panel({20, 120, 100, 60}, outer);
    // A cover set to std::nullopt is not the same as a widget without a hint: it stops the search
    // at the cover, so the hint of the outer panel does not come through.
    Helpline::setCover(cover, std::nullopt);
    QWidget* insideCover = r.panel({10, 10, 30, 30}, cover);
    Helpline::setHint(insideCover, hint(u"Inside Cover"_s));
    r.settleFrames();

    struct Point {
        const char* name;
        QWidget* widget;
        QPoint at;
        std::optional<QString> shown;
    };
    // Each point is given in its widget's own coordinates. The badge point (5, 20) lies at (105,
    // 30) in the outer panel, which is also inside the inner control's frame of x 20 to 119 and y
    // 20 to 79, so the inner hint is expected.
    const Point points[] = {
        {"outer alone", outer, {250, 10}, u"Outer"_s},
        {"a hinted widget inside another wins", inner, {50, 30}, u"Inner"_s},
        {"a badge does not cut the control's frame", badge, {5, 20}, u"Inner"_s},
        {"a cover without a hint blanks the strip", cover, {80, 50}, std::nullopt},
        {"a hinted widget inside a cover shows", insideCover, {5, 5}, u"Inside Cover"_s},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        r.pointAt(p.widget, p.at);
        EXPECT_EQ(r.shown(), p.shown);
    }

    // Changed under the resting pointer, hidden, then moved to another window.
    r.pointAt(inner, {50, 30});
    // From here on the pointer is not moved again; each new result has to come from the tracker's
    // pass in settleFrames().
    Helpline::setHint(inner, hint(u"Renamed"_s));
    r.settleFrames();
    EXPECT_EQ(r.shown(), u"Renamed"_s);
    inner->hide();
    r.settleFrames();
    EXPECT_EQ(r.shown(), u"Outer"_s);
    inner->show();
    r.settleFrames();
    EXPECT_EQ(r.shown(), u"Renamed"_s);
    QWidget elsewhere;
    elsewhere.resize(400, 400);
    // Re-parenting hides a widget, hence the second show(). `elsewhere` now owns `inner`, and
    // since it is declared after the rig it is destroyed first and takes `inner` with it.
    inner->setParent(&elsewhere);
    inner->show();
    r.settleFrames();
    EXPECT_EQ(r.shown(), u"Outer"_s);
}

TEST_F(HelplineWindow, ScrollUnderARestingPointerChangesTheHint)
{
    HelplineRig r;
    auto* scroll = new QScrollArea(r.content);
    scroll->setGeometry(200, 300, 200, 120);
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 10; ++i) {
        auto* row = new QLabel(u"Row %1"_s.arg(i), column);
        row->setFixedHeight(40);
        Helpline::setHint(row, hint(u"Row %1"_s.arg(i)));
        layout->addWidget(row);
    }
    // The rows must be in the layout before this call, because the scroll area takes the column's
    // size from it here. Ten rows of 40 pixels give 400 pixels in a 120 pixel high area, enough
    // range for the scroll below.
    scroll->setWidget(column);
    scroll->show();
    scroll->raise();
    r.settleFrames();
    r.pointAt(QPointF(220, 310));
    EXPECT_EQ(r.shown(), u"Row 0"_s);
    // Read after the pointer move has been handled, so the difference checked later belongs to the
    // scroll alone.
    const int passes = r.tracker().passes();
    // The pointer rests about 10 pixels below the top of the area; 10 + 85 = 95, which falls in
    // row 2 (80 to 119).
    scroll->verticalScrollBar()->setValue(85); // row 2 now under the pointer, no pointer move
    r.settleFrames();
    EXPECT_EQ(r.shown(), u"Row 2"_s);
    EXPECT_EQ(r.tracker().passes(), passes + 1) << "one coalesced pass for the whole scroll";
    // A row scrolled out of sight no longer counts where the viewport hides it.
    r.pointAt(QPointF(220, 430)); // below the scroll area, where row 3 would lie unclipped
    // The message is evaluated only when the check fails, and then shown() is known to hold a
    // value, so dereferencing it there is sound.
    EXPECT_FALSE(r.shown() && r.shown()->startsWith(u"Row"_s)) << r.shown()->toStdString();
}

TEST_F(HelplineWindow, PointerFollowsDragsLeavesAndFocus)
{
    HelplineRig r;
    QWidget* a = r.panel({200, 300, 100, 100});
    Helpline::setHint(a, hint(u"A"_s));
    QWidget* b = r.panel({300, 300, 100, 100});
    Helpline::setHint(b, hint(u"B"_s));
    r.settleFrames();
    r.pointAt(a, {50, 50});
    EXPECT_EQ(r.shown(), u"A"_s);
    r.pointAt(b, {50, 50}, Qt::LeftButton); // dragged across with the button held
    EXPECT_EQ(r.shown(), u"B"_s);
    // Leaving has to clear the stored pointer as well as the hint; otherwise a later frame pass
    // could bring the hint back.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(r.window.windowHandle(), &leave);
    EXPECT_EQ(r.shown(), std::nullopt);
    EXPECT_FALSE(r.controller().pointer());

    r.pointAt(a, {50, 50});
    // Confirms that a hint is showing again, so that the empty result further down can be put down
    // to the focus change.
    ASSERT_EQ(r.shown(), u"A"_s);
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.windowHandle()->requestActivate();
    // Focus changes arrive asynchronously, so up to ten rounds of events are allowed. If the focus
    // has still not moved, the skip ends the test here and the remaining checks do not run.
    for (int i = 0; i < 10 && QGuiApplication::focusWindow() != other.windowHandle(); ++i)
        QCoreApplication::processEvents();
    if (QGuiApplication::focusWindow() != other.windowHandle())
        GTEST_SKIP() << "this platform does not move the focus between windows";
    EXPECT_EQ(r.shown(), std::nullopt) << "another window taking the focus clears the helpline";
    EXPECT_FALSE(r.controller().pointer());

    // With the strip switched off the pointer is not followed.
    r.state().setHelplineEnabled(false);
    r.pointAt(a, {50, 50});
    EXPECT_EQ(r.shown(), std::nullopt);
}

TEST_F(HelplineWindow, ShowListRowsAndHeaderExplainThemselves)
{
    HelplineRig r;
    r.addCues({"Overture", "Storm"});
    r.settle();
    auto* list = r.content->findChild<ShowListView*>();
    ASSERT_NE(list, nullptr);
    r.settleFrames();
    CueListView* rows = list->listView();
    // visualRect() answers in viewport coordinates, which is why the point is sent relative to
    // viewport() and not to the list view itself.
    const QRect first = rows->visualRect(list->model()->index(0));
    r.pointAt(rows->viewport(), first.topLeft() + QPoint(60, 17));
    ASSERT_TRUE(r.controller().hint());
    // The whole hint is compared here, not only its title as in shown().
    EXPECT_EQ(*r.controller().hint(), HelplineText::showListEdit());
    r.pointAt(list->header(), list->header()->rect().center());
    ASSERT_TRUE(r.controller().hint());
    EXPECT_EQ(*r.controller().hint(), HelplineText::showListTotal());
    r.state().setMode(AppMode::show);
    r.settle();
    r.pointAt(rows->viewport(), first.topLeft() + QPoint(60, 18));
    ASSERT_TRUE(r.controller().hint());
    EXPECT_EQ(*r.controller().hint(), HelplineText::showListShow());
}

// The playback section, its beat-grid controls, the notes panel and the large timecode carry the
// fixed hints, word for word: a view that wrote its own text would differ from the hint file.
TEST_F(HelplineWindow, ViewsCarryTheFixedHints)
{
    HelplineRig r;
    const Uuid cue = r.addCues({"Overture"})[0];
    r.state().selection().setSelectedTrackID(cue);
    r.timecode.setShowLargeTimecode(true);
    r.settle();
    // Collected over edit and show mode together, since some views appear in only one of them.
    // Duplicates do no harm because the list is only searched.
    std::vector<HelplineHint> carried;
    const auto collect = [&] {
        for (const QWidget* widget : r.window.findChildren<QWidget*>())
            if (auto h = Helpline::hintOf(widget))
                carried.push_back(*h);
    };
    collect();
    r.state().setMode(AppMode::show); // the notes panel
    r.settle();
    collect();
    const char* const names[] = {
        "trackTitle",
        "multitrackToggle",
        "sectionStripToggle",
        "loopStripToggle",
        "noteTimelineToggle",
        "midiTimelineToggle",
        "oscTimelineToggle",
        "volumeAutomationButton",
        "zoomOut",
        "zoomIn",
        "zoomFit",
        "waveformScaleButton",
        "followPlayheadButton",
        "elapsedRemaining",
        "bpmField",
        "beatgridToggle",
        "detectTempoButton",
        "clickButton",
        "beatgridScale",
        "notesPanel",
        "largeTimecodeSection",
        "largeTimecodeMove",
        "mtcStatusChip",
        "ltcStatusChip",
        "timeRuler",
    };
    for (const char* name : names) {
        const HelplineHint* fixed = HelplineText::named(QString::fromLatin1(name));
        // Stops at an unknown name, before the pointer is dereferenced below.
        ASSERT_NE(fixed, nullptr) << name;
        EXPECT_NE(std::find(carried.begin(), carried.end(), *fixed), carried.end()) << name << " is not carried";
    }
    // The routing warning badge explains itself too.
    const LaneRoutingWarning badge(false, {});
    EXPECT_EQ(Helpline::hintOf(&badge), HelplineText::laneUnrouted());
}

TEST_F(HelplineWindow, StripRepaintsOnlyWhenTheHintChanges)
{
    HelplineRig r;
    QWidget* a = r.panel({200, 300, 100, 100});
    Helpline::setHint(a, hint(u"A"_s));
    r.settleFrames();
    auto* strip = r.content->helplineStrip();
    EXPECT_TRUE(strip->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(strip->height(), 22);
    r.pointAt(a, {10, 10});
    r.settle();
    // The baseline is taken after settling, so the paint for the first appearance of the hint is
    // already counted. The 49 moves that follow stay inside the 100 pixel wide panel.
    const int paints = strip->paints();
    for (int x = 11; x < 60; ++x)
        r.pointAt(a, {x, 10});
    r.settle();
    EXPECT_EQ(strip->paints(), paints) << "moving within one hinted widget repaints nothing";
}

// Every symbol the hints and the manual name, and those the strip and the window use, draws.
TEST_F(HelplineWindow, EverySymbolDraws)
{
    // Names are gathered once each, so a single failure lists all missing symbols.
    QStringList missing;
    const auto check = [&missing](const QString& name) {
        if (!Glyphs::contains(name) && !missing.contains(name))
            missing << name;
    };
    for (const QString& name : HelplineText::names())
        check(HelplineText::named(name)->symbol.value_or(QString()));
    for (const HelpTopic* topic : allTopics(HelpContent::chapters())) {
        check(topic->symbol);
        for (const HelpGroupData& group : topic->groups)
            for (const HelpEntry& entry : group.entries)
                if (entry.symbol)
                    check(*entry.symbol);
    }
    for (const char* name : {"questionmark.circle", "info.circle", "questionmark.circle.fill", "magnifyingglass",
                             "xmark.circle.fill", "circle.fill"})
        check(QString::fromLatin1(name));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u", "_s).toStdString();
    // Every tint names a colour of the theme.
    for (const QString& name : HelplineText::names()) {
        // Hints without a tint are skipped.
        if (const auto& tint = HelplineText::named(name)->tint) {
            EXPECT_TRUE(Helpline::tintColour(*tint)) << tint->toStdString();
        }
    }
}

} // namespace
} // namespace brevant
