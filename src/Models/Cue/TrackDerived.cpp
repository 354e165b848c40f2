/*
 * Computes what a cue's stored values mean together: its files, audible lanes, clicks, pre-roll,
 * playlist titles and loop limits. Nothing is cached, so each call reflects the current members.
 * The click questions build on one another: beatGridUsable guards the tempo, playsLiveClick and
 * playsPreRollClick add the switches, and the count-in methods add the rendered click or the bar
 * count. The loop drags all take their limits from loopGap and return a new span without changing
 * the cue.
 */
#include <algorithm>
#include <cmath>

#include "Models/Cue/Track.h"

namespace brevant {
namespace {

constexpr double minimumLoopLength = 0.05;
// Lets loops that touch, or overlap by a rounding error, still count as neighbours.
constexpr double loopTolerance = 0.001;

const Loop* findLoop(const std::vector<Loop>& loops, const Uuid& id)
{
    const auto it = std::find_if(loops.begin(), loops.end(), [&](const Loop& loop) { return loop.id == id; });
    return it == loops.end() ? nullptr : &*it;
}

} // namespace

std::string Track::displayName() const
{
    if (!name.empty())
        return name;
    if (isPlaylist())
        return "Playlist";
    const std::vector<FileUrl> urls = audioURLs();
    if (!urls.empty())
        return urls.front().baseName();
    return "Empty Cue";
}

std::vector<FileUrl> Track::audioURLs() const
{
    std::vector<FileUrl> urls;
    // A playlist hides the lanes' files completely, even when none of its titles has a file.
    if (playlist) {
        for (const PlaylistTitle& title : playlist->titles)
            if (title.url)
                urls.push_back(*title.url);
    } else {
        for (const Lane& lane : lanes)
            if (lane.url)
                urls.push_back(*lane.url);
    }
    return urls;
}

bool Track::fileMissing() const
{
    // The files are checked again on each call. A cue without files has none missing, so the
    // result is false.
    const std::vector<FileUrl> urls = audioURLs();
    return std::any_of(urls.begin(), urls.end(), [](const FileUrl& url) { return !url.exists(); });
}

bool Track::hasAudio() const
{
    // Titles count even without a file, so this can be true while audioURLs is empty.
    if (playlist)
        return !playlist->titles.empty();
    return std::any_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return lane.url.has_value(); });
}

std::vector<Lane> Track::visibleLanes() const
{
    std::vector<Lane> visible;
    std::copy_if(lanes.begin(), lanes.end(), std::back_inserter(visible),
                 [](const Lane& lane) { return !lane.hidden; });
    return visible;
}

double Track::laneDuration() const
{
    // Generated lanes count only when no visible ordinary lane has a file. With no offsets, a song
    // of 180 seconds beside a generated click of 185 gives 180; the click alone gives 185.
    const auto candidate = [](const Lane& lane) { return !lane.hidden && lane.url; };
    const bool anyOrdinary =
        std::any_of(lanes.begin(), lanes.end(), [&](const Lane& lane) { return candidate(lane) && !lane.generated; });
    double longest = 0;
    for (const Lane& lane : lanes) {
        if (!candidate(lane) || (anyOrdinary && lane.generated))
            continue;
        longest = std::max(longest, lane.offsetSeconds + lane.fileDuration);
    }
    return longest;
}

std::vector<bool> Track::laneAudibility(const std::vector<Lane>& lanes)
{
    // A hidden soloed lane does not silence the others. Solo also beats mute: a visible lane that
    // is both soloed and muted is heard.
    const bool soloInForce =
        std::any_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return lane.soloed && !lane.hidden; });
    std::vector<bool> audible;
    audible.reserve(lanes.size());
    for (const Lane& lane : lanes)
        audible.push_back(!lane.hidden && (soloInForce ? lane.soloed : !lane.muted));
    return audible;
}

bool Track::laneIsAudible(const Lane& lane, const std::vector<Lane>& lanes)
{
    if (lane.hidden)
        return false;
    // The same rule as in laneAudibility, for one lane; keep the two in step. This scans the list
    // on each call, so laneAudibility suits a whole cue better.
    const bool soloInForce =
        std::any_of(lanes.begin(), lanes.end(), [](const Lane& other) { return other.soloed && !other.hidden; });
    return soloInForce ? lane.soloed : !lane.muted;
}

std::vector<Lane> Track::overviewLanes(const std::set<Uuid>& excluding) const
{
    const std::vector<bool> audible = laneAudibility(lanes);
    std::vector<Lane> result;
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (audible[i] && !excluding.contains(lanes[i].id))
            result.push_back(lanes[i]);
    return result;
}

bool Track::beatGridUsable() const
{
    // Written as a negation so that a NaN tempo is refused too.
    if (!beatgridEnabled || !(bpm > 0))
        return false;
    // An absurdly slow tempo must not give an endless bar either.
    const double bar = 240.0 / bpm;
    // A bar is four beats. At 120 bpm it lasts 2 seconds, and 0.25 bars per line gives a line
    // every 0.5 seconds. A zero, negative or NaN beatgridBars fails the test below.
    const double line = (60.0 / bpm) * 4.0 * beatgridBars;
    return line > 0 && std::isfinite(line) && std::isfinite(bar);
}

namespace {

double preRollLength(const Track& track)
{
    // Divides by bpm, so callers check beatGridUsable before using bars. Counts below 1 are raised
    // to 1; 2 bars at 120 bpm last 4 seconds.
    if (track.timecodePreRollBars)
        return (240.0 / track.bpm) * static_cast<double>(std::max<std::int64_t>(1, *track.timecodePreRollBars));
    return std::max(0.0, track.timecodePreRollSeconds);
}

} // namespace

double Track::effectivePreRollSeconds() const
{
    if (!timecodePreRollEnabled)
        return 0;
    // Bars need a usable grid. Without one, the stored seconds apply instead.
    if (timecodePreRollBars && beatGridUsable())
        return preRollLength(*this);
    return std::max(0.0, timecodePreRollSeconds);
}

bool Track::playsLiveClick() const
{
    return liveClickEnabled && beatGridUsable();
}

bool Track::playsLiveClick(const Lane& lane, std::optional<std::size_t> clickSlot) const
{
    // Only the lane in the click slot qualifies, and only while it has no file. The slot is
    // checked against the list size before it is used as an index.
    return playsLiveClick() && !lane.url && clickSlot && *clickSlot < lanes.size() && lanes[*clickSlot].id == lane.id;
}

// The grid test must stay ahead of preRollLength, which divides by bpm. A pre-roll of 0 seconds
// gives false, whereas 0 bars count as 1 and can still give true.
bool Track::playsPreRollClick() const
{
    // The grid is usable here, so a pre-roll in bars has a finite length.
    return preRollClickEnabled && beatGridUsable() && timecodePreRollEnabled && preRollLength(*this) > 0;
}

std::optional<std::int64_t> Track::countInBars() const
{
    if (!playsPreRollClick() || !timecodePreRollBars)
        return std::nullopt;
    return std::max<std::int64_t>(1, *timecodePreRollBars);
}

std::int64_t Track::countInChoice() const
{
    if (!playsPreRollClick())
        return 0;
    if (timecodePreRollBars)
        return std::max<std::int64_t>(1, *timecodePreRollBars);
    return -1;
}

std::optional<GeneratedAudio> Track::renderedClick() const
{
    // Hidden lanes are searched too, and the first lane with a generated click file decides.
    for (const Lane& lane : lanes)
        if (lane.url && lane.generated && lane.generated->kind == GeneratedAudio::Kind::click)
            return lane.generated;
    return std::nullopt;
}

bool Track::sectionCountInsHeard() const
{
    if (!playsLiveClick())
        return false;
    const auto click = renderedClick();
    return click && click->sectionCountIns;
}

bool Track::clickPlaysThroughout() const
{
    if (!playsLiveClick())
        return false;
    // Opposite of sectionCountInsHeard while the live click plays: no rendered click means the
    // click runs throughout. With the live click off, both are false.
    const auto click = renderedClick();
    return !click || !click->sectionCountIns;
}

std::optional<std::int64_t> Track::countInBars(const Section& section) const
{
    return sectionCountInsHeard() ? section.countInBars : std::nullopt;
}

std::vector<Track::SectionCountIn> Track::sectionCountIns() const
{
    // Gives one entry per section in list order, even where no count-in is heard, so indexes match
    // those of sections.
    const bool heard = sectionCountInsHeard();
    std::vector<SectionCountIn> result;
    result.reserve(sections.size());
    for (const Section& section : sections)
        result.push_back({section.timeSeconds, heard ? section.countInBars : std::nullopt});
    return result;
}

std::optional<std::size_t> Track::playlistSlotIndex(std::optional<std::size_t> clickSlot,
                                                    std::optional<std::size_t> guideSlot) const
{
    if (!isPlaylist() || lanes.empty())
        return std::nullopt;
    // An unset slot equals no index and so excludes nothing. With the click on 0 and the guide on
    // 1, a third lane gives 2; with just those two lanes, the result falls back to 0.
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (i != clickSlot && i != guideSlot)
            return i;
    return 0;
}

Track Track::playlistTitleTrack(const PlaylistTitle& title, std::int64_t slotIndex, double gain) const
{
    // Starts from defaults, so whatever is not copied here, such as loops, sections and the beat
    // grid, is absent from the temporary cue.
    Track cue;
    cue.id = id;
    cue.name = name;
    cue.volume = volume;
    cue.crossfadeEnabled = crossfadeEnabled;
    cue.crossfadeInSeconds = crossfadeInSeconds;
    cue.notes = notes;
    cue.autoplay = autoplay;
    cue.skip = skip;
    cue.colorHex = colorHex;
    cue.timecodeStartSeconds = timecodeStartSeconds;

    cue.lanes.reserve(lanes.size());
    // Keeps the number, order and ids of the lanes but not their content, so slot numbers still
    // fit and no other file plays.
    for (const Lane& lane : lanes) {
        Lane empty;
        empty.id = lane.id;
        cue.lanes.push_back(std::move(empty));
    }
    // An index out of range leaves all lanes empty, though the cue still takes the title's
    // duration.
    if (slotIndex >= 0 && static_cast<std::size_t>(slotIndex) < cue.lanes.size()) {
        Lane& lane = cue.lanes[static_cast<std::size_t>(slotIndex)];
        lane.url = title.url;
        lane.relativePath = title.relativePath;
        lane.fileDuration = title.fileDuration;
        lane.channelCount = title.channelCount;
        lane.volume = gain;
    }
    cue.duration = title.fileDuration;
    cue.endSeconds = title.fileDuration;
    cue.fade = FadeSettings{0.01, 0.01};
    // These three switches are on by default, so they must be turned off here.
    cue.guideEnabled = false;
    cue.midiTriggersEnabled = false;
    cue.oscTriggersEnabled = false;
    return cue;
}

TimeBounds Track::loopGap(const Uuid& loopID) const
{
    const Loop* loop = findLoop(loops, loopID);
    if (!loop)
        return {0, duration};
    double lower = 0;
    bool haveLower = false;
    double upper = duration;
    bool haveUpper = false;
    // For a loop from 6 to 8 between loops 0 to 4 and 10 to 12, the gap is 4 to 10. Loops that
    // overlap it by more than the tolerance match neither test and set no limit. The flags let the
    // first neighbour replace the default bound even if it lies outside the cue.
    for (const Loop& other : loops) {
        if (other.id == loopID)
            continue;
        if (other.endSeconds <= loop->startSeconds + loopTolerance && (!haveLower || other.endSeconds > lower)) {
            lower = other.endSeconds;
            haveLower = true;
        }
        if (other.startSeconds >= loop->endSeconds - loopTolerance && (!haveUpper || other.startSeconds < upper)) {
            upper = other.startSeconds;
            haveUpper = true;
        }
    }
    return {lower, upper};
}

std::optional<TimeSpan> Track::clampedLoopStart(const Uuid& loopID, double time) const
{
    const Loop* loop = findLoop(loops, loopID);
    if (!loop)
        return std::nullopt;
    const TimeBounds gap = loopGap(loopID);
    const double end = loop->endSeconds;
    // With that gap of 4 to 10 and a loop from 6 to 8, dragging the start to 9 stops at 7.95, and
    // dragging it to 1 stops at 4.
    return TimeSpan{std::max(gap.lower, std::min(time, end - minimumLoopLength)), end};
}

std::optional<TimeSpan> Track::clampedLoopEnd(const Uuid& loopID, double time) const
{
    const Loop* loop = findLoop(loops, loopID);
    if (!loop)
        return std::nullopt;
    const TimeBounds gap = loopGap(loopID);
    const double start = loop->startSeconds;
    // The gap's upper edge is applied last and wins. For the same loop, 5 becomes 6.05 and 15
    // becomes 10.
    return TimeSpan{start, std::min(std::max(time, start + minimumLoopLength), gap.upper)};
}

std::optional<TimeSpan> Track::clampedLoopMove(const Uuid& loopID, double toStart) const
{
    const Loop* loop = findLoop(loops, loopID);
    if (!loop)
        return std::nullopt;
    const TimeBounds gap = loopGap(loopID);
    const double length = loop->endSeconds - loop->startSeconds;
    const double lo = std::max(gap.lower, 0.0);
    const double hi = std::min(gap.upper - length, duration - length);
    // The length is kept, unlike in a section move. The loop from 6 to 8 moved to 9 lands on 8 to
    // 10. If hi falls below lo, the loop is too long for its room and starts at lo.
    const double start = std::max(lo, std::min(std::max(lo, hi), toStart));
    return TimeSpan{start, start + length};
}

} // namespace brevant
