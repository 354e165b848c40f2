#pragma once

// The 200-cue show the benchmarks measure on: 16 lanes, 20 sections, 50 notes and 50 MIDI and 50
// OSC triggers per cue. One builder, so every figure is taken on the same show.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Models/Show/Show.h"

namespace brevant {

// `adjust` changes a cue (by its index) before it joins the show.
inline Show largeShow(Show show = {}, const std::function<void(int, Track&)>& adjust = {})
{
    if (show.name.empty())
        show.name = "Benchmark";
    show.ensureLaneCount(16);
    std::vector<Track> tracks;
    tracks.reserve(200);
    for (int c = 0; c < 200; ++c) {
        Track track;
        track.name = "Cue " + std::to_string(c);
        track.duration = 240;
        track.lanes.resize(16);
        for (std::size_t l = 0; l < track.lanes.size(); ++l) {
            const std::string file = "Media/cue" + std::to_string(c) + "-" + std::to_string(l) + ".wav";
            Lane& lane = track.lanes[l];
            lane.url = FileUrl::fromPath("/shows/bench/" + file);
            lane.relativePath = file;
            lane.fileDuration = 240;
            lane.volume = 0.8;
        }
        for (int s = 0; s < 20; ++s) {
            Section section;
            section.name = "Section " + std::to_string(s);
            section.timeSeconds = s * 12.0;
            track.sections.push_back(section);
        }
        for (int i = 0; i < 50; ++i) {
            Note note;
            note.name = "Note " + std::to_string(i);
            note.body = "Watch the conductor";
            note.timeSeconds = i * 4.5;
            track.timelineNotes.push_back(note);
            MidiTrigger midi;
            midi.timeSeconds = i * 4.5 + 0.25;
            midi.number = i;
            track.midiTriggers.push_back(midi);
            OSCTrigger osc;
            osc.timeSeconds = i * 4.5 + 0.5;
            osc.address = "/lights/cue/" + std::to_string(i);
            osc.argumentKind = OSCArgumentKind::float32;
            osc.argumentText = "0.5";
            track.oscTriggers.push_back(osc);
        }
        if (adjust)
            adjust(c, track);
        tracks.push_back(std::move(track));
    }
    show.tracks = TrackList(std::move(tracks));
    show.normalizeLanes();
    return show;
}

} // namespace brevant
