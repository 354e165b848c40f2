// The playback section's engine follow on a 200-cue show of 16 lanes: an evaluation after a rename
// (no engine call), and one lane-drag step's show write with its pushes into the real engine.
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <fstream>
#include <benchmark/benchmark.h>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Audio/Devices/OfflineOutput.h"
#include "Platform/Core/SettingsStore.h"
#include "Support/BenchApplication.h"
#include "Support/BenchDevices.h"
#include "Support/SilentWav.h"
#include "Views/PlaybackSection/EngineFollow.h"

using namespace brevant;

namespace {

// Builds 200 cues of 240 seconds, each with 16 lanes and 20 sections 12 seconds apart. The last
// section starts at 19 * 12 = 228, so all of them lie inside their cue. The lanes get a duration
// but no file; a benchmark that needs audio has to set the lane URLs itself.
Show largeShow()
{
    Show show;
    show.ensureLaneCount(16);
    for (int c = 0; c < 200; ++c) {
        Track track;
        track.name = "Cue " + std::to_string(c);
        track.duration = 240;
        track.endSeconds = 240;
        track.lanes.resize(16);
        for (auto& lane : track.lanes)
            lane.fileDuration = 240;
        for (int s = 0; s < 20; ++s) {
            Section section;
            section.timeSeconds = s * 12.0;
            track.sections.push_back(section);
        }
        show.tracks.push_back(std::move(track));
    }
    show.normalizeLanes();
    return show;
}

// Counts every call that would reach the engine.
struct CountingTarget final : EngineFollowTarget {
    // Raised by the calls that would change the engine. The getters and resolvedForEngine leave it
    // alone, so a follower that only reads and compares keeps it at 0.
    std::size_t calls = 0;
    std::optional<Uuid> cue;
    // Stays empty: setAuditionSoloLaneIDs counts its call but does not store the set.
    std::set<Uuid> solo;
    std::optional<Uuid> currentCueID() const override { return cue; }
    bool isPlaying() const override { return false; }
    bool isEscFading() const override { return false; }
    bool hasFile() const override { return true; }
    double duration() const override { return 240; }
    double currentTime() const override { return 0; }
    void load(const Track& c) override
    {
        ++calls;
        // The cue is the one thing remembered from a call, so that currentCueID reports the load
        // to the next evaluation.
        cue = c.id;
    }
    void stop() override { ++calls; }
    void setBounds(double, double, double) override { ++calls; }
    void setFades(double, double) override { ++calls; }
    void applyVolumes() override { ++calls; }
    void setTrackVolume(float) override { ++calls; }
    void setTrackLoops(const std::vector<Loop>&, bool) override { ++calls; }
    void setBeatGrid(const std::optional<BeatGrid>&) override { ++calls; }
    void setPreRollClickGrid(const std::optional<BeatGrid>&) override { ++calls; }
    void setSectionCountIns(const std::vector<Track::SectionCountIn>&) override { ++calls; }
    double clickRate() const override { return 1; }
    void setClickRate(double) override { ++calls; }
    void updateClickLanes() override { ++calls; }
    bool liveClickOn() const override { return false; }
    void setLiveClickOn(bool) override { ++calls; }
    bool guideOn() const override { return true; }
    void setGuideOn(bool) override { ++calls; }
    void setAutomation(bool, const std::vector<AutomationPoint>&) override { ++calls; }
    void setLanes(const std::vector<Lane>&) override { ++calls; }
    void syncLoadedCue(const Show&) override { ++calls; }
    void setMidiTriggers(bool, const std::vector<MidiTrigger>&, bool, const MidiTrigger&) override { ++calls; }
    void setOSCTriggers(bool, const std::vector<OSCTrigger>&, bool, const OSCTrigger&) override { ++calls; }
    void setTimecodeStart(double, double) override { ++calls; }
    void setAuditionLoop(std::optional<std::pair<double, double>>) override { ++calls; }
    const std::set<Uuid>& auditionSoloLaneIDs() const override { return solo; }
    void setAuditionSoloLaneIDs(const std::set<Uuid>&) override { ++calls; }
    void setNextCrossfadeSeconds(double) override { ++calls; }
    bool playlistIsLoaded() const override { return false; }
    Track resolvedForEngine(const Track& c) override { return c; }
    std::optional<Uuid> sessionTitleID() const override { return std::nullopt; }
    std::optional<Uuid> shownTitleID() const override { return std::nullopt; }
};

// Holds what a follower is built on. Members are destroyed in reverse order, so the state goes
// before the prompter and settings it was built with, and the temporary folder is removed last.
// The folder must stay first, because the settings path is taken from it during initialisation.
struct FollowBench {
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json")).toStdString()};
    QuietPrompter prompter;
    std::unique_ptr<AppState> state;
    WaveformController waveform;

    FollowBench()
    {
        ensureApplication();
        AppState::Options options;
        options.automatedRun = true;
        options.supportDirectory = folder.filePath(QStringLiteral("support")).toStdString();
        state = std::make_unique<AppState>(settings, prompter, options);
        state->setShow(largeShow());
    }
};

// Times evaluate() alone: the rename and its show write happen while the timer is paused.
void EngineFollowAfterRename(benchmark::State& s)
{
    FollowBench bench;
    auto target = std::make_unique<CountingTarget>();
    // The follower takes ownership of the target, so this plain pointer is good only while the
    // follower keeps it.
    auto* counting = target.get();
    EngineFollow follow(*bench.state, bench.waveform, std::move(target));
    bench.state->selection().setSelectedTrackID(bench.state->show().tracks[100].id);
    Show renamed = bench.state->show();
    // Drops the calls that construction and the selection caused, so the counter covers the loop
    // alone.
    counting->calls = 0;
    int n = 0;
    for (auto _ : s) {
        s.PauseTiming();
        // The growing number gives each pass a name that differs from the one before: "Cue 1",
        // then "Cue 2".
        renamed.tracks.update(std::size_t(100), [&](Track& t) { t.name = "Cue " + std::to_string(++n); });
        {
            // With the state's signals blocked, the write cannot set off the follower through them
            // during the pause. The block ends with this scope, before the timed evaluation.
            const QSignalBlocker quiet(bench.state.get());
            bench.state->setShow(renamed);
        }
        s.ResumeTiming();
        follow.evaluate();
    }
    // A total over all iterations, not an average per evaluation.
    s.counters["engineCalls"] = double(counting->calls);
}
BENCHMARK(EngineFollowAfterRename)->Unit(benchmark::kMicrosecond);

// Nothing here calls evaluate(): the engine pushes come from the follower reacting to setShow, so
// signals must stay unblocked.
void LaneDragStepWithPushes(benchmark::State& s)
{
    FollowBench bench;
    PlaybackEngineOptions options;
    options.schedulerTiming = CueScheduler::Timing::manual;
    options.devices = std::make_shared<BenchDevices>();
    // The engine's time stands still at 1000. The lambda refers to this variable, so it is
    // declared before the engine and outlives it.
    double clock = 1000;
    options.clock = [&clock] { return clock; };
    PlaybackEngine engine(bench.settings, options);
    EngineFollow follow(*bench.state, bench.waveform, makeEngineTarget(engine), &engine);
    const auto file = std::filesystem::path(bench.folder.filePath(QStringLiteral("lane.wav")).toStdString());
    writeSilence(file, 10);
    Show withFile = bench.state->show();
    // Only cue 100 gets audio, and its 16 lanes share one file. The cast selects the cue by index;
    // the loop below selects it by ID.
    withFile.tracks.update(std::size_t(100), [&](Track& t) {
        for (auto& lane : t.lanes)
            lane.url = FileUrl::fromPath(file.string());
    });
    // The URLs have to be in the show before the cue is selected, since the selection is what
    // makes the follower load it.
    bench.state->setShow(withFile);
    const Uuid id = bench.state->show().tracks[100].id;
    bench.state->selection().setSelectedTrackID(id);
    // Without a loaded cue the loop would time show writes that push nothing, so the run is
    // reported as failed instead.
    if (engine.currentCueID() != id) {
        s.SkipWithError("the cue did not load");
        return;
    }
    double offset = 0;
    for (auto _ : s) {
        Show show = bench.state->show();
        // Moves lane 3 by 0.01 seconds per step and returns to 0 once past 10, so each write
        // carries a changed offset. The copy of the show is part of the measured step.
        offset = offset > 10 ? 0 : offset + 0.01;
        show.tracks.update(id, [&](Track& t) { t.lanes[3].offsetSeconds = offset; });
        bench.state->setShow(std::move(show));
    }
}
BENCHMARK(LaneDragStepWithPushes)->Unit(benchmark::kMillisecond);

} // namespace
