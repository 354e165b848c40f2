// The OSC status feedback: change-driven "/brevant/status/..." messages to one target.
#include <charconv>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowSelection.h"
#include "App/Link/LinkController.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/OscDiagnostics.h"
#include "App/ShowControl/ShowCommands.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Platform/Audio/Devices/StreamParts.h"
#include "Platform/Net/UdpLink.h"

namespace brevant {
namespace {

using Arg = OSCMessage::Arg;

// Gives the shortest text that reads back as the same double, for the change key of the time
// message. The 32-byte buffer is enough, as the shortest form of a double takes at most 24
// characters, so the result's error code needs no check.
std::string number(double v)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// These words go out to the target and also form part of the change key, so altering one alters
// what receivers must match. The return after the switch covers a value outside the listed kinds.
const char* chaseWord(ChaseStatus::Kind kind)
{
    switch (kind) {
    case ChaseStatus::Kind::locked:
        return "locked";
    case ChaseStatus::Kind::waitingForApp:
        return "waiting";
    case ChaseStatus::Kind::off:
        return "off";
    case ChaseStatus::Kind::noSignal:
        return "no signal";
    case ChaseStatus::Kind::freewheel:
        return "freewheel";
    case ChaseStatus::Kind::suspended:
        return "suspended";
    }
    return "off";
}

const char* linkWord(const LinkController::Status& status)
{
    using Kind = LinkController::Status::Kind;
    switch (status.kind) {
    case Kind::listening:
        // Listening splits into two words: with 0 backups it is "waiting", with 1 or more
        // "followed". The count itself is not sent, so going from 1 to 2 backups sends nothing.
        return status.backups > 0 ? "followed" : "waiting";
    case Kind::problem:
        return "problem";
    case Kind::denied:
        return "denied";
    case Kind::following:
        return "following";
    case Kind::suspended:
        return "suspended";
    case Kind::mainLost:
        return "mainlost";
    case Kind::ready:
        return "ready";
    case Kind::off:
        return "off";
    case Kind::searching:
        return "searching";
    case Kind::needsPIN:
        return "needspin";
    case Kind::connecting:
        return "connecting";
    }
    return "off";
}

const char* roleWord(LinkController::Role role)
{
    switch (role) {
    case LinkController::Role::main:
        return "main";
    case LinkController::Role::backup:
        return "backup";
    case LinkController::Role::off:
        break;
    }
    return "off";
}

// The pointer points into the show's own track list, so use it at once and do not hold it across a
// change of the show. Null means that no cue is loaded or that its ID is not among the show's
// tracks.
const Track* loadedCue(const ShowHistory& state, const PlaybackEngine& engine)
{
    const auto& id = engine.currentCueID();
    if (!id)
        return nullptr;
    for (const auto& track : state.show().tracks)
        if (track.id == *id)
            return &track;
    return nullptr;
}

} // namespace

// This clock feeds displayTime for the section and time messages. The sending limit in
// sendTimeIfChanged runs on timers_->now() instead, so values of the two must not be compared.
double OSCController::engineNow() const
{
    return engineClock ? engineClock() : devices::monotonicSeconds();
}

// Callers dereference engine_, appState_ and feedbackConnection_ without further checks once this
// is true.
bool OSCController::feedbackReady() const
{
    return settings_.feedbackEnabled && feedbackConnection_ && feedbackConnection_->state() == UdpLink::State::ready
           && engine_ && appState_;
}

// Does nothing while a connection exists, so a caller that wants a fresh one must drop the old one
// first.
void OSCController::openFeedbackConnection()
{
    if (!settings_.feedbackEnabled || feedbackConnection_ || settings_.feedbackHost.empty())
        return;
    if (settings_.feedbackPort < 1 || settings_.feedbackPort > 65535) {
        record("feedback not opened: port " + std::to_string(settings_.feedbackPort) + " is outside 1–65535");
        return;
    }
    feedbackConnection_ =
        openLink(settings_.feedbackHost, settings_.feedbackPort, "feedback", &OSCController::feedbackConnection_);
    // A new connection gets the complete status.
    lastSent_.clear();
    // If the link is not ready yet, this returns without storing keys. lastSent_ then stays empty,
    // and the first call that finds the link ready sends the complete status.
    sendFeedbackIfChanged();
}

void OSCController::checkFeedback()
{
    const auto& s = settings_;
    // The same conditions under which openFeedbackConnection declines. Testing them here keeps a
    // bad port from being logged again at each check.
    if (!s.feedbackEnabled || s.feedbackHost.empty() || s.feedbackPort < 1 || s.feedbackPort > 65535)
        return;
    if (!feedbackConnection_) {
        record("health: feedback connection down — rebuilding");
        feedbackStalledChecks_ = 0;
        openFeedbackConnection();
        return;
    }
    const auto state = feedbackConnection_->state();
    if (state == UdpLink::State::ready || state == UdpLink::State::waiting) {
        // Ready and waiting both count as healthy and reset the count, so only consecutive bad
        // checks lead to a rebuild.
        feedbackStalledChecks_ = 0;
        return;
    }
    const std::string description = UdpLink::describe(state).toStdString();
    ++feedbackStalledChecks_;
    record("health: feedback state " + description + " (" + std::to_string(feedbackStalledChecks_) + "×)");
    // The first bad check is just logged, which gives a link that is still coming up one more
    // interval. The second in a row rebuilds it.
    if (feedbackStalledChecks_ > 1) {
        record("health: feedback stuck in " + description + " — rebuilding");
        feedbackStalledChecks_ = 0;
        dropLink(feedbackConnection_);
        openFeedbackConnection();
    }
}

// Stores the key first and sends when it differs; a failed send forgets the key so the next
// read sends the value again. True when the message went out.
bool OSCController::sendStatus(const std::string& key, OSCMessage message)
{
    // One key is remembered per address, so a change in one status does not cause another to be
    // sent again.
    const auto found = lastSent_.find(message.address);
    if (found != lastSent_.end() && found->second == key)
        return false;
    lastSent_[message.address] = key;
    const auto bytes = message.encoded();
    const auto error = feedbackConnection_->send(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    if (error) {
        record("send " + message.address + " failed: " + error->toStdString());
        lastSent_.erase(message.address);
        return false;
    }
    return true;
}

// Reads the whole state on each call and leaves it to sendStatus to drop what has not changed. It
// is therefore cheap on the wire to call after any change, without knowing which value moved.
void OSCController::sendFeedbackIfChanged()
{
    if (!feedbackReady())
        return;
    const ShowHistory& state = *appState_;
    const PlaybackEngine& engine = *engine_;
    const Show& show = state.show();

    const bool playing = engine.isPlaying();
    sendStatus(playing ? "true" : "false", {"/brevant/status/playing", {Arg::makeInt(playing ? 1 : 0)}});

    const TrackList order = show.playOrder();
    const auto& selected = state.selection().selectedTrackID();
    // Stays empty when nothing is selected or the selected track is not in the play order. The
    // message then carries 0 and an empty name, while index 0 goes out as 1.
    std::optional<std::size_t> index;
    std::string name;
    if (selected)
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i].id == *selected) {
                index = i;
                name = order[i].displayName();
                break;
            }
    // The identifier is part of the key: another cue with the same name and place is a change.
    const std::string trackKey = (selected ? selected->toString() : std::string()) + "|"
                                 + (index ? std::to_string(*index) : std::string("none")) + "|" + name;
    sendStatus(trackKey, {"/brevant/status/track",
                          {Arg::makeInt(index ? static_cast<std::int64_t>(*index) + 1 : 0), Arg::makeString(name)}});

    const bool showMode = state.mode() == AppMode::show;
    sendStatus(showMode ? "show" : "edit", {"/brevant/status/mode", {Arg::makeString(showMode ? "show" : "edit")}});

    const auto count = static_cast<std::int64_t>(order.size());
    sendStatus(std::to_string(count), {"/brevant/status/trackCount", {Arg::makeInt(count)}});

    // Without a chase or link controller its message is left out altogether, rather than sent as
    // "off".
    if (chase_) {
        const bool enabled = chase_->isEnabled();
        const std::string word = chaseWord(chase_->status().kind);
        sendStatus(std::string(enabled ? "true" : "false") + "|" + word,
                   {"/brevant/status/chase", {Arg::makeInt(enabled ? 1 : 0), Arg::makeString(word)}});
    }
    if (link_) {
        const std::string role = roleWord(link_->activeRole());
        const std::string word = linkWord(link_->status());
        sendStatus(role + "|" + word, {"/brevant/status/link", {Arg::makeString(role), Arg::makeString(word)}});
    }

    const auto next = ShowCommands::nextTrack(state, order);
    const auto nextStatus = cueStatus(next ? &*next : nullptr, order);
    sendStatus(std::to_string(nextStatus.number) + "|" + nextStatus.name,
               {"/brevant/status/next", {Arg::makeInt(nextStatus.number), Arg::makeString(nextStatus.name)}});

    // Both numbers stay 0 without a playlist session. With one, index 0 of 5 titles goes out as 1
    // and 5.
    std::int64_t position = 0;
    std::int64_t titles = 0;
    if (const auto& session = engine.playlist().session()) {
        position = static_cast<std::int64_t>(session->index) + 1;
        titles = static_cast<std::int64_t>(session->order.size());
    }
    const std::string title = engine.playlistTitle() ? engine.playlistTitle()->fullName() : std::string();
    sendStatus(std::to_string(position) + "|" + std::to_string(titles) + "|" + title,
               {"/brevant/status/title", {Arg::makeInt(position), Arg::makeInt(titles), Arg::makeString(title)}});

    const auto setlist = setlistStatus(show.setlists, show.activeSetlistID);
    sendStatus(std::to_string(setlist.number) + "|" + setlist.name,
               {"/brevant/status/setlist", {Arg::makeInt(setlist.number), Arg::makeString(setlist.name)}});

    const auto [on, clickable] = clickStatus(state.selection().selectedTrack());
    sendStatus(std::string(on ? "true" : "false") + "|" + (clickable ? "true" : "false"),
               {"/brevant/status/click", {Arg::makeInt(on ? 1 : 0), Arg::makeInt(clickable ? 1 : 0)}});

    sendSectionIfChanged();
    // False marks a read between playhead ticks, which the period limit may hold back.
    sendTimeIfChanged(false);
}

// Sends just the two statuses that move with the playhead. The others wait for
// sendFeedbackIfChanged.
void OSCController::playheadTick()
{
    sendSectionIfChanged();
    sendTimeIfChanged(true);
}

void OSCController::sendSectionIfChanged()
{
    if (!feedbackReady())
        return;
    // Number 0 with an empty name stands for no loaded cue.
    std::int64_t n = 0;
    std::string name;
    if (const Track* cue = loadedCue(*appState_, *engine_)) {
        const double t = engine_->displayTime(engineNow());
        n = static_cast<std::int64_t>(cue->sectionNumber(t));
        // Section numbers count from 1: with three sections, 3 reads sections[2]. A number outside
        // the list is still sent, with an empty name.
        if (n >= 1 && static_cast<std::size_t>(n) <= cue->sections.size())
            name = cue->sections[static_cast<std::size_t>(n - 1)].name;
    }
    sendStatus(std::to_string(n) + "|" + name, {"/brevant/status/section", {Arg::makeInt(n), Arg::makeString(name)}});
}

// While playing, the time changes at every read: it goes out at most once per playhead period,
// whatever else changes meanwhile. A read between ticks that sends it sets the next tick a
// period on.
void OSCController::sendTimeIfChanged(bool fromPlayhead)
{
    if (!feedbackReady())
        return;
    const bool following = playheadTimer_->isActive();
    const double now = timers_->now();
    // Skipping loses nothing: no key is stored, so the next tick sends the current time. If the
    // period were 0.1 s and a time went out at 10.00, a read at 10.04 is skipped, while one at
    // 10.12 is sent and puts the next tick at 10.22.
    if (following && !fromPlayhead && timeSentAt_ && now - *timeSentAt_ < playheadSeconds)
        return;
    const Track* loaded = loadedCue(*appState_, *engine_);
    // A playlist cue is not passed on for timing, though its readout window is still used below.
    const Track* timing = loaded && !loaded->isPlaylist() ? loaded : nullptr;
    const double t = engine_->displayTime(engineNow());
    const auto window = engine_->readoutWindow(loaded);
    const auto times = PlaybackEngine::cueTimes(timing, t, window.end);
    const auto [elapsed, remaining] = timeStatus(times.elapsed, times.remaining);
    // The loop flag is part of the key, so switching it sends a message even while the times stand
    // still.
    const bool loop = engine_->willLoop();
    const bool sent = sendStatus(
        number(elapsed) + "|" + number(remaining) + "|" + (loop ? "true" : "false"),
        {"/brevant/status/time", {Arg::makeFloat(elapsed), Arg::makeFloat(remaining), Arg::makeInt(loop ? 1 : 0)}});
    // Without an active playhead timer no sending time is noted, so changes made while stopped go
    // out at once.
    if (!sent || !following)
        return;
    timeSentAt_ = now;
    if (!fromPlayhead)
        playheadTimer_->start(playheadSeconds, 0, true);
}

} // namespace brevant
