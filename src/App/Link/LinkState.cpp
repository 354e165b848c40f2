/*
 * Turns a transport state into the JSON object the link sends and back, and reduces a state to the
 * part worth comparing. toJson and fromJson spell the same keys separately, so a key renamed in
 * one has to be renamed in the other. An empty optional writes no key and a missing key reads back
 * as empty, while a missing plain field reads as zero or false.
 */
#include "App/Link/LinkState.h"

#include "App/Link/LinkJson.h"

namespace brevant {

LinkState LinkState::transportPart() const
{
    LinkState part = *this;
    part.mainTime = 0;
    part.position = 0;
    // A running pre-roll is set to 0 and not emptied, so a state inside a pre-roll still differs
    // from one without it, while the seconds left do not count. fadingOut follows the same rule.
    if (part.preRollRemaining)
        part.preRollRemaining = 0;
    if (part.fadingOut)
        part.fadingOut = 0;
    return part;
}

nlohmann::json LinkState::toJson() const
{
    nlohmann::json out = nlohmann::json::object();
    out["mainTime"] = mainTime;
    out["playing"] = playing;
    out["inPreRoll"] = inPreRoll;
    out["position"] = position;
    out["exitLoop"] = exitLoop;
    out["exitCueLoop"] = exitCueLoop;
    out["clickOn"] = clickOn;
    // The test is on the optional, not on what it holds: guideOn holding false is still written as
    // false.
    const auto put = [&out](const char* key, const auto& value) {
        if (value)
            out[key] = linkjson::encode(*value);
    };
    put("cueID", cueID);
    put("titleID", titleID);
    put("preRollRemaining", preRollRemaining);
    put("jumpAt", jumpAt);
    put("jumpTo", jumpTo);
    put("guideOn", guideOn);
    put("fadingOut", fadingOut);
    put("setlistID", setlistID);
    put("preselectedID", preselectedID);
    put("announcesTriggers", announcesTriggers);
    return out;
}

LinkState LinkState::fromJson(const nlohmann::json& value)
{
    using namespace linkjson;
    if (!value.is_object())
        throw json::DecodeError("a state is not an object");
    LinkState s;
    s.mainTime = optionalNumber(value, "mainTime").value_or(0);
    s.cueID = optionalUuid(value, "cueID");
    s.titleID = optionalUuid(value, "titleID");
    s.playing = optionalBool(value, "playing").value_or(false);
    s.inPreRoll = optionalBool(value, "inPreRoll").value_or(false);
    s.preRollRemaining = optionalNumber(value, "preRollRemaining");
    s.position = optionalNumber(value, "position").value_or(0);
    s.jumpAt = optionalNumber(value, "jumpAt");
    s.jumpTo = optionalNumber(value, "jumpTo");
    s.exitLoop = optionalBool(value, "exitLoop").value_or(false);
    s.exitCueLoop = optionalBool(value, "exitCueLoop").value_or(false);
    s.clickOn = optionalBool(value, "clickOn").value_or(false);
    s.guideOn = optionalBool(value, "guideOn");
    s.fadingOut = optionalNumber(value, "fadingOut");
    s.setlistID = optionalUuid(value, "setlistID");
    s.preselectedID = optionalUuid(value, "preselectedID");
    s.announcesTriggers = optionalBool(value, "announcesTriggers");
    return s;
}

} // namespace brevant
