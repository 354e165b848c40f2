#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/Common/Uuid.h"
#include "Models/Cue/Lane.h"

namespace brevant {

class PlayerNode;

// Which lanes of which cues could not be read: files that did not open when their cue was
// loaded, and lanes whose reader met a read error or the end of its data early while the cue was
// loaded. A reader reports through its player's failure count, an atomic it only adds to, so
// that nothing on the audio or reader side waits for the main thread. Main thread only.
class LaneFailures {
public:
    // One lane of the loaded cue that went silent.
    struct Failed {
        std::size_t index = 0;
        std::string fileName;
    };

    // The cue just loaded: its lanes, the player of each (none where nothing plays) and the
    // indices of the lanes whose files did not open. What was known of that cue before is
    // forgotten. True when the failed lanes changed.
    bool loaded(const Uuid& cue, const std::vector<Lane>& lanes,
                const std::vector<std::shared_ptr<const PlayerNode>>& players,
                const std::vector<std::size_t>& unopened);
    // The lanes of the loaded cue whose reader failed since the last call, each reported once.
    std::vector<Failed> poll();

    // Per cue, the lanes that failed.
    const std::map<Uuid, std::set<Uuid>>& failed() const { return failed_; }

private:
    struct Watched {
        std::shared_ptr<const PlayerNode> player;
        std::uint64_t failures = 0; // as last seen
        Uuid lane;
        std::string fileName;
        std::size_t index = 0;
    };
    std::optional<Uuid> cue_;
    std::vector<Watched> watched_;
    std::map<Uuid, std::set<Uuid>> failed_;
};

} // namespace brevant
