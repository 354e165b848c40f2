/*
 * Backs a loudness matching table: it lists the cues of the chosen scope, has their mixes measured
 * in the background and applies the levels that bring them to a target. Rows, target and texts are
 * worked out anew from the show, the settings and the store's cache on each call, so little is
 * kept here beyond the scope, the run flags and the failed mixes. Edits, device changes and scope
 * changes lead to measure(), which lets one run go at a time and queues at most one more. The
 * changed() signal tells listeners to read the results again.
 */
#include "App/Tools/LoudnessMatchModel.h"
#include "App/AppState/ShowLoudness.h"
#include "App/AppState/ShowLanes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "App/ShowCheck/ShowCheck.h"
#include "App/Support/TimerSource.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Models/Common/Constraint.h"
#include "Platform/Core/SettingsStore.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

const std::map<std::string, LoudnessMeasurement>& WaveformLoudnessStore::loudnessCache() const
{
    return store_.loudnessCache();
}

QFuture<std::optional<LoudnessMeasurement>> WaveformLoudnessStore::ensureLoudness(const LoudnessMatch::Mix& mix)
{
    return store_.ensureLoudness(mix);
}

void WaveformLoudnessStore::retry(const std::filesystem::path& file)
{
    store_.retry(file);
}

std::string loudnessNumber(double value, bool sign)
{
    if (!std::isfinite(value))
        return "-\u221E";
    // Rounded to a tenth first, so that -0.04 reads "0.0" and the sign follows the shown value.
    double rounded = std::round(value * 10) / 10;
    // Negative zero also compares equal to 0, so this assignment drops the minus sign that would
    // otherwise be printed as "-0.0".
    if (rounded == 0)
        rounded = 0;
    char buffer[32];
    // std::to_chars ignores the locale, so the decimal separator is a point whatever the user's
    // region. A value too long for the buffer reports an error and leaves the text without digits.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 1);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (sign && rounded >= 0)
        text.insert(text.begin(), '+');
    return text;
}

namespace {

double levelDb(double gain)
{
    const double limited = std::min(gain, Constraint::maxTrackAmplitude);
    // Written as a negated comparison so that NaN, for which >= is false, ends up at the floor
    // together with negative gains.
    if (!(limited >= 0))
        return -120;
    return 20 * std::log10(std::max(limited, 0.000001));
}

// Whether a cue's files are there to be read, each file looked at once per pass (cues often
// share files). A file that is gone or is no regular file (a FIFO, a folder) counts as missing,
// as the show check counts it: nothing of such a cue is measured.
class FilePresence {
public:
    bool missing(const LoudnessMatchModel::Row& row)
    {
        if (row.mix) {
            return std::any_of(row.mix->lanes.begin(), row.mix->lanes.end(),
                               [this](const LoudnessMatch::MixLane& lane) { return !present(lane.url.string()); });
        }
        // Without a mix there is no list of the lanes that count, so the cue's whole set of audio
        // files is checked. A cue with no files at all is not missing.
        const auto urls = row.track->audioURLs();
        return std::any_of(urls.begin(), urls.end(), [this](const FileUrl& url) { return !present(url.path()); });
    }

private:
    bool present(const std::string& path)
    {
        auto found = present_.find(path);
        // The answer lasts as long as this object. Callers make a new one for each pass, so a file
        // that comes back is noticed the next time.
        if (found == present_.end())
            found = present_.emplace(path, ShowCheck::audioFileExists(FileUrl::fromPath(path))).first;
        return found->second;
    }

    std::unordered_map<std::string, bool> present_;
};

} // namespace

LoudnessMatchModel::LoudnessMatchModel(ShowHistory& state, LoudnessStore& store, SettingsStore& settings,
                                       std::shared_ptr<TimerSource> timers,
                                       std::function<void(const std::string&)> notice, QObject* parent)
    : QObject(parent), state_(state), store_(store), settings_(settings), timers_(std::move(timers)),
      notice_(std::move(notice))
{
    debounce_ = timers_->makeTimer([this] { measure(); });
    // Connected before any future is set on the watcher, so the end of a run cannot be missed;
    // without that signal measuring_ would stay true.
    connect(&watcher_, &QFutureWatcherBase::finished, this, &LoudnessMatchModel::runFinished);
    connect(&state_, &ShowHistory::showChanged, this, &LoudnessMatchModel::showChanged);
    // A change of device measures at once, while edits of the show go through the debounce timer.
    connect(&state_, &ShowHistory::routingDeviceInUseChanged, this, [this] {
        measure();
        emit changed();
    });
    connect(&state_.selection(), &ShowSelection::selectedTrackIDsChanged, this, &LoudnessMatchModel::changed);
    connect(&state_.loudness(), &ShowLoudness::loudnessProgressChanged, this, &LoudnessMatchModel::changed);
}

LoudnessMatchModel::~LoudnessMatchModel()
{
    // The run itself goes on in the application state; only its report is dropped.
    watcher_.disconnect(this);
    // The timer's callback captures this object, so it must not fire once destruction has begun.
    debounce_->stop();
}

bool LoudnessMatchModel::debouncePending() const
{
    return debounce_->isActive();
}

void LoudnessMatchModel::setScope(const ShowLoudness::LoudnessScope& scope)
{
    if (scope == scope_)
        return;
    // The scope must be set before measure(), which reads it through rows(). If a run for the old
    // scope is still going, measure() only queues, and runFinished() then looks at the new scope.
    scope_ = scope;
    measure();
    emit changed();
}

// Playlists are left out. In a lane scope a cue without a mix is dropped, while in the cue scope
// it stays as a row without a mix, so that rowTexts() can explain it. Each row holds a plain
// pointer to a track of the show, so rows must not be kept across a change to the show.
std::vector<LoudnessMatchModel::Row> LoudnessMatchModel::rows() const
{
    std::vector<Row> rows;
    const Show& show = state_.show();
    rows.reserve(show.tracks.size());
    for (const Track& track : show.tracks) {
        if (track.isPlaylist())
            continue;
        auto mix = state_.loudness().loudnessMix(track, scope_);
        if (scope_.slotID && !mix)
            continue;
        rows.push_back({&track, std::move(mix)});
    }
    return rows;
}

// Gives the cached measurement of each row that has one. The cache is searched by the mix's key
// and not by the cue, so a changed mix with a new key counts as unmeasured, and cues with equal
// keys share one result.
std::map<Uuid, LoudnessMeasurement> LoudnessMatchModel::measurements() const
{
    std::map<Uuid, LoudnessMeasurement> result;
    const auto& cache = store_.loudnessCache();
    FilePresence files;
    for (const auto& row : rows()) {
        // A measurement made before a file went away no longer tells the cue's level.
        if (!row.mix || files.missing(row))
            continue;
        if (const auto it = cache.find(row.mix->key()); it != cache.end())
            result.emplace(row.track->id, it->second);
    }
    return result;
}

// Pairs the scope's slot with its position in the lane layout, which also serves as the index into
// a track's lanes. Returns nothing in the cue scope, and also when the slot is no longer in the
// layout.
std::optional<LoudnessMatchModel::Slot> LoudnessMatchModel::laneSlot() const
{
    if (!scope_.slotID)
        return std::nullopt;
    const auto& layout = state_.show().laneLayout;
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].id == *scope_.slotID)
            return Slot{std::int64_t(i), layout[i]};
    return std::nullopt;
}

std::vector<LoudnessMatchModel::Slot> LoudnessMatchModel::matchableSlots() const
{
    std::vector<Slot> offered;
    const Show& show = state_.show();
    for (std::size_t i = 0; i < show.laneLayout.size(); ++i) {
        const bool hasFile = std::any_of(show.tracks.begin(), show.tracks.end(), [i](const Track& track) {
            // A track may have fewer lanes than the layout has slots, so the index is checked
            // before it is used.
            return i < track.lanes.size() && track.lanes[i].url.has_value();
        });
        if (hasFile)
            offered.push_back({std::int64_t(i), show.laneLayout[i]});
    }
    return offered;
}

double LoudnessMatchModel::cueTargetLufs() const
{
    const auto stored = settings_.doubleValue(targetKey);
    return stored && std::isfinite(*stored) ? *stored : defaultTarget;
}

double LoudnessMatchModel::targetLufs() const
{
    // A target stored on the slot wins. Otherwise it is the median of what is measured: -20, -18
    // and -14 LUFS give -18, and no measurements give the default of -16. The median can move as
    // results arrive, until setTarget() or apply() stores a value.
    if (const auto slot = laneSlot()) {
        if (slot->slot.matchTargetLufs)
            return *slot->slot.matchTargetLufs;
        std::vector<double> values;
        for (const auto& [id, measurement] : measurements())
            values.push_back(measurement.lufs);
        return LoudnessMatch::median(std::move(values)).value_or(defaultTarget);
    }
    return cueTargetLufs();
}

void LoudnessMatchModel::setTarget(double value)
{
    if (!std::isfinite(value))
        return;
    if (const auto slot = laneSlot())
        state_.loudness().setLaneMatchTarget(slot->slot.id, value);
    else
        settings_.setDouble(targetKey, value);
    emit changed();
}

// Builds one set of texts per row, in the order of rows(). The target follows the same rules as
// targetLufs() but uses the measurements already looked up here, since calling that method would
// build the rows and check the files again. Change both together, or the table will show another
// target than the one apply() uses.
std::vector<LoudnessRowTexts> LoudnessMatchModel::rowTexts() const
{
    // The rows' mixes are worked out once and their measurements looked up in place.
    const auto shown = rows();
    const auto& cache = store_.loudnessCache();
    FilePresence files;
    std::vector<char> missing(shown.size(), 0);
    // These pointers lead into the store's cache, so nothing may change the cache while this
    // method runs.
    std::vector<const LoudnessMeasurement*> measured(shown.size(), nullptr);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        missing[i] = files.missing(shown[i]);
        if (shown[i].mix && !missing[i])
            if (const auto it = cache.find(shown[i].mix->key()); it != cache.end())
                measured[i] = &it->second;
    }
    const auto slot = laneSlot();
    double target = cueTargetLufs();
    if (slot) {
        if (slot->slot.matchTargetLufs) {
            target = *slot->slot.matchTargetLufs;
        } else {
            std::vector<double> values;
            for (const LoudnessMeasurement* m : measured)
                if (m)
                    values.push_back(m->lufs);
            target = LoudnessMatch::median(std::move(values)).value_or(defaultTarget);
        }
    }
    const auto& selected = state_.selection().selectedTrackIDs();
    std::vector<LoudnessRowTexts> texts;
    texts.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Row& row = shown[i];
        const Track& track = *row.track;
        LoudnessRowTexts t;
        t.id = track.id;
        t.name = track.displayName();
        t.selected = selected.count(track.id) > 0;
        if (measured[i]) {
            const auto& m = *measured[i];
            const auto proposal = state_.loudness().loudnessProposal(track, m, scope_, target);
            double gain = track.volume;
            if (slot && std::size_t(slot->index) < track.lanes.size())
                gain = track.lanes[std::size_t(slot->index)].volume;
            t.loudness = loudnessNumber(m.lufs);
            t.truePeak = loudnessNumber(m.truePeakDb);
            // The proposal is an absolute level, so the current one is subtracted to show the
            // step. A proposal of +3 dB for a gain of 0.5 (about -6.0 dB) reads "+9.0". In a lane
            // scope the current level is the lane's own, otherwise the cue's.
            t.change = loudnessNumber(proposal.gainDb - levelDb(gain), true);
            t.newPeak = loudnessNumber(proposal.resultingTruePeakDb);
            if (proposal.peakLimited) {
                t.note = "peak-limited — no headroom left to reach the target";
                t.noteWarns = true;
            } else if (proposal.atCeiling) {
                t.note = "at the +15 dB level ceiling";
                t.noteWarns = true;
            }
        } else {
            // The order matters: a missing file hides an earlier failure, and a known failure is
            // shown even while a run is going. The dash is left for rows that nothing is being
            // done about.
            if (missing[i])
                t.loudness = "missing";
            else if (row.mix && failed_->count(row.mix->key()))
                t.loudness = "unreadable";
            else if (row.mix && measuring_)
                t.loudness = "…";
            else
                t.loudness = "—";
        }
        if (!t.note && !row.mix && !scope_.slotID && track.hasAudio())
            t.note = "nothing of this cue plays through the main mix";
        texts.push_back(std::move(t));
    }
    return texts;
}

std::string LoudnessMatchModel::explanation() const
{
    std::string text;
    if (const auto slot = laneSlot()) {
        const std::string name = slot->slot.displayName(slot->index);
        const OutputRouting& routing = state_.lanes().routingInUse();
        const auto destination = routing.destinationForLaneAt(slot->index);
        if (routing.mainRouted && destination && *destination == routing.mainRoute)
            text = name
                   + " in every cue, measured on its own. It plays through the main mix, so this sets its balance "
                     "before the cue level — match the cues afterwards.";
        else
            text = name
                   + " in every cue, as its own output receives it (cue level included). Matching the cues "
                     "later keeps it where it is.";
    } else {
        text = "Integrated loudness (LUFS) of each cue's main mix — its lanes summed at their own levels — and the cue "
               "level that puts it on the target.";
    }
    // Added only while a device is in use whose routing differs from the show's own, since the
    // measured mixes then follow that device.
    if (const auto& device = state_.routingDeviceInUse();
        device && state_.lanes().routingInUse() != state_.show().showRouting())
        text += " Routed as " + device->name + " plays it now, which differs from the show's own routing.";
    return text;
}

std::string LoudnessMatchModel::statusText() const
{
    if (const auto& progress = state_.loudness().loudnessProgress())
        return "Measuring " + std::to_string(progress->done) + " of " + std::to_string(progress->total) + "…";
    return "Levels are set so no true peak goes above -1.0 dBFS, so the master limiter stays out of it.";
}

void LoudnessMatchModel::start()
{
    measure();
}

void LoudnessMatchModel::showChanged()
{
    // Restarted by every change: a burst of edits measures once, after the last.
    debounce_->start(debounceSeconds, 0, false);
    emit changed();
}

// Starts a run for the rows that have a mix, no cached measurement and all their files. Calls made
// during a run set one flag, so however many arrive, a single further pass follows. Earlier
// failures are not filtered out here, so those mixes are asked for again.
void LoudnessMatchModel::measure()
{
    if (measuring_) {
        remeasureQueued_ = true;
        return;
    }
    const auto measured = measurements();
    FilePresence files;
    std::set<Uuid> ids;
    for (const auto& row : rows())
        if (row.mix && !measured.count(row.track->id) && !files.missing(row))
            ids.insert(row.track->id);
    // Nothing to do must return before measuring_ is set, because no future would finish to clear
    // it.
    if (ids.empty())
        return;
    measuring_ = true;
    ++runs_;
    LoudnessStore* store = &store_;
    // The store outlives every window; the run may outlive this model. The store answers on the
    // main thread, where the failures are noted.
    watcher_.setFuture(
        state_.loudness().measureLoudness(ids, scope_, [store, failed = failed_](const LoudnessMatch::Mix& mix) {
            // The set of failures is held by shared pointer, so it stays valid if the run outlives
            // the model. The key is copied because the mix is only a reference and may be gone
            // when the result arrives.
            return store->ensureLoudness(mix).then(
                [failed, key = mix.key()](std::optional<LoudnessMeasurement> result) {
                    if (result)
                        failed->erase(key);
                    else
                        failed->insert(key);
                    return result;
                });
        }));
    emit changed();
}

void LoudnessMatchModel::runFinished()
{
    // Cleared before measure() is called below; otherwise that call would only queue itself again
    // and no run would start.
    measuring_ = false;
    if (remeasureQueued_) {
        remeasureQueued_ = false;
        measure();
    }
    emit changed();
}

void LoudnessMatchModel::remeasure()
{
    // Collected in a set first, so a file shared by several cues is retried once. All tracks of
    // the show are covered, not just the rows of the current scope.
    std::set<std::filesystem::path> files;
    for (const Track& track : state_.show().tracks)
        for (const auto& url : track.audioURLs())
            files.insert(url.path());
    for (const auto& file : files)
        store_.retry(file);
    failed_->clear();
    // With the old results forgotten, the rows count as unmeasured again. If a run is still going,
    // this only queues the next one.
    measure();
    emit changed();
}

std::set<Uuid> LoudnessMatchModel::allRowIDs() const
{
    std::set<Uuid> ids;
    for (const auto& row : rows())
        ids.insert(row.track->id);
    return ids;
}

// Applies to those of the given cues that have a usable measurement and silently leaves out the
// rest, so passing allRowIDs() is fine while some are unmeasured. Returns nothing, and sends no
// notice, if none remain.
std::optional<std::string> LoudnessMatchModel::apply(const std::set<Uuid>& ids)
{
    std::map<Uuid, LoudnessMeasurement> entries;
    for (const auto& [id, measurement] : measurements())
        if (ids.count(id))
            entries.emplace(id, measurement);
    if (entries.empty())
        return std::nullopt;
    // Read before any level changes. In a lane scope without a stored target this is the median of
    // all measured rows, not only of the chosen ones, and it is then stored on the slot so that
    // later measurements do not move it.
    const double target = targetLufs();
    if (const auto slot = laneSlot(); slot && !slot->slot.matchTargetLufs)
        state_.loudness().setLaneMatchTarget(slot->slot.id, target);
    auto message = state_.loudness().applyLoudnessMatch(entries, target, scope_);
    if (!message)
        message = "Levels matched to " + loudnessNumber(target) + " LUFS.";
    if (notice_)
        notice_(*message);
    emit changed();
    return message;
}

} // namespace brevant
