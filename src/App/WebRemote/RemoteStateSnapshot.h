#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/Show/ShowTrackList.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;

// The state message kept in parts: the show-wide keys, and one written entry per cue of the
// running order. A snapshot taken after an earlier one writes again only the cues that are no
// longer the same shared cue at the same place, so a large show costs little when a few cues
// changed, and the difference between two snapshots is the delta a page applies.
class RemoteStateSnapshot {
public:
    struct Row {
        TrackList::Pointer track; // the cue it was written from
        std::string bytes; // its entry of "cues"
    };

    // Reads the engine and the application state, reusing the rows of `previous`.
    static RemoteStateSnapshot take(const PlaybackEngine& engine, const PublishedState& state,
                                    const RemoteStateSnapshot* previous = nullptr);

    // The whole state message.
    QByteArray message() const;
    // The message that turns a page holding `before` into this: the show-wide keys that changed
    // under "set", the changed or added entries under "rows" and the length of the list under
    // "count". Nothing when the two are equal.
    std::optional<QByteArray> deltaFrom(const RemoteStateSnapshot& before) const;

    const nlohmann::json& head() const { return head_; }
    const std::vector<Row>& rows() const { return rows_; }

private:
    nlohmann::json head_; // every key but "cues"
    std::vector<Row> rows_;
};

} // namespace brevant
