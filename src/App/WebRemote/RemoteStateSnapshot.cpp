/*
 * Turns the engine's and the show's state into the JSON sent to web remotes. A snapshot holds one
 * ready-written entry per cue and a head with everything else. take builds it, reusing entries
 * from the previous snapshot; message writes it whole, and deltaFrom writes only what differs from
 * an earlier one. Both join the stored cue text to the head without parsing it again.
 */
#include "App/WebRemote/RemoteStateSnapshot.h"

#include <algorithm>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/ShowControl/ShowCommands.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/TimeText.h"
#include "Models/Common/HexColor.h"

namespace brevant {
namespace {

using JsonValue = nlohmann::json;

// By default dump throws on invalid UTF-8; here bad bytes become replacement characters, so one
// damaged name can't stop the whole message.
std::string written(const JsonValue& value)
{
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

// Only a colour made again from its value reaches the page, never the stored text.
std::optional<std::string> safeColor(const std::optional<std::string>& stored)
{
    if (!stored)
        return std::nullopt;
    const auto color = colorFromHex(*stored);
    if (!color)
        return std::nullopt;
    static constexpr char digits[] = "0123456789ABCDEF";
    // Each byte gives two digits, high half first: 10 is written as "0A".
    std::string text = "#";
    for (const auto byte : {color->red, color->green, color->blue}) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Places count from 1, as in the entries' "n", so 0 is free to mean no cue, or one that isn't in
// the play order.
std::int64_t positionIn(const TrackList& order, const std::optional<Uuid>& id)
{
    if (!id)
        return 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].id == *id)
            return static_cast<std::int64_t>(i) + 1;
    return 0;
}

double playingLength(const Track& track)
{
    // An end at or before the start counts as unset, and the track's duration takes its place.
    // Start 10, end 0 and duration 60 give 50 seconds; start 70 with the same values would give
    // -10 and is held at 0.
    const double end = track.startSeconds < track.endSeconds ? track.endSeconds : track.duration;
    return std::max(0.0, end - track.startSeconds);
}

std::string entryOf(const Track& track, std::size_t index)
{
    JsonValue entry{{"n", static_cast<std::int64_t>(index) + 1},
                    {"name", track.displayName()},
                    {"skip", track.skip},
                    {"len", timeString(playingLength(track)).toStdString()}};
    // Colour and kind are left out when they don't apply, which keeps long cue lists short.
    if (const auto color = safeColor(track.colorHex))
        entry["color"] = *color;
    if (track.isPlaylist())
        entry["kind"] = "playlist";
    return written(entry);
}

// "{" plus the head's members after the given text, as one object.
QByteArray objectWith(const std::string& first, const JsonValue& rest)
{
    // Both parts are joined as text. The head's opening brace is replaced by a comma and its
    // closing brace ends the result: `"a":1` and {"b":2} become {"a":1,"b":2}. A two-character
    // tail is the empty object "{}", where a comma would be wrong. The first part must hold at
    // least one member and no outer braces.
    const std::string tail = written(rest);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(first.size() + tail.size() + 2));
    out.append('{').append(first.data(), static_cast<qsizetype>(first.size()));
    if (tail.size() > 2)
        out.append(',').append(tail.data() + 1, static_cast<qsizetype>(tail.size() - 1));
    else
        out.append('}');
    return out;
}

} // namespace

RemoteStateSnapshot RemoteStateSnapshot::take(const PlaybackEngine& engine, const PublishedState& state,
                                              const RemoteStateSnapshot* previous)
{
    RemoteStateSnapshot snapshot;
    const Show& show = state.show();
    const TrackList order = show.playOrder();
    // The engine's current cue wins over the selection. The id may name a track that isn't found,
    // so focus can be null even when an id is set.
    const std::optional<Uuid> focusID =
        engine.currentCueID() ? engine.currentCueID() : state.selection().selectedTrackID();
    const Track* focus = focusID ? show.tracks.find(*focusID) : nullptr;

    snapshot.rows_.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TrackList::Pointer& track = order.shared(i);
        // The same shared cue at the same place writes the same entry.
        if (previous && i < previous->rows_.size() && previous->rows_[i].track == track)
            snapshot.rows_.push_back(previous->rows_[i]);
        else
            snapshot.rows_.push_back({track, entryOf(*track, i)});
    }

    JsonValue sections = JsonValue::array();
    JsonValue sectionColors = JsonValue::array();
    if (focus)
        for (const auto& section : focus->sections) {
            // The two arrays run in parallel, so a section without a usable colour still adds an
            // empty string to keep the indexes aligned.
            sections.push_back(section.name.empty() ? std::string("Section") : section.name);
            sectionColors.push_back(safeColor(section.colorHex).value_or(""));
        }
    // Both stay 0 without a playlist session, while its first title counts as 1.
    std::int64_t titleIndex = 0;
    std::int64_t titleCount = 0;
    if (const auto& session = engine.playlist().session()) {
        titleIndex = static_cast<std::int64_t>(session->index) + 1;
        titleCount = static_cast<std::int64_t>(session->order.size());
    }
    const auto next = ShowCommands::nextTrack(state);
    const auto setlist = show.activeSetlist();
    const bool inLoop = engine.activeLoopID().has_value();
    // Every pair starts with a string, so the JSON library reads this list as an object. The same
    // keys are written each time, even when empty, which is why deltaFrom needn't report removed
    // ones.
    snapshot.head_ = JsonValue{
        {"t", "state"},
        {"show", show.name},
        {"setlist", setlist ? setlist->name : std::string()},
        {"current", positionIn(order, focusID)},
        {"preselected", positionIn(order, state.selection().preselectedTrackID())},
        {"cue", focus ? focus->displayName() : std::string()},
        {"title",
         focus && focus->isPlaylist() && engine.playlistTitle() ? engine.playlistTitle()->fullName() : std::string()},
        {"titleIndex", titleIndex},
        {"titleCount", titleCount},
        {"next", next ? next->displayName() : std::string()},
        {"nextAutoplay", next ? next->autoplay : false},
        {"sections", std::move(sections)},
        {"sectionColors", std::move(sectionColors)},
        {"playing", engine.isPlaying()},
        {"inLoop", inLoop},
        {"exiting", inLoop && engine.loopExiting()},
        {"mode", state.mode() == AppMode::show ? "show" : "edit"},
        {"locked", state.lock().isShowLocked()},
        {"chasing", engine.isChasing()},
    };
    return snapshot;
}

QByteArray RemoteStateSnapshot::message() const
{
    std::string cues = "\"cues\":[";
    // Room for the prefix, the entries, their commas and the closing bracket, so the text is built
    // without growing again.
    std::size_t size = cues.size() + rows_.size() + 1;
    for (const auto& row : rows_)
        size += row.bytes.size();
    cues.reserve(size);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0)
            cues += ',';
        cues += rows_[i].bytes;
    }
    cues += ']';
    return objectWith(cues, head_);
}

std::optional<QByteArray> RemoteStateSnapshot::deltaFrom(const RemoteStateSnapshot& before) const
{
    JsonValue set = JsonValue::object();
    for (const auto& [key, value] : head_.items())
        if (const auto it = before.head_.find(key); it == before.head_.end() || *it != value)
            set[key] = value;
    // The message type isn't state; the delta carries its own.
    set.erase("t");
    std::string rows = "\"rows\":[";
    bool anyRow = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // The pointer test is the quick way; comparing the text also skips a cue that was replaced
        // but reads the same. Since entries carry their number, inserting a cue at the front
        // resends those it shifts.
        if (i < before.rows_.size()
            && (before.rows_[i].track == rows_[i].track || before.rows_[i].bytes == rows_[i].bytes))
            continue;
        if (anyRow)
            rows += ',';
        rows += rows_[i].bytes;
        anyRow = true;
    }
    rows += ']';
    // The length is compared separately because removing the last cues changes no remaining entry.
    // Going from 5 cues to 3 gives an empty "rows" with "count" 3.
    if (!anyRow && set.empty() && rows_.size() == before.rows_.size())
        return std::nullopt;
    // The count is sent in every delta, so the receiver can tell where the list now ends.
    return objectWith("\"count\":" + std::to_string(rows_.size()) + "," + rows,
                      JsonValue{{"set", std::move(set)}, {"t", "delta"}});
}

} // namespace brevant
