/*
 * Drives the click and guide lane renders of a show end to end and checks what they leave in the
 * show, on disk and in the undo history. Each test builds a rig with its own app state and
 * temporary folder, opens a show, calls a render operation and pumps the Qt event loop until its
 * future finishes. Lane descriptions made with the program's own fingerprint function serve as
 * expected values and as ready-made, up-to-date or outdated lanes. Two doubles steer what real
 * conditions decide: a voice list with a removable voice, and a runner that holds file writes
 * until the test releases them.
 */
#include <QPromise>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "App/AppState/ShowRenders.h"
#include "App/ProjectTestSupport.h"
#include "App/Render/RenderFiles.h"
#include "Audio/Rendering/GuideRenderer.h"
#include "Models/Cue/RenderFingerprint.h"
#include "Platform/Media/MediaTestSupport.h"
#include "Support/CommaLocale.h"

namespace brevant::testing {
namespace {

namespace fs = std::filesystem;
using Kind = GeneratedAudio::Kind;

// Waits by pumping events instead of blocking, because render results come back through this
// thread's event loop; a blocking wait would hold up the very event that finishes the future.
template <typename T>
T await(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The future can finish while events posted alongside it are still queued. Delivering them
    // here lets the caller's next check see the settled state.
    QCoreApplication::sendPostedEvents();
    return future.result();
}

// Same wait as await, kept apart because a void future has no result to return.
void awaitVoid(QFuture<void> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

// The system synthesiser with one more voice that can be installed and removed by the test; it
// speaks with the default voice.
class SwitchableVoices final : public Speech {
public:
    std::vector<SpeechVoice> voices() override
    {
        auto all = system->voices();
        if (installed)
            all.push_back({"test-voice", "Test Voice", "en-US"});
        return all;
    }
    SpeechAudio render(const std::string& text, const std::string& id, double rate) override
    {
        // The invented identifier is replaced before the call, since the system synthesiser never
        // listed it. Audio therefore really gets rendered, and a render with the voice installed
        // can be told from a substitute by its description alone.
        return system->render(text, id == "test-voice" ? "" : id, rate);
    }
    std::future<std::optional<std::string>> speak(const std::string& text, const std::string& id, double rate) override
    {
        return system->speak(text, id, rate);
    }
    void stop() override { system->stop(); }
    void install(bool on)
    {
        installed = on;
        // Comes after the flag has changed, so that a lookup following the invalidation finds the
        // new list. Tests that install the voice take it out again before they end.
        GuideVoices::invalidate();
    }

    bool installed = false;
    std::shared_ptr<Speech> system = Speech::system();
};

// Render writes held until the test lets each one run.
struct HeldWrites {
    // The returned runner keeps a pointer to this object, so the object must stay in place and
    // alive for as long as the state may start renders through it.
    ShowRenders::RenderRunner runner()
    {
        return [this](std::function<bool()> work) {
            // Shared ownership keeps the promise alive after the runner returns. A QPromise
            // destroyed before it finishes would cancel its future, and the waiting render would
            // never get a result.
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            held.emplace_back(std::move(work), promise);
            return promise->future();
        };
    }
    // Writes the file; the result reaches the state at the next event-loop turn.
    void run(std::size_t i)
    {
        // The work runs here, on the test's own thread. An index that was never held throws
        // instead of passing unnoticed.
        auto& [work, promise] = held.at(i);
        promise->addResult(work());
        promise->finish();
    }
    // Entries stay after they have run, so an index keeps its meaning and the size counts the
    // writes asked for so far, not those still waiting.
    std::vector<std::pair<std::function<bool()>, std::shared_ptr<QPromise<bool>>>> held;
};

// The app rig with the switchable voices plugged in, plus shortcuts that build a show, run one
// render to its end and look up the resulting lane.
struct RenderRig : AppRig {
    RenderRig()
    {
        start();
        state->renders().setSpeech(voices);
    }

    // A cue on the beat grid at 120 bpm; a section at 1 s when `sectioned`.
    Track gridCue(const std::string& name, double seconds = 2, bool sectioned = true)
    {
        // At 120 bpm a beat lasts 60 / 120 = 0.5 s, so the default two seconds hold four beats and
        // the section at 1 s falls exactly on a beat, two beats in.
        Track track = namedCue(name);
        track.beatgridEnabled = true;
        track.bpm = 120;
        track.beatgridBars = 1;
        track.duration = seconds;
        track.endSeconds = seconds;
        if (sectioned) {
            Section section;
            section.name = "Verse";
            section.timeSeconds = 1;
            track.sections.push_back(section);
        }
        return track;
    }

    // Opens a show of those cues on a two-slot layout.
    void open(std::vector<Track> cues)
    {
        Show show = showWithCues({});
        for (auto& cue : cues)
            show.tracks.push_back(std::move(cue));
        // Runs after the cues are added, so that their lanes are matched to the layout too. The
        // edit that follows is one undo step, which is the 1 in the undo counts checked below.
        show.normalizeLanes();
        edit(show);
    }

    // Refers into the show the state holds now. Call it again after an edit or a render instead of
    // keeping the reference.
    const Track& cue(std::size_t i) const { return state->show().tracks[i]; }
    fs::path generated() const { return support() / "Generated"; }
    // Gives nullopt when the render was installed, otherwise the message meant for the user.
    std::optional<std::string> click(std::size_t i, bool countIns = false)
    {
        return await(state->renders().generateClickLane(cue(i).id, countIns, store, engine.engine.get()));
    }
    std::optional<std::string> guide(std::size_t i)
    {
        return await(state->renders().generateGuideLane(cue(i).id, 1, store, engine.engine.get()));
    }
    // Needs a slot for this kind in the layout, because the index is dereferenced unchecked. Call
    // it after a render or a show setup that made the slot.
    const Lane& laneOf(std::size_t cueIndex, Kind kind) const
    {
        return cue(cueIndex).lanes.at(*state->show().slotIndex(kind));
    }

    std::shared_ptr<SwitchableVoices> voices = std::make_shared<SwitchableVoices>();
};

// A generated lane description as a render of the cue would record it.
GeneratedAudio describe(Kind kind, const Track& track, const GuideVoice& voice, bool countIns = false)
{
    GeneratedAudio g;
    g.kind = kind;
    g.sectionCountIns = countIns;
    // Fingerprints the track as it is at this moment, so the caller must finish changing tempo and
    // sections first; a later change makes the description outdated. The voice goes in for a guide
    // alone, which is why a new voice leaves clicks current.
    g.fingerprint = renderFingerprint(kind, std::nullopt, countIns, kind == Kind::guide ? voice : GuideVoice{}, track);
    if (kind == Kind::guide)
        g.voice = voice;
    return g;
}

// Covers the switches that may add a Click row as a side effect. Each case gets a fresh rig, so
// undo counts and layouts do not carry over from one case to the next.
TEST(GeneratedLanes, SwitchesMakeTheClickSlotOnlyWhenTheyNeedIt)
{
    struct Case {
        const char* what;
        std::function<void(AppState&, const Track&)> act;
        bool makesSlot;
        // Undo steps the switch itself adds. Setting a value the cue already has, or naming an
        // unknown section, must add none; the guide switch adds a step but no slot.
        std::size_t steps;
    };
    const Case cases[] = {
        {"live click on", [](AppState& s, const Track& t) { s.renders().setLiveClick(t.id, true); }, true, 1},
        {"live click off", [](AppState& s, const Track& t) { s.renders().setLiveClick(t.id, false); }, false, 0},
        {"guide", [](AppState& s, const Track& t) { s.renders().setGuide(t.id, false); }, false, 1},
        {"count-in", [](AppState& s, const Track& t) { s.renders().setCountIn(t.id, 2); }, true, 1},
        {"no count-in", [](AppState& s, const Track& t) { s.renders().setCountIn(t.id, std::nullopt); }, false, 0},
        {"section count-in",
         [](AppState& s, const Track& t) { s.renders().setSectionCountIn(t.id, t.sections[0].id, -2); }, true, 1},
        {"unknown section", [](AppState& s, const Track& t) { s.renders().setSectionCountIn(t.id, Uuid::random(), 2); },
         false, 0},
    };
    for (const auto& c : cases) {
        RenderRig rig;
        rig.open({rig.gridCue("A"), rig.gridCue("B")});
        c.act(*rig.state, rig.cue(0));
        const Show& show = rig.state->show();
        // Stops the test on a wrong size, since the checks below read the third row. The two rows
        // to start with come from showWithCues.
        ASSERT_EQ(show.laneLayout.size(), c.makesSlot ? 3u : 2u) << c.what;
        if (c.makesSlot) {
            EXPECT_EQ(show.laneLayout[2].name, "Click") << c.what;
            EXPECT_EQ(show.laneLayout[2].role, Kind::click) << c.what;
            // The second cue was not touched by the switch, yet it must gain a lane as well: a
            // lane row belongs to the whole show, and each cue's lane carries the id of its row.
            EXPECT_EQ(show.tracks[1].lanes.size(), 3u) << c.what;
            EXPECT_EQ(show.tracks[1].lanes[2].id, show.laneLayout[2].id) << c.what;
            EXPECT_TRUE(rig.state->renders().isClickLane(show.laneLayout[2].id)) << c.what;
        }
        EXPECT_EQ(rig.state->undoDepth(), 1 + c.steps) << c.what; // the show's opening, then the step
    }
}

TEST(GeneratedLanes, SwitchValues)
{
    RenderRig rig;
    rig.open({rig.gridCue("A")});
    AppState& state = *rig.state;
    const Uuid id = rig.cue(0).id;
    // 1.5 is refused and the old rate of 1.0 stays, while 2.0 is taken.
    state.renders().setClickRate(id, 1.5);
    EXPECT_EQ(rig.cue(0).clickRate, 1.0);
    state.renders().setClickRate(id, 2.0);
    EXPECT_EQ(rig.cue(0).clickRate, 2.0);

    // Zero bars is raised to one instead of switching the count-in off. Switching off is asked for
    // with nullopt, and that silences the pre-roll click but leaves the timecode pre-roll running.
    state.renders().setCountIn(id, 0);
    EXPECT_EQ(rig.cue(0).timecodePreRollBars, 1);
    EXPECT_TRUE(rig.cue(0).timecodePreRollEnabled);
    EXPECT_TRUE(rig.cue(0).preRollClickEnabled);
    state.renders().setCountIn(id, std::nullopt);
    EXPECT_TRUE(rig.cue(0).timecodePreRollEnabled);
    EXPECT_FALSE(rig.cue(0).preRollClickEnabled);

    const Uuid section = rig.cue(0).sections[0].id;
    // The steps build on each other: 0 has to clear the 3 stored before it, and 2 is stored again
    // so that -2 has a value to clear.
    for (const auto& [bars, expected] : std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>{
             {3, 3}, {0, std::nullopt}, {2, 2}, {-2, std::nullopt}}) {
        state.renders().setSectionCountIn(id, section, bars);
        EXPECT_EQ(rig.cue(0).sections[0].countInBars, expected) << bars;
    }

    GuideVoice voice;
    // A rate that is not a number must leave the show untouched. Comparing whole shows would also
    // expose a stored NaN, since NaN is not equal even to itself.
    voice.rate = std::nan("");
    const Show before = state.show();
    state.renders().setGuideVoice(voice);
    EXPECT_EQ(state.show(), before);
}

// Lanes 0 and 1 are ordinary audio lanes, 2 is the click and 3 the guide, in the order the rows
// are added here. The case table refers to them by these indices.
TEST(GeneratedLanes, AudibilityFollowsSoloMuteAndTheCueSwitches)
{
    RenderRig rig;
    Show show = showWithCues({"A"});
    show.laneLayout[0].name = "Bass";
    LaneSlot click, guide;
    click.name = "Click";
    click.role = Kind::click;
    guide.name = "Guide";
    guide.role = Kind::guide;
    show.laneLayout.push_back(click);
    show.laneLayout.push_back(guide);
    show.normalizeLanes();
    rig.edit(show);
    struct Case {
        const char* what;
        std::function<void(Track&)> set;
        std::size_t lane;
        bool audible;
    };
    const Case cases[] = {
        {"plain", [](Track&) {}, 0, true},
        {"muted", [](Track& t) { t.lanes[0].muted = true; }, 0, false},
        {"muted, other soloed",
         [](Track& t) {
             // Another lane's solo does not bring a muted lane back.
             t.lanes[0].muted = true;
             t.lanes[1].soloed = true;
         },
         0, false},
        {"muted and soloed",
         [](Track& t) {
             // A lane's own solo outweighs its mute, and a second soloed lane does not take that
             // away. The case after this one shows that the solo of a hidden lane silences nobody.
             t.lanes[0].muted = t.lanes[0].soloed = true;
             t.lanes[1].soloed = true;
         },
         0, true},
        {"hidden solo elsewhere", [](Track& t) { t.lanes[1].soloed = t.lanes[1].hidden = true; }, 0, true},
        {"click, live click off", [](Track& t) { t.liveClickEnabled = false; }, 2, false},
        {"click, live click on", [](Track& t) { t.liveClickEnabled = true; }, 2, true},
        {"guide off", [](Track& t) { t.guideEnabled = false; }, 3, false},
        {"guide on", [](Track& t) { t.guideEnabled = true; }, 3, true},
    };
    for (const auto& c : cases) {
        // Works on a copy that never enters the show: audibility is judged from the lane and track
        // passed in, so the cases cannot affect each other.
        Track track = rig.cue(0);
        c.set(track);
        EXPECT_EQ(rig.state->renders().laneIsAudible(track.lanes[c.lane], track), c.audible) << c.what;
    }
    EXPECT_TRUE(rig.state->renders().isGuideLane(show.laneLayout[3].id));
    EXPECT_FALSE(rig.state->renders().isGuideLane(show.laneLayout[2].id));
}

// Each refusal must come before anything touches the disk, so the test checks both the message and
// that the render folder was not even created.
TEST(GeneratedLanes, RefusalsReturnTheirMessagesAndWriteNothing)
{
    struct Case {
        const char* what;
        // Spoils an otherwise renderable cue in one respect before the show is opened, so the
        // message can be traced to that one cause.
        std::function<void(Track&)> set;
        bool guide;
        bool countIns;
        std::string message;
    };
    const Case cases[] = {
        {"no grid", [](Track& t) { t.beatgridEnabled = false; }, false, false,
         "Switch the beat grid on and set the tempo first."},
        {"no tempo", [](Track& t) { t.bpm = 0; }, false, false, "Switch the beat grid on and set the tempo first."},
        {"no count-ins", [](Track&) {}, false, true, "No section counts in yet — set a count-in on a section first."},
        {"no sections", [](Track& t) { t.sections.clear(); }, true, false,
         "Add song sections first — the guide announces them."},
        {"own audio",
         [](Track& t) {
             // Index 2 is the Click row added behind the two ordinary ones. The lane has a file
             // but no render description, which marks it as the user's own audio; the file need
             // not exist for the refusal.
             t.lanes.resize(3);
             t.lanes[2].url = FileUrl::fromPath("/mine/take.wav");
         },
         false, false, "The Click lane of this cue already holds audio."},
    };
    for (const auto& c : cases) {
        RenderRig rig;
        Track track = rig.gridCue("A");
        c.set(track);
        Show show = showWithCues({});
        LaneSlot click;
        click.name = "Click";
        show.laneLayout.push_back(click); // found by its name
        show.tracks.push_back(track);
        show.normalizeLanes();
        rig.edit(show);
        EXPECT_EQ(c.guide ? rig.guide(0) : rig.click(0, c.countIns), c.message) << c.what;
        EXPECT_FALSE(fs::exists(rig.generated())) << c.what;
    }
    // An id that matches no cue is refused too, and without needing an engine.
    RenderRig rig;
    rig.open({rig.gridCue("A")});
    EXPECT_EQ(await(rig.state->renders().generateClickLane(Uuid::random(), false, rig.store, nullptr)),
              "No cue to render for.");
}

TEST(GeneratedLanes, AFullLayoutRefusesARenderNeedingASlot)
{
    // All lane rows taken; all lanes taken (8,192 cues of 32 lanes, the others sharing one cue).
    for (const std::size_t cues : {std::size_t{1}, std::size_t{8192}}) {
        // Two ways to be full. With few cues the row limit is reached while the lane total is
        // still small; with 8,192 cues, 32 rows give 8,192 × 32 = 262,144 lanes, so one more row
        // would pass the total although far fewer rows are used than allowed.
        const std::size_t rows = cues == 1 ? Show::maxLaneSlots : 32;
        SCOPED_TRACE(std::to_string(cues) + " cues");
        RenderRig rig;
        Show show = showWithCues({});
        show.ensureLaneCount(static_cast<std::int64_t>(rows));
        show.tracks.push_back(rig.gridCue("A"));
        show.tracks.push_back(namedCue("Filler"));
        show.normalizeLanes();
        // Runs after normalizeLanes, so the shared cue already has its full set of lanes. Sharing
        // it keeps thousands of cues cheap; in the first case the show already has enough cues and
        // the loop does nothing.
        while (show.tracks.size() < cues)
            show.tracks.pushShared(show.tracks.shared(1));
        rig.edit(show);
        EXPECT_EQ(rig.click(0),
                  "No room for a Click lane: a show holds at most 1024 lane rows, and 262144 lanes in all its cues.");
        EXPECT_EQ(rig.state->show().laneLayout.size(), rows);
        // The live click switch would normally add the Click row. In a full show it must leave the
        // layout as it is.
        rig.state->renders().setLiveClick(rig.cue(0).id, true);
        EXPECT_EQ(rig.state->show().laneLayout.size(), rows);
    }
}

// Follows one click through its life: first render, identical render, outdated by a tempo change,
// shared by two cues, and removed with its last user.
TEST(GeneratedLanes, AClickIsRenderedInstalledAndReplacedAfterATempoChange)
{
    RenderRig rig;
    // 88,200 frames at 44,100 Hz make the two seconds given to the lane. The unusual rate matters:
    // the click below must come out at 44,100 Hz like the cue's own audio, where cues without
    // audio get 48,000.
    const fs::path own = writeTestWav(rig.folder.path() / "own" / "Bass.wav", 88200, 1, 44100);
    Track track = rig.gridCue("Intro/Outro: A\\B");
    track.lanes.push_back(laneFor(own, 2.0));
    rig.open({track, rig.gridCue("Other")});
    AppState& state = *rig.state;

    ASSERT_EQ(rig.click(0), std::nullopt);
    const Lane first = rig.laneOf(0, Kind::click);
    ASSERT_TRUE(first.url);
    const fs::path firstFile = first.url->path();
    EXPECT_EQ(firstFile.parent_path(), rig.generated());
    // Slash, colon and backslash in the cue name each become a hyphen, so the name cannot break
    // the path. The search anchored at position 0 tests for a prefix, leaving the end of the name
    // open.
    EXPECT_EQ(firstFile.filename().string().rfind("Intro-Outro- A-B Click ", 0), 0u) << firstFile;
    EXPECT_EQ(ffprobeStream(firstFile), "codec_name=alac\nsample_rate=44100\nchannels=1\n");
    ASSERT_TRUE(first.generated);
    // Compares the whole description, so a field the render filled in differently from describe
    // would show up here.
    EXPECT_EQ(*first.generated, describe(Kind::click, rig.cue(0), GuideVoice{}));
    EXPECT_TRUE(first.bypassMainAutomation);
    EXPECT_EQ(first.channelCount, 1);
    EXPECT_NEAR(first.fileDuration, 2.0, 1e-3);
    // The cue began with its live click off; installing the render has switched it on.
    EXPECT_TRUE(rig.cue(0).liveClickEnabled);
    EXPECT_FALSE(state.renders().renderNeedsUpdate(first, rig.cue(0)));

    // The same render again writes the same file and keeps it; the operator's setting stays.
    Show show = state.show();
    // Changes a setting that a first render turns on by itself, to show that installing over an
    // existing generated lane does not reset it.
    show.tracks.update(0, [&](Track& t) { t.lanes[*show.slotIndex(Kind::click)].bypassMainAutomation = false; });
    rig.edit(show);
    ASSERT_EQ(rig.click(0), std::nullopt);
    EXPECT_EQ(fs::path(rig.laneOf(0, Kind::click).url->path()), firstFile);
    EXPECT_TRUE(fs::exists(firstFile));
    EXPECT_FALSE(rig.laneOf(0, Kind::click).bypassMainAutomation);

    // Another cue using the first file keeps it through one re-render, not the next.
    show = state.show();
    // Copies the complete lane, file and description included, so two cues now refer to the same
    // render.
    show.tracks.update(1, [&](Track& t) { t.lanes[*show.slotIndex(Kind::click)] = rig.laneOf(0, Kind::click); });
    show.tracks.update(1, [&](Track& t) {
        t.lanes[*show.slotIndex(Kind::click)].id = show.laneLayout[*show.slotIndex(Kind::click)].id;
    });
    // The tempo is part of the fingerprint. Going from 120 to 90 bpm makes the installed click
    // outdated, and the next render gets a different file name.
    show.tracks.update(0, [](Track& t) { t.bpm = 90; });
    rig.edit(show);
    EXPECT_TRUE(state.renders().renderNeedsUpdate(rig.laneOf(0, Kind::click), rig.cue(0)));
    ASSERT_EQ(rig.click(0), std::nullopt);
    const fs::path second = rig.laneOf(0, Kind::click).url->path();
    EXPECT_NE(second, firstFile);
    EXPECT_TRUE(fs::exists(firstFile));
    // Cue 1 was the last user of the first file, so removing its click deletes that file. Cue 0
    // still uses the second one, which must survive.
    state.renders().removeGeneratedClick(rig.cue(1).id, nullptr);
    EXPECT_FALSE(fs::exists(firstFile));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_FALSE(rig.laneOf(1, Kind::click).url);
}

// A click that includes section count-ins depends on their lengths: going from one bar to two must
// make it outdated, although the tempo and section times are unchanged.
TEST(GeneratedLanes, CountInClicksAndTheirStaleness)
{
    RenderRig rig;
    Track track = rig.gridCue("Song", 4);
    // Two seconds are four beats at 120 bpm, which leaves room in front of the section for its
    // count-in.
    track.sections[0].timeSeconds = 2;
    track.sections[0].countInBars = 1;
    rig.open({track});
    ASSERT_EQ(rig.click(0, true), std::nullopt);
    const Lane lane = rig.laneOf(0, Kind::click);
    EXPECT_TRUE(lane.generated->sectionCountIns);
    EXPECT_FALSE(rig.state->renders().renderNeedsUpdate(lane, rig.cue(0)));
    rig.state->renders().setSectionCountIn(rig.cue(0).id, rig.cue(0).sections[0].id, 2);
    EXPECT_TRUE(rig.state->renders().renderNeedsUpdate(rig.laneOf(0, Kind::click), rig.cue(0)));
}

TEST(GeneratedLanes, AGuideWithAMissingVoiceIsASubstituteUntilTheVoiceArrives)
{
    RenderRig rig;
    rig.voices->install(false);
    rig.open({rig.gridCue("Song")});
    GuideVoice wanted;
    wanted.identifier = "test-voice";
    wanted.name = "Test Voice";
    rig.state->renders().setGuideVoice(wanted);
    ASSERT_EQ(rig.guide(0), std::nullopt);
    const Lane lane = rig.laneOf(0, Kind::guide);
    ASSERT_TRUE(lane.generated);
    EXPECT_TRUE(lane.generated->standIn);
    EXPECT_EQ(lane.generated->voice, wanted);
    EXPECT_TRUE(lane.bypassMainAutomation);
    EXPECT_EQ(ffprobeStream(lane.url->path()), "codec_name=alac\nsample_rate=48000\nchannels=1\n");
    // While the voice is still missing, another render would only give a substitute again, so the
    // lane does not count as outdated.
    EXPECT_FALSE(rig.state->renders().renderNeedsUpdate(lane, rig.cue(0)));
    EXPECT_TRUE(rig.state->renders().staleGuideTrackIDs().empty());

    rig.voices->install(true);
    // Nothing in the show has changed since the last check. The same copied lane becomes outdated
    // purely because the voice can now be found.
    EXPECT_TRUE(rig.state->renders().renderNeedsUpdate(lane, rig.cue(0)));
    EXPECT_EQ(rig.state->renders().staleGuideTrackIDs(), std::vector<Uuid>{rig.cue(0).id});
    EXPECT_EQ(await(rig.state->renders().updateAllGuideLanes(rig.store, nullptr)), std::nullopt);
    EXPECT_FALSE(rig.laneOf(0, Kind::guide).generated->standIn);
    EXPECT_TRUE(rig.state->renders().staleGuideTrackIDs().empty());
    rig.voices->install(false);
}

// Lanes are filled in by hand with files that do not exist, because staleness is decided from the
// description and the cue, not from the audio.
TEST(GeneratedLanes, AVoiceChangeStalesEveryGuideButNoClick)
{
    RenderRig rig;
    Show show = showWithCues({});
    LaneSlot click, guide;
    click.role = Kind::click;
    guide.role = Kind::guide;
    show.laneLayout = {click, guide};
    for (const char* name : {"A", "B", "C"}) {
        Track track = rig.gridCue(name);
        if (std::string(name) == "C")
            track.sections.clear();
        track.lanes.resize(2);
        track.lanes[0].url = FileUrl::fromPath("/r/" + std::string(name) + " Click.caf");
        // Described only after the sections of cue C were cleared, so that its lanes start out
        // current like the others.
        track.lanes[0].generated = describe(Kind::click, track, show.guideVoice);
        track.lanes[1].url = FileUrl::fromPath("/r/" + std::string(name) + " Guide.caf");
        track.lanes[1].generated = describe(Kind::guide, track, show.guideVoice);
        show.tracks.push_back(track);
    }
    show.normalizeLanes();
    rig.edit(show);
    EXPECT_TRUE(rig.state->renders().staleGuideTrackIDs().empty());
    GuideVoice faster;
    faster.rate = 1.5;
    rig.state->renders().setGuideVoice(faster);
    // Cue C is left out although its guide lane is outdated too, as the loop below shows: without
    // sections there is nothing to announce, so an update could not render it.
    EXPECT_EQ(rig.state->renders().staleGuideTrackIDs(), (std::vector<Uuid>{rig.cue(0).id, rig.cue(1).id}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(rig.state->renders().renderNeedsUpdate(rig.cue(i).lanes[0], rig.cue(i)));
        EXPECT_TRUE(rig.state->renders().renderNeedsUpdate(rig.cue(i).lanes[1], rig.cue(i)));
    }
}

TEST(GeneratedLanes, UpdatingAllGuidesGoesOnAfterAFailureAndReportsTheFirst)
{
    RenderRig rig;
    Show show = showWithCues({});
    LaneSlot guide;
    guide.role = Kind::guide;
    show.laneLayout = {guide};
    for (const char* name : {"A", "B", "C"}) {
        Track track = rig.gridCue(name);
        track.lanes.resize(1);
        track.lanes[0].url = FileUrl::fromPath("/r/old.caf");
        track.lanes[0].generated = describe(Kind::guide, track, show.guideVoice);
        // Replaces a matching fingerprint with one that no render has, which makes all three
        // guides outdated from the start.
        track.lanes[0].generated->fingerprint = "old";
        show.tracks.push_back(track);
    }
    show.normalizeLanes();
    rig.edit(show);
    // A folder where B's render would go: that file cannot be written.
    const Track& b = rig.cue(1);
    // Works out the path the render will choose, using the same name and fingerprint inputs. The
    // default voice is right here because the show's voice was never changed.
    const fs::path blocked = rig.state->renders().generatedURL(
        b, "Guide", renderFingerprint(Kind::guide, std::nullopt, false, GuideVoice{}, b));
    fs::create_directories(blocked);
    EXPECT_EQ(await(rig.state->renders().updateAllGuideLanes(rig.store, nullptr)),
              "The audio file could not be written.");
    // Cues A and C now point into the render folder, so the failure in between did not stop the
    // run. B keeps its old file and stays on the outdated list for another attempt.
    EXPECT_EQ(rig.cue(0).lanes[0].url->path().rfind(rig.generated().string(), 0), 0u);
    EXPECT_EQ(rig.cue(1).lanes[0].url->path(), "/r/old.caf");
    EXPECT_EQ(rig.cue(2).lanes[0].url->path().rfind(rig.generated().string(), 0), 0u);
    EXPECT_EQ(rig.state->renders().staleGuideTrackIDs(), std::vector<Uuid>{rig.cue(1).id});
}

// A show whose click and guide renders all went missing, and lanes that must not come back.
struct MissingRenders {
    explicit MissingRenders(RenderRig& rig)
    {
        Show show = showWithCues({});
        LaneSlot click, guide, extra;
        click.role = Kind::click;
        guide.role = Kind::guide;
        show.laneLayout = {click, guide, extra, extra};
        // Both extra rows are copies of one slot and would share its id, so the second needs one
        // of its own.
        show.laneLayout[3].id = Uuid::random();
        Track track = rig.gridCue("Song");
        track.guideEnabled = true;
        track.lanes.resize(4);
        // Names chosen freely, not built from the fingerprint. Regeneration has to write to the
        // path each lane already holds.
        clickFile = rig.generated() / "Song Click 00000001.caf";
        guideFile = rig.generated() / "Song Guide 00000002.caf";
        // The parent folder has the right name but lies outside the render folder. Together with
        // an otherwise valid description, this makes the location the one thing that rules the
        // lane out.
        elsewhere = rig.folder.path() / "elsewhere" / "Generated" / "x.caf";
        older = rig.generated() / "Song Click old.caf";
        track.lanes[0].url = FileUrl::fromPath(clickFile.string());
        track.lanes[0].generated = describe(Kind::click, track, show.guideVoice);
        track.lanes[1].url = FileUrl::fromPath(guideFile.string());
        track.lanes[1].generated = describe(Kind::guide, track, show.guideVoice);
        track.lanes[2].url = FileUrl::fromPath(elsewhere.string());
        track.lanes[2].generated = describe(Kind::click, track, show.guideVoice);
        track.lanes[3].url = FileUrl::fromPath(older.string());
        track.lanes[3].generated = describe(Kind::click, track, show.guideVoice);
        // Set after the fingerprint was made, so this lane lies in the right folder but its
        // description no longer matches the cue's plain click. No file may appear under its name.
        track.lanes[3].generated->countInBars = 2;
        for (Lane& lane : track.lanes)
            lane.fileDuration = 2;
        show.tracks.push_back(track);
        show.normalizeLanes();
        rig.edit(show);
    }
    fs::path clickFile, guideFile, elsewhere, older;
};

// Both files must return as playable audio under their old names, and for the two other lanes
// neither a file nor a folder may be created.
TEST(RenderRegeneration, MissingRendersComeBackUnderTheirNames)
{
    RenderRig rig;
    const MissingRenders missing(rig);
    awaitVoid(rig.state->renders().regenerateMissingRenders(&rig.store, rig.engine.engine.get()));
    EXPECT_FALSE(rig.state->renders().isRegeneratingRenders());
    EXPECT_EQ(ffprobeStream(missing.clickFile), "codec_name=alac\nsample_rate=48000\nchannels=1\n");
    EXPECT_EQ(ffprobeStream(missing.guideFile), "codec_name=alac\nsample_rate=48000\nchannels=1\n");
    EXPECT_FALSE(fs::exists(rig.folder.path() / "elsewhere"));
    EXPECT_FALSE(fs::exists(missing.older));
    EXPECT_TRUE(rig.state->renders().standInRenders().empty());
}

// Holds the writes to step through a pass. Renders run one at a time: the guide's write is not
// asked for until the click's result has been delivered.
TEST(RenderRegeneration, CallsDuringAPassMakeExactlyOneMorePass)
{
    RenderRig rig;
    const MissingRenders missing(rig);
    HeldWrites writes;
    rig.state->renders().setRenderRunner(writes.runner());
    auto first = rig.state->renders().regenerateMissingRenders(nullptr, nullptr);
    ASSERT_EQ(writes.held.size(), 1u);
    EXPECT_TRUE(rig.state->renders().isRegeneratingRenders());
    // Calls made while a pass is running return at once with a finished future and just note that
    // another pass is wanted. Waiting for them says nothing about the files; the first future
    // covers the extra pass.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(rig.state->renders().regenerateMissingRenders(nullptr, nullptr).isFinished());
    EXPECT_TRUE(rig.state->renders().regenerateRendersAgain());
    // The click comes back and is lost again before the pass ends: the next pass renders it.
    writes.run(0);
    // The file is lost after it was written but before the result is delivered by the posted
    // events below. The running pass has dealt with the click by then, so only another pass can
    // bring it back.
    fs::remove(missing.clickFile);
    QCoreApplication::sendPostedEvents();
    while (writes.held.size() < 2) // the guide of the first pass
        QCoreApplication::processEvents();
    writes.run(1);
    while (writes.held.size() < 3) // the click of the second pass
        QCoreApplication::processEvents();
    writes.run(2);
    awaitVoid(first);
    // Three writes are click and guide in the first pass, then the click alone in the second,
    // where the guide already exists. Two further calls did not add two further passes.
    EXPECT_EQ(writes.held.size(), 3u);
    EXPECT_FALSE(rig.state->renders().isRegeneratingRenders());
    EXPECT_TRUE(fs::exists(missing.clickFile));
}

// Reloading lets a stopped cue pick up its restored click, but would interrupt one that is
// playing, so the two must be treated differently.
TEST(RenderRegeneration, AStoppedLoadedCueIsReloadedWhereItStoodAndAPlayingOneIsLeftAlone)
{
    for (const bool playing : {false, true}) {
        RenderRig rig;
        // A cue that loads from its audio lane while its click render is gone.
        Show show = showWithCues({});
        LaneSlot click, audio;
        click.role = Kind::click;
        show.laneLayout = {click, audio};
        Track track = rig.gridCue("Song", 2, false);
        track.lanes.resize(2);
        const fs::path clickFile = rig.generated() / "Song Click 00000001.caf";
        track.lanes[0].url = FileUrl::fromPath(clickFile.string());
        track.lanes[0].generated = describe(Kind::click, track, show.guideVoice);
        track.lanes[0].fileDuration = 2;
        track.lanes[1].url = FileUrl::fromPath(writeTestWav(rig.folder.path() / "song.wav", 96000).string());
        track.lanes[1].fileDuration = 2;
        show.tracks.push_back(track);
        show.normalizeLanes();
        rig.edit(show);

        PlaybackEngine& engine = *rig.engine.engine;
        engine.load(rig.cue(0));
        ASSERT_EQ(engine.currentCueID(), rig.cue(0).id);
        engine.seek(0.5);
        if (playing) {
            engine.play();
            rig.engine.advance(0.1);
        }
        const double before = engine.currentTime();
        int loads = 0;
        // Connected after the first load, so the counter sees just what regeneration causes.
        QObject::connect(&engine, &PlaybackEngine::currentCueIDChanged, [&] { ++loads; });
        awaitVoid(rig.state->renders().regenerateMissingRenders(&rig.store, &engine));
        ASSERT_TRUE(fs::exists(clickFile));
        EXPECT_EQ(loads, playing ? 0 : 1) << playing;
        EXPECT_EQ(engine.isPlaying(), playing);
        if (!playing) {
            // The stopped cue must stand at the 0.5 s it was moved to, not back at the start. In
            // the playing case the position is not compared.
            EXPECT_DOUBLE_EQ(engine.currentTime(), before);
        }
    }
}

TEST(RenderRegeneration, ASubstituteVoiceRenderIsRememberedUntilRenderedWithTheVoice)
{
    RenderRig rig;
    rig.voices->install(false);
    Show show = showWithCues({});
    LaneSlot guide;
    guide.role = Kind::guide;
    show.laneLayout = {guide};
    // Asks for the voice that was just taken out, so the first regeneration has to use a
    // substitute.
    show.guideVoice.identifier = "test-voice";
    Track track = rig.gridCue("Song");
    track.lanes.resize(1);
    const fs::path file = rig.generated() / "Song Guide.caf";
    track.lanes[0].url = FileUrl::fromPath(file.string());
    track.lanes[0].generated = describe(Kind::guide, track, show.guideVoice);
    show.tracks.push_back(track);
    show.normalizeLanes();
    rig.edit(show);

    awaitVoid(rig.state->renders().regenerateMissingRenders(&rig.store, nullptr));
    EXPECT_EQ(rig.state->renders().standInRenders(), std::set<fs::path>{file});
    EXPECT_FALSE(rig.state->renders().renderNeedsUpdate(rig.cue(0).lanes[0], rig.cue(0)));
    // The lane in the show stays as it was. The voice's arrival alone turns the remembered
    // substitute into an outdated render.
    rig.voices->install(true);
    EXPECT_TRUE(rig.state->renders().renderNeedsUpdate(rig.cue(0).lanes[0], rig.cue(0)));
    // Rendered again with the voice there: no longer out of date.
    fs::remove(file);
    // The file had to be deleted first, since this call restores missing files and leaves existing
    // ones alone. Rendering with the voice present also clears the path from the remembered
    // substitutes.
    awaitVoid(rig.state->renders().regenerateMissingRenders(&rig.store, nullptr));
    EXPECT_TRUE(rig.state->renders().standInRenders().empty());
    EXPECT_FALSE(rig.state->renders().renderNeedsUpdate(rig.cue(0).lanes[0], rig.cue(0)));
    rig.voices->install(false);
}

TEST(RenderHousekeeping, SavingAProjectSweepsOnlyUnusedFilesOfItsRenders)
{
    RenderRig rig;
    rig.open({rig.gridCue("Song")});
    // The answer must be queued before saveShowAs asks for it. Saving as Tour.bv makes the project
    // folder Tour, and from then on renders go into that project's Media/Generated.
    rig.prompter.saveAnswers.push_back(Prompter::SaveChoice{rig.folder.path() / "Tour.bv", false});
    ASSERT_TRUE(rig.state->saveShowAs(true));
    const fs::path project = rig.folder.path() / "Tour";
    ASSERT_EQ(rig.state->projectFolderURL(), project);
    const fs::path generated = project / "Media" / "Generated";
    EXPECT_EQ(rig.state->renders().generatedFolder(), generated);
    ASSERT_EQ(rig.click(0), std::nullopt);
    const fs::path used = rig.laneOf(0, Kind::click).url->path();
    EXPECT_EQ(used.parent_path(), generated);
    const auto touch = [](const fs::path& file) { std::ofstream(file) << "x"; };
    touch(generated / "unused.caf");
    touch(generated / ".hidden");
    fs::create_directories(generated / "sub");
    touch(generated / "sub" / "keep.caf");
    // A link to a render in use stays, whereas the link to the outside file is swept. Sweeping
    // that one must remove the link itself and leave its target alone.
    fs::create_symlink(used, generated / "link to used.caf");
    touch(rig.folder.path() / "outside.caf");
    fs::create_symlink(rig.folder.path() / "outside.caf", generated / "link to outside.caf");

    // A render held while the project is saved: its partial file and its target stay.
    HeldWrites writes;
    // Set after the first click was rendered normally, so only the next render is held.
    rig.state->renders().setRenderRunner(writes.runner());
    Show show = rig.state->show();
    show.tracks.update(0, [](Track& t) { t.bpm = 100; });
    rig.edit(show);
    auto held = rig.state->renders().generateClickLane(rig.cue(0).id, false, rig.store, nullptr);
    ASSERT_EQ(writes.held.size(), 1u);
    const fs::path target = rig.state->renders().generatedURL(
        rig.cue(0), "Click", renderFingerprint(Kind::click, std::nullopt, false, GuideVoice{}, rig.cue(0)));
    // Built from the stem of the target's name, which ties the partial file to the render still
    // under way; unused.caf has no such tie and is swept by the same save.
    const fs::path partial = generated / (target.stem().string() + " partial 1234.caf");
    touch(partial);
    ASSERT_TRUE(rig.state->write(project / "Tour.bv"));
    EXPECT_TRUE(fs::exists(partial));
    // Taken away by hand before the write is released, so that it cannot turn up in the final
    // listing.
    fs::remove(partial);
    // Written, its install still queued: a save now keeps the new file.
    writes.run(0);
    ASSERT_TRUE(rig.state->write(project / "Tour.bv"));
    EXPECT_EQ(await(held), std::nullopt);
    EXPECT_EQ(fs::path(rig.laneOf(0, Kind::click).url->path()), target);

    // Besides the unused and hidden files, the first click is gone, replaced by the render at 100
    // bpm. Subfolders and their contents are not touched.
    EXPECT_EQ(treeOf(generated),
              (std::vector<std::string>{target.filename().string(), "link to used.caf", "sub", "sub/keep.caf"}));
    EXPECT_TRUE(fs::exists(rig.folder.path() / "outside.caf"));
}

TEST(RenderHousekeeping, SharedRendersOfRecentShowsStayAndOnlyFilesAreRemoved)
{
    RenderRig rig;
    const fs::path shared = rig.generated();
    fs::create_directories(shared / "sub");
    const auto touch = [](const fs::path& file, std::size_t bytes) { std::ofstream(file) << std::string(bytes, 'x'); };
    touch(shared / "recent.caf", 10);
    touch(shared / "open.caf", 20);
    touch(shared / "orphan.caf", 30);
    touch(shared / ".hidden", 40);
    touch(shared / "sub" / "inner.caf", 50);
    // Counts 10 + 20 + 30 = 60 bytes in three files; the hidden file and the subfolder are left
    // out. A folder that does not exist gives zeros, not an error.
    EXPECT_EQ(ShowRenders::renderedAudioUsage(shared), (ShowRenders::RenderedAudioUsage{3, 60}));
    EXPECT_EQ(ShowRenders::renderedAudioUsage(rig.folder.path() / "none"), (ShowRenders::RenderedAudioUsage{0, 0}));

    Show recent = showPlaying({{"Old", {shared / "recent.caf"}}});
    rig.edit(recent);
    // Writing the show makes it a recent one. When another show is opened below, recent.caf is
    // protected by this saved document alone and open.caf by the open show.
    ASSERT_TRUE(rig.state->write(rig.folder.path() / "Recent.bv"));
    // A document elsewhere, not among the recent shows, protects nothing.
    std::ofstream(rig.folder.path() / "Other.bv") << writeShowDocument(showPlaying({{"X", {shared / "orphan.caf"}}}));
    rig.edit(showPlaying({{"Now", {shared / "open.caf"}}}));

    const auto unused = ShowRenders::unusedRenders(shared, rig.state->renders().rendersInUse());
    EXPECT_EQ(unused, std::vector<fs::path>{shared / "orphan.caf"});
    // Returns what was removed, here one file of 30 bytes. The hidden file that the count skipped
    // is also spared by the removal.
    EXPECT_EQ(rig.state->renders().removeUnusedSharedRenders(shared), (ShowRenders::RenderedAudioUsage{1, 30}));
    EXPECT_EQ(treeOf(shared), (std::vector<std::string>{".hidden", "open.caf", "recent.caf", "sub", "sub/inner.caf"}));
}

TEST(RenderHousekeeping, DeletingAnUnusedRenderStaysInsideTheRenderFolders)
{
    RenderRig rig;
    const fs::path shared = rig.generated();
    // Carries the same folder name as the real render folder but lies elsewhere, so a check by
    // name alone would delete these files.
    const fs::path documents = rig.folder.path() / "Documents" / "Generated";
    fs::create_directories(shared);
    fs::create_directories(documents);
    const auto touch = [](const fs::path& file) { std::ofstream(file) << "x"; };
    for (const auto& file : {shared / "unused.caf", shared / "used.caf", documents / "thesis.odt", documents / "x.caf",
                             rig.folder.path() / "target.caf"})
        touch(file);
    fs::create_symlink(rig.folder.path() / "target.caf", shared / "link.caf");
    fs::create_directories(shared / "folder.caf");
    rig.edit(showPlaying({{"Now", {shared / "used.caf"}}}));
    struct Case {
        fs::path file;
        bool removed;
    };
    // Deletion needs an unused entry in a render folder that is not a directory. A link qualifies,
    // but only the link goes, as the final check on its target shows.
    const Case cases[] = {
        {shared / "unused.caf", true}, {shared / "used.caf", false}, {documents / "thesis.odt", false},
        {documents / "x.caf", false},  {shared / "link.caf", true},  {shared / "folder.caf", false},
    };
    for (const auto& c : cases) {
        rig.state->renders().deleteUnusedRender(c.file);
        // Asks about the entry itself without following links; a plain existence test would report
        // on the link's target.
        const bool gone = fs::symlink_status(c.file).type() == fs::file_type::not_found;
        EXPECT_EQ(gone, c.removed) << c.file;
    }
    EXPECT_TRUE(fs::exists(rig.folder.path() / "target.caf"));
}

TEST(RenderFilesInLocale, NamesAndStalenessDoNotFollowTheLocale)
{
    RenderRig rig;
    Track track = rig.gridCue("Song");
    // A tempo with a fraction is what could give the locale away: written with a decimal comma it
    // would read 123,5 and change the fingerprint.
    track.bpm = 123.5;
    rig.open({track});
    const auto lane = [&] {
        Lane l;
        l.url = FileUrl::fromPath("/r/x.caf");
        l.generated = describe(Kind::guide, rig.cue(0), rig.state->show().guideVoice);
        return l;
    }();
    // Taken before the comma locale is in force, as the reference for the same call below.
    const std::string name =
        rig.state->renders().generatedURL(rig.cue(0), "Guide", lane.generated->fingerprint).filename();
    const CommaLocale comma;
    EXPECT_EQ(rig.state->renders().generatedURL(rig.cue(0), "Guide", lane.generated->fingerprint).filename(), name);
    // Checking staleness works out the fingerprint again, now under the comma locale, and it must
    // still equal the one recorded earlier.
    EXPECT_FALSE(rig.state->renders().renderNeedsUpdate(lane, rig.cue(0)));
}

} // namespace
} // namespace brevant::testing
