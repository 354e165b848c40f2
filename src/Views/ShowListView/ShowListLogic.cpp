/*
 * Computes what the show list displays and decides what its clicks and drops mean, without
 * touching a widget. One group turns cues and setlists into lengths, labels, summaries and menu
 * entries, and deriveRow gathers several of these into a row. Another reduces clicks to an
 * outcome, and drag positions to a new order or an insertion index, which the caller then applies.
 * The functions share no state; apart from deriveRow, which fills the row it is given, they return
 * fresh values.
 */
#include "Views/ShowListView/ShowListLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Kit/TimeText.h"
#include "Views/Theme/Theme.h"

namespace brevant::showlist {

double playedLength(const Track& track)
{
    // An out point at or before the in point counts as unset: start 10, end 0 and duration 60 give
    // 50 seconds.
    const double end = track.endSeconds > track.startSeconds ? track.endSeconds : track.duration;
    const double length = end - track.startSeconds;
    return std::isnan(length) || length < 0 ? 0.0 : length;
}

RunningTotal runningTotal(const TrackList& order)
{
    RunningTotal total;
    for (const Track& track : order) {
        // Skipping is tested first, so a skipped playlist cue does not set omitsPlaylist.
        if (track.skip)
            continue;
        if (track.isPlaylist()) {
            total.omitsPlaylist = true;
            continue;
        }
        total.seconds += playedLength(track);
    }
    return total;
}

QString totalTimeString(double seconds)
{
    // Far past any show (and past what a count of hundredths holds) the plain text's own rule applies.
    constexpr double hour = 3600;
    // The comparisons are negated so that NaN also takes the plain route. The upper bound keeps
    // seconds * 100 well inside a long long.
    if (!(seconds >= hour) || !(seconds < 1e15))
        return timeString(seconds);
    // Works in whole hundredths so that the fields cannot round apart: 9170 seconds become 917000,
    // which splits into 2 hours, 32 minutes, 50 seconds and 00.
    const auto hundredths = static_cast<long long>(std::floor(seconds * 100));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", hundredths / 360000, (hundredths / 6000) % 60,
                  (hundredths / 100) % 60, hundredths % 100);
    return QString::fromLatin1(text);
}

QString totalText(const RunningTotal& total, bool setlistActive)
{
    QString text = setlistActive ? QStringLiteral("Set") : QStringLiteral("Total");
    text += QStringLiteral(": ") + totalTimeString(total.seconds);
    if (total.omitsPlaylist)
        text += QStringLiteral(" + Playlist");
    return text;
}

FlagState preRollState(const Track& track)
{
    if (track.isPlaylist() || !track.timecodePreRollEnabled)
        return FlagState::inactive;
    // A crossfade overrides the pre-roll only when it is enabled and longer than zero; enabled
    // with zero seconds leaves the pre-roll active.
    if (track.crossfadeEnabled && track.crossfadeInSeconds > 0)
        return FlagState::overridden;
    return FlagState::active;
}

// For a playlist cue only its repeat setting counts. Any other cue is lit by looping as a whole or
// by at least one enabled loop.
bool loopLit(const Track& track)
{
    if (track.playlist)
        return track.playlist->repeats;
    return track.loopCue
           || std::any_of(track.loops.begin(), track.loops.end(), [](const Loop& l) { return l.enabled; });
}

// The first matching case wins: playlist, several audio files, no audio. A cue with audio and a
// count of at most one falls through with kind none, so the row shows no summary.
ContentSummary contentSummary(const Track& track, std::size_t audioFileCount)
{
    ContentSummary summary;
    if (track.playlist) {
        summary.playlistHint = true;
        const auto count = track.playlist->titles.size();
        if (count == 0) {
            summary.kind = ContentSummary::Kind::text;
            summary.text = QStringLiteral("Drop titles here");
        } else {
            summary.kind = ContentSummary::Kind::count;
            summary.text = QString::number(count);
            summary.symbol = QStringLiteral("music.note.list");
            summary.tooltip =
                QString::number(count) + QStringLiteral(" title") + (count == 1 ? QString() : QStringLiteral("s"));
        }
        return summary;
    }
    if (audioFileCount > 1) {
        summary.kind = ContentSummary::Kind::count;
        summary.text = QString::number(audioFileCount);
        summary.symbol = QStringLiteral("square.stack.3d.up");
        summary.tooltip = QString::number(audioFileCount) + QStringLiteral(" lanes with audio");
        return summary;
    }
    if (!track.hasAudio()) {
        summary.kind = ContentSummary::Kind::text;
        summary.text = QStringLiteral("Drop audio here");
    }
    return summary;
}

QString setlistDisplayName(const Setlist& setlist)
{
    return setlist.name.empty() ? QStringLiteral("Untitled Setlist") : QString::fromStdString(setlist.name);
}

// Copies names and ids out of the show, so the index does not follow later edits and has to be
// built again. The hash sets make each membership test cheap when many rows ask.
SetlistIndex SetlistIndex::of(const Show& show)
{
    SetlistIndex index;
    index.entries.reserve(show.setlists.size());
    for (const Setlist& setlist : show.setlists)
        index.entries.push_back({setlist.id, setlistDisplayName(setlist),
                                 std::unordered_set<Uuid>(setlist.trackIDs.begin(), setlist.trackIDs.end())});
    return index;
}

// Returns an entry for every setlist in show order, including those without the cue, which have
// `contains` false.
std::vector<SetlistMembership> SetlistIndex::memberships(const Uuid& cue) const
{
    std::vector<SetlistMembership> result;
    result.reserve(entries.size());
    for (const Entry& entry : entries)
        result.push_back({entry.id, entry.name, entry.ids.count(cue) > 0});
    return result;
}

// With setlists A and B, B active, edit mode gives: All Cues, divider, A, B checked, divider, New,
// Rename, Duplicate, Delete. The last three appear only with an active setlist, whose id they
// carry.
std::vector<SetlistMenuEntry> setlistMenu(const Show& show, AppMode mode)
{
    using Kind = SetlistMenuEntry::Kind;
    const auto active = show.activeSetlist();
    std::vector<SetlistMenuEntry> menu;
    menu.push_back({Kind::allCues, QStringLiteral("All Cues"), !active, std::nullopt});
    if (!show.setlists.empty())
        menu.push_back({Kind::divider, {}, false, std::nullopt});
    for (const Setlist& setlist : show.setlists)
        menu.push_back({Kind::setlist, setlistDisplayName(setlist), active && active->id == setlist.id, setlist.id});
    if (mode == AppMode::edit) {
        menu.push_back({Kind::divider, {}, false, std::nullopt});
        menu.push_back({Kind::newSetlist, QStringLiteral("New Setlist"), false, std::nullopt});
        if (active) {
            menu.push_back({Kind::rename, QStringLiteral("Rename Setlist…"), false, active->id});
            menu.push_back({Kind::duplicate, QStringLiteral("Duplicate Setlist"), false, active->id});
            menu.push_back({Kind::remove, QStringLiteral("Delete Setlist"), false, active->id});
        }
    }
    return menu;
}

QString runningOrderName(const Show& show)
{
    const auto active = show.activeSetlist();
    return active ? setlistDisplayName(*active) : QStringLiteral("Show");
}

bool sameRow(const RowInputs& a, const RowInputs& b)
{
    // Equal pointers settle it without comparing the cues; different pointers still match when
    // both are set and the cues are equal. A new input field in RowInputs must be compared here as
    // well, or its changes go unnoticed.
    if (a.track != b.track && !(a.track && b.track && *a.track == *b.track))
        return false;
    return a.number == b.number && a.isSelected == b.isSelected && a.isPreselected == b.isPreselected
           && a.isEditing == b.isEditing && a.canRemove == b.canRemove && a.removeLabel == b.removeLabel
           && a.setlists == b.setlists && a.mapKeyLabel == b.mapKeyLabel && a.mapComputerKey == b.mapComputerKey
           && a.laneFailed == b.laneFailed;
}

bool showsFileWarning(const RowInputs& row)
{
    return row.fileMissing || row.laneFailed;
}

// Needs row.track to be set, since it is dereferenced at once. It checks files on disk, which is
// why it belongs to building a row and not to painting.
void deriveRow(RowInputs& row)
{
    const Track& track = *row.track;
    const auto urls = track.audioURLs();
    row.fileMissing = std::any_of(urls.begin(), urls.end(), [](const FileUrl& url) { return !url.exists(); });
    row.summary = contentSummary(track, urls.size());
    row.displayName = QString::fromStdString(track.displayName());
    row.lengthText = timeString(playedLength(track));
    row.tint = track.colorHex ? colorFromHexText(QString::fromStdString(*track.colorHex)) : std::nullopt;
}

// The order of the tests is the priority: MIDI mapping, key mapping, show mode, and only then the
// selection rules. Ctrl and Shift together match neither modifier branch and act as a plain click.
TapOutcome reduceTap(const TapInput& in)
{
    using Kind = TapOutcome::Kind;
    if (in.midiMapMode)
        return {Kind::learnMidi, {}, false};
    if (in.keyMapMode)
        return {Kind::learnKey, {}, false};
    if (!in.editable)
        return {Kind::pick, {}, false};
    if (in.command && !in.shift) {
        if (in.selected == in.id)
            return {Kind::nothing, {}, false};
        std::set<Uuid> ids = in.selectedIDs;
        // Toggles the cue: erase returns 0 when it was not selected, and then it is added. The
        // primary cue never gets here, so it cannot be toggled off.
        if (!ids.erase(in.id))
            ids.insert(in.id);
        return {Kind::setSelection, ids, false};
    }
    if (in.shift && !in.command && in.selected) {
        const auto a = std::find(in.order.begin(), in.order.end(), *in.selected);
        const auto b = std::find(in.order.begin(), in.order.end(), in.id);
        if (a != in.order.end() && b != in.order.end()) {
            // Sorting the two positions makes the range work in both directions, ends included: in
            // A, B, C, D with D selected, Shift-click on B gives B, C, D. If either cue is not in
            // the order, the click counts as a plain one.
            const auto [first, last] = std::minmax(a, b);
            return {Kind::setSelection, std::set<Uuid>(first, last + 1), false};
        }
    }
    // With several cues selected, the first click only collapses the selection; renaming starts
    // when the primary cue was the only one.
    if (in.selected == in.id)
        return {Kind::collapse, {in.id}, in.selectedIDs.size() <= 1};
    return {Kind::select, {in.id}, false};
}

std::set<Uuid> idsAtOffsets(const TrackList& order, const std::set<int>& offsets)
{
    std::set<Uuid> ids;
    for (const int offset : offsets)
        if (offset >= 0 && static_cast<std::size_t>(offset) < order.size())
            ids.insert(order[static_cast<std::size_t>(offset)].id);
    return ids;
}

bool isReorder(bool hasFiles, const std::optional<Uuid>& draggingID, const std::optional<DragSource>& source,
               bool editable)
{
    // The source must be this same cue, so a stale draggingID_ or a drag begun elsewhere does not
    // count.
    return editable && !hasFiles && draggingID && source && *source == DragSource::cue(*draggingID);
}

int moveOffset(int from, int to)
{
    return from < to ? to + 1 : to;
}

std::optional<std::vector<Uuid>> liveMove(const std::vector<Uuid>& order, const Uuid& dragged, const Uuid& hovered)
{
    if (dragged == hovered)
        return std::nullopt;
    const auto from = std::find(order.begin(), order.end(), dragged);
    const auto to = std::find(order.begin(), order.end(), hovered);
    if (from == order.end() || to == order.end())
        return std::nullopt;
    const int f = static_cast<int>(from - order.begin());
    const int t = static_cast<int>(to - order.begin());
    const int offset = moveOffset(f, t);
    std::vector<Uuid> moved = order;
    moved.erase(moved.begin() + f);
    // The offset counts places before the removal, so moving down it is one too high after the
    // erase. From 0 onto 2 the offset is 3 and the insertion is at 2; from 2 onto 0 both are 0.
    moved.insert(moved.begin() + (offset > f ? offset - 1 : offset), dragged);
    return moved;
}

int titleInsertIndex(int rowIndex, double yInRow)
{
    // On row 3, a y of 25 gives 4, while exactly 20 still gives 3.
    return yInRow > 20.0 ? rowIndex + 1 : rowIndex;
}

int dropIndexBeside(double yInList, double scroll, double rowHeight, int rowCount)
{
    if (rowCount <= 0 || yInList < 0 || !(rowHeight > 0))
        return 0;
    // Adding a half before flooring picks the nearest boundary: with rows 40 high and no scroll, y
    // 55 gives 1 and y 65 gives 2. Clamping happens before the cast, so a far-off point cannot
    // overflow the int.
    const double boundary = std::floor((yInList + scroll) / rowHeight + 0.5);
    return static_cast<int>(std::clamp(boundary, 0.0, static_cast<double>(rowCount)));
}

std::string trimSpacesAndTabs(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string committedName(const std::string& typed, const std::string& before)
{
    // Trimming only serves the blank test; a name that is not blank is returned as typed, outer
    // spaces included.
    return trimSpacesAndTabs(typed).empty() ? before : typed;
}

int clampedAddCount(long long count)
{
    // Clamps as long long before narrowing, so huge counts cannot wrap: 0 becomes 1 and 5000
    // becomes 100.
    return static_cast<int>(std::clamp<long long>(count, 1, 100));
}

} // namespace brevant::showlist
