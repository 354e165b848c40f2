// Loudness matching and tempo detection: proposals and grids from given measurements, the runs
// under way with futures the test completes in its own order, and one real pass each.

#include <QPromise>
#include <cmath>

#include "App/AppState/ShowTempo.h"
#include "App/AppTestSupport.h"
#include "App/AppState/ShowLoudness.h"
#include "Audio/Analysis/TestSignals.h"

namespace brevant::testing {
namespace {

// Hands out futures the test completes, in any order.
template <typename Result>
struct PendingFutures {
    // Each call's promise is kept in call order, so the index later given to complete() is the
    // number of the call, counted from 0. Starting the promise at once makes the future count as
    // running.
    QFuture<Result> next()
    {
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
    // The result goes in before finish(), because a finished promise takes no more results. An
    // index that no call has reached yet makes at() throw.
    void complete(std::size_t i, Result value)
    {
        pending.at(i)->addResult(std::move(value));
        pending.at(i)->finish();
        // Delivers what finishing the promise queued on this thread, so the caller can check the
        // outcome on the next line.
        QCoreApplication::sendPostedEvents();
    }
    // QPromise can't be copied, hence the shared pointers. Completed promises stay in the list,
    // which keeps the later indexes valid.
    std::vector<std::shared_ptr<QPromise<Result>>> pending;
};

// Waits by running the event loop instead of blocking, since work that reports back through this
// thread could not finish otherwise. There is no time limit, so the future must end on its own.
template <typename T>
T await(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    return future.result();
}

// Both peak fields get the same value, so a case needs to give just one peak.
LoudnessMeasurement measured(double lufs, double truePeak)
{
    return {lufs, truePeak, truePeak};
}

struct LevelRig : AppRig {
    // Two cues of two lanes with files; slot 1 plays on channels of its own.
    LevelRig()
    {
        start();
        Show show = showWithCues({"One", "Two"});
        // Gives slot 1 an output of its own while slot 0 stays in the main mix. The level tests
        // depend on this difference.
        show.laneLayout[1].routing = LaneRouting::channels(RowRoute{4, true});
        for (std::size_t i = 0; i < 2; ++i)
            show.tracks.update(i, [&](Track& t) {
                t.duration = 10;
                for (Lane& lane : t.lanes) {
                    // This stores just the path. A test that needs the file to exist writes it
                    // itself.
                    lane.url = FileUrl::fromPath((folder.path() / "stem.wav").string());
                    lane.fileDuration = 10;
                }
                // Differs from the default of 1 so that a compensated lane level can be told from
                // an untouched one.
                t.lanes[1].volume = 0.8;
            });
        edit(show);
        // Drops the setup edit from the history, so undo depths in the tests count from 0.
        state->resetHistory();
    }
    // Looked up in the current show on each call, so the index means the cue's position now, not
    // the one at setup.
    Uuid cue(std::size_t i) const { return state->show().tracks[i].id; }
    Uuid slot(std::size_t i) const { return state->show().laneLayout[i].id; }
};

TEST(AppStateLoudness, ProposalsKeepTargetPeakAndCeiling)
{
    LevelRig rig;
    AppState& state = *rig.state;
    struct Case {
        double lufs, truePeak;
        double gainDb;
        bool peakLimited, atCeiling;
    };
    // With a target of -16, the first row needs 4 dB and ends with a peak of -2. In the second, 4
    // dB would lift the peak from -3 to +1, so the gain stops at 2, where the peak is -1. The
    // third wants 24 dB and is held at 15. A peak of 0 forces a cut of 1 dB. The last two rows
    // land exactly on a limit, which does not count as being held back.
    const Case cases[] = {
        {-20, -6, 4, false, false}, {-20, -3, 2, true, false},  {-40, -30, 15, false, true},
        {-20, 0, -1, true, false},  {-20, -5, 4, false, false}, {-31, -20, 15, false, false},
    };
    const Track& track = state.show().tracks[0];
    for (const Case& c : cases) {
        const auto p = state.loudness().loudnessProposal(track, measured(c.lufs, c.truePeak),
                                                         ShowLoudness::LoudnessScope::cues(), -16);
        EXPECT_NEAR(p.gainDb, c.gainDb, 1e-12) << c.lufs << " " << c.truePeak;
        EXPECT_EQ(p.peakLimited, c.peakLimited) << c.lufs << " " << c.truePeak;
        EXPECT_EQ(p.atCeiling, c.atCeiling) << c.lufs << " " << c.truePeak;
        EXPECT_NEAR(p.resultingLufs, c.lufs + c.gainDb, 1e-12);
        EXPECT_NEAR(p.resultingTruePeakDb, c.truePeak + c.gainDb, 1e-12);
    }
    // The same 4 dB as a linear factor: 10^(4/20) = 1.5849.
    EXPECT_NEAR(
        state.loudness().loudnessProposal(track, measured(-20, -6), ShowLoudness::LoudnessScope::cues(), -16).gain,
        1.5849, 1e-4);
    // Compared exactly, without a tolerance: a gain held at the ceiling is the double nearest to
    // 10^(15/20).
    EXPECT_EQ(
        state.loudness().loudnessProposal(track, measured(-40, -30), ShowLoudness::LoudnessScope::cues(), -16).gain,
        5.623413251903491);

    // A lane on its own output hears the cue level too.
    Show show = state.show();
    // A cue level of 0.5 is -6.0206 dB. The lane needs 4 dB to reach the target and 6.0206 dB more
    // to make up for the cue, which gives 10.0206 dB, or 1.5849 / 0.5 = 3.1698. The lane's present
    // level of 0.8 plays no part, as the gain is the new level and not a change to the old one.
    show.tracks.update(0, [](Track& t) { t.volume = 0.5; });
    rig.edit(show);
    const auto own = state.loudness().loudnessProposal(state.show().tracks[0], measured(-20, -10),
                                                       ShowLoudness::LoudnessScope::lane(rig.slot(1)), -16);
    EXPECT_NEAR(own.gainDb, 10.0206, 1e-4);
    EXPECT_NEAR(own.gain, 3.1698, 1e-4);
    const auto main = state.loudness().loudnessProposal(state.show().tracks[0], measured(-20, -10),
                                                        ShowLoudness::LoudnessScope::lane(rig.slot(0)), -16);
    EXPECT_NEAR(main.gainDb, 4, 1e-12) << "a lane through the main mix has no offset";
}

TEST(AppStateLoudness, ApplyingSetsLevelsInOneStepAndNamesHeldCues)
{
    LevelRig rig;
    AppState& state = *rig.state;
    // Cue scope: a gain of 2 (6.0206 dB) on cue one; its own-output lane keeps its level there.
    const double twoDb = 20 * std::log10(2.0);
    // The loudness lies 6.0206 dB below the target, and the peak of -20 leaves ample room, so
    // nothing is held back and no message comes.
    const auto message = state.loudness().applyLoudnessMatch({{rig.cue(0), measured(-16 - twoDb, -20)}}, -16,
                                                             ShowLoudness::LoudnessScope::cues());
    EXPECT_EQ(message, std::nullopt);
    const Track& one = state.show().tracks[0];
    EXPECT_NEAR(one.volume, 2.0, 1e-9);
    // The cue level also acts on this lane's own output, so doubling the cue halves the lane: 2.0
    // x 0.4 is the same 0.8 as before. The lane in the main mix below needs no such correction.
    EXPECT_NEAR(one.lanes[1].volume, 0.4, 1e-9);
    EXPECT_EQ(one.lanes[0].volume, 1.0);
    EXPECT_EQ(state.show().tracks[1].volume, 1.0) << "cues without a measurement keep their level";
    // The cue level and the compensating lane level are undone together. Two steps would let an
    // undo stop halfway, with the lane at the wrong loudness.
    EXPECT_EQ(state.undoDepth(), 1u);

    // Lane scope writes the lane and leaves the cue; the message counts held-back cues.
    rig.timers->advance(1);
    // Cue one wants 4 dB but gets 2, because its peak of -3 may rise only to -1. Cue two wants 44
    // dB and gets 15; its peak of -50 would have allowed 49. Each is therefore counted under one
    // reason.
    const auto held =
        state.loudness().applyLoudnessMatch({{rig.cue(0), measured(-20, -3)}, {rig.cue(1), measured(-60, -50)}}, -16,
                                            ShowLoudness::LoudnessScope::lane(rig.slot(0)));
    EXPECT_EQ(held, "Levels matched — 1 stayed below the target to keep the peaks under 1 dB of headroom, 1 hit the "
                    "+15 dB level ceiling.");
    // The lane level is written as 10^(2/20), about 1.259. The cue's level of 2.0 has no
    // influence, since this lane plays through the main mix.
    EXPECT_NEAR(state.show().tracks[0].lanes[0].volume, std::pow(10, 2.0 / 20), 1e-9);
    EXPECT_NEAR(state.show().tracks[0].volume, 2.0, 1e-9);

    // Moves past the merge window, so that an unwanted edit below would add an undo step of its
    // own and show up in the depth.
    rig.timers->advance(1);
    const auto depth = state.undoDepth();
    EXPECT_EQ(state.loudness().applyLoudnessMatch({}, -16, ShowLoudness::LoudnessScope::cues()), std::nullopt);
    // A slot that is not in the layout changes nothing and gives no message, even with a usable
    // measurement.
    EXPECT_EQ(state.loudness().applyLoudnessMatch({{rig.cue(0), measured(-20, -6)}}, -16,
                                                  ShowLoudness::LoudnessScope::lane(Uuid::random())),
              std::nullopt);
    // The rig sets no match target, so clearing it changes nothing. A target that is not a number
    // is refused. Neither call may leave an undo step.
    state.loudness().setLaneMatchTarget(rig.slot(0), std::nullopt);
    state.loudness().setLaneMatchTarget(rig.slot(0), std::nan(""));
    EXPECT_EQ(state.undoDepth(), depth);
    state.loudness().setLaneMatchTarget(rig.slot(0), -18);
    // The target belongs to the slot in the show's layout, not to one cue's lane.
    EXPECT_EQ(state.show().laneLayout[0].matchTargetLufs, -18);
}

TEST(AppStateLoudness, RunsUnderWayShareTheProgressUntilTheLastEnds)
{
    LevelRig rig;
    AppState& state = *rig.state;
    // Cues are measured only while their files exist.
    const auto file = writeWav(rig.folder.path() / "stem.wav", 48000, 2, 4800, [](std::int64_t, int) { return 0.1f; });
    PendingFutures<std::optional<LoudnessMeasurement>> store;
    // Ignores the mix and hands out the next future, so an index in the store is the order in
    // which measurements were started across both runs.
    const auto measure = [&](const LoudnessMatch::Mix&) { return store.next(); };

    // An unknown cue ends the run with an empty result and never reaches the measuring function;
    // the count of two pending futures further down confirms it.
    EXPECT_TRUE(await(state.loudness().measureLoudness({Uuid::random()}, ShowLoudness::LoudnessScope::cues(), measure))
                    .empty());
    EXPECT_EQ(state.loudness().loudnessProgress(), std::nullopt);

    auto first = state.loudness().measureLoudness({rig.cue(0), rig.cue(1)},
                                                  ShowLoudness::LoudnessScope::lane(rig.slot(0)), measure);
    auto second =
        state.loudness().measureLoudness({rig.cue(1)}, ShowLoudness::LoudnessScope::lane(rig.slot(0)), measure);
    // Index 0 is the first run's cue one and index 1 the second run's cue two. The first run's
    // other cue has not been asked for yet, though the total of 3 already includes it.
    ASSERT_EQ(store.pending.size(), 2u) << "each run measures one cue at a time";
    EXPECT_EQ(state.loudness().loudnessProgress(), (ShowLoudness::LoudnessProgress{0, 3}));
    // Finishes the later run first. Its one cue leaves both the done count and the total, so the
    // progress goes from 0 of 3 to 0 of 2, not to 1 of 3.
    store.complete(1, measured(-20, -6));
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(state.loudness().loudnessProgress(), (ShowLoudness::LoudnessProgress{0, 2}))
        << "the first run still shows";
    // A failed measurement still counts as done, and the run goes on to its next cue, which
    // becomes index 2.
    store.complete(0, std::nullopt);
    EXPECT_EQ(state.loudness().loudnessProgress(), (ShowLoudness::LoudnessProgress{1, 2}));
    ASSERT_EQ(store.pending.size(), 3u);
    store.complete(2, measured(-18, -4));
    EXPECT_EQ(state.loudness().loudnessProgress(), std::nullopt);
    // Both runs measured cue two with different values, and each keeps its own result.
    const auto results = first.result();
    EXPECT_EQ(results.size(), 1u) << "a failed measurement leaves the cue out";
    EXPECT_EQ(results.at(rig.cue(1)), measured(-18, -4));
    EXPECT_EQ(second.result().at(rig.cue(1)), measured(-20, -6));
    (void)file;
}

TEST(AppStateLoudness, MeasuresAToneThroughTheRealStore)
{
    AppRig rig;
    AppState& state = rig.start();
    // A sine with an amplitude of 0.5 peaks at 20 x log10(0.5) = -6.02 dB. Played equally on both
    // channels, it also has a loudness of about -6 LUFS.
    const auto tone = sine(997, 0.5, 3, 48000);
    const auto path = rig.folder.path() / "tone.wav";
    writeWav(path, Planes{tone, tone}, 48000);
    Show show = showWithCues({"Tone"});
    show.tracks.update(0, [&](Track& t) {
        // The end is set along with the duration so that the cue plays the whole tone.
        t.duration = t.endSeconds = 3;
        t.lanes[0].url = FileUrl::fromPath(path.string());
        t.lanes[0].fileDuration = 3;
    });
    rig.edit(show);
    // Passes the rig's real store where the other tests pass a stub, so the file is really read
    // and measured.
    const auto results =
        await(state.loudness().measureLoudness({show.tracks[0].id}, ShowLoudness::LoudnessScope::cues(), rig.store));
    ASSERT_EQ(results.size(), 1u);
    const auto& m = results.begin()->second;
    EXPECT_NEAR(m.truePeakDb, -6.02, 0.1);
    EXPECT_NEAR(m.lufs, -6.0, 1.0);
    const auto p =
        state.loudness().loudnessProposal(state.show().tracks[0], m, ShowLoudness::LoudnessScope::cues(), -16);
    // The tone has to come down by about 10 dB. A cut of that size meets neither the peak limit
    // nor the gain ceiling, so the target is reached exactly.
    EXPECT_NEAR(p.resultingLufs, -16, 1e-9);
}

struct TempoRig : AppRig {
    TempoRig()
    {
        start();
        Show show = showWithCues({"Song"});
        // The third lane has the role of a generated click. Adding it and normalizing the lanes
        // comes before the files are assigned, so the loop below gives it a file too.
        show.ensureLaneCount(3);
        show.laneLayout[2].role = GeneratedAudio::Kind::click;
        show.normalizeLanes();
        // Silence is enough here: the file has to exist for a lane to count, but the fake detector
        // never reads it.
        const auto file = writeWav(folder.path() / "a.wav", 8000, 1, 800, [](std::int64_t, int) { return 0.f; });
        show.tracks.update(0, [&](Track& t) {
            t.duration = 30;
            for (Lane& lane : t.lanes)
                lane.url = FileUrl::fromPath(file.string());
        });
        edit(show);
        state->resetHistory();
        // Kept as a copy, so a test can still name the cue after removing it from the show.
        cue = state->show().tracks[0].id;
    }
    void change(const std::function<void(Track&)>& edit)
    {
        Show show = state->show();
        show.tracks.update(0, edit);
        // The parameter hides the rig's method of the same name, so the call needs this->.
        this->edit(show);
    }
    // Stands in for both ways of detecting: from one file directly, or from a list of lanes. Both
    // note the call and draw on the same futures, so completion indexes run across the two. The
    // functions hold a pointer to this rig and must not outlive it.
    ShowTempo::TempoDetector fake()
    {
        return {[this](const std::filesystem::path&, std::optional<TempoAnalyzer::Range>) {
                    calls.push_back("file");
                    return futures.next();
                },
                [this](const std::vector<TempoAnalyzer::LaneSource>& lanes, std::optional<TempoAnalyzer::Range>) {
                    calls.push_back("lanes " + std::to_string(lanes.size()));
                    return futures.next();
                }};
    }
    const Track& track() const { return state->show().tracks[0]; }
    Uuid cue;
    std::vector<std::string> calls;
    PendingFutures<std::optional<TempoEstimate>> futures;
};

TEST(AppStateTempo, ChoosesTheLanesAndThePath)
{
    struct Case {
        std::function<void(Track&)> setup;
        // Lane positions, turned into identifiers once the rig exists. No value means that no
        // choice was made, which is different from an empty set.
        std::optional<std::set<int>> marked;
        std::string call;
    };
    const Case cases[] = {
        {[](Track& t) { t.lanes[1].hidden = true; }, std::nullopt, "file"},
        {[](Track& t) {
             t.lanes[1].url.reset();
             // A lane that starts late can't be analysed as a bare file, so even a single lane
             // goes through the list of lanes.
             t.lanes[0].offsetSeconds = 0.5;
         },
         std::nullopt, "lanes 1"},
        {[](Track& t) { t.lanes[1].hidden = true; }, std::set<int>{0}, "lanes 1"},
        {[](Track& t) { t.lanes[1].hidden = true; }, std::set<int>{}, "lanes 1"},
        {[](Track&) {}, std::nullopt, "lanes 2"},
        {[](Track& t) {
             // Only the click lane still has a file. It is analysed here because it is marked.
             t.lanes[0].url.reset();
             t.lanes[1].url.reset();
         },
         std::set<int>{2}, "lanes 1"},
        {[](Track& t) {
             // The same lanes without a mark: the click lane is not used by default, so nothing is
             // left to analyse.
             t.lanes[0].url.reset();
             t.lanes[1].url.reset();
         },
         std::nullopt, ""},
        {[](Track& t) {
             // Marking does not bring back a hidden lane, nor one whose file does not exist.
             t.lanes[0].hidden = true;
             t.lanes[1].url = FileUrl::fromPath("/nowhere/b.wav");
         },
         std::set<int>{0, 1}, ""},
    };
    for (const Case& c : cases) {
        TempoRig rig;
        rig.change(c.setup);
        // Each rig makes new lane identifiers, so they are looked up here. An empty set has to
        // stay a set, as it selects the lane path where no value selects the file path.
        std::optional<std::set<Uuid>> marked;
        if (c.marked) {
            marked.emplace();
            for (const int i : *c.marked)
                marked->insert(rig.track().lanes[i].id);
        }
        auto result = rig.state->tempo().detectTempo(rig.cue, std::nullopt, marked, rig.fake());
        // With no usable lane the answer is ready at once, and the cue is no longer shown as being
        // analysed.
        if (c.call.empty()) {
            EXPECT_TRUE(rig.calls.empty());
            EXPECT_EQ(result.result(), "Couldn't detect a stable tempo.");
            EXPECT_EQ(rig.state->tempo().analyzingTempoTrackID(), std::nullopt);
        } else {
            EXPECT_EQ(rig.calls, std::vector<std::string>{c.call});
        }
    }
}

TEST(AppStateTempo, WritesTheClampedGrid)
{
    struct Case {
        TempoEstimate estimate;
        double bpm, offset;
        std::optional<std::string> message;
    };
    // The tempo is kept within 40 to 300 and the offset between 0 and the cue's length of 30 s:
    // 320 becomes 300, -0.2 becomes 0 and 45 becomes 30. A tempo that is not a number falls to the
    // lower limit. The last field of the estimate decides whether the warning about drift appears.
    const Case cases[] = {
        {{320, -0.2, 1, false}, 300, 0, std::nullopt},
        {{25, 45, 1, true}, 40, 30, "Tempo isn't quite constant — the grid drifts off the beat later in the track."},
        {{std::nan(""), 2, 1, false}, 40, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        TempoRig rig;
        auto result = rig.state->tempo().detectTempo(rig.cue, std::nullopt, std::nullopt, rig.fake());
        EXPECT_EQ(rig.state->tempo().analyzingTempoTrackID(), rig.cue);
        rig.futures.complete(0, c.estimate);
        EXPECT_EQ(result.result(), c.message);
        EXPECT_EQ(rig.track().bpm, c.bpm);
        EXPECT_EQ(rig.track().beatOffsetSeconds, c.offset);
        EXPECT_TRUE(rig.track().beatgridEnabled);
        EXPECT_EQ(rig.state->tempo().analyzingTempoTrackID(), std::nullopt);
    }
    TempoRig rig;
    // A detection without an estimate reports the problem but leaves the show and its history
    // untouched.
    auto none = rig.state->tempo().detectTempo(rig.cue, std::nullopt, std::nullopt, rig.fake());
    rig.futures.complete(0, std::nullopt);
    EXPECT_EQ(none.result(), "Couldn't detect a stable tempo.");
    EXPECT_FALSE(rig.state->canUndo());
    // An unknown cue gives no message at all, unlike a cue whose tempo can't be found.
    EXPECT_EQ(rig.state->tempo().detectTempo(Uuid::random(), std::nullopt, std::nullopt, rig.fake()).result(),
              std::nullopt);
}

TEST(AppStateTempo, OverlappingDetectionsAndADeletedCue)
{
    TempoRig rig;
    AppState& state = *rig.state;
    const Uuid other = *state.addEmptyCue(std::nullopt, "Other");
    Show show = state.show();
    show.tracks.update(1, [&](Track& t) {
        // Reads the lanes from the live show while writing to the copy. The new cue needs lanes
        // with files, or its detection would end before asking the detector.
        t.lanes = rig.track().lanes;
        t.duration = 30;
    });
    rig.edit(show);

    auto first = state.tempo().detectTempo(rig.cue, std::nullopt, std::nullopt, rig.fake());
    auto second = state.tempo().detectTempo(other, std::nullopt, std::nullopt, rig.fake());
    // With two detections under way, the one started last is shown.
    EXPECT_EQ(state.tempo().analyzingTempoTrackID(), other);
    // Removing the cue does not stop its detection, so future 0 stays open and is completed
    // further down.
    state.removeTracks({rig.cue});
    rig.futures.complete(1, TempoEstimate{100, 1, 1, false});
    EXPECT_EQ(state.tempo().analyzingTempoTrackID(), rig.cue) << "the earlier detection still runs";
    rig.futures.complete(0, TempoEstimate{130, 1, 1, false});
    EXPECT_EQ(state.tempo().analyzingTempoTrackID(), std::nullopt);
    EXPECT_EQ(first.result(), std::nullopt) << "a deleted cue drops the estimate";
    EXPECT_EQ(state.show().tracks.size(), 1u);
    // The remaining cue has moved up to position 0 and holds its own 100, not the deleted cue's
    // 130: estimates are written by identifier, not by position.
    EXPECT_EQ(state.show().tracks[0].bpm, 100);
}

TEST(AppStateTempo, DetectsAClickTrackEndToEnd)
{
    AppRig rig;
    AppState& state = rig.start();
    const auto samples = clickTrack(120, 20, 44100, 0.25);
    const auto path = rig.folder.path() / "click.wav";
    writeWav(path, Planes{samples}, 44100);
    Show show = showWithCues({"Click"});
    show.tracks.update(0, [&](Track& t) {
        t.duration = 20;
        t.lanes[0].url = FileUrl::fromPath(path.string());
        t.lanes[0].fileDuration = 20;
    });
    rig.edit(show);
    // Leaves out the detector argument, so the real analysis runs on the file.
    const auto message = await(state.tempo().detectTempo(show.tracks[0].id, std::nullopt, std::nullopt));
    EXPECT_EQ(message, std::nullopt);
    const Track& track = state.show().tracks[0];
    EXPECT_NEAR(track.bpm, 120, 0.5);
    // At 120 BPM beats are 0.5 s apart, and any of them may serve as the grid's start. The
    // remainder is the distance to the nearest beat, so 0.25 and 0.75 both give 0.
    EXPECT_NEAR(std::remainder(track.beatOffsetSeconds - 0.25, 0.5), 0, 0.03) << "a beat of the track";
    EXPECT_TRUE(track.beatgridEnabled);
}

} // namespace
} // namespace brevant::testing
