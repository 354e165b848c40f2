// The link's wire and admission costs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "App/Link/LinkCpace.h"
#include "App/Link/LinkFollowPolicy.h"
#include "App/Link/LinkFrame.h"
#include "App/Link/LinkShowSignature.h"

namespace brevant {
namespace {

// 32 chunk frames of 256 KiB fed in 64 KiB reads, as a transfer arrives.
void LinkDecoderChunks(benchmark::State& state)
{
    const std::string frame = *LinkFrame{LinkFrame::Chunk(256 * 1024, 0x5a)}.encoded();
    std::string stream;
    for (int i = 0; i < 32; ++i)
        stream += frame;
    for (auto _ : state) {
        LinkFrame::Decoder decoder;
        std::size_t frames = 0;
        for (std::size_t at = 0; at < stream.size(); at += 65536) {
            auto result = decoder.feed(stream.data() + at, std::min<std::size_t>(65536, stream.size() - at));
            frames += result.frames.size();
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(LinkDecoderChunks)->Unit(benchmark::kMillisecond);

// One large chunk frame fed a byte at a time: the cost per byte must not grow with the frame.
void LinkDecoderByteByByte(benchmark::State& state)
{
    const std::string frame = *LinkFrame{LinkFrame::Chunk(static_cast<std::size_t>(state.range(0)), 1)}.encoded();
    for (auto _ : state) {
        LinkFrame::Decoder decoder;
        std::size_t frames = 0;
        for (char c : frame)
            frames += decoder.feed(&c, 1).frames.size();
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(LinkDecoderByteByByte)->Arg(16 * 1024)->Arg(256 * 1024)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond);

// What a main does per state tick: encode one state and frame it once for every backup.
void LinkStateEncode(benchmark::State& state)
{
    LinkState s;
    s.mainTime = 12345.678;
    s.cueID = Uuid::random();
    s.playing = true;
    s.position = 61.25;
    s.guideOn = true;
    s.setlistID = Uuid::random();
    s.announcesTriggers = true;
    for (auto _ : state) {
        const auto text = encodeLinkMessage(LinkMessages::State{s});
        benchmark::DoNotOptimize(LinkFrame::frameBytes(0, *text));
    }
}
BENCHMARK(LinkStateEncode)->Unit(benchmark::kMicrosecond);

Show bigShow()
{
    Show show;
    show.name = "Tour";
    std::vector<Track> cues;
    for (int c = 0; c < 500; ++c) {
        Track t;
        t.name = "Cue " + std::to_string(c);
        t.duration = 300;
        for (int l = 0; l < 16; ++l) {
            Lane lane;
            lane.url = FileUrl::fromPath("/media/song" + std::to_string(c) + "/stem" + std::to_string(l) + ".wav");
            lane.fileDuration = 300;
            t.lanes.push_back(lane);
        }
        for (int s = 0; s < 20; ++s) {
            Section section;
            section.timeSeconds = s * 15.0;
            t.sections.push_back(section);
        }
        for (int m = 0; m < 50; ++m) {
            MidiTrigger trigger;
            trigger.timeSeconds = m * 6.0;
            t.midiTriggers.push_back(trigger);
        }
        cues.push_back(std::move(t));
    }
    show.tracks = TrackList(std::move(cues));
    return show;
}

void LinkSignature500Cues(benchmark::State& state)
{
    const Show show = bigShow();
    for (auto _ : state)
        benchmark::DoNotOptimize(LinkShowSignature(show));
}
BENCHMARK(LinkSignature500Cues)->Unit(benchmark::kMillisecond);

// One side's work in an admission: share, key and both tags.
void LinkCpaceOneSide(benchmark::State& state)
{
    const Bytes sid(16, 3);
    LinkCpace::Party peer("0427", sid);
    for (auto _ : state) {
        LinkCpace::Party side("0427", sid);
        side.receive(peer.share(), true);
        benchmark::DoNotOptimize(side.initiatorTag());
        benchmark::DoNotOptimize(side.responderTag());
    }
}
BENCHMARK(LinkCpaceOneSide)->Unit(benchmark::kMicrosecond);

// One follow decision for a backup playing the main's cue inside a loop, on a show of 500 cues.
void LinkFollowTransport(benchmark::State& state)
{
    LinkFollowPolicy::Local local;
    for (int i = 0; i < 500; ++i)
        local.cues.insert(Uuid::random());
    const Uuid cue = *local.cues.begin();
    local.loadedCue = cue;
    local.playing = true;
    local.activeLoop = std::make_pair(10.0, 14.0);
    LinkState remote;
    remote.cueID = cue;
    remote.playing = true;
    remote.mainTime = 100;
    remote.jumpAt = 12.5;
    remote.jumpTo = 3;
    LinkFollowPolicy policy;
    double now = 0;
    for (auto _ : state) {
        now += 0.1;
        local.position = 10 + std::fmod(now, 4.0);
        remote.position = local.position + 0.01;
        benchmark::DoNotOptimize(policy.transport(remote, 100, local, now));
    }
}
BENCHMARK(LinkFollowTransport)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brevant
