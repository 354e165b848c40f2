#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "App/Link/LinkState.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// What a backup does about one transport state of its main: a plain value that compares the
// main's state with the backup's own transport and remembers enough (strikes, the last move,
// learned leads) to ride out network jitter instead of seeking on every message. Every time it
// stores is the backup's monotonic clock in seconds.
struct LinkFollowPolicy {
    // The backup's own transport at one moment.
    struct Local {
        std::optional<Uuid> loadedCue;
        std::optional<Uuid> titleID;
        bool playing = false;
        bool inPreRoll = false;
        std::optional<double> preRollRemaining;
        bool fadingOut = false;
        double position = 0;
        std::optional<double> jumpAt;
        std::optional<double> jumpTo;
        bool exitLoop = false;
        bool exitCueLoop = false;
        std::optional<std::pair<double, double>> activeLoop;
        bool clickOn = false;
        bool guideOn = false;
        std::optional<Uuid> setlistID;
        std::optional<Uuid> preselectedID;
        std::set<Uuid> cues;
        bool operator==(const Local&) const = default;
    };

    struct Actions {
        struct Start {
            Uuid cue;
            double position = 0;
            std::optional<double> preRoll;
            bool operator==(const Start&) const = default;
        };
        struct Park {
            Uuid cue;
            double position = 0;
            bool operator==(const Park&) const = default;
        };
        struct Stop {
            std::optional<double> fade;
            bool operator==(const Stop&) const = default;
        };
        struct Seek {
            double position = 0;
            bool operator==(const Seek&) const = default;
        };
        struct Title {
            Uuid id;
            // While the main plays: where its title is by now, the start lead added; the backup
            // starts the title there rather than late by the message's way. None: from the start.
            std::optional<double> position;
            bool operator==(const Title&) const = default;
        };
        struct Intent {
            std::optional<double> jumpAt;
            std::optional<double> jumpTo;
            bool exitLoop = false;
            bool exitCueLoop = false;
            bool operator==(const Intent&) const = default;
        };
        struct Click {
            Uuid cue;
            bool on = false;
            bool operator==(const Click&) const = default;
        };
        struct Guide {
            Uuid cue;
            bool on = false;
            bool operator==(const Guide&) const = default;
        };
        struct Setlist {
            std::optional<Uuid> id;
            bool operator==(const Setlist&) const = default;
        };
        struct Preselect {
            std::optional<Uuid> id;
            bool operator==(const Preselect&) const = default;
        };
    };
    using Action = std::variant<Actions::Start, Actions::Park, Actions::Stop, Actions::Seek, Actions::Title,
                                Actions::Intent, Actions::Click, Actions::Guide, Actions::Setlist, Actions::Preselect>;

    struct Decision {
        std::vector<Action> actions;
        std::optional<Uuid> missingCue;
        bool operator==(const Decision&) const = default;
    };

    static constexpr double never = -std::numeric_limits<double>::infinity();

    // Tuning, fixed after creation.
    double tolerance = 0.05;
    std::int64_t strikesToSeek = 3;
    double locateDrift = 1.0;
    double grace = 0.75;
    double retry = 1.0;

    // State.
    std::int64_t strikes = 0;
    double lastMove = never;
    std::optional<std::pair<std::string, double>> lastIntent;
    std::optional<std::pair<Uuid, double>> lastTitle;
    double lastJumpSeen = never;
    // The jump this backup held at the last message (where it leaves, where it lands).
    std::optional<std::pair<double, double>> heldJump;
    double startLead = 0;
    double seekLead = 0;
    double appliedLead = 0;
    bool lastMoveWasSeek = false;

    Decision transport(const LinkState& remote, double mainNow, const Local& local, double now);
    static bool wantsMore(const LinkState& remote, const Local& local);
    // "12.500>30.000|true|false", "-|false|false".
    static std::string intentKey(std::optional<double> jumpAt, std::optional<double> jumpTo, bool exitLoop,
                                 bool exitCueLoop);
    // Forgets strikes and timing when following begins or ends; learned leads stay.
    void resetFollowing();
};

// The action's case name and payload, for trace lines.
std::string describe(const LinkFollowPolicy::Action& action);

} // namespace brevant
