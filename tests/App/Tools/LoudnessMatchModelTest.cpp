// Match Levels: rows, notes, targets and applying from given measurements, and the measuring
// runs with a store whose futures the test completes.
#include <QPromise>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sys/stat.h>

#include "App/AppTestSupport.h"
#include "App/AppState/ShowLoudness.h"
#include "App/Tools/LoudnessMatchModel.h"
#include "Audio/Analysis/WaveformStore.h"

namespace brevant::testing {
namespace {

LoudnessMeasurement measured(double lufs, double truePeak)
{
    return {lufs, truePeak, truePeak};
}

// Keeps the measurements the test puts in, and hands out futures the test completes.
class FakeLoudnessStore final : public LoudnessStore {
public:
    const std::map<std::string, LoudnessMeasurement>& loudnessCache() const override { return cache; }
    QFuture<std::optional<LoudnessMeasurement>> ensureLoudness(const LoudnessMatch::Mix& mix) override
    {
        auto promise = std::make_shared<QPromise<std::optional<LoudnessMeasurement>>>();
        promise->start();
        pending.push_back({mix.key(), promise});
        return promise->future();
    }
    void retry(const std::filesystem::path& file) override { retried.push_back(file); }

    // Completes the oldest request, entering the measurement as the real store does.
    void completeNext(std::optional<LoudnessMeasurement> value)
    {
        ASSERT_FALSE(pending.empty());
        auto [key, promise] = pending.front();
        pending.erase(pending.begin());
        if (value)
            cache[key] = *value;
        promise->addResult(value);
        promise->finish();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    std::map<std::string, LoudnessMeasurement> cache;
    std::vector<std::pair<std::string, std::shared_ptr<QPromise<std::optional<LoudnessMeasurement>>>>> pending;
    std::vector<std::filesystem::path> retried;
};

struct MatchRig : AppRig {
    explicit MatchRig(std::size_t cues = 4)
    {
        start();
        std::vector<std::string> names;
        for (std::size_t i = 0; i < cues; ++i)
            names.push_back("Cue " + std::to_string(i + 1));
        Show show = showWithCues(names);
        show.ensureLaneCount(2);
        show.normalizeLanes();
        for (std::size_t i = 0; i < cues; ++i) {
            const auto file = folder.path() / ("stem" + std::to_string(i) + ".wav");
            std::ofstream(file) << "x";
            show.tracks.update(i, [&](Track& t) {
                t.duration = t.endSeconds = 10;
                t.lanes[0].url = FileUrl::fromPath(file.string());
                t.lanes[0].fileDuration = 10;
                t.lanes[0].volume = 0.5; // the main mix differs from the lane alone
            });
        }
        edit(show);
        state->resetHistory();
        model = std::make_unique<LoudnessMatchModel>(*state, store, settings, modelTimers,
                                                     [this](const std::string& text) { notices.push_back(text); });
    }
    Uuid cue(std::size_t i) const { return state->show().tracks[i].id; }
    // Puts a measurement for cue i's mix of the model's scope into the store.
    void give(std::size_t i, LoudnessMeasurement m)
    {
        const auto mix = state->loudness().loudnessMix(state->show().tracks[i], model->scope());
        ASSERT_TRUE(mix);
        store.cache[mix->key()] = m;
    }
    void touchShow()
    {
        Show show = state->show();
        show.name += "!";
        state->setShow(std::move(show));
    }

    FakeLoudnessStore store;
    std::shared_ptr<ManualTimers> modelTimers = std::make_shared<ManualTimers>();
    std::vector<std::string> notices;
    std::unique_ptr<LoudnessMatchModel> model;
};

TEST(LoudnessMatchModel, RowTextsAndNotes)
{
    MatchRig rig(5);
    Show show = rig.state->show();
    show.tracks.update(3, [](Track& t) { t.volume = 0; });
    // Cue 5 plays only on a lane of its own output: nothing reaches the main mix.
    show.laneLayout[1].routing = LaneRouting::channels({4, true});
    show.tracks.update(4, [&](Track& t) {
        t.lanes[1] = t.lanes[0];
        t.lanes[0].url.reset();
    });
    Track playlist;
    playlist.playlist = Playlist{};
    show.tracks.push_back(playlist);
    show.normalizeLanes();
    rig.edit(show);

    rig.give(0, measured(-20, -6)); // plain
    rig.give(1, measured(-20, -0.5)); // peak-limited
    rig.give(2, measured(-40, -30)); // ceiling
    rig.give(3, measured(-std::numeric_limits<double>::infinity(), -6)); // not finite, gain 0
    const auto rows = rig.model->rowTexts();
    ASSERT_EQ(rows.size(), 5u) << "no row for the playlist cue";
    struct Expect {
        const char* loudness;
        const char* truePeak;
        const char* change;
        const char* newPeak;
        std::optional<std::string> note;
    };
    const std::vector<Expect> expected{
        {"-20.0", "-6.0", "+4.0", "-2.0", std::nullopt},
        {"-20.0", "-0.5", "-0.5", "-1.0", "peak-limited — no headroom left to reach the target"},
        {"-40.0", "-30.0", "+15.0", "-15.0", "at the +15 dB level ceiling"},
        {"-∞", "-6.0", "+125.0", "-1.0", "peak-limited — no headroom left to reach the target"},
        {"—", "", "", "", "nothing of this cue plays through the main mix"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows[i].loudness, expected[i].loudness) << i;
        EXPECT_EQ(rows[i].truePeak, expected[i].truePeak) << i;
        EXPECT_EQ(rows[i].change, expected[i].change) << i;
        EXPECT_EQ(rows[i].newPeak, expected[i].newPeak) << i;
        EXPECT_EQ(rows[i].note, expected[i].note) << i;
    }
    // A missing file reads "missing".
    std::filesystem::remove(rig.folder.path() / "stem0.wav");
    rig.store.cache.clear();
    EXPECT_EQ(rig.model->rowTexts()[0].loudness, "missing");
}

TEST(LoudnessMatchModel, TargetsMediansAndApplying)
{
    MatchRig rig(4);
    // The stored cue target: a number is used, anything else reads -16.
    rig.settings.setString(LoudnessMatchModel::targetKey, "loud");
    EXPECT_EQ(rig.model->targetLufs(), -16);
    rig.model->setTarget(std::nan(""));
    EXPECT_EQ(rig.model->targetLufs(), -16) << "not a number writes nothing";
    rig.model->setTarget(-14);
    EXPECT_EQ(rig.settings.doubleValue(LoudnessMatchModel::targetKey), -14);

    const Uuid slot = rig.state->show().laneLayout[0].id;
    rig.model->setScope(ShowLoudness::LoudnessScope::lane(slot));
    struct Case {
        std::vector<double> lufs;
        double median;
    };
    const std::vector<Case> cases{{{}, -16}, {{-20}, -20}, {{-20, -12, -18}, -18}, {{-20, -18, -14, -12}, -16}};
    for (const auto& c : cases) {
        rig.store.cache.clear();
        for (std::size_t i = 0; i < c.lufs.size(); ++i)
            rig.give(i, measured(c.lufs[i], -30));
        EXPECT_EQ(rig.model->targetLufs(), c.median) << c.lufs.size();
    }
    // Applying stores the median as the slot's target first, in the same undo history.
    const auto message = rig.model->apply(rig.model->allRowIDs());
    EXPECT_EQ(message, "Levels matched to -16.0 LUFS.");
    EXPECT_EQ(rig.state->show().laneLayout[0].matchTargetLufs, -16);
    EXPECT_EQ(rig.notices, std::vector<std::string>{"Levels matched to -16.0 LUFS."});
    // Cues without a measurement: nothing, no message.
    rig.store.cache.clear();
    EXPECT_EQ(rig.model->apply({rig.cue(0)}), std::nullopt);
    EXPECT_EQ(rig.notices.size(), 1u);
}

// A cue is measured from all of its files or not at all: one whose file is gone or is no
// regular file (as the show check counts it) is "missing" and never asked for; one whose
// measurement fails reads "unreadable". Neither gets a level, whatever the store once held.
TEST(LoudnessMatchModel, ACueWithAFileMissingOrUnreadableGetsNoLevel)
{
    MatchRig rig(4);
    const double before = rig.state->show().tracks[0].volume;
    // Measured while the files were fine; then cue 1's file becomes a FIFO, cue 2's a folder.
    for (std::size_t i = 0; i < 4; ++i)
        rig.give(i, measured(-30.1, -12));
    for (const auto& [name, make] : std::vector<std::pair<std::string, std::function<void(const std::string&)>>>{
             {"stem1.wav", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
             {"stem2.wav", [](const std::string& path) { std::filesystem::create_directory(path); }}}) {
        const auto path = rig.folder.path() / name;
        std::filesystem::remove(path);
        make(path.string());
    }
    rig.store.cache.erase(rig.state->loudness().loudnessMix(rig.state->show().tracks[3], rig.model->scope())->key());
    EXPECT_EQ(rig.model->measurements().size(), 1u) << "only cue 1 keeps a level";

    // One run: only cue 4 is asked for; its file cannot be read.
    rig.model->start();
    ASSERT_EQ(rig.store.pending.size(), 1u);
    EXPECT_EQ(rig.store.pending.front().first,
              rig.state->loudness().loudnessMix(rig.state->show().tracks[3], rig.model->scope())->key());
    rig.store.completeNext(std::nullopt);
    EXPECT_FALSE(rig.model->isMeasuring());
    EXPECT_TRUE(rig.store.pending.empty());

    const auto rows = rig.model->rowTexts();
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> loudness{"-30.1", "missing", "missing", "unreadable"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].loudness, loudness[i]) << i;
        if (i > 0) {
            EXPECT_EQ(rows[i].change, "") << i << ": no proposal";
        }
    }
    // Applying to all sets only the measured cue.
    ASSERT_TRUE(rig.model->apply(rig.model->allRowIDs()));
    EXPECT_NE(rig.state->show().tracks[0].volume, before);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(rig.state->show().tracks[i].volume, before) << i;
    // Re-measure forgets the failure and asks again; the missing files still are not asked for.
    rig.model->remeasure();
    EXPECT_EQ(rig.model->rowTexts()[3].loudness, "…");
    EXPECT_EQ(rig.store.pending.size(), 1u);
    rig.store.completeNext(std::nullopt);
}

TEST(LoudnessMatchModel, RunsFoldRequestsAndDebounceEdits)
{
    MatchRig rig(3);
    LoudnessMatchModel& model = *rig.model;
    model.start();
    EXPECT_TRUE(model.isMeasuring());
    EXPECT_EQ(model.runsStarted(), 1);
    EXPECT_EQ(model.rowTexts()[1].loudness, "…");

    // An edit during the run arms the debounce; its measure folds into one re-run.
    rig.touchShow();
    rig.modelTimers->advance(0.7);
    model.setScope(ShowLoudness::LoudnessScope::cues()); // unchanged: no request
    EXPECT_TRUE(model.remeasureQueued());
    rig.store.completeNext(measured(-20, -6));
    rig.store.completeNext(measured(-18, -6));
    rig.store.completeNext(measured(-16, -6));
    EXPECT_FALSE(model.isMeasuring()) << "nothing is left to measure, so the re-run stops at once";
    EXPECT_EQ(model.runsStarted(), 1);
    EXPECT_EQ(model.rowTexts()[0].loudness, "-20.0");

    // Five edits within 0.6 s: one measure, 0.6 s after the last.
    rig.store.cache.clear();
    for (int i = 0; i < 5; ++i) {
        rig.touchShow();
        rig.modelTimers->advance(0.2);
    }
    EXPECT_EQ(model.runsStarted(), 1);
    rig.modelTimers->advance(0.39);
    EXPECT_EQ(model.runsStarted(), 1);
    rig.modelTimers->advance(0.02);
    EXPECT_EQ(model.runsStarted(), 2);

    // The scope changes mid-run: one more run after this one, in the new scope.
    model.setScope(ShowLoudness::LoudnessScope::lane(rig.state->show().laneLayout[0].id));
    EXPECT_TRUE(model.remeasureQueued());
    for (int i = 0; i < 3; ++i)
        rig.store.completeNext(measured(-20, -6));
    EXPECT_EQ(model.runsStarted(), 3);
    EXPECT_TRUE(model.isMeasuring());

    // The window goes mid-run: the run still completes in the store.
    rig.model.reset();
    for (int i = 0; i < 3; ++i)
        rig.store.completeNext(measured(-21, -6));
    EXPECT_EQ(rig.store.cache.size(), 6u);
}

} // namespace
} // namespace brevant::testing

namespace brevant::testing {
namespace {

double ffmpegIntegrated(const std::filesystem::path& file)
{
    const std::string command = "ffmpeg -hide_banner -nostats -i '" + file.string()
                                + "' -af ebur128 -f null - 2>&1 | grep -E '^ +I:' | tail -1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nan("");
    char line[256] = {};
    std::string text;
    while (std::fgets(line, sizeof line, pipe))
        text += line;
    ::pclose(pipe);
    const auto at = text.find("I:");
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + 2);
}

template <typename T>
T awaitFuture(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
    return future.result();
}

TEST(LoudnessMatchModel, BringsTwoTonesToTheTargetThroughTheRealStore)
{
    AppRig rig;
    AppState& state = rig.start();
    // Two stereo tones 6 dB apart.
    const std::vector<std::pair<std::string, double>> tones{{"quiet.wav", 0.1}, {"loud.wav", 0.2}};
    Show show = showWithCues({"Quiet", "Loud"});
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const auto path = rig.folder.path() / tones[i].first;
        const std::string command = "sox -n -r 48000 -c 2 -b 24 '" + path.string() + "' synth 4 sine 997 vol "
                                    + std::to_string(tones[i].second);
        ASSERT_EQ(std::system(command.c_str()), 0);
        show.tracks.update(i, [&](Track& t) {
            t.duration = t.endSeconds = 4;
            t.lanes[0].url = FileUrl::fromPath(path.string());
            t.lanes[0].fileDuration = 4;
        });
    }
    rig.edit(show);
    WaveformLoudnessStore store(rig.store);
    std::vector<std::string> notices;
    LoudnessMatchModel model(state, store, rig.settings, rig.timers,
                             [&](const std::string& text) { notices.push_back(text); });
    QObject::connect(&rig.store, &WaveformStore::loudnessCacheChanged, &model, &LoudnessMatchModel::storeChanged);
    model.start();
    while (model.isMeasuring())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto measured = model.measurements();
    ASSERT_EQ(measured.size(), 2u);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const double reference = ffmpegIntegrated(rig.folder.path() / tones[i].first);
        EXPECT_NEAR(measured.at(rig.state->show().tracks[i].id).lufs, reference, 0.2) << tones[i].first;
    }

    EXPECT_EQ(model.apply(model.allRowIDs()), "Levels matched to -16.0 LUFS.");
    EXPECT_EQ(notices, std::vector<std::string>{"Levels matched to -16.0 LUFS."});
    // Measured again as the audience hears them: the cue level applied to the mix.
    for (const Track& track : state.show().tracks) {
        auto mix = state.loudness().loudnessMix(track, ShowLoudness::LoudnessScope::cues());
        ASSERT_TRUE(mix);
        for (auto& lane : mix->lanes)
            lane.gain *= track.volume;
        const auto again = awaitFuture(rig.store.ensureLoudness(*mix));
        ASSERT_TRUE(again);
        EXPECT_NEAR(again->lufs, -16, 0.1) << track.name;
    }
    for (const auto& row : model.rowTexts())
        EXPECT_EQ(row.change, "+0.0") << row.name;

    // A second lane beside each tone: a FIFO, or a file that is not audio. The tone alone is
    // never taken for the cue's level.
    show = state.show();
    show.ensureLaneCount(2);
    show.normalizeLanes();
    const auto fifo = rig.folder.path() / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto garbage = rig.folder.path() / "garbage.wav";
    std::ofstream(garbage) << "not audio";
    for (std::size_t i = 0; i < 2; ++i)
        show.tracks.update(i, [&](Track& t) {
            t.lanes[1].url = FileUrl::fromPath((i == 0 ? fifo : garbage).string());
            t.lanes[1].fileDuration = 4;
        });
    const auto volumes = std::vector<double>{show.tracks[0].volume, show.tracks[1].volume};
    rig.edit(show);
    model.measure();
    while (model.isMeasuring())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(model.measurements().empty());
    const auto rows = model.rowTexts();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].loudness, "missing");
    EXPECT_EQ(rows[1].loudness, "unreadable");
    EXPECT_EQ(model.apply(model.allRowIDs()), std::nullopt);
    EXPECT_EQ(state.show().tracks[0].volume, volumes[0]);
    EXPECT_EQ(state.show().tracks[1].volume, volumes[1]);
}

} // namespace
} // namespace brevant::testing
