/*
 * Compares the main's reported transport with the backup's own and answers with the actions that
 * bring the backup into line. transport() settles the coarse cases first (no cue, unknown cue,
 * fading, stopped, not yet started) and returns as soon as one applies; guide, title, pending jump
 * and drift matter once both play the same cue. Its calls share the strike count, the time of the
 * last move and the learned leads, so one instance has to see the messages in order.
 */
#include "App/Link/LinkFollowPolicy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace brevant {
namespace {

// Fixed three decimals with a point whatever the process locale says.
std::string fixed3(double value)
{
    // Room for the longest case: the largest double has 309 digits before the point, and sign,
    // point and three decimals bring it to 314 characters.
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 3);
    if (result.ec != std::errc())
        return "?";
    return std::string(buffer.data(), result.ptr);
}

std::string uuidText(const std::optional<Uuid>& id)
{
    return id ? id->toString() : std::string("none");
}

std::string numberText(const std::optional<double>& value)
{
    return value ? fixed3(*value) : std::string("none");
}

} // namespace

std::string LinkFollowPolicy::intentKey(std::optional<double> jumpAt, std::optional<double> jumpTo, bool exitLoop,
                                        bool exitCueLoop)
{
    // A jump without a landing point is written as landing at 0, so 12.5 alone gives
    // "12.500>0.000".
    std::string key = jumpAt ? fixed3(*jumpAt) + ">" + fixed3(jumpTo.value_or(0)) : std::string("-");
    key += exitLoop ? "|true" : "|false";
    key += exitCueLoop ? "|true" : "|false";
    return key;
}

// One-sided on purpose of its use: true when the main shows a jump or loop exit the backup lacks,
// false when the backup merely holds something extra. A jump with just one of its two times counts
// as no jump.
bool LinkFollowPolicy::wantsMore(const LinkState& remote, const Local& local)
{
    if (remote.jumpAt && remote.jumpTo) {
        // Times less than 2 ms apart count as the same jump, even where rounding gives them
        // different keys, as with 12.500 and 12.501.
        if (!local.jumpAt || !local.jumpTo || std::abs(*local.jumpAt - *remote.jumpAt) >= 0.002
            || std::abs(*local.jumpTo - *remote.jumpTo) >= 0.002)
            return true;
    }
    if (remote.exitLoop && !local.exitLoop)
        return true;
    return remote.exitCueLoop && !local.exitCueLoop;
}

void LinkFollowPolicy::resetFollowing()
{
    strikes = 0;
    // With minus infinity the time since the last move is infinite, so the first move after a
    // reset is not held back by the grace period.
    lastMove = never;
    lastJumpSeen = never;
    lastIntent.reset();
    lastTitle.reset();
    heldJump.reset();
}

LinkFollowPolicy::Decision LinkFollowPolicy::transport(const LinkState& remote, double mainNow, const Local& local,
                                                       double now)
{
    Decision decision;
    auto& actions = decision.actions;
    const bool live = local.playing && !local.fadingOut;
    // Clamped at zero so that a main time slightly ahead of mainNow does not pull the target
    // backwards.
    const double age = std::max(0.0, mainNow - remote.mainTime);
    const bool quiet = now - lastMove >= grace;

    if (!remote.cueID) {
        strikes = 0;
        // A backup that is already stopped or fading gets no further stop. Here lastMove stays as
        // it was, so this stop does not delay the next start.
        if (live)
            actions.push_back(Actions::Stop{});
        return decision;
    }
    const Uuid cue = *remote.cueID;
    if (!local.cues.count(cue)) {
        strikes = 0;
        decision.missingCue = cue;
        if (live)
            actions.push_back(Actions::Stop{});
        return decision;
    }
    if (remote.fadingOut) {
        strikes = 0;
        if (live)
            actions.push_back(Actions::Stop{remote.fadingOut});
        return decision;
    }
    if (!remote.playing) {
        strikes = 0;
        if (local.playing) {
            if (!local.fadingOut) {
                // Stopping and parking take separate messages: with a stop at 10.0 and a grace of
                // 0.75, parking can follow from 10.75, once the fade is over.
                actions.push_back(Actions::Stop{});
                lastMove = now;
            }
            return decision;
        }
        if (local.fadingOut || !quiet)
            return decision;
        // Already parked in the right place. The position is compared without the message's age,
        // since a stopped main does not move on.
        if (local.loadedCue == cue && std::abs(local.position - remote.position) <= tolerance
            && (!remote.titleID || remote.titleID == local.titleID))
            return decision;
        lastMove = now;
        actions.push_back(Actions::Park{cue, remote.position});
        if (remote.titleID && remote.titleID != local.titleID)
            actions.push_back(Actions::Title{*remote.titleID, std::nullopt});
        return decision;
    }

    // A playing main has moved on since it sent the state: position 30.0 sent 0.2 s ago gives
    // 30.2. In the pre-roll the position stands still and the countdown takes the age instead.
    const double target = remote.inPreRoll ? remote.position : remote.position + age;
    // A backup that is fading out counts as not playing, so it is started anew even with the right
    // cue loaded.
    if (local.loadedCue != cue || !live) {
        strikes = 0;
        heldJump.reset();
        // An earlier move may still be taking effect; a later message asks again if the start is
        // still needed.
        if (!quiet)
            return decision;
        lastMove = now;
        lastMoveWasSeek = false;
        if (remote.inPreRoll) {
            appliedLead = 0;
            std::optional<double> preRoll;
            // The countdown is shortened by the message's age and the start lead: 4.0 s remaining,
            // 0.2 s old and a lead of 0.05 leave 3.75 s.
            if (remote.preRollRemaining)
                preRoll = std::max(0.0, *remote.preRollRemaining - age - startLead);
            actions.push_back(Actions::Start{cue, target, preRoll});
        } else {
            // Remembered because the drift seen later is what remains after this lead; learning
            // has to add it back.
            appliedLead = startLead;
            actions.push_back(Actions::Start{cue, target + startLead, std::nullopt});
        }
        return decision;
    }

    if (remote.clickOn != local.clickOn)
        actions.push_back(Actions::Click{cue, remote.clickOn});
    if (remote.guideOn && *remote.guideOn != local.guideOn)
        actions.push_back(Actions::Guide{cue, *remote.guideOn});
    if (remote.titleID && remote.titleID != local.titleID) {
        // The same title is not requested again within the retry time. Until the titles agree,
        // nothing below runs, as positions in different titles cannot be compared.
        if (lastTitle && lastTitle->first == *remote.titleID && now - lastTitle->second < retry)
            return decision;
        lastTitle = std::make_pair(*remote.titleID, now);
        lastMove = now;
        strikes = 0;
        std::optional<double> position;
        if (!remote.inPreRoll) {
            // A title change is a start: on the main's line, and its lead learned as a start's.
            position = target + startLead;
            appliedLead = startLead;
            lastMoveWasSeek = false;
        }
        actions.push_back(Actions::Title{*remote.titleID, position});
        return decision;
    }
    // A backup a little ahead passes the line before its main, whose next state still shows the
    // jump: the jump it held and no longer holds was taken, and asking again would repeat it.
    LinkState asked = remote;
    const bool taken = remote.jumpAt && remote.jumpTo && !local.jumpAt && heldJump
                       && std::abs(heldJump->first - *remote.jumpAt) < 0.002
                       && std::abs(heldJump->second - *remote.jumpTo) < 0.002;
    // heldJump is left alone here, so further messages that still show the taken jump are
    // recognised too. It is cleared once the main drops the jump.
    if (taken) {
        asked.jumpAt.reset();
        asked.jumpTo.reset();
    } else if (local.jumpAt && local.jumpTo) {
        heldJump = std::make_pair(*local.jumpAt, *local.jumpTo);
    } else {
        heldJump.reset();
    }
    const std::string remoteKey = intentKey(asked.jumpAt, asked.jumpTo, asked.exitLoop, asked.exitCueLoop);
    const std::string localKey = intentKey(local.jumpAt, local.jumpTo, local.exitLoop, local.exitCueLoop);
    if (remoteKey != localKey && wantsMore(asked, local)) {
        // An unchanged wish waits for the retry time, while a changed key goes out at once.
        if (!(lastIntent && lastIntent->first == remoteKey && now - lastIntent->second < retry)) {
            lastIntent = std::make_pair(remoteKey, now);
            actions.push_back(Actions::Intent{asked.jumpAt, asked.jumpTo, asked.exitLoop, asked.exitCueLoop});
        }
    }
    // Uses the main's raw state, so a jump already taken here still counts as recent while the two
    // sides briefly stand on different sides of it.
    if (remote.jumpAt || local.jumpAt)
        lastJumpSeen = now;
    if (remote.inPreRoll) {
        strikes = 0;
        return decision;
    }

    const auto seek = [&] {
        strikes = 0;
        lastMove = now;
        // A seek may drop a pending jump; one the main still shows is asked for again.
        heldJump.reset();
        appliedLead = seekLead;
        lastMoveWasSeek = true;
        actions.push_back(Actions::Seek{target + seekLead});
    };
    // The main has left its pre-roll and the backup has not. The backup's lag is its distance to
    // the target plus its remaining countdown: target 10.4, position 10.0 and 0.5 s left give 0.9
    // s. A gap within tolerance is left to run out.
    if (local.inPreRoll) {
        const double gap = (target - local.position) + local.preRollRemaining.value_or(0);
        if (gap <= tolerance || now - lastMove < 0.3)
            return decision;
        seek();
        return decision;
    }
    if (!quiet) {
        strikes = 0;
        return decision;
    }
    double drift = target - local.position;
    // Inside a loop, whole rounds do not count as drift. For a loop from 10 to 14, target 10.1 and
    // position 13.95 give -3.85, which is one round back, so 0.15 remains. The loop test uses the
    // reported position because the target may already run past the end.
    if (local.activeLoop) {
        const auto [lo, hi] = *local.activeLoop;
        const double length = hi - lo;
        if (length > 0.01 && lo <= local.position && local.position <= hi && lo - 0.001 <= remote.position
            && remote.position <= hi + 0.001) {
            // Kept as a double: no conversion of a rounded count that may be out of range.
            const double n = std::round(drift / length);
            if (std::isfinite(n))
                drift -= length * n;
        }
    }
    // Learning waits two seconds after a move and ignores large drifts, which say nothing about
    // start-up delay. With a lead of 0.04 applied and stored, a drift of 0.02 gives a sample of
    // 0.06 and a new lead of 0.042. It comes before the tolerance check so that small drifts teach
    // as well.
    if (now - lastMove >= 2.0 && std::abs(drift) < 0.25) {
        const double sample = std::clamp(drift + appliedLead, -0.15, 0.15);
        if (lastMoveWasSeek)
            seekLead = 0.1 * sample + 0.9 * seekLead;
        else
            startLead = 0.1 * sample + 0.9 * startLead;
    }
    if (std::abs(drift) <= tolerance) {
        strikes = 0;
        return decision;
    }
    // Drift beyond tolerance has to show in three messages running, by default, before a seek.
    // From locateDrift upwards the seek comes at once, unless a jump was seen in the last 0.6 s:
    // one side may simply have jumped before the other.
    ++strikes;
    if (std::abs(drift) >= locateDrift) {
        if (strikes < strikesToSeek && now - lastJumpSeen <= 0.6)
            return decision;
        seek();
        return decision;
    }
    if (strikes >= strikesToSeek)
        seek();
    return decision;
}

std::string describe(const LinkFollowPolicy::Action& action)
{
    using A = LinkFollowPolicy::Actions;
    // The final else takes whatever no earlier branch names, so a new action type needs its own
    // branch ahead of it.
    return std::visit(
        [](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Start>)
                return "start(cue: " + a.cue.toString() + ", position: " + fixed3(a.position)
                       + ", preRoll: " + numberText(a.preRoll) + ")";
            else if constexpr (std::is_same_v<T, A::Park>)
                return "park(cue: " + a.cue.toString() + ", position: " + fixed3(a.position) + ")";
            else if constexpr (std::is_same_v<T, A::Stop>)
                return "stop(fade: " + numberText(a.fade) + ")";
            else if constexpr (std::is_same_v<T, A::Seek>)
                return "seek(position: " + fixed3(a.position) + ")";
            else if constexpr (std::is_same_v<T, A::Title>)
                return "title(" + a.id.toString() + ", position: " + numberText(a.position) + ")";
            else if constexpr (std::is_same_v<T, A::Intent>)
                return "intent(" + LinkFollowPolicy::intentKey(a.jumpAt, a.jumpTo, a.exitLoop, a.exitCueLoop) + ")";
            else if constexpr (std::is_same_v<T, A::Click>)
                return "click(cue: " + a.cue.toString() + ", on: " + (a.on ? "true" : "false") + ")";
            else if constexpr (std::is_same_v<T, A::Guide>)
                return "guide(cue: " + a.cue.toString() + ", on: " + (a.on ? "true" : "false") + ")";
            else if constexpr (std::is_same_v<T, A::Setlist>)
                return "setlist(" + uuidText(a.id) + ")";
            else
                return "preselect(" + uuidText(a.id) + ")";
        },
        action);
}

} // namespace brevant
