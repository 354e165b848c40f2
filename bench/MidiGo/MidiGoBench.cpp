// How soon a controller's MIDI note fires GO in the built program, on a private JACK server (dummy
// driver, 256 frames): every note's frame, the frame of the first sound it fired, the frames
// between them, and where the first frame of the note's next cycle falls, for a cue of one lane
// and one of two lanes. A note read in the program's cycle starts the cue at the first frame of
// the next one; the limiter's look-ahead (96 frames at its default attack) comes on top of that.
// Notes in cycles the server reported trouble for are printed and left out of the figures. Run it
// alone on the audio lock:
//   flock /tmp/brevant-audio.lock build/release/bench/bench_midi_go

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "EndToEnd/MidiGoRig.h"

namespace brevant {
namespace {

constexpr std::int64_t lookAhead = 96;
constexpr int notesPerCue = 12;

void BM_MidiGo(benchmark::State& state)
{
    for (auto _ : state) {
        e2e::MidiGoRig rig;
        if (!rig.error().empty()) {
            state.SkipWithError(rig.error().c_str());
            return;
        }
        const std::int64_t period = rig.period();
        for (const char* cue : {"one lane", "two lanes"}) {
            std::fprintf(stderr, "\n%s, period %lld frames\n", cue, static_cast<long long>(period));
            std::fprintf(stderr, "  %12s %7s %12s %9s %16s\n", "note frame", "offset", "first sound", "frames",
                         "past next cycle");
            std::vector<std::int64_t> latencies;
            std::vector<std::int64_t> past;
            for (int note = 0; note < notesPerCue; ++note) {
                if (!rig.standing()) {
                    state.SkipWithError("the cue did not stand again");
                    return;
                }
                const auto go = rig.go(static_cast<std::uint32_t>(note * 53) % static_cast<std::uint32_t>(period));
                if (!go) {
                    state.SkipWithError("the pads could not play");
                    return;
                }
                if (!go->heardFrame) {
                    std::fprintf(stderr, "  %12lld %7u %12s%s\n", static_cast<long long>(go->noteFrame), go->offset,
                                 "not heard", go->troubled ? "  (server trouble)" : "");
                    continue;
                }
                const std::int64_t frames = *go->heardFrame - go->noteFrame;
                // The first frame of the cycle after the note's, heard a look-ahead later.
                const std::int64_t nextCycle = go->noteFrame - go->offset + period + lookAhead;
                std::fprintf(stderr, "  %12lld %7u %12lld %9lld %16lld%s\n", static_cast<long long>(go->noteFrame),
                             go->offset, static_cast<long long>(*go->heardFrame), static_cast<long long>(frames),
                             static_cast<long long>(*go->heardFrame - nextCycle),
                             go->troubled ? "  (server trouble)" : "");
                if (!go->troubled) {
                    latencies.push_back(frames);
                    past.push_back(*go->heardFrame - nextCycle);
                }
            }
            if (!rig.standing() || !rig.next()) {
                state.SkipWithError("the next cue could not be selected");
                return;
            }
            if (latencies.empty())
                continue;
            std::sort(latencies.begin(), latencies.end());
            std::sort(past.begin(), past.end());
            std::fprintf(stderr, "  %zu notes: frames %lld to %lld, median %lld; past the next cycle %lld to %lld\n",
                         latencies.size(), static_cast<long long>(latencies.front()),
                         static_cast<long long>(latencies.back()),
                         static_cast<long long>(latencies[latencies.size() / 2]), static_cast<long long>(past.front()),
                         static_cast<long long>(past.back()));
            const std::string key = cue[0] == 'o' ? "one_lane" : "two_lanes";
            state.counters[key + "_median_frames"] = static_cast<double>(latencies[latencies.size() / 2]);
            state.counters[key + "_worst_past_next_cycle"] = static_cast<double>(past.back());
        }
        if (!rig.running())
            state.SkipWithError("the program ended");
    }
}

BENCHMARK(BM_MidiGo)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
