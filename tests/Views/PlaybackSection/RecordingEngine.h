/*
 * Takes the engine's place behind the EngineFollowTarget interface, with no audio involved. A test
 * sets the fields to describe an engine state, lets the code under test run against it, then
 * checks the call list and the values last pushed. Setters add an entry to the list, and some keep
 * their value too; those with a matching getter, such as the click rate or the guide, change the
 * field that getter reads. Queries leave no entry.
 */
#pragma once

// An engine follow target that records what it is told, in order, and answers from fields.

#include <algorithm>
#include <string>
#include <vector>

#include "Views/PlaybackSection/EngineFollow.h"

namespace brevant::testing {

struct RecordingEngine final : EngineFollowTarget {
    std::vector<std::string> calls;
    std::optional<Uuid> cueID;
    // No method here changes playing, escFading, file or playlistLoaded, so a test sets them
    // itself. Even stop() leaves playing as it was.
    bool playing = false, escFading = false, file = true, click = false, guide = true, playlistLoaded = false;
    double length = 0, time = 0, rate = 1.0;
    std::set<Uuid> solo;
    std::optional<Uuid> sessionTitle, shownTitle;
    // Holds the latest value of each kind; how often one was pushed can be seen from the call list
    // alone.
    FollowBounds pushed;
    // Stays at -1 until setNextCrossfadeSeconds is called, which keeps "not set" apart from a
    // pushed 0.
    double nextCrossfade = -1;

    void note(const std::string& call) { calls.push_back(call); }
    // Matches whole entries, which are not always the method's name: setFades is noted as "fades"
    // but setBounds as "setBounds". An unknown name counts 0, so check the spelling when expecting
    // no calls.
    std::size_t count(const std::string& call) const
    {
        return std::size_t(std::count(calls.begin(), calls.end(), call));
    }

    std::optional<Uuid> currentCueID() const override { return cueID; }
    bool isPlaying() const override { return playing; }
    bool isEscFading() const override { return escFading; }
    bool hasFile() const override { return file; }
    double duration() const override { return length; }
    double currentTime() const override { return time; }
    // Takes over the cue's id and nothing else; length, time and the pushed values stay as they
    // were.
    void load(const Track& cue) override
    {
        note("load");
        cueID = cue.id;
    }
    void stop() override { note("stop"); }
    void setBounds(double start, double end, double duration) override
    {
        note("setBounds");
        pushed.start = start;
        pushed.end = end;
        pushed.duration = duration;
    }
    void setFades(double in, double out) override
    {
        note("fades");
        pushed.fadeIn = in;
        pushed.fadeOut = out;
    }
    void applyVolumes() override { note("applyVolumes"); }
    void setTrackVolume(float volume) override
    {
        note("trackVolume");
        pushed.volume = volume;
    }
    // The flag is not kept, so a test can check the loops but not what was passed beside them.
    void setTrackLoops(const std::vector<Loop>& loops, bool) override
    {
        note("loops");
        pushed.loops = loops;
    }
    void setBeatGrid(const std::optional<BeatGrid>& grid) override
    {
        note("beatGrid");
        pushed.beatGrid = grid;
    }
    void setPreRollClickGrid(const std::optional<BeatGrid>&) override { note("preRollClickGrid"); }
    void setSectionCountIns(const std::vector<Track::SectionCountIn>&) override { note("sectionCountIns"); }
    double clickRate() const override { return rate; }
    void setClickRate(double r) override
    {
        note("clickRate");
        rate = r;
    }
    void updateClickLanes() override { note("clickLanes"); }
    bool liveClickOn() const override { return click; }
    void setLiveClickOn(bool on) override
    {
        note("liveClick");
        click = on;
    }
    bool guideOn() const override { return guide; }
    void setGuideOn(bool on) override
    {
        note("guide");
        guide = on;
    }
    // Records that the call was made but not its arguments.
    void setAutomation(bool, const std::vector<AutomationPoint>&) override { note("automation"); }
    void setLanes(const std::vector<Lane>& lanes) override
    {
        note("lanes");
        pushed.lanes = lanes;
    }
    void syncLoadedCue(const Show&) override { note("syncLoadedCue"); }
    void setMidiTriggers(bool, const std::vector<MidiTrigger>&, bool, const MidiTrigger&) override
    {
        note("midiTriggers");
    }
    void setOSCTriggers(bool, const std::vector<OSCTrigger>&, bool, const OSCTrigger&) override { note("oscTriggers"); }
    void setTimecodeStart(double start, double) override
    {
        note("timecode");
        pushed.timecodeStart = start;
    }
    void setAuditionLoop(std::optional<std::pair<double, double>>) override { note("auditionLoop"); }
    // Returns the field itself by reference, so a caller that holds on to it sees the set change
    // with the next setAuditionSoloLaneIDs.
    const std::set<Uuid>& auditionSoloLaneIDs() const override { return solo; }
    void setAuditionSoloLaneIDs(const std::set<Uuid>& ids) override
    {
        note("auditionSolo");
        solo = ids;
    }
    void setNextCrossfadeSeconds(double s) override
    {
        note("nextCrossfade");
        nextCrossfade = s;
    }
    bool playlistIsLoaded() const override { return playlistLoaded; }
    // Hands the cue back unchanged, so pushed values can be compared directly with those of the
    // cue passed in.
    Track resolvedForEngine(const Track& cue) override { return cue; }
    std::optional<Uuid> sessionTitleID() const override { return sessionTitle; }
    std::optional<Uuid> shownTitleID() const override { return shownTitle; }
};

} // namespace brevant::testing
