/*
 * Decides what one key press does by trying its possible meanings in a fixed order: a key being
 * learned, section and cue mappings, copy and paste in edit mode, then the built-in transport
 * keys. The first stage that acts ends the walk, so moving a stage changes which meaning wins when
 * two share a key. The helpers report with a bool whether they handled the press, and handle()
 * turns that into a verdict. Show and edit mode give several keys different effects.
 */
#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/ShowClipboard.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/ShowCommands.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {
namespace {

bool isDeleteKey(std::uint16_t code)
{
    return code == ShowCommands::deleteKey || code == ShowCommands::forwardDeleteKey;
}

} // namespace

KeyVerdict ShowCommands::handle(const ShowKeyPress& press, const ShowKeyContext& context, ShowHistory& state,
                                PlaybackEngine& engine, WaveformController& waveform, KeyMapController& keys)
{
    const auto& key = press.key;
    // Must stay first: while a dialog is up or text is being typed, even Escape, Delete and Space
    // belong to that view and must not reach the transport.
    if (context.modalShown || context.textFocus)
        return KeyVerdict::pass;
    // The answer for presses that no stage handled: a Command chord goes on to other handlers,
    // while a plain key is swallowed although it did nothing.
    const auto passUnlessPlain = [&] { return key.command ? KeyVerdict::pass : KeyVerdict::consume; };

    // While a mapping is being learned, each press ends in this block, so a key such as Return
    // can't also drive playback. Escape leaves learning, and either delete key clears the mapping
    // being learned.
    if (const auto learning = keys.learning()) {
        if (key.keyCode == escapeKey) {
            keys.setLearning(std::nullopt);
            return KeyVerdict::consume;
        }
        if (isDeleteKey(key.keyCode)) {
            keys.clear(*learning);
            return KeyVerdict::consume;
        }
        // Keys without a token (Tab, Space, arrows, chords) are swallowed and the learn goes on.
        if (const auto stroke = KeyStroke::fromEvent(key))
            keys.received(*stroke);
        return passUnlessPlain();
    }

    // In map mode the mapped keys don't fire. Otherwise a section key of the show comes before the
    // cue mappings, so a stroke used by both jumps to the section.
    if (const auto stroke = KeyStroke::fromEvent(key); stroke && !keys.mapMode()) {
        if (state.mode() == AppMode::show && jumpToSection(*stroke, state, engine))
            return KeyVerdict::consume;
        if (keys.received(*stroke))
            return KeyVerdict::consume;
    }

    // Both shortcuts need a selected cue. With nothing to paste or copy, the press falls through
    // to the transport switch and, if unhandled there, is passed on as a Command chord.
    if (key.command && !press.shift && state.mode() == AppMode::edit) {
        const auto selected = state.selection().selectedTrackID();
        if (key.keyCode == vKey && selected && state.clipboard().timelineClipboard()
            && !state.clipboard().timelineClipboard()->empty()) {
            state.clipboard().pasteAtTime(*selected, engine.currentTime());
            return KeyVerdict::consume;
        }
        if (key.keyCode == cKey && selected
            && state.clipboard().copyTimelineSelection(
                *selected, waveform.loopSelectionRange(), waveform.selectionRange(), waveform.noteSelectionRange(),
                waveform.midiTriggerSelectionRange(), waveform.oscTriggerSelectionRange(),
                waveform.sectionSelectionRange()))
            return KeyVerdict::consume;
    }

    if (transportKey(press, context, state, engine, waveform))
        return KeyVerdict::consume;
    return passUnlessPlain();
}

// Returns true when the press is used up, which includes a transport action refused during
// chasing. False lets handle() choose the verdict.
bool ShowCommands::transportKey(const ShowKeyPress& press, const ShowKeyContext& context, ShowHistory& state,
                                PlaybackEngine& engine, WaveformController& waveform)
{
    const bool show = state.mode() == AppMode::show;
    switch (press.key.keyCode) {
    case returnKey:
    case enterKey: {
        if (engine.refuseWhileChasing())
            return true;
        // Takes a copy of the track, so the loads and seeks below don't depend on a pointer into
        // the show.
        const auto selected =
            state.selection().selectedTrack() ? std::optional<Track>(*state.selection().selectedTrack()) : std::nullopt;
        if (!show) {
            if (selected) {
                // In edit mode Return toggles: the cue already in the engine is stopped, another
                // one is loaded.
                if (engine.currentCueID() == selected->id)
                    engine.stop();
                else
                    engine.load(*selected);
            }
            return true;
        }
        if (engine.isPlaying()) {
            const auto next = nextTrack(state);
            // A next cue with a crossfade takes over at once, since its fade covers the change.
            // With crossfading off, a fade-in of 0 or a running pre-roll, the current cue fades
            // out first and the advance waits for that fade to end. The callback holds references,
            // so state and engine must still exist then.
            if (next && next->crossfadeEnabled && next->crossfadeInSeconds > 0 && !engine.inPreRoll()) {
                advance(state, engine);
            } else {
                engine.fadeOutAndStop(engine.stopFadeSeconds(), [&state, &engine] { advance(state, engine); });
            }
        } else if (selected) {
            // The cue stands ready at its start, not playing.
            if (engine.currentCueID() != selected->id)
                engine.load(*selected);
            engine.seek(selected->startSeconds);
        }
        return true;
    }
    case spaceKey:
        if (show) {
            go(state, engine, waveform);
        } else if (!engine.refuseWhileChasing()) {
            if (engine.isPlaying())
                engine.stopAtPlayStart();
            else
                startPlayback(state, engine, waveform);
        }
        return true;
    case escapeKey:
        // A second Escape during the stop fade stops everything at once.
        if (engine.isEscFading())
            engine.panic();
        else
            engine.fadeOutAndStop(engine.stopFadeSeconds());
        return true;
    case leftKey:
    case rightKey:
        if (!show)
            return false;
        stepSection(press.key.keyCode == leftKey ? -1 : 1, state, engine, context.now);
        return true;
    case downKey:
    case upKey: {
        const int delta = press.key.keyCode == downKey ? 1 : -1;
        // Shift tries the playlist first; if that walk reports false, the key steps the cue or
        // track as it does without Shift.
        if (press.shift && walkPlaylist(delta, state, engine))
            return true;
        if (show)
            stepCue(delta, state, engine);
        else
            selectAdjacentTrack(state, delta);
        return true;
    }
    case deleteKey:
    case forwardDeleteKey:
        return !show && deleteInSelectedCue(state, waveform);
    default:
        return false;
    }
}

// Marked time ranges take precedence over a single selected item. Returns false when there was
// neither, or no selected cue.
bool ShowCommands::deleteInSelectedCue(ShowHistory& state, WaveformController& waveform)
{
    const auto selected = state.selection().selectedTrackID();
    if (!selected || state.selection().selectedTrack() == nullptr)
        return false;
    const Uuid id = *selected;
    bool anyStrip = false;
    using Strip = WaveformController::Strip;
    // Deletes one strip's range and then clears it. The raw ends are passed on, in dragged order
    // and however close, because range() is not consulted here. A strip with one end unset is
    // skipped.
    const auto strip = [&](Strip kind, void (TimelineEdits::*remove)(const Uuid&, double, double)) {
        const StripSelection selection = waveform.selection(kind);
        if (!selection.start || !selection.end)
            return;
        anyStrip = true;
        (TimelineEdits(state).*remove)(id, *selection.start, *selection.end);
        // The waveform's goes with the lanes marked in it.
        if (kind == Strip::waveform)
            waveform.clearSelection();
        else
            waveform.clearSelection(kind);
    };
    strip(Strip::sections, &TimelineEdits::deleteSectionsInRange);
    strip(Strip::loops, &TimelineEdits::deleteLoopsInRange);
    strip(Strip::waveform, &TimelineEdits::deleteAutomationInRange);
    strip(Strip::notes, &TimelineEdits::deleteNotesInRange);
    strip(Strip::midiTriggers, &TimelineEdits::deleteTriggersInRange);
    strip(Strip::oscTriggers, &TimelineEdits::deleteOSCTriggersInRange);
    // A range counts as handled even if nothing lay inside it, so the selected loop or trigger
    // survives that press.
    if (anyStrip)
        return true;
    // One item goes per press: the loop first, then the MIDI trigger, then the OSC trigger.
    if (const auto loop = state.selection().selectedLoopID())
        TimelineEdits(state).deleteLoop(id, *loop);
    else if (const auto trigger = state.selection().selectedMidiTriggerID())
        TimelineEdits(state).deleteMidiTrigger(id, *trigger);
    else if (const auto osc = state.selection().selectedOSCTriggerID())
        TimelineEdits(state).deleteOSCTrigger(id, *osc);
    else
        return false;
    return true;
}

} // namespace brevant
