/*
 * Times writing, reading, copying and comparing one large show, with its JSON held in strings so
 * that no disk access enters the figures. The benchmarks share a single constant show, and those
 * that need a changed one edit a copy of their own. Work placed ahead of a state loop is not
 * timed, while whatever a pass creates is also destroyed within it and so counts. The stage
 * benchmarks at the end time parsing, decoding, encoding and dumping apart, each from an input of
 * the same show.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "Models/Show/Show.h"
#include "Support/LargeShow.h"

namespace brevant {
namespace {

// A large show: 200 cues of 16 lanes, each with 20 sections and 50 notes, MIDI and OSC triggers.

const Show& sharedShow()
{
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid and later calls cost next to nothing.
    static const Show show = largeShow();
    return show;
}

void BM_WriteShowDocument(benchmark::State& state)
{
    const Show& show = sharedShow();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = writeShowDocument(show);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Set once after the loop: the size of the text from the last pass, a plain figure and not a
    // rate.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteShowDocument)->Unit(benchmark::kMillisecond);

void BM_ReadShowDocument(benchmark::State& state)
{
    const std::string text = writeShowDocument(sharedShow());
    for (auto _ : state) {
        Show show = readShowDocument(text);
        benchmark::DoNotOptimize(show);
    }
}
BENCHMARK(BM_ReadShowDocument)->Unit(benchmark::kMillisecond);

void BM_ReadAndWriteShowDocument(benchmark::State& state)
{
    const std::string text = writeShowDocument(sharedShow());
    for (auto _ : state) {
        // The show read here is a temporary, so freeing it is part of each pass too.
        const std::string again = writeShowDocument(readShowDocument(text));
        benchmark::DoNotOptimize(again.data());
    }
}
BENCHMARK(BM_ReadAndWriteShowDocument)->Unit(benchmark::kMillisecond);

// What an edit, an undo step or a drag event costs: copy the show, change one cue, compare.
void BM_CopyEditAndCompare(benchmark::State& state)
{
    const Show& show = sharedShow();
    Show edited = show;
    // Done once before the loop: a pass times the copy and the comparison, not this change. The
    // comparison comes out false.
    edited.tracks.update(100, [](Track& t) { t.volume = 0.5; });
    for (auto _ : state) {
        Show copy = show;
        benchmark::DoNotOptimize(copy);
        const bool same = copy == edited;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_CopyEditAndCompare)->Unit(benchmark::kMicrosecond);

void BM_CopyShow(benchmark::State& state)
{
    const Show& show = sharedShow();
    for (auto _ : state) {
        Show copy = show;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyShow)->Unit(benchmark::kMicrosecond);

void BM_CompareCopiesDifferingInOneCue(benchmark::State& state)
{
    const Show& show = sharedShow();
    Show edited = show;
    // Index 199 is the last of the 200 cues, so a comparison working from the front passes 199
    // equal ones before it meets the changed name.
    edited.tracks.update(199, [](Track& t) { t.name = "Changed"; });
    for (auto _ : state) {
        const bool same = show == edited;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_CompareCopiesDifferingInOneCue)->Unit(benchmark::kMicrosecond);

// For comparison: the cost a copy would have if every cue were copied.
void BM_DeepCopyOfEveryCue(benchmark::State& state)
{
    const Show& show = sharedShow();
    for (auto _ : state) {
        // Fills a separate vector with the tracks and frees it in the same pass.
        std::vector<Track> cues = show.tracks.toVector();
        benchmark::DoNotOptimize(cues);
    }
}
BENCHMARK(BM_DeepCopyOfEveryCue)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brevant

namespace brevant {
namespace {

// The stages of reading and writing, to see where the time goes.
void BM_StageParseJson(benchmark::State& state)
{
    const std::string text = writeShowDocument(sharedShow());
    for (auto _ : state) {
        json::Json doc = json::parseDocument(text);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_StageParseJson)->Unit(benchmark::kMillisecond);

void BM_StageDecodeShow(benchmark::State& state)
{
    // Parsed ahead of the loop, which leaves only the step from JSON tree to show in the figure.
    const json::Json doc = json::parseDocument(writeShowDocument(sharedShow()));
    for (auto _ : state) {
        Show show = Show::fromJson(doc);
        benchmark::DoNotOptimize(show);
    }
}
BENCHMARK(BM_StageDecodeShow)->Unit(benchmark::kMillisecond);

void BM_StageEncodeShow(benchmark::State& state)
{
    for (auto _ : state) {
        json::Json doc = sharedShow().toJson();
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_StageEncodeShow)->Unit(benchmark::kMillisecond);

void BM_StageDumpJson(benchmark::State& state)
{
    // The tree is made once, so the passes time turning it into text alone.
    const json::Json doc = sharedShow().toJson();
    for (auto _ : state) {
        std::string text = json::writeDocument(doc);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_StageDumpJson)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
