#pragma once

#include <QGuiApplication>
#include <QCoreApplication>
#include <cstdio>

#include "App/CueSheet/CueSheet.h"
#include "Models/Show/Show.h"

namespace brevant::testing {

// Fonts need a GUI application; one per process.
inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

inline Lane fileLane(const std::string& path, double duration)
{
    Lane lane;
    lane.url = FileUrl::fromPath(path);
    lane.fileDuration = duration;
    return lane;
}

// A note of numbered words ("n0001 n0002 ..."), six characters each, so that a reader can
// tell the whole text from a cut one.
inline std::string numberedWords(int count)
{
    std::string text;
    char word[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(word, sizeof word, "n%04d ", i);
        text += word;
    }
    return text;
}

inline Note longNote(double time, int words)
{
    Note note;
    note.name = "Long";
    note.body = numberedWords(words);
    note.timeSeconds = time;
    return note;
}

inline Track plainCue(std::string name, double duration)
{
    Track track;
    track.name = std::move(name);
    track.duration = duration;
    track.timecodeStartSeconds = 0;
    return track;
}

// A show with the cases that test a cue sheet's edges: a skipped cue, a playlist with a missing
// title, a pre-roll held at timecode zero, a section begun before the start, loops of 4 and 2.5
// bars, triggers, key and MIDI mappings, names with commas, quotes, line breaks, a formula,
// right-to-left text and emoji, and a 3,000-character note.
inline Show fixtureShow()
{
    Show show;
    show.name = "Tour 24";
    LaneSlot drums;
    drums.name = "Drums";
    LaneSlot keys;
    keys.name = "";
    keys.routing = LaneRouting::channels(RowRoute{2, false});
    LaneSlot click;
    click.name = "Click";
    click.role = GeneratedAudio::Kind::click;
    click.routing = LaneRouting::channels(RowRoute{6, true});
    show.laneLayout = {drums, keys, click};
    show.oscTriggerHost = "10.0.0.5";
    show.oscTriggerPort = 53000;

    Track opener = plainCue("Opener, \"Live\"", 200);
    opener.colorHex = "#FF8800";
    opener.beatgridEnabled = true;
    opener.bpm = 120;
    opener.startSeconds = 10;
    opener.endSeconds = 190;
    opener.timecodePreRollEnabled = true;
    opener.timecodePreRollSeconds = 4;
    opener.timecodeStartSeconds = 1.5; // start + offset 11.5: timecode starts
    opener.lanes = {fileLane("/media/opener-drums.wav", 200), fileLane("/media/opener-keys.wav", 200), Lane{}};
    opener.lanes[1].volume = 0.5;
    opener.lanes[1].muted = true;
    Section intro;
    intro.name = "Intro";
    intro.timeSeconds = 7; // before the start
    intro.endSeconds = 30;
    intro.hotkey = "q";
    Section verse;
    verse.name = "";
    verse.timeSeconds = 30;
    verse.colorHex = "nonsense";
    opener.sections = {intro, verse};
    Loop four;
    four.name = "Vamp";
    four.startSeconds = 40;
    four.endSeconds = 48; // 4 bars at 120
    four.exitQuantize = JumpQuantize::bar;
    Loop half;
    half.name = "Tag";
    half.startSeconds = 60;
    half.endSeconds = 65; // 2.5 bars
    half.playCountEnabled = true;
    half.playCount = 3;
    half.reduceVolumeEnabled = true;
    half.reduceVolumeDb = 6;
    opener.loops = {four, half};
    Note formula;
    formula.name = "=1+1";
    formula.body = "Line one\r\nLine two";
    formula.timeSeconds = 20;
    Note rtl;
    rtl.name = "\u05E9\u05DC\u05D5\u05DD \U0001F3B8";
    rtl.body = "\u0645\u0631\u062D\u0628\u0627 \U0001F600 mixed";
    rtl.timeSeconds = 25;
    opener.timelineNotes = {formula, rtl};
    MidiTrigger hit;
    hit.name = "Lights go";
    hit.timeSeconds = 12;
    hit.type = MidiTriggerType::noteOn;
    hit.number = 60;
    hit.value = 100;
    opener.midiTriggers = {hit};
    OSCTrigger osc;
    osc.name = "Video";
    osc.timeSeconds = 14;
    osc.address = "/video/go";
    osc.argumentKind = OSCArgumentKind::int32;
    osc.argumentText = "3";
    opener.oscTriggers = {osc};
    opener.autoplay = true;

    Track skipped = plainCue("Skipped song", 60);
    skipped.skip = true;
    skipped.lanes = {fileLane("/media/skipped.wav", 60), Lane{}, Lane{}};

    Track held = plainCue("Held", 90);
    held.timecodePreRollEnabled = true;
    held.timecodePreRollSeconds = 4; // start + offset 0: held at zero for 4 s
    held.fade.fadeInSeconds = 2;
    held.fade.fadeOutSeconds = 3;
    held.timelineNotes = {longNote(5, 500)};
    held.lanes = {fileLane("/media/held.wav", 90), Lane{}, Lane{}};

    Track playlist = plainCue("", 0);
    Playlist list;
    PlaylistTitle present;
    present.name = "Walk-in";
    present.url = FileUrl::fromPath("/");
    present.fileDuration = 180;
    PlaylistTitle missing;
    missing.name = "Gone";
    missing.url = FileUrl::fromPath("/nonexistent/brevant-missing.wav");
    missing.fileDuration = 120;
    list.titles = {present, missing};
    list.loudnessMatch = true;
    playlist.playlist = list;
    playlist.lanes = {Lane{}, Lane{}, Lane{}};

    show.tracks = TrackList({opener, skipped, held, playlist});
    show.keyMappings[opener.id.toString()] = "a";
    show.keyMappings["not-a-uuid"] = "b";
    show.midiTrackMappings[opener.id.toString()] = MidiKey{MidiKey::Kind::note, 0, 60};
    return show;
}

} // namespace brevant::testing
