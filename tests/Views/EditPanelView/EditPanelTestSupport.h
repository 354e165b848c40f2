/*
 * Drives the real edit panel against a real show state, so that tests can type and click and then
 * read the result from the model. The rig owns state, engine and timecode; the fixture builds a
 * view on top of it, and the view must be destroyed before the rig. A test selects a cue, fetches
 * the form now on show, edits it, and closes the undo step by moving the clock forward. The
 * callbacks handed to the view just record what it asked for.
 */
#pragma once

// The edit panel on a real application state and engine (offline device, hand-stepped clock),
// with a timecode controller at 25 fps, shown offscreen.

#include <QApplication>
#include <QTest>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "App/ShowControl/ShowControlTestSupport.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Platform/Midi/LoopbackMidi.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/EditPanelView/EditPanelView.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/EditPanelView/CueForms/PlaylistCueForm.h"
#include "Views/EditPanelView/CueForms/TrackSettingsForm.h"
#include "Views/KitTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {

// The members depend on one another in declaration order: the watcher uses the loopback, and the
// timecode controller uses the watcher.
struct PanelRig : ShowRig {
    PanelRig() { timecode.setRate(TimecodeRate::fps25); }
    midi::LoopbackMidi loopback;
    // Runs posted tasks at once in the calling thread, so a change of MIDI setup needs no event
    // loop to take effect.
    MidiSetupWatcher watcher{loopback, [](std::function<void()> task) { task(); }};
    TimecodeController timecode{app.settings, watcher};
    // Lets the merge window close, so the next change is an undo step of its own.
    void closeStep() { app.timers->advance(AppState::mergeWindowSeconds + 0.1); }
};

class EditPanelTest : public KitTest {
protected:
    // The window is activated and events are run because keyboard focus needs an active window;
    // without it `setFocus` in the tests would not make a field the focus widget.
    void SetUp() override
    {
        rig = std::make_unique<PanelRig>();
        EditPanelView::Parts parts{rig->state(),
                                   rig->engine(),
                                   rig->app.store,
                                   &rig->timecode,
                                   [this] { ++routingOpened; },
                                   [this] { return routingAvailable; },
                                   [this](const Uuid& id) { measured.push_back(id); }};
        view = std::make_unique<EditPanelView>(std::move(parts));
        view->resize(600, 900);
        view->show();
        QApplication::setActiveWindow(view.get());
        QCoreApplication::processEvents();
    }
    // The view goes first, since it was given the rig's state, engine and store.
    void TearDown() override
    {
        view.reset();
        rig.reset();
    }

    AppState& state() { return rig->state(); }
    // Throws when another page is on show, so a test stops with a message instead of following a
    // null pointer. The reference belongs to the current page; fetch it again after the subject
    // changes.
    TrackSettingsForm& trackForm()
    {
        auto* form = dynamic_cast<TrackSettingsForm*>(view->page());
        if (!form)
            throw std::logic_error("no track form");
        return *form;
    }
    PlaylistCueForm& playlistForm()
    {
        auto* form = dynamic_cast<PlaylistCueForm*>(view->page());
        if (!form)
            throw std::logic_error("no playlist form");
        return *form;
    }
    // A cue of 20 s of audio, selected.
    Uuid selectCue(const std::string& name = "Opener")
    {
        const Uuid id = rig->addCues({name})[0];
        state().selection().setSelectedTrackID(id);
        // Separates the adding of the cue from the edit under test, which could otherwise merge
        // into one undo step.
        rig->closeStep();
        return id;
    }
    // Replaces the field's whole text by real key presses and leaves the focus there. It does not
    // press Return, so a field that waits for a commit has not written yet.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    static void press(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key); }

    std::unique_ptr<PanelRig> rig;
    std::unique_ptr<EditPanelView> view;
    int routingOpened = 0;
    bool routingAvailable = false;
    // The cues whose measurement the view asked for, in order and with repeats.
    std::vector<Uuid> measured;
};

} // namespace brevant::testing
