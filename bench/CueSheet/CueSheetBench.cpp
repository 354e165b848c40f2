/*
 * Times the steps that turn a show into a cue sheet: building the document, exporting it as CSV,
 * planning pages, writing the PDF and painting one preview page. One large show and its waveform
 * peaks are built on first use and then shared unchanged by the benchmarks. The show goes through
 * document(), whose result feeds csvBytes(), plan() and pdfBytes(); paintPage() draws a page that
 * plan() returned. Benchmarks that plan, write or paint first call ensureGuiApplication(), since
 * Qt's fonts need an application object.
 */
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "App/CueSheet/CueSheet.h"
#include "App/CueSheet/CueSheetPDF.h"
#include "Models/Show/Show.h"

namespace brevant {
namespace {

using namespace CueSheet;

// Creates the application once and leaves one that already exists alone, so benchmarks can call it
// in any order or be run singly by a filter.
void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    // Qt keeps referring to argc and argv for as long as the application lives, so they are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "bench_cuesheet";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// 500 cues of 16 lanes, 8 sections, 4 loops, 10 notes, 20 MIDI and 10 OSC triggers each.
const Show& bigShow()
{
    // The first caller pays for building the show. Benchmarks therefore fetch it before their
    // timed loop.
    static const Show show = [] {
        Show s;
        s.name = "Benchmark Tour";
        for (int i = 0; i < 16; ++i) {
            LaneSlot slot;
            slot.name = "Stem " + std::to_string(i + 1);
            s.laneLayout.push_back(slot);
        }
        std::vector<Track> tracks;
        for (int c = 0; c < 500; ++c) {
            Track t;
            t.name = "Song number " + std::to_string(c + 1) + " with a longer title";
            t.duration = 240;
            t.beatgridEnabled = true;
            // Tempos run from 100 to 139 and repeat every 40 songs: song index 45 gets 105.
            t.bpm = 100 + c % 40;
            t.timecodePreRollEnabled = true;
            t.timecodePreRollSeconds = 4;
            t.fade.fadeInSeconds = 1;
            t.fade.fadeOutSeconds = 2;
            for (int l = 0; l < 16; ++l) {
                Lane lane;
                lane.url = FileUrl::fromPath("/media/song" + std::to_string(c) + "/stem" + std::to_string(l) + ".wav");
                lane.fileDuration = 240;
                lane.volume = 0.5 + 0.03 * l;
                t.lanes.push_back(lane);
            }
            for (int k = 0; k < 8; ++k) {
                Section section;
                section.name = "Part " + std::to_string(k + 1);
                // Sections start at 0, 30 and so on up to 210 s. The offsets of loops, notes and
                // triggers below are likewise chosen to end before the track's 240 s: the last
                // loop ends at 168 and the last OSC trigger is at 214.
                section.timeSeconds = k * 30;
                t.sections.push_back(section);
            }
            for (int k = 0; k < 4; ++k) {
                Loop loop;
                loop.name = "Loop " + std::to_string(k + 1);
                loop.startSeconds = 10 + k * 50;
                loop.endSeconds = 18 + k * 50;
                t.loops.push_back(loop);
            }
            for (int k = 0; k < 10; ++k) {
                Note note;
                note.name = "Cue note " + std::to_string(k + 1);
                note.body = "Song " + std::to_string(c + 1)
                            + ": watch the drummer for the ending; keys hold "
                              "the last chord while the lights fade out slowly across the stage.";
                note.timeSeconds = 5 + k * 22;
                t.timelineNotes.push_back(note);
            }
            for (int k = 0; k < 20; ++k) {
                MidiTrigger trigger;
                trigger.name = "Scene " + std::to_string(c + 1) + "." + std::to_string(k + 1);
                trigger.timeSeconds = 3 + k * 11;
                trigger.number = k;
                t.midiTriggers.push_back(trigger);
            }
            for (int k = 0; k < 10; ++k) {
                OSCTrigger trigger;
                trigger.name = "Video " + std::to_string(c + 1) + "." + std::to_string(k + 1);
                trigger.timeSeconds = 7 + k * 23;
                t.oscTriggers.push_back(trigger);
            }
            tracks.push_back(std::move(t));
        }
        s.tracks = TrackList(std::move(tracks));
        return s;
    }();
    return show;
}

const PeakMap& bigPeaks()
{
    static const PeakMap peaks = [] {
        PeakMap map;
        for (const Track& track : bigShow().tracks) {
            // 250 values a second make 60,000 for a 240 s track, about 120 MB of floats over the
            // 500 tracks.
            std::vector<float> values(static_cast<std::size_t>(track.duration * 250));
            // A slow sine between 0.1 and 0.9, one period taking about 1885 values or 7.5 s.
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<float>(0.5 + 0.4 * std::sin(static_cast<double>(i) / 300.0));
            // Keyed by the ids of bigShow()'s own tracks, so the peaks belong with documents made
            // from that show.
            map.emplace(track.id, std::move(values));
        }
        return map;
    }();
    return peaks;
}

void BM_Document(benchmark::State& state)
{
    const Show& show = bigShow();
    for (auto _ : state)
        benchmark::DoNotOptimize(document(show, TimecodeRate::fps25, {}));
}
BENCHMARK(BM_Document)->Unit(benchmark::kMillisecond);

void BM_Csv(benchmark::State& state)
{
    // Built before the loop, so only the conversion to CSV is timed.
    const Document doc = document(bigShow(), TimecodeRate::fps25, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(csvBytes(doc, {}));
}
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond);

void BM_PlanWarm(benchmark::State& state)
{
    ensureGuiApplication();
    const Document doc = document(bigShow(), TimecodeRate::fps25, {});
    // An untimed first plan, so that whatever is kept between calls is already filled when timing
    // starts.
    benchmark::DoNotOptimize(CueSheetPDF::plan(doc, {}, CueSheetPDF::Paper::a4()));
    for (auto _ : state)
        benchmark::DoNotOptimize(CueSheetPDF::plan(doc, {}, CueSheetPDF::Paper::a4()));
}
BENCHMARK(BM_PlanWarm)->Unit(benchmark::kMillisecond);

// Every event text new to the measurements, as after opening another show.
void BM_PlanCold(benchmark::State& state)
{
    ensureGuiApplication();
    Document doc = document(bigShow(), TimecodeRate::fps25, {});
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The number rises with each pass and the tags pile up, so after three passes a detail
        // ends in " #1 #2 #3" and no pass repeats the texts of an earlier one. Timing is paused
        // because rewriting every event is not part of planning.
        const QString tag = QStringLiteral(" #") + QString::number(++generation);
        for (CuePage& page : doc.pages)
            for (Event& event : page.events)
                event.detail += tag;
        state.ResumeTiming();
        benchmark::DoNotOptimize(CueSheetPDF::plan(doc, {}, CueSheetPDF::Paper::a4()));
    }
}
// The fixed count also bounds how long the growing texts become.
BENCHMARK(BM_PlanCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WritePdf(benchmark::State& state)
{
    ensureGuiApplication();
    const Document doc = document(bigShow(), TimecodeRate::fps25, {});
    const PeakMap& peaks = bigPeaks();
    std::size_t size = 0;
    for (auto _ : state) {
        const QByteArray bytes = CueSheetPDF::pdfBytes(doc, {}, peaks, CueSheetPDF::Paper::a4());
        // Kept outside the loop so the size of the last PDF can be reported as a counter.
        size = static_cast<std::size_t>(bytes.size());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WritePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the window does on a change of an option: build the document, plan, paint the shown page.
void BM_PreviewRedraw(benchmark::State& state)
{
    ensureGuiApplication();
    const Show& show = bigShow();
    const PeakMap& peaks = bigPeaks();
    const CueSheetPDF::Paper paper = CueSheetPDF::Paper::a4();
    // A4 is about 595 by 842 points; three quarters of that is 446 by 631, matching the painter's
    // scale below.
    QImage image(446, 631, QImage::Format_ARGB32_Premultiplied); // a preview at three quarters
    {
        // Plans once untimed, so the loop measures a redraw with the show's texts already seen;
        // the block drops this document again.
        const Document doc = document(show, TimecodeRate::fps25, {});
        benchmark::DoNotOptimize(CueSheetPDF::plan(doc, {}, paper));
    }
    for (auto _ : state) {
        const Document doc = document(show, TimecodeRate::fps25, {});
        const auto pages = CueSheetPDF::plan(doc, {}, paper);
        // Made anew in each pass and destroyed at its end, because an image takes only one active
        // painter at a time.
        QPainter painter(&image);
        painter.scale(0.75, 0.75);
        // The middle page stands for the one on screen. The index counts from 0 and the page
        // number passed on counts from 1: of 501 pages, index 250 is painted as page 251.
        const std::size_t shown = pages.size() / 2;
        CueSheetPDF::paintPage(painter, pages[shown], static_cast<int>(shown) + 1, static_cast<int>(pages.size()), doc,
                               {}, peaks, paper);
    }
}
BENCHMARK(BM_PreviewRedraw)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
