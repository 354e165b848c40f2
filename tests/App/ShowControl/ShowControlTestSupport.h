/*
 * Gives show-control tests one rig in which edits, selection, playback and key presses take the
 * application's own route. The editing helpers copy the show, change the copy and hand it back
 * through setShow, so the state's reactions run as for a real edit. Selecting a cue lets the
 * loader load it, and playCue then starts it and steps the clock. Key presses go to ShowCommands
 * with the rig's time, and the engine's notices are collected for tests to compare.
 */
#pragma once

// A real application state and playback engine (offline device, hand-stepped clock) with the
// timeline state, the key map and the selection's loading reaction, as the main window has them.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Playback/SelectionLoader.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/ShowCommands.h"
#include "App/ShowControl/WaveformController.h"
#include "App/AppState/ShowSelection.h"

namespace brevant::testing {

// The members are destroyed in reverse order, so the loader and the key map go before the
// application they were built on. The constructor starts the application first for the same
// reason.
struct ShowRig {
    ShowRig()
    {
        app.start();
        loader = std::make_unique<SelectionLoader>(state(), engine());
        keys = std::make_unique<KeyMapController>(app.settings, KeyMapController::Options{false});
        // A change that clears the notice carries no text and is skipped, so the list holds the
        // shown texts in order.
        QObject::connect(&engine(), &PlaybackEngine::noticeChanged, [this] {
            if (const auto& text = engine().notice())
                notices.push_back(*text);
        });
    }

    AppState& state() { return *app.state; }
    PlaybackEngine& engine() { return *app.engine.engine; }
    EngineRig& rig() { return app.engine; }

    // Cues of 20 s of audio with those names, in show order; returns their identifiers.
    std::vector<Uuid> addCues(const std::vector<std::string>& names)
    {
        // One file is made on first use and shared by the cues of this rig.
        if (!audio)
            audio = media.constant("cue.wav", 20);
        // Works on a copy and appends to it, so a second call keeps the earlier cues. The returned
        // identifiers cover just the new ones.
        Show show = state().show();
        show.ensureLaneCount(1);
        std::vector<Uuid> ids;
        for (const auto& name : names) {
            Track cue = cueWith({audio}, 20);
            cue.name = name;
            cue.duration = 20;
            ids.push_back(cue.id);
            show.tracks.push_back(cue);
        }
        show.normalizeLanes();
        state().setShow(show);
        return ids;
    }

    // A playlist cue of titles of 10 s each.
    Uuid addPlaylist(const std::vector<std::string>& names)
    {
        if (!titleAudio)
            titleAudio = media.constant("title.wav", 10);
        Show show = state().show();
        show.ensureLaneCount(1);
        // The cue has no audio of its own and a duration of 0; the sound comes from its titles.
        Track cue = cueWith({std::nullopt}, 0);
        cue.name = "Set";
        cue.playlist = Playlist{};
        cue.playlist->repeats = true;
        for (const auto& name : names) {
            PlaylistTitle title;
            title.name = name;
            title.url = titleAudio;
            // Set by hand, so it must agree with the 10 s file made above.
            title.fileDuration = 10;
            cue.playlist->titles.push_back(title);
        }
        show.tracks.push_back(cue);
        show.normalizeLanes();
        state().setShow(show);
        return cue.id;
    }

    void editTrack(const Uuid& id, const std::function<void(Track&)>& change)
    {
        Show show = state().show();
        show.tracks.update(id, change);
        state().setShow(show);
    }

    // The reference points into the state's current show, so use it before the next edit replaces
    // that show. An unknown identifier throws and fails the test.
    const Track& track(const Uuid& id)
    {
        for (const auto& t : state().show().tracks)
            if (t.id == id)
                return t;
        throw std::logic_error("no such cue");
    }

    // Selects and plays a cue, letting its first audio reach the device.
    void playCue(const Uuid& id)
    {
        state().selection().setSelectedTrackID(id);
        rig().play();
        rig().advance(0.1);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(engine().isPlaying());
    }

    KeyVerdict press(std::uint16_t code, std::string characters = {}, bool command = false, bool shift = false)
    {
        ShowKeyPress key;
        key.key.keyCode = code;
        key.key.characters = std::move(characters);
        key.key.command = command;
        key.shift = shift;
        ShowKeyContext context;
        // Time-dependent key handling follows the stepped clock.
        context.now = rig().clockSeconds;
        return ShowCommands::handle(key, context, state(), engine(), waveform, *keys);
    }
    // Sends a character without a key code, so the character alone identifies the key.
    KeyVerdict type(const std::string& character) { return press(KeyStroke::Event::noKeyCode, character); }

    AppRig app;
    Media media;
    std::optional<FileUrl> audio;
    std::optional<FileUrl> titleAudio;
    WaveformController waveform;
    std::unique_ptr<SelectionLoader> loader;
    std::unique_ptr<KeyMapController> keys;
    std::vector<std::string> notices;
};

// Tests compare the engine's notice with this text exactly, so a change of wording there must be
// repeated here.
inline constexpr const char* chasingNotice = "Chasing timecode — playback follows the master.";
inline constexpr const char* followingNotice = "Following the main Brevant — playback follows the main computer.";

} // namespace brevant::testing
