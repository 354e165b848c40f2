// The waveform store's lookups: per-file peaks and bands for a width, loud-peak levels and cue
// overviews, with their memo, keys and eviction.
#include <algorithm>
#include <cmath>

#include "Audio/Analysis/AnalysisDiskCache.h"
#include "Audio/Analysis/NumberKey.h"
#include "Audio/Analysis/WaveformOverview.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Models/Cue/Track.h"

namespace brevant {

namespace {

// Applies separately to the peak pyramids and the band pyramids, each of which has its own order
// queue.
constexpr std::size_t pyramidFiles = 24;

// 250 buckets per second within fixed bounds: 10 s gives 4000 rather than 2500, 60 s gives 15000,
// and from 1200 s on it stays at 300000. Clamping before the cast keeps a huge duration within
// int.
int overviewBuckets(double duration)
{
    return static_cast<int>(std::clamp(std::trunc(duration * 250.0), 4000.0, 300000.0));
}

std::string fileTag(const std::filesystem::path& file)
{
    // The bar is the separator laneFingerprint writes after each path, so the tag finds a file
    // inside any key built from a fingerprint. Change the two together.
    return file.string() + "|";
}

// "kind:id:" of a three-part key; none for other keys.
std::optional<std::string> siblingPrefix(const std::string& key)
{
    const auto first = key.find(':');
    if (first == std::string::npos)
        return std::nullopt;
    const auto second = key.find(':', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    // Only the first two colons count, so colons in a file path further on don't matter.
    return key.substr(0, second + 1);
}

template <class Map>
void eraseKeysContaining(Map& map, const std::string& tag)
{
    std::erase_if(map, [&](const auto& entry) { return entry.first.find(tag) != std::string::npos; });
}

} // namespace

WaveformStore::WaveformStore(std::filesystem::path diskCache, QObject* parent)
    : QObject(parent), diskCache_(std::move(diskCache)), activity_(new BackgroundActivity(this))
{}

// Spells out each lane as path, offset, file duration and both trims, parted by bars, with
// semicolons between lanes and the cue duration after the @. Lane order counts. A lane property
// that comes to affect the combined overview must be added here, or cached results will outlive a
// change to it.
std::string WaveformStore::laneFingerprint(const std::vector<Lane>& lanes, double duration)
{
    std::string text;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const Lane& lane = lanes[i];
        if (i > 0)
            text += ";";
        text += (lane.url ? lane.url->path() : std::string("-")) + "|" + shortestDecimal(lane.offsetSeconds) + "|"
                + shortestDecimal(lane.fileDuration) + "|" + shortestDecimal(lane.trimStartSeconds) + "|"
                + shortestDecimal(lane.trimEndSeconds);
    }
    return text + "@" + shortestDecimal(duration);
}

// Moves the file to the most recently used end and returns the file pushed out, if any. The caller
// must erase that file's pyramid, as this only keeps the order. A file already among the 24 is
// removed first, so using it again evicts nothing.
std::optional<WaveformStore::File> WaveformStore::touch(const File& file, std::deque<File>& order)
{
    std::erase(order, file);
    const bool full = order.size() >= pyramidFiles;
    order.push_back(file);
    if (!full)
        return std::nullopt;
    File evicted = order.front();
    order.pop_front();
    return evicted;
}

const Peaks* WaveformStore::peaks(const File& file) const
{
    const auto it = cache_.find(file);
    return it == cache_.end() ? nullptr : &it->second;
}

// Builds the pyramid on first use and returns the level that suits the width. None means the
// file's peaks aren't loaded; this lookup starts no work to get them.
const Peaks* WaveformStore::peaks(const File& file, double columns)
{
    const auto it = cache_.find(file);
    if (it == cache_.end())
        return nullptr;
    if (!mipCache_.count(file))
        mipCache_.emplace(file, PeakMips::build(it->second));
    // Runs on every lookup, not just after a build, so that the file left unused longest is the
    // one to go.
    if (const auto evicted = touch(file, mipOrder_))
        mipCache_.erase(*evicted);
    const auto pyramid = mipCache_.find(file);
    if (pyramid == mipCache_.end()) // evicted itself: answer from the peaks alone
        return &it->second;
    return PeakMips::level(pyramid->second, columns);
}

const Bands* WaveformStore::bands(const File& file, double columns)
{
    const auto it = bandCache_.find(file);
    if (it == bandCache_.end())
        return nullptr;
    if (!bandMipCache_.count(file))
        bandMipCache_.emplace(file, PeakMips::buildBands(it->second));
    if (const auto evicted = touch(file, bandMipOrder_))
        bandMipCache_.erase(*evicted);
    const auto pyramid = bandMipCache_.find(file);
    if (pyramid == bandMipCache_.end())
        return &it->second;
    return PeakMips::level(pyramid->second, columns);
}

// Computed once per file and kept until dropPeaks erases it, since it depends on the peaks alone.
// None is not remembered, so a later call succeeds once the peaks are in.
std::optional<float> WaveformStore::loudPeak(const File& file)
{
    if (const auto it = loudPeakCache_.find(file); it != loudPeakCache_.end())
        return it->second;
    const auto it = cache_.find(file);
    if (it == cache_.end())
        return std::nullopt;
    const float level = WaveformLevels::loudPeak(it->second, 0.98);
    loudPeakCache_[file] = level;
    return level;
}

// Compares the track's whole lane list rather than a fingerprint, so a repeated lookup builds no
// strings. Any difference in id, duration, exclusions or lanes is a miss.
const WaveformStore::Memo* WaveformStore::memoized(const Track& track, const std::set<Uuid>& excluding) const
{
    if (memo_ && memo_->id == track.id && memo_->duration == track.duration && memo_->special == excluding
        && memo_->lanes == track.lanes)
        return &*memo_;
    return nullptr;
}

std::string WaveformStore::overviewKey(const Track& track, const std::set<Uuid>& excluding)
{
    if (const Memo* memo = memoized(track, excluding))
        return memo->key;
    // Must give the same text as the key in overview(), because the maxima and pyramids filed
    // under it are evicted together with the overview of that key.
    return "cue:" + track.id.toString() + ":" + laneFingerprint(track.overviewLanes(excluding), track.duration);
}

const Peaks* WaveformStore::overview(const Track& track, const std::set<Uuid>& excluding)
{
    if (const Memo* memo = memoized(track, excluding))
        return &memo->peaks;
    const std::vector<Lane> lanes = track.overviewLanes(excluding);
    const std::string key = "cue:" + track.id.toString() + ":" + laneFingerprint(lanes, track.duration);
    const Peaks* peaks = combined(lanes, track.duration, key);
    if (!peaks)
        return nullptr;
    // There is a single memo and it holds its own copy of the peaks. An overview for another track
    // or exclusion set overwrites it, so a pointer from an earlier call must not be used after
    // that.
    memo_ = Memo{track.id, track.lanes, track.duration, excluding, key, *peaks};
    return &memo_->peaks;
}

const Peaks* WaveformStore::overview(const Track& track, const std::set<Uuid>& excluding, double columns)
{
    const Peaks* full = overview(track, excluding);
    if (!full)
        return nullptr;
    // The successful call above has left the memo matching this track, so the key comes from there
    // without a new fingerprint.
    const std::string key = overviewKey(track, excluding);
    auto it = overviewMipCache_.find(key);
    if (it == overviewMipCache_.end())
        it = overviewMipCache_.emplace(key, PeakMips::build(*full)).first;
    return PeakMips::level(it->second, columns);
}

// Gives 0 both for a silent overview and for one that isn't ready. Only the former is cached, so
// the maximum is looked up again once the peaks arrive.
float WaveformStore::overviewMax(const Track& track, const std::set<Uuid>& excluding)
{
    const std::string key = overviewKey(track, excluding);
    if (const auto it = overviewMaxCache_.find(key); it != overviewMaxCache_.end())
        return it->second;
    const Peaks* peaks = overview(track, excluding);
    if (!peaks)
        return 0;
    const float maximum = peaks->empty() ? 0.0f : *std::max_element(peaks->begin(), peaks->end());
    overviewMaxCache_[key] = maximum;
    return maximum;
}

// Returns the cached overview for the key or builds it from the loaded peaks. Lanes without a file
// are skipped; if none has one, the result is all zeros rather than none.
const Peaks* WaveformStore::combined(const std::vector<Lane>& lanes, double cueDuration, const std::string& key)
{
    if (!(cueDuration > 0))
        return nullptr;
    if (const auto it = overviewCache_.find(key); it != overviewCache_.end())
        return &it->second;
    std::vector<WaveformOverview::Source> sources;
    for (const Lane& lane : lanes) {
        if (!lane.url)
            continue;
        const File file = lane.url->path();
        const auto it = cache_.find(file);
        // An overview lacking a lane would be cached as if complete, so the first file without
        // peaks ends the attempt. Only that file is requested here; further missing ones are
        // requested by later calls.
        if (it == cache_.end()) {
            prerender(file);
            return nullptr;
        }
        // A lane with no known file duration is taken to last as long as the cue.
        sources.push_back({it->second, lane.offsetSeconds, lane.fileDuration > 0 ? lane.fileDuration : cueDuration,
                           lane.trimStartSeconds, lane.trimEndSeconds});
    }
    Peaks peaks = WaveformOverview::combine(sources, cueDuration, overviewBuckets(cueDuration));
    evictSiblings(key);
    return &(overviewCache_[key] = std::move(peaks));
}

// Drops the results of the same kind and id under other keys, so an edited cue doesn't pile up old
// overviews. Two exclusion sets that give one cue different lanes also replace each other.
void WaveformStore::evictSiblings(const std::string& key)
{
    const auto prefix = siblingPrefix(key);
    if (!prefix)
        return;
    const auto sibling = [&](const std::string& other) { return other != key && other.starts_with(*prefix); };
    std::vector<std::string> stale;
    // The keys are gathered first because each one has to be erased from three maps.
    for (const auto& [other, _] : overviewCache_)
        if (sibling(other))
            stale.push_back(other);
    for (const auto& other : stale) {
        overviewCache_.erase(other);
        overviewMaxCache_.erase(other);
        overviewMipCache_.erase(other);
    }
    // Band keys start with another kind than overview keys, so one call clears siblings in one
    // family and leaves the other alone.
    std::erase_if(laneBandCache_, [&](const auto& entry) { return sibling(entry.first); });
}

// Clears what is held per file for its peaks. Overviews that mix the file in are left to
// dropDerived.
void WaveformStore::dropPeaks(const File& file)
{
    cache_.erase(file);
    peaksAnalysedAs_.erase(file);
    mipCache_.erase(file);
    loudPeakCache_.erase(file);
    // The queue must list the same files as mipCache_; a leftover name would take up one of the 24
    // places.
    std::erase(mipOrder_, file);
}

void WaveformStore::dropBands(const File& file)
{
    bandCache_.erase(file);
    bandsAnalysedAs_.erase(file);
    bandMipCache_.erase(file);
    std::erase(bandMipOrder_, file);
}

// Removes results computed from the file together with others, found by its tag in their keys.
// Without this they would go on showing the old contents, since a fingerprint holds the path and
// times but not the audio.
void WaveformStore::dropDerived(const File& file)
{
    const std::string tag = fileTag(file);
    eraseKeysContaining(overviewCache_, tag);
    eraseKeysContaining(overviewMaxCache_, tag);
    eraseKeysContaining(overviewMipCache_, tag);
    eraseKeysContaining(laneBandCache_, tag);
    if (lastBandMip_ && lastBandMip_->first.find(tag) != std::string::npos)
        lastBandMip_.reset();
    // BandMemo stores no key to search, so the memos are matched by their lanes. These are all of
    // the track's lanes, so a memo also goes when the file's lane was excluded from it.
    const auto usesFile = [&](const std::vector<Lane>& lanes) {
        return std::any_of(lanes.begin(), lanes.end(),
                           [&](const Lane& lane) { return lane.url && lane.url->path() == file.string(); });
    };
    if (memo_ && usesFile(memo_->lanes))
        memo_.reset();
    if (bandMemo_ && usesFile(bandMemo_->lanes))
        bandMemo_.reset();
}

} // namespace brevant
