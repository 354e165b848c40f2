/*
 * Supplies the rig, the table of strip differences and the pointer helpers that the point-marker
 * tests are built from. A test creates a `MarkerStripRig`, adds a cue with `addCue`, points the
 * strips at it with `showCue`, then changes it with `edit` and reads it with `track`. Pointer
 * positions come from `at`, which works out where a time is currently drawn, and go to `mouse`,
 * `click`, `doubleClick` or `drag`. Time moves only when a test steps the engine or the timers, so
 * results do not depend on how fast the machine is.
 */
#pragma once

// The three point-marker strips stacked on a real application state and engine (offline device),
// shown offscreen, with the frame clock on the engine's hand-stepped clock. What differs among
// the strips is a row of `StripCase`, so one suite runs on all three.

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowClipboard.h"
#include "App/AppTestSupport.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Cue/Track.h"
#include "Views/Strips/MidiTriggerTimelineView.h"
#include "Views/Strips/OSCTriggerTimelineView.h"
#include "Views/Strips/TimelineView.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/Timeline/TimelineTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {

struct StripCase {
    // Becomes part of a GoogleTest name, so it may hold only letters and digits. The screenshot
    // test also finds its strip by this text.
    std::string name;
    WaveformController::Strip strip;
    QString create, paste, copy, remove;
    QString stripHintTitle, markerHintTitle;
    // Replaces the cue's items by unnamed ones at these times, in this order.
    std::function<std::vector<Uuid>(Track&, const std::vector<double>&)> put;
    // Times in stored order, which need not be sorted.
    std::function<std::vector<double>(const Track&)> times;
    std::function<std::vector<std::string>(const Track&)> names;
    std::function<std::optional<Uuid>(const AppState&)> selected;
    std::function<std::size_t(const TimelineClipboard&)> clipboardCount;
    // Copies a new item of another kind to the clipboard.
    std::function<void(AppState&, const Uuid& cue)> copyOtherKind;
};

// Each item is default-constructed and brings its own id, which is noted before the item is copied
// into the list. The ids come back in the order of `times`, so `ids[i]` belongs to `times[i]`.
template <class Item>
std::vector<Uuid> putItems(std::vector<Item>& list, const std::vector<double>& times)
{
    list.clear();
    std::vector<Uuid> ids;
    for (const double t : times) {
        Item item;
        item.timeSeconds = t;
        ids.push_back(item.id);
        list.push_back(item);
    }
    return ids;
}

// Keeps stored order, so an index here matches the index in the cue's list.
template <class Item>
std::vector<double> itemTimes(const std::vector<Item>& list)
{
    std::vector<double> times;
    for (const auto& item : list)
        times.push_back(item.timeSeconds);
    return times;
}

template <class Item>
std::vector<std::string> itemNames(const std::vector<Item>& list)
{
    std::vector<std::string> names;
    for (const auto& item : list)
        names.push_back(item.name);
    return names;
}

// Adds an item to the cue through the show, selects it and copies it.
template <class Item, class Select>
void copyNew(AppState& s, const Uuid& cue, std::vector<Item> Track::*list, Select select)
{
    Item item;
    item.timeSeconds = 1;
    Show show = s.show();
    // `list` is a pointer to a member of `Track`, which lets one template fill the note, MIDI or
    // OSC list.
    show.tracks.update(cue, [&](Track& t) { (t.*list).push_back(item); });
    s.setShow(show);
    // The copy takes no argument and works from the selection, so the item has to be in the show
    // and selected, after its cue, before it is called.
    s.selection().setSelectedTrackID(cue);
    (s.selection().*select)(item.id);
    s.clipboard().copySelectedItem();
}

// Rows are filled in the order in which `StripCase` declares its fields. The four menu titles and
// the two hint titles are all strings, so a swapped pair would still compile.
inline std::vector<StripCase> stripCases()
{
    return {
        {"Notes", WaveformController::Strip::notes, "Create Note Here", "Paste Note", "Copy Note", "Delete Note",
         "Note Timeline", "Note", [](Track& t, const std::vector<double>& at) { return putItems(t.timelineNotes, at); },
         [](const Track& t) { return itemTimes(t.timelineNotes); },
         [](const Track& t) { return itemNames(t.timelineNotes); },
         [](const AppState& s) { return s.selection().selectedNoteID(); },
         [](const TimelineClipboard& c) { return c.notes.size(); },
         [](AppState& s, const Uuid& cue) {
             // The rows form a ring: notes copy a MIDI trigger, MIDI triggers an OSC trigger and
             // OSC triggers a note, so the copied kind always differs from the row's own.
             copyNew(s, cue, &Track::midiTriggers, &ShowSelection::setSelectedMidiTriggerID);
         }},
        {"MidiTriggers", WaveformController::Strip::midiTriggers, "Create Trigger Here", "Paste Trigger",
         "Copy Trigger", "Delete Trigger", "MIDI Trigger Timeline", "MIDI Trigger",
         [](Track& t, const std::vector<double>& at) { return putItems(t.midiTriggers, at); },
         [](const Track& t) { return itemTimes(t.midiTriggers); },
         [](const Track& t) { return itemNames(t.midiTriggers); },
         [](const AppState& s) { return s.selection().selectedMidiTriggerID(); },
         [](const TimelineClipboard& c) { return c.triggers.size(); },
         [](AppState& s, const Uuid& cue) {
             copyNew(s, cue, &Track::oscTriggers, &ShowSelection::setSelectedOSCTriggerID);
         }},
        {"OscTriggers", WaveformController::Strip::oscTriggers, "Create OSC Trigger Here", "Paste OSC Trigger",
         "Copy OSC Trigger", "Delete OSC Trigger", "OSC Trigger Timeline", "OSC Trigger",
         [](Track& t, const std::vector<double>& at) { return putItems(t.oscTriggers, at); },
         [](const Track& t) { return itemTimes(t.oscTriggers); },
         [](const Track& t) { return itemNames(t.oscTriggers); },
         [](const AppState& s) { return s.selection().selectedOSCTriggerID(); },
         [](const TimelineClipboard& c) { return c.oscTriggers.size(); },
         [](AppState& s, const Uuid& cue) {
             copyNew(s, cue, &Track::timelineNotes, &ShowSelection::setSelectedNoteID);
         }},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the name in messages, where it
// would otherwise dump the struct's bytes.
inline void PrintTo(const StripCase& c, std::ostream* os)
{
    *os << c.name;
}

inline std::string caseName(const ::testing::TestParamInfo<StripCase>& info)
{
    return info.param.name;
}

// Pointer events at exact points (QTest rounds to whole pixels).
inline void mouse(QWidget* w, QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods = {})
{
    // Qt reports the button that changed apart from those held down. A move changes none but has
    // the left one held, and a release names the left one with none held any more. Moves sent here
    // are therefore always drags, never hovering.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, p, w->mapToGlobal(p), button, held, mods);
    // Delivered directly, so the widget has handled the event when this returns. It also reaches
    // `w` when `p` lies outside it, which drags across strips depend on.
    QCoreApplication::sendEvent(w, &event);
}
inline void click(QWidget* w, QPointF p, Qt::KeyboardModifiers mods = {})
{
    mouse(w, QEvent::MouseButtonPress, p, mods);
    mouse(w, QEvent::MouseButtonRelease, p, mods);
}
inline void doubleClick(QWidget* w, QPointF p)
{
    // Follows Qt's own order for a double-click: press, release, double-click, release. The widget
    // therefore sees a complete single click first.
    click(w, p);
    mouse(w, QEvent::MouseButtonDblClick, p);
    mouse(w, QEvent::MouseButtonRelease, p);
}
// Press at `from`, a move to each point, release at the last.
inline void drag(QWidget* w, QPointF from, const std::vector<QPointF>& through, Qt::KeyboardModifiers mods = {})
{
    mouse(w, QEvent::MouseButtonPress, from, mods);
    for (const QPointF& p : through)
        mouse(w, QEvent::MouseMove, p, mods);
    // Without points in between this is a plain click at `from`.
    mouse(w, QEvent::MouseButtonRelease, through.empty() ? from : through.back(), mods);
}

// The stack "waveformStripStack" 800 wide: notes, MIDI and OSC strips 16 high each, from y 0.
struct MarkerStripRig {
    static constexpr double width = 800;

    // Built in order of need: the playhead wants a started engine, and the strips want the
    // playhead, controller and clock, which therefore exist before `parts` is put together.
    MarkerStripRig()
    {
        rig.start();
        monitors = std::make_shared<FakeMonitors>();
        controller = std::make_unique<WaveformController>(rig.timers, monitors);
        controller->setViewWidth(width);
        playhead = std::make_unique<EnginePlayhead>(engine());
        // The clock reads the engine's time through `this`, so the rig must stay at one address
        // for as long as it lives.
        clock = std::make_unique<FrameClock>([this] { return rig.engine.clockSeconds; }, 1.0 / 60);
        stack.setObjectName(QLatin1String(WaveformController::stripSpace));
        stack.resize(static_cast<int>(width), 48);
        const PointMarkerStrip::Parts parts{state(), engine(), *playhead, *controller, *clock};
        notes = new TimelineView(parts, &stack);
        midi = new MidiTriggerTimelineView(parts, &stack);
        osc = new OSCTriggerTimelineView(parts, &stack);
        notes->setGeometry(0, 0, static_cast<int>(width), 16);
        midi->setGeometry(0, 16, static_cast<int>(width), 16);
        osc->setGeometry(0, 32, static_cast<int>(width), 16);
    }
    // Deletes the strips while the objects they were built on still exist. A deleted child leaves
    // its parent, so `stack` does not delete it a second time.
    ~MarkerStripRig()
    {
        delete notes;
        delete midi;
        delete osc;
    }

    AppState& state() { return *rig.state; }
    PlaybackEngine& engine() { return *rig.engine.engine; }
    PointMarkerStrip& strip(WaveformController::Strip which)
    {
        if (which == WaveformController::Strip::notes)
            return *notes;
        if (which == WaveformController::Strip::midiTriggers)
            return *midi;
        // Any other value, `loops` included, also ends up here.
        return *osc;
    }

    std::filesystem::path sine(const std::string& name, double seconds)
    {
        const auto path = media.folder.path() / name;
        // The length is written with six decimals, so 20 becomes "20.000000". The tone is 48 kHz
        // stereo.
        const std::string command = "sox -n -r 48000 -c 2 -t wav '" + path.string() + "' synth "
                                    + std::to_string(seconds) + " sine 440 vol 0.3 2>/dev/null";
        // A failed command fails the test but does not stop it, and the path is returned all the
        // same.
        EXPECT_EQ(std::system(command.c_str()), 0) << "sox is needed (scripts/install-deps)";
        return path;
    }

    // A cue of `seconds` with one lane of a tone as long, selected and shown by the strips.
    Uuid addCue(double seconds, const std::string& name = "Cue")
    {
        // The file is named after the cue, so two cues in one rig need different names or the
        // second overwrites the first one's tone. Pointing the strips at the new cue is left to
        // `showCue`.
        const auto file = sine(name + ".wav", seconds);
        Track cue = cueWith({FileUrl::fromPath(file.string())}, seconds);
        cue.name = name;
        cue.duration = seconds;
        Show show = state().show();
        show.ensureLaneCount(1);
        show.tracks.push_back(cue);
        show.normalizeLanes();
        rig.edit(show);
        return cue.id;
    }
    void showCue(const Uuid& id)
    {
        // The casts give the three strips the common type that a braced list needs.
        for (PointMarkerStrip* s : {static_cast<PointMarkerStrip*>(notes), static_cast<PointMarkerStrip*>(midi),
                                    static_cast<PointMarkerStrip*>(osc)})
            s->setTrackID(id);
        stack.show();
        QCoreApplication::processEvents();
    }
    void edit(const Uuid& id, const std::function<void(Track&)>& change)
    {
        // Changes a copy of the show and hands it over whole, so the strips never see a half-made
        // edit.
        Show show = state().show();
        show.tracks.update(id, change);
        rig.edit(show);
    }
    // The cue must exist, as the result of the search is used without a check. The copy does not
    // follow later edits, so tests call this again after each change.
    Track track(const Uuid& id) { return *state().show().tracks.find(id); }

    // View x of a cue time on a strip, as drawn now.
    double xOf(const Uuid& id, double time)
    {
        // The geometry is built anew on each call, so a position taken before a change of zoom,
        // scroll or duration must not be reused after it. At zoom 1 on a 20 s cue, 5 s gives x
        // 200.
        const Track t = track(id);
        const TimelineGeometry g(*controller, width, t.duration, t.id, playhead.get());
        return g.contentX(time) - g.scrollOffset(clock->date());
    }
    // The strips are 16 high, so y 8 is the middle.
    QPointF at(const Uuid& id, double time, double offsetX = 0) { return {xOf(id, time) + offsetX, 8}; }

    // Declared first and so destroyed last: Qt widgets such as `stack` need an application for
    // their whole life.
    WidgetApplication application;
    AppRig rig;
    Media media;
    std::shared_ptr<FakeMonitors> monitors;
    std::unique_ptr<WaveformController> controller;
    std::unique_ptr<EnginePlayhead> playhead;
    std::unique_ptr<FrameClock> clock;
    // Declared after the controller, playhead and clock, and so destroyed before them.
    QWidget stack;
    TimelineView* notes = nullptr;
    MidiTriggerTimelineView* midi = nullptr;
    OSCTriggerTimelineView* osc = nullptr;
};

} // namespace brevant::testing
