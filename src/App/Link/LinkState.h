#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "Models/Common/Uuid.h"

namespace brevant {

// The main's transport as it sends it to its backups.
struct LinkState {
    double mainTime = 0; // the main's monotonic clock, seconds
    std::optional<Uuid> cueID;
    std::optional<Uuid> titleID;
    bool playing = false;
    bool inPreRoll = false;
    std::optional<double> preRollRemaining;
    double position = 0;
    std::optional<double> jumpAt;
    std::optional<double> jumpTo;
    bool exitLoop = false;
    bool exitCueLoop = false;
    bool clickOn = false;
    std::optional<bool> guideOn;
    std::optional<double> fadingOut;
    std::optional<Uuid> setlistID;
    std::optional<Uuid> preselectedID;
    std::optional<bool> announcesTriggers;

    bool operator==(const LinkState&) const = default;

    // Times and positions cleared, so that equal transports compare equal.
    LinkState transportPart() const;

    // Absent optionals are left out. Non-finite numbers are written as they are; the message
    // encoder refuses them.
    nlohmann::json toJson() const;
    // Every key optional (null too); a value of the wrong kind throws json::DecodeError.
    static LinkState fromJson(const nlohmann::json& value);
};

} // namespace brevant
