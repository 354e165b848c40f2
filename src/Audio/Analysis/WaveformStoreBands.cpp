// The waveform store's spectral band overviews: one lane's strip or several lanes combined.
#include <algorithm>
#include <cmath>

#include "Audio/Analysis/WaveformOverview.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Models/Cue/Track.h"

namespace brevant {

namespace {

// Has to match the bucket count of the peak overview, so that bucket k of the bands covers the
// same time as bucket k of the peaks.
int overviewBuckets(double duration)
{
    return static_cast<int>(std::clamp(std::trunc(duration * 250.0), 4000.0, 300000.0));
}

// Lanes without a file go first, since combinedBands gives none for the whole cue if it meets one,
// and the number of lanes left decides how overviewBands works.
std::vector<Lane> colouringLanes(const Track& track, const std::set<Uuid>& excluding)
{
    std::vector<Lane> lanes = track.overviewLanes(excluding);
    std::erase_if(lanes, [](const Lane& lane) { return !lane.url; });
    return lanes;
}

} // namespace

// One entry per lane in lane order, so a file used by two lanes appears twice.
std::vector<WaveformStore::File> WaveformStore::colouringURLs(const Track& track, const std::set<Uuid>& excluding) const
{
    std::vector<File> files;
    for (const Lane& lane : colouringLanes(track, excluding))
        files.emplace_back(lane.url->path());
    return files;
}

// Gives the cue's bands through a memo of the last result, or none while a needed file isn't
// loaded. The result is copied into the memo, so asking for another track overwrites the array
// returned before.
const Bands* WaveformStore::overviewBands(const Track& track, const std::set<Uuid>& excluding)
{
    const std::vector<Lane> lanes = colouringLanes(track, excluding);
    if (lanes.empty())
        return nullptr;
    // The size of each lane's band array, with -1 for one not loaded to tell it from an empty one.
    // Comparing them makes the memo miss when a file's bands are dropped or come back with another
    // length.
    std::vector<std::int64_t> counts;
    for (const Lane& lane : lanes) {
        const auto it = bandCache_.find(lane.url->path());
        counts.push_back(it == bandCache_.end() ? -1 : static_cast<std::int64_t>(it->second.size()));
    }
    if (bandMemo_ && bandMemo_->id == track.id && bandMemo_->duration == track.duration && bandMemo_->counts == counts
        && bandMemo_->special == excluding && bandMemo_->lanes == track.lanes)
        return &bandMemo_->bands;
    // A single lane needs only its bands. Several lanes are weighted by loudness, so their peaks
    // must be loaded too.
    const Bands* bands = lanes.size() == 1 ? laneBandStrip(lanes.front(), track) : combinedBands(lanes, track);
    if (!bands)
        return nullptr;
    bandMemo_ = BandMemo{track.id, track.lanes, track.duration, counts, excluding, *bands};
    return &bandMemo_->bands;
}

const Bands* WaveformStore::overviewBands(const Track& track, const std::set<Uuid>& excluding, double columns)
{
    const Bands* full = overviewBands(track, excluding);
    if (!full)
        return nullptr;
    // Only the last pyramid is kept, under the overview's key and the band count. The key holds
    // the file paths, which is how dropDerived finds it.
    const std::string key = overviewKey(track, excluding) + "#" + std::to_string(full->size());
    if (!lastBandMip_ || lastBandMip_->first != key)
        lastBandMip_.emplace(key, PeakMips::buildBands(*full));
    return PeakMips::level(lastBandMip_->second, columns);
}

// Stretches one lane's bands over the cue, giving each bucket the triple with the largest sum
// among those it covers. Buckets outside the lane stay zero.
const Bands* WaveformStore::laneBandStrip(const Lane& lane, const Track& track)
{
    const double D = track.duration;
    if (!lane.url || !(D > 0))
        return nullptr;
    const auto found = bandCache_.find(lane.url->path());
    if (found == bandCache_.end())
        return nullptr;
    const Bands& B = found->second;
    // The length of the source array is part of the key, so bands of another length don't hit an
    // old strip.
    const std::string key =
        "laneBands:" + lane.id.toString() + ":" + laneFingerprint({lane}, D) + ":" + std::to_string(B.size());
    if (const auto it = laneBandCache_.find(key); it != laneBandCache_.end())
        return &it->second;

    const auto C = static_cast<std::int64_t>(B.size());
    const int N = overviewBuckets(D);
    const double F = lane.fileDuration > 0 ? lane.fileDuration : D;
    const double O = lane.offsetSeconds;
    Bands strip(static_cast<std::size_t>(N));
    const double a = lane.trimStartSeconds >= 0 ? lane.trimStartSeconds : 0;
    const double b = F - lane.trimEndSeconds >= 0 ? F - lane.trimEndSeconds : F;
    if (a < b) {
        const std::int64_t lo = std::min(C - 1, static_cast<std::int64_t>(a / F * static_cast<double>(C)));
        const std::int64_t hi =
            std::max(lo + 1, std::min(C, static_cast<std::int64_t>(b / F * static_cast<double>(C))));
        // A 16 s cue has 4000 buckets. An untrimmed 8 s file with 4000 triples at offset 4 s fills
        // buckets 1000 ..< 3001, the last one coming from the added 1.
        const std::int64_t i0 = std::max<std::int64_t>(static_cast<std::int64_t>((O + a) / D * N), 0);
        const std::int64_t i1 = std::min<std::int64_t>(static_cast<std::int64_t>((O + b) / D * N) + 1, N);
        for (std::int64_t i = i0; i < i1; ++i) {
            const double f0 = (D * (static_cast<double>(i) / N) - O) / F * static_cast<double>(C);
            const double f1 = (D * (static_cast<double>(i + 1) / N) - O) / F * static_cast<double>(C);
            // Keeps the span inside lo ..< hi and at least one entry long. In the example, bucket
            // 3000 computes entry 4000 and falls back to the last one, 3999.
            const std::int64_t s = std::max(std::min(hi - 1, static_cast<std::int64_t>(f0)), lo);
            const std::int64_t e = std::max(s + 1, std::min(hi, static_cast<std::int64_t>(f1)));
            std::int64_t chosen = s;
            // Starts below any sum of magnitudes, so the first entry is taken even when silent,
            // and later ones must be strictly larger.
            float best = -1;
            for (std::int64_t j = s; j < e; ++j) {
                const BandTriple& t = B[static_cast<std::size_t>(j)];
                const float sum = t.low + t.mid + t.high;
                if (sum > best) {
                    best = sum;
                    chosen = j;
                }
            }
            // Copied as it is, without the weighting by squared peak that combined lanes get.
            strip[static_cast<std::size_t>(i)] = B[static_cast<std::size_t>(chosen)];
        }
    }
    evictSiblings(key);
    return &(laneBandCache_[key] = std::move(strip));
}

// Combines the lanes only when peaks and bands of every one are loaded. Unlike combined(), it
// requests nothing for a missing file and just gives none.
const Bands* WaveformStore::combinedBands(const std::vector<Lane>& lanes, const Track& track)
{
    const double D = track.duration;
    if (!(D > 0))
        return nullptr;
    std::vector<WaveformOverview::BandSource> sources;
    std::string counts;
    for (const Lane& lane : lanes) {
        if (!lane.url)
            return nullptr;
        const File file = lane.url->path();
        const auto peaks = cache_.find(file);
        const auto bands = bandCache_.find(file);
        if (peaks == cache_.end() || bands == bandCache_.end())
            return nullptr;
        sources.push_back({peaks->second, bands->second, lane.offsetSeconds,
                           lane.fileDuration > 0 ? lane.fileDuration : D, lane.trimStartSeconds, lane.trimEndSeconds});
        // The band counts go into the key in lane order, each closed by a comma so that 12 and 3
        // can't read as 1 and 23.
        counts += std::to_string(bands->second.size()) + ",";
    }
    // Shares laneBandCache_ with the single-lane strips. Its own kind and the track's id keep
    // evictSiblings from removing those strips.
    const std::string key = "cueBands:" + track.id.toString() + ":" + laneFingerprint(lanes, D) + ":" + counts;
    if (const auto it = laneBandCache_.find(key); it != laneBandCache_.end())
        return &it->second;
    Bands bands = WaveformOverview::combineBands(sources, D, overviewBuckets(D));
    evictSiblings(key);
    return &(laneBandCache_[key] = std::move(bands));
}

} // namespace brevant
