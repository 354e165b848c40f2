/*
 * Builds the strips with their controller, playhead and frame clock, and turns test steps into Qt
 * events. A test makes a Track with the two small builders and passes it to the rig, which stores
 * it in the show, selects it and gives its id to both strips. Mouse helpers then deliver events
 * synchronously, so results can be checked on the next line. Timers and playback move when the
 * test advances them through the inner rig.
 */
#pragma once

// The loop and section strips on a real application state and engine (offline device), shown
// offscreen in a strip stack beside a stand-in note strip, with hand-driven pointer monitors.

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/Strips/LoopStripView.h"
#include "Views/Strips/SectionTimelineView.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineTestSupport.h"
#include "Views/Timeline/Widgets/StripFrameReporter.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {

struct StripRig {
    // With the default 100 s cue, x 150 means 15 s; the tests derive their expected times from
    // this.
    static constexpr int width = 1000;

    StripRig()
    {
        rig.start();
        monitors = std::make_shared<FakeMonitors>();
        controller = std::make_unique<WaveformController>(rig.timers, monitors);
        controller->setViewWidth(width);
        playhead = std::make_unique<EnginePlayhead>(engine());
        // Frame time is read from the engine rig's clock, so it follows the test's own advances.
        // The lambda holds this, so the rig must stay at one address.
        clock = std::make_unique<FrameClock>([this] { return rig.engine.clockSeconds; }, 1.0 / 60);
        stack.setObjectName(QLatin1String(WaveformController::stripSpace));
        stack.resize(width, 60);
        // The playhead, controller and clock are dereferenced here, so they have to exist before
        // this line.
        const BarStrip::Parts parts{state(), engine(), *playhead, *controller, *clock};
        sections = new SectionTimelineView(parts, &stack);
        // Rows are 20 high: sections at 0, loops at 20, notes at 40. A point at y 30 in the loop
        // strip is therefore y 50 in the stack, over the notes.
        sections->setGeometry(0, 0, width, 20);
        loops = new LoopStripView(parts, &stack);
        loops->setGeometry(0, 20, width, 20);
        notes = new QWidget(&stack);
        notes->setGeometry(0, 40, width, 20);
        stripFrame(WaveformController::Strip::notes, *notes, *controller);
    }
    ~StripRig()
    {
        // Deleting a strip can commit a running drag, so both go while the state and controller
        // are alive. A test that deletes one itself must null the pointer, which makes this a
        // no-op.
        delete sections;
        delete loops;
    }

    AppState& state() { return *rig.state; }
    PlaybackEngine& engine() { return *rig.engine.engine; }

    // A cue, 100 s long unless it has a length (10 DIP per second at zoom 1), selected and shown
    // by both strips.
    Uuid addCue(Track cue)
    {
        // The cue is a copy: the caller's Track keeps its old length, while its ids match those in
        // the show.
        if (cue.duration <= 0)
            cue.duration = 100;
        Show show = state().show();
        show.tracks.push_back(cue);
        rig.edit(show);
        // The track has to be in the show before its id is selected and handed to the strips.
        state().selection().setSelectedTrackID(cue.id);
        sections->setTrackID(cue.id);
        loops->setTrackID(cue.id);
        stack.show();
        QCoreApplication::processEvents();
        return cue.id;
    }
    // Returns a snapshot, so call it again after an edit. The id must belong to a track in the
    // show.
    Track track(const Uuid& id) { return *state().show().tracks.find(id); }

    static void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, modifiers);
        QCoreApplication::sendEvent(w, &event);
    }
    static void press(QWidget* w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        send(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    static void drag(QWidget* w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // A move has no changing button but reports the left one as held, which is what marks it
        // as a drag.
        send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
    }
    static void release(QWidget* w, QPointF p) { send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    static void click(QWidget* w, QPointF p)
    {
        press(w, p);
        release(w, p);
    }
    static void doubleClick(QWidget* w, QPointF p)
    {
        // Follows Qt's order of press, release, double-click, release, so whatever a single click
        // does happens first.
        click(w, p);
        send(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        release(w, p);
    }
    // The texts of the menu a right-click at `p` builds ("-" for a divider, "(off)" appended to
    // a disabled item); `pick` triggers the item of that text.
    static QStringList menuAt(BarStrip* strip, QPointF p, const QString& pick = {})
    {
        QStringList items;
        // The sink captures locals by reference, so it is cleared before returning. If the strip
        // builds no menu it isn't called and the list stays empty.
        strip->menuSink = [&](QMenu& menu) {
            for (QAction* action : menu.actions()) {
                items << (action->isSeparator()
                              ? QStringLiteral("-")
                              : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
                // Compares the bare action text, without the " (off)" suffix.
                if (!pick.isEmpty() && action->text() == pick)
                    action->trigger();
            }
        };
        send(strip, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        QContextMenuEvent event(QContextMenuEvent::Mouse, p.toPoint(), strip->mapToGlobal(p.toPoint()));
        QCoreApplication::sendEvent(strip, &event);
        strip->menuSink = nullptr;
        return items;
    }

    // Declared first so that it is built before the widgets and destroyed after them.
    WidgetApplication application;
    AppRig rig;
    std::shared_ptr<FakeMonitors> monitors;
    std::unique_ptr<WaveformController> controller;
    std::unique_ptr<EnginePlayhead> playhead;
    std::unique_ptr<FrameClock> clock;
    QWidget stack;
    SectionTimelineView* sections = nullptr;
    LoopStripView* loops = nullptr;
    QWidget* notes = nullptr;
};

inline Loop loopAt(double start, double end, const std::string& name = "Loop")
{
    Loop loop;
    loop.startSeconds = start;
    loop.endSeconds = end;
    loop.name = name;
    return loop;
}

// An empty end leaves the section without an end of its own; its bar then runs to the next
// section.
inline Section sectionAt(double start, std::optional<double> end, const std::string& name = "Verse")
{
    Section section;
    section.timeSeconds = start;
    section.endSeconds = end;
    section.name = name;
    return section;
}

} // namespace brevant::testing
