// The routing matrix on a large show (model and rows, a full grid paint at 64 channels, a hover
// repaint) and a Match Levels refresh over 2,000 measured cues.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <fstream>

#include "App/AppTestSupport.h"
#include "App/Tools/LoudnessMatchModel.h"
#include "App/Tools/RoutingMatrixModel.h"
#include "Support/BenchApplication.h"
#include "Views/Tools/AudioMatrixView.h"

namespace brevant {
namespace {

// These benchmarks measure the routing matrix and the Match Levels table on one generated show of
// 2,000 cues and 64 lanes. bigShow() builds it, and MatrixFixture adds a 64-channel device and the
// inputs from which a routing model is made. The paint benchmarks turn that model into grid
// content once, before timing, and then draw into an image. The Match Levels benchmark loads the
// same show into an application rig and fills a loudness cache by hand, so no audio is measured.
constexpr std::size_t cueCount = 2000;
constexpr std::int64_t slotCount = 64;

Show bigShow(const std::filesystem::path& file)
{
    Show show;
    show.ensureLaneCount(slotCount);
    std::vector<Track> tracks(cueCount);
    for (std::size_t i = 0; i < cueCount; ++i) {
        tracks[i].name = "Cue " + std::to_string(i + 1);
        tracks[i].duration = tracks[i].endSeconds = 10;
    }
    show.tracks = TrackList(tracks);
    // The cues start without lanes. The loop below indexes lanes up to 63, so it relies on the
    // lane count set above and on this call having come first.
    show.normalizeLanes();
    for (std::size_t i = 0; i < cueCount; ++i)
        show.tracks.update(i, [&](Track& t) {
            // Cue i gets a file on four neighbouring lanes, wrapping at the end: cue index 62 uses
            // lanes 62, 63, 0 and 1. This spreads the files over all 64 lanes.
            for (std::size_t l = 0; l < 4; ++l) {
                t.lanes[(i + l) % std::size_t(slotCount)].url = FileUrl::fromPath(file.string());
                t.lanes[(i + l) % std::size_t(slotCount)].fileDuration = 10;
            }
        });
    // Lane s is routed with its own number, and the flag is true for lanes 0, 3, 6 and so on up to
    // 63, so both kinds of routing occur.
    for (std::int64_t s = 0; s < slotCount; ++s)
        show.laneLayout[std::size_t(s)].routing = LaneRouting::channels({s, s % 3 == 0});
    return show;
}

struct MatrixFixture {
    MatrixFixture()
    {
        std::ofstream(folder.path() / "a.wav") << "x";
        show = bigShow(folder.path() / "a.wav");
        // The inputs point at the fixture's own show. A copied fixture would still point at the
        // show of the first one, so it is passed by reference.
        inputs.show = &show;
        inputs.devices = {{1, "big", "Big Desk", 64}};
        // This has to match the "big" in the device entry above for the two to belong together.
        inputs.outputDeviceUID = "big";
    }
    testing::AppTempFolder folder;
    Show show;
    RoutingMatrixInputs inputs;
};

void BM_MatrixModelAndRows(benchmark::State& state)
{
    MatrixFixture fixture;
    for (auto _ : state) {
        // The model is built inside the loop, so its construction is timed along with its rows.
        const RoutingMatrixModel model(fixture.inputs);
        auto rows = model.rows();
        benchmark::DoNotOptimize(model.channelCount());
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_MatrixModelAndRows)->Unit(benchmark::kMillisecond);

MatrixGridView::Content gridContent(const MatrixFixture& fixture)
{
    const RoutingMatrixModel model(fixture.inputs);
    MatrixGridView::Content content;
    content.rows = model.rows();
    // One tint is made per row, so the rows must be filled in first.
    content.tints.assign(content.rows.size(), QColor(Qt::magenta));
    content.channelCount = model.channelCount();
    content.occupied = model.shownRouting().occupiedChannels();
    content.ltcRow = true;
    content.ltcSubtitle = "SMPTE, always mono";
    return content;
}

void BM_MatrixFullPaint64(benchmark::State& state)
{
    ensureApplication();
    MatrixFixture fixture;
    MatrixGridView grid;
    grid.setContent(gridContent(fixture));
    // The image takes the grid's size, which is why the content is set before it.
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        grid.paintGrid(painter, image.rect());
    }
}
BENCHMARK(BM_MatrixFullPaint64)->Unit(benchmark::kMillisecond);

void BM_MatrixHoverRepaint(benchmark::State& state)
{
    ensureApplication();
    MatrixFixture fixture;
    MatrixGridView grid;
    grid.setContent(gridContent(fixture));
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    // The two cells a hover move repaints.
    const auto first = grid.geometry().rectOf({MatrixGeometry::Part::channel, 20, 10});
    const auto second = grid.geometry().rectOf({MatrixGeometry::Part::channel, 20, 11});
    for (auto _ : state) {
        for (const auto& r : {first, second}) {
            QPainter painter(&image);
            // The rectangle is one pixel larger on each side: a cell at x = 100 with width 20
            // gives 99 and width 22. The clip then keeps drawing inside it, and the same rectangle
            // tells paintGrid() which part is wanted.
            const QRect exposed(int(r.x) - 1, int(r.y) - 1, int(r.w) + 2, int(r.h) + 2);
            painter.setClipRect(exposed);
            grid.paintGrid(painter, exposed);
        }
    }
}
BENCHMARK(BM_MatrixHoverRepaint)->Unit(benchmark::kMicrosecond);

// A loudness store that answers from a map the benchmark fills directly. A request for a new
// measurement gets a default-constructed future, which carries no result, and a retry does
// nothing.
class CachedStore final : public LoudnessStore {
public:
    const std::map<std::string, LoudnessMeasurement>& loudnessCache() const override { return cache; }
    QFuture<std::optional<LoudnessMeasurement>> ensureLoudness(const LoudnessMatch::Mix&) override { return {}; }
    void retry(const std::filesystem::path&) override {}
    std::map<std::string, LoudnessMeasurement> cache;
};

void BM_MatchLevelsRefresh2000(benchmark::State& state)
{
    ensureApplication();
    testing::AppRig rig;
    AppState& app = rig.start();
    std::ofstream(rig.folder.path() / "a.wav") << "x";
    rig.edit(bigShow(rig.folder.path() / "a.wav"));
    CachedStore store;
    LoudnessMatchModel model(app, store, rig.settings, std::make_shared<testing::ManualTimers>(), {});
    double lufs = -30;
    // The keys come from the model's rows, so the cache can be filled just after the model exists.
    // Rows without a mix are skipped. Levels rise by 0.01 from -29.99, and if two rows share a
    // key, the later value stays.
    for (const auto& row : model.rows())
        if (row.mix)
            store.cache[row.mix->key()] = {lufs += 0.01, -6, -6};
    for (auto _ : state) {
        auto texts = model.rowTexts();
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_MatchLevelsRefresh2000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
