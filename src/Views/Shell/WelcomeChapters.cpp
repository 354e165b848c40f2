/*
 * Holds the welcome window's text as one constant table of chapters and items, and forms the item
 * titles that are shown. The table is built on first use and shared by all callers. Numbers are
 * not part of the stored titles: welcomeItemTitle adds them from an item's position when its
 * chapter is marked as numbered.
 */
#include "Views/Shell/WelcomeChapters.h"

namespace brevant {

// Returns the same table on every call, without copying it. It lives until the program ends its
// static objects, so callers may keep references to chapters and items in the meantime.
const std::vector<WelcomeChapter>& welcomeChapters()
{
    // Entries are filled by position: title, symbol, intro, items, numbered for a chapter, and
    // symbol, title, text for an item. The strings next to each other are joined with nothing
    // between them, so a piece that ends in mid-sentence must carry its own trailing space: "play
    // them as " and "stems." make one phrase. Only Get Started is numbered, and its intro promises
    // three steps, so its item count and that sentence have to change together. Keys and menu
    // paths named here are plain text with no tie to the real bindings; when one changes, its
    // wording must be changed here too.
    static const std::vector<WelcomeChapter> chapters = {
        {"Get Started",
         "sparkles",
         "Brevant plays the audio of a live show — songs, stems, clicks and spoken cues — and fires it on GO. "
         "From an empty list to your first GO takes three steps.",
         {{"square.and.arrow.down", "Add your audio",
           "Drop audio files onto the show list. Each file becomes a cue; drop several on one cue to play them as "
           "stems."},
          {"slider.horizontal.below.rectangle", "Shape each cue",
           "Drag the blue handles to set in and out points, add fades, loops, notes and triggers on the timeline."},
          {"play.circle", "Run the show",
           "Switch to Show mode and press Space for GO. Escape fades out, Return fades and moves to the next cue."}},
         true},
        {"Build Cues",
         "waveform",
         "A cue is one song or sound, and everything about when and how it plays.",
         {{"square.stack.3d.up", "Stems in lanes",
           "Drop several files on one cue and each goes into a lane; the lanes start together, locked to the sample. "
           "Lanes belong to the show: a lane's name, colour and output are set once for every cue."},
          {"rectangle.split.1x2", "The lane editor",
           "Double-click the waveform for one row per lane: move and trim a stem, draw its fades, mute and solo it. "
           "Mark a range across lanes to hear just those, on repeat."},
          {"arrow.left.and.right", "In, out, fades and loops",
           "The blue handles set where a cue starts and ends, the orange ones its fades. Loops sit on their own strip; "
           "in Show mode GO leaves a loop after its pass, or on the next bar."},
          {"rectangle.split.3x1", "Sections",
           "Mark Intro, Verse and Chorus on the strip above the ruler. In Show mode a click, the section's key or "
           "← / → jumps there on the next bar, with a short crossfade."},
          {"metronome", "Click and guide",
           "Render a click from the beat grid and spoken section cues onto lanes of their own, and route them to the "
           "band's in-ears only."},
          {"note.text", "Notes and triggers",
           "Notes for the operator, MIDI and OSC triggers for lights and video — placed on the strips under the "
           "waveform and fired as the playhead crosses them."}},
         false},
        {"Run the Show",
         "play.circle",
         "Show mode — the switch at the top right — turns editing off and the keyboard over to the show.",
         {{"space", "Space, Escape, Return",
           "Space is GO. Escape fades out, and a second Escape stops at once. Return fades out and moves to the next "
           "cue."},
          {"arrow.up.arrow.down", "Pre-selection",
           "While a cue plays, ↑ / ↓ or a click in the show list queues the next one — it blinks until the show gets "
           "there."},
          {"list.bullet.rectangle", "Setlists",
           "Keep several running orders over the same cues and switch between them from the show list's title. GO, "
           "auto-advance and the remote follow the one showing."},
          {"arrow.triangle.merge", "Autoplay and crossfades",
           "A cue can start by itself when the one before it ends, and crossfade in over it."},
          {"lock", "Show Lock",
           "Keeps the show in Show mode: nothing leaves it until it is unlocked, with a PIN if you set one "
           "(Settings → Show)."},
          {"exclamationmark.octagon", "Panic", "Ctrl+Alt+. stops everything at once and sends All Notes Off."}},
         false},
        {"Control & Sync",
         "dot.radiowaves.left.and.right",
         "Run Brevant from more than the space bar, and keep other gear in time with it.",
         {{"keyboard", "Key mapping",
           "Switch on the keyboard toggle in the header, click a cue, a transport button or the CHASE chip, then press "
           "any key — a letter, a digit, the keypad, an F-key. Sections get keys in the Edit panel. Everything mapped: "
           "Settings → Keys."},
          {"pianokeys", "MIDI",
           "The MIDI toggle beside it learns notes and CCs from a controller the same way. Panic, the section steps "
           "and "
           "chase are learned in Settings → MIDI."},
          {"network", "OSC and Companion",
           "Settings → OSC lets Bitfocus Companion, a Stream Deck or a lighting desk fire GO, cues, sections and "
           "chase, "
           "and sends status back for button feedback."},
          {"iphone", "Web remote",
           "Run the show from a phone on the same network. Window → Web Remote shows a QR code that signs the phone "
           "in."},
          {"clock", "Timecode out",
           "MTC and LTC run with each cue's own timecode, with a pre-roll for gear that needs time to lock."},
          {"link", "Chase",
           "A backup computer follows the main one's MTC or LTC and plays the same cue at the same spot. The CHASE "
           "chip "
           "in the header switches it on and off."}},
         false},
        {"Before the Show",
         "checkmark.seal",
         "The things to look at once, before the doors open.",
         {{"checklist", "Show Check",
           "Runs as you enter Show mode and lists what could go wrong: missing files, outputs that aren't there, "
           "triggers that go nowhere, keys that do two things."},
          {"speaker.wave.2", "Match Levels",
           "Measures every cue's loudness and sets the levels to match, without letting a peak go over −1 dBFS."},
          {"square.grid.3x3", "Audio matrix",
           "Settings → Audio → Routing: stems, click and main mix to any channel of the interface — and a backup "
           "device "
           "takes over if the interface disappears."},
          {"display", "Stage Display",
           "A second screen for the band: the countdown, the section, the next cue and the notes, sized to be read "
           "from "
           "the back of the stage."},
          {"wrench.and.screwdriver", "Toolbox",
           "Ctrl+Shift+T opens every tool in one window: Show Check, Match Levels, the matrix, the Stage Display, the "
           "web remote and the cue sheet."},
          {"questionmark.circle", "Help",
           "The Helpline strip explains whatever is under the pointer; Brevant Help has the rest."}},
         false},
    };
    // The chapters carry no number of their own, so a new one put anywhere but at the end shifts
    // the positions of those after it.
    return chapters;
}

// The position counts from zero, while the number shown counts from one. The result is a string of
// its own, so it stays valid whatever happens to the chapter afterwards.
std::string welcomeItemTitle(const WelcomeChapter& chapter, std::size_t position)
{
    // A position past the last item throws std::out_of_range instead of reading beyond the list,
    // so callers should stay below chapter.items.size(). The reference avoids a copy and is used
    // only within this call.
    const auto& title = chapter.items.at(position).title;
    // Position 2 of Get Started gives "3" + ". " + "Run the show", so "3. Run the show". Position
    // 0 of Build Cues, which is not numbered, gives "Stems in lanes" unchanged. Moving an item
    // within a numbered chapter therefore renumbers it with no edit to its title.
    return chapter.numbered ? std::to_string(position + 1) + ". " + title : title;
}

} // namespace brevant
