// The JSON messages of the web remote: sign-in, commands, state and position pushes.
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/WebRemote/WebRemoteController.h"
#include "App/WebRemote/WebSocketCodec.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Common/Json.h"
#include "Platform/Core/Logging.h"

#include <nlohmann/json.hpp>

namespace brevant {
namespace {

using JsonValue = nlohmann::json;

// Turns a value into compact one-line JSON, leaving non-ASCII text as UTF-8. The replace handler
// matters because dump would otherwise throw on a string with invalid UTF-8; with it the bad bytes
// become U+FFFD and the message still goes out.
QByteArray bytesOf(const JsonValue& value)
{
    const std::string text = value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Reads a whole number leniently and falls back to 0 for whatever it can't use, so callers need no
// error path: 3 and 3.0 give 3, while 3.5, "3" and a missing key give 0. A caller therefore can't
// tell a real 0 from a bad value.
std::int64_t integerOf(const JsonValue& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    // The parser keeps large positive integers as unsigned. One above INT64_MAX, such as
    // 9223372036854775808, would turn negative in the conversion, so it counts as unusable.
    if (it->is_number_integer())
        return it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                   ? 0
                   : it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // The bound lies just under 2^53 (9007199254740992), below which a double holds each whole
        // number exactly, so the cast neither overflows nor rounds. The finite test comes first,
        // so infinities and NaN never reach the cast.
        if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15)
            return static_cast<std::int64_t>(v);
    }
    return 0;
}

// The page's own clock at the tap or beat, in milliseconds, when the message carries it.
std::optional<double> pageTime(const JsonValue& object)
{
    const auto it = object.find("at");
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    // A non-finite time is treated as no time at all, since it would spread through the offset and
    // age sums built on it.
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// Handles one text message from a client, picked by its "t" value. Sign-in is open to a client
// that has not signed in; beats and commands need a signed-in client and a state to act on. Input
// that doesn't parse, isn't an object or has no string "t" is dropped without an answer, and an
// unknown type falls through the chain with no effect.
void WebRemoteController::message(const QByteArray& payload, Client& client)
{
    // The reader bounds every message's size; its nesting is bounded before it is parsed.
    JsonValue value;
    try {
        // The view borrows the payload's bytes with their explicit length, so no terminator is
        // needed, but the payload has to outlive the parse.
        value = json::parseDocument(std::string_view(payload.constData(), static_cast<std::size_t>(payload.size())),
                                    maxMessageDepth);
    } catch (const json::DecodeError&) {
        return;
    }
    if (!value.is_object())
        return;
    const auto type = value.find("t");
    if (type == value.end() || !type->is_string())
        return;
    // A reference into value, not a copy, so it lives only as long as value does. get_ref throws
    // when the type doesn't match, which is why the string check stands before it.
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "auth") {
        const auto pin = value.find("pin");
        // Copied before authenticate runs, because that call sends to clients. Afterwards the
        // client is looked up again by id instead of through the reference, and its clock is noted
        // only if it is still there and signed in.
        const std::uint64_t id = client.id;
        // A missing or non-string PIN is passed on as an empty entry, so it goes through the gate
        // and gets an answer like any other attempt.
        authenticate(client, pin != value.end() && pin->is_string() ? pin->get<std::string>() : std::string());
        if (Client* self = find(id); self && self->authed)
            noteClock(*self, pageTime(value));
        return;
    }
    // This guards everything below it. A new message type that must work before sign-in belongs
    // above this line, and one that changes the show belongs below it.
    if (!client.authed || !state_)
        return;
    if (t == "beat") {
        // Answered with the page's own time, so the page knows the app still hears it.
        noteClock(client, pageTime(value));
        // Beats are handled ahead of the lateness check on purpose: a delayed beat still adds a
        // clock reading and is still answered. The time is echoed only when the page sent a usable
        // one.
        JsonValue answer{{"t", "beat"}};
        if (const auto at = pageTime(value))
            answer["at"] = *at;
        send(client, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::text, bytesOf(answer)));
        return;
    }
    // Must stay ahead of the emits, so that a tap held up on the network is dropped before it can
    // act on the show.
    if (isLate(client, pageTime(value), t))
        return;
    // Used only by cue, select and section. The page counts from 1 (it sends i+1 for a section
    // button), so the first section arrives as 1 and a missing or malformed index goes on as 0.
    const std::int64_t i = integerOf(value, "i");
    if (t == "go")
        emit actionFired(ShowAction::go);
    else if (t == "stop")
        emit actionFired(ShowAction::stop);
    else if (t == "next")
        emit actionFired(ShowAction::next);
    else if (t == "previous")
        emit actionFired(ShowAction::previous);
    else if (t == "panic")
        emit actionFired(ShowAction::panic);
    else if (t == "cue")
        emit goIndexRequested(i);
    else if (t == "select")
        emit selectIndexRequested(i);
    else if (t == "section")
        emit sectionJumpRequested(i);
}

// Checks the entered PIN with the gate, logs the outcome and answers the client. On success the
// order is fixed: mark the client signed in, confirm, then send state and position, so the page
// has its confirmation before the data it is to show.
void WebRemoteController::authenticate(Client& client, const std::string& entered)
{
    // One reading of the clock serves all the gate calls, so a difference between the answers
    // before and after the check comes from this attempt and not from time passing.
    const double now = timers_->now();
    // Both answers are taken before check, which may change them. Comparing before with after
    // finds the attempt that started the lock or the pause, so each warning is logged at that
    // moment and not again for each later attempt.
    const bool wasPaused = gate_.paused(now);
    const bool wasLocked = gate_.addressLocked(client.address, now);
    const auto verdict = gate_.check(entered, pin_, client.address, now);
    const QString address = QString::fromStdString(client.address);
    if (verdict == RemoteGate::Verdict::accepted) {
        qCInfo(remoteLog()).noquote() << "Web remote: signed in from" << address;
    } else if (verdict == RemoteGate::Verdict::wrong) {
        qCInfo(remoteLog()).noquote() << "Web remote: wrong PIN from" << address;
        if (!wasLocked && gate_.addressLocked(client.address, now))
            qCWarning(remoteLog()).noquote() << "Web remote: locked out" << address << "for" << RemoteGate::lockSeconds
                                             << "s after" << RemoteGate::lockAfter << "wrong PINs";
        if (!wasPaused && gate_.paused(now))
            qCWarning(remoteLog()).noquote()
                << "Web remote: more than" << RemoteGate::burstLimit
                << "wrong PINs within a minute; new devices paused for" << RemoteGate::pauseSeconds << "s";
    }
    // Tested after each attempt, whatever its verdict, so attempts made while the pause is running
    // also renew the notice.
    if (gate_.paused(now))
        noteGuessing();
    if (verdict != RemoteGate::Verdict::accepted) {
        // Only a lock has its own text; the other refusals all read as a wrong PIN.
        const char* text = verdict == RemoteGate::Verdict::locked ? lockedText() : wrongPinText();
        send(client, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::text,
                                                 bytesOf(JsonValue{{"t", "auth"}, {"ok", false}, {"msg", text}})));
        return;
    }
    // Copied because publishState below sends to all signed-in clients; the newcomer is then found
    // again by id rather than through the reference.
    const std::uint64_t id = client.id;
    client.authed = true;
    client.everAuthed = true;
    // Zero means the client holds no state. It keeps deliverState from sending this client a delta
    // it has nothing to apply to.
    client.stateRevision = 0;
    updateCounts();
    send(client, WebSocketCodec::encodeFrame(
                     WebSocketCodec::Opcode::text,
                     bytesOf(JsonValue{{"t", "auth"}, {"ok", true}, {"proto", 1}, {"app", appVersion_}})));
    // The others get what changed, if anything; the newcomer the whole state in any case.
    publishState();
    // publishState sends nothing when the show is unchanged. With the revision at 7 and no change,
    // the newcomer is still at 0, so it gets the stored frame here and moves to 7. Had something
    // changed, both would already be at 8 and a second copy is skipped. Revision 0 means there is
    // no stored frame to send yet.
    if (Client* self = find(id); self && stateRevision_ != 0 && self->stateRevision != stateRevision_) {
        send(*self, stateFrame_);
        self->stateRevision = stateRevision_;
    }
    // Forced, because the position may equal the last one sent, which this client has not seen.
    pushPosition(true);
}

// Raises the notice that PINs are being guessed and sets the timer for its end. The timer is
// started before the flag is tested, so further attempts move the end time even when the notice is
// already up.
void WebRemoteController::noteGuessing()
{
    // Shown for a second at least, and until the pause ends: one timer for the exact end.
    guessingTimer_->start(std::max(1.0, gate_.pauseEnds() - timers_->now()), 0, false);
    // Only the step from not shown to shown emits changed; repeated attempts don't signal
    // listeners again.
    if (pinGuessing_)
        return;
    pinGuessing_ = true;
    emit changed();
}

// Stores how far the app's clock is ahead of the page's, in seconds. With the app at 100.0 s and a
// page time of 40000 ms the reading is 60.0. The two clocks start at unrelated points, so only
// this difference has meaning, and each reading also contains the message's delay on its way here.
void WebRemoteController::noteClock(Client& client, std::optional<double> pageMillis)
{
    if (!pageMillis)
        return;
    client.clockOffsets.push_back(timers_->now() - *pageMillis / 1000);
    // Keeps a sliding window of the newest clockReadings values by dropping the oldest.
    if (client.clockOffsets.size() > clockReadings)
        client.clockOffsets.pop_front();
}

// A command is late when our clock, less the page's offset, has moved on by more than a second
// since the tap. A page without tap times (an older one) has its commands run as they come.
bool WebRemoteController::isLate(const Client& client, std::optional<double> pageMillis,
                                 const std::string& command) const
{
    // Without a tap time or a reading there is nothing to measure against, so the command runs.
    // The test also keeps min_element from returning the end of an empty list, which is
    // dereferenced next.
    if (!pageMillis || client.clockOffsets.empty())
        return false;
    // The fastest reading holds the least delay; readings age out, so clock drift is followed.
    const double offset = *std::min_element(client.clockOffsets.begin(), client.clockOffsets.end());
    // Puts the tap on the app's clock and subtracts it from now. With an offset of 60.0 and a tap
    // at 50000 ms, the tap falls at 110.0: at 110.2 the age is 0.2 s and the command runs, at
    // 113.0 it is 3 s and it is dropped.
    const double age = timers_->now() - (*pageMillis / 1000 + offset);
    // An age of exactly lateSeconds still passes. A negative age, from a message faster than the
    // stored readings, passes too.
    if (age <= lateSeconds)
        return false;
    qCInfo(remoteLog()).noquote() << "Web remote: dropped" << QString::fromStdString(command) << "from"
                                  << QString::fromStdString(client.address) << QString::number(age, 'f', 1)
                                  << "s after its tap";
    return true;
}

// Builds the whole state message afresh, using the last snapshot only as a source to reuse. It
// stores neither the snapshot nor a new revision, so calling it doesn't disturb the chain of
// deltas the clients follow. Gives nothing without an engine or a state.
std::optional<QByteArray> WebRemoteController::stateData() const
{
    if (!engine_ || !state_)
        return std::nullopt;
    return RemoteStateSnapshot::take(*engine_, *state_, snapshot_ ? &*snapshot_ : nullptr).message();
}

void WebRemoteController::pushState()
{
    // Stands before the client count test because the advertised show name has to follow the show
    // even while nobody is connected.
    if (listener_ && state_ && (!advertisedShow_ || *advertisedShow_ != state_->show().name))
        advertise();
    // Skips the cost of a snapshot when there is nobody to send it to. Nothing is lost: a later
    // sign-in calls publishState itself, which compares with the last snapshot kept.
    if (clientCount_ == 0)
        return;
    publishState();
}

// Takes the state again, reusing the rows of unchanged cues, and sends each signed-in client the
// change from what it holds: a delta when it holds the last state, else the whole state.
void WebRemoteController::publishState()
{
    if (!engine_ || !state_)
        return;
    RemoteStateSnapshot next = RemoteStateSnapshot::take(*engine_, *state_, snapshot_ ? &*snapshot_ : nullptr);
    const auto delta = snapshot_ ? next.deltaFrom(*snapshot_) : std::nullopt;
    // With an earlier snapshot, no delta means nothing to send. The new snapshot is kept, but the
    // revision and stored frame stay, so clients at the current revision still count as up to
    // date.
    if (snapshot_ && !delta) {
        snapshot_ = std::move(next);
        return;
    }
    lastState_ = next.message();
    snapshot_ = std::move(next);
    // Raised once per published change and before delivery, since deliverState compares each
    // client's number with it. The whole frame is rebuilt in the same step, so stateFrame_ always
    // belongs to stateRevision_.
    ++stateRevision_;
    stateFrame_ = WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::text, *lastState_);
    // Both frames are encoded once and shared by all clients. The first publish has no earlier
    // snapshot and so no delta; the empty array tells deliverState to send the whole state.
    const QByteArray deltaFrame =
        delta ? WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::text, *delta) : QByteArray();
    for (auto& [id, client] : clients_)
        if (client->authed)
            deliverState(*client, deltaFrame);
}

void WebRemoteController::deliverState(Client& client, const QByteArray& deltaFrame)
{
    // A client that has not read what it was sent misses this change; it catches up once drained.
    if (!client.socket || client.socket->bytesToWrite() > behindBytes)
        return;
    // A delta fits only the revision right before it. At revision 5, a client at 4 gets the delta,
    // while one at 3, having missed a change, gets the whole state. The test for 0 is needed at
    // revision 1, where a client holding nothing would otherwise match, as 0 + 1 == 1.
    const bool holdsPrevious = client.stateRevision != 0 && client.stateRevision + 1 == stateRevision_;
    send(client, holdsPrevious && !deltaFrame.isEmpty() ? deltaFrame : stateFrame_);
    // Updated only after a send. A client skipped above keeps its old number, and that gap is how
    // catchUp and the next publish know it needs the whole state.
    client.stateRevision = stateRevision_;
}

// Brings a client that missed changes up to date. It sends the whole state because past deltas are
// not kept, so however many revisions were missed, one frame is enough.
void WebRemoteController::catchUp(std::uint64_t id)
{
    Client* client = find(id);
    // Revision 0 is left out on both sides: either nothing has been published, or this client has
    // not had its first state, which the sign-in path sends.
    if (!client || !client->authed || client->closing || stateRevision_ == 0 || client->stateRevision == stateRevision_
        || client->stateRevision == 0)
        return;
    // If too much is still unsent the client is left as it is, with its old revision, so a later
    // call can try again.
    if (client->socket && client->socket->bytesToWrite() <= behindBytes) {
        send(*client, stateFrame_);
        client->stateRevision = stateRevision_;
    }
}

// Works out the transport readout and sends it to the clients when it differs from the last one
// sent, or regardless when force is set. It keeps its own last message, apart from the state
// revisions, so frequent position changes don't touch the delta chain.
void WebRemoteController::pushPosition(bool force)
{
    if (!engine_ || !state_)
        return;
    PlaybackEngine& engine = *engine_;
    const auto cueID = engine.currentCueID();
    // Null both when no cue is current and when the current id isn't found in the show, so each
    // later use of cue has to allow for null.
    const Track* cue = cueID ? state_->show().tracks.find(*cueID) : nullptr;
    // One clock reading serves both the display time and the pre-roll below, so the two agree
    // within a message.
    const double now = engine.clockNow();
    const double t = engine.displayTime(now);
    // A playlist cue is withheld from the time readout but still counts as the cue for the section
    // and jump lookups.
    const Track* readout = cue && !cue->isPlaylist() ? cue : nullptr;
    const double end = engine.readoutWindow(cue).end;
    const auto times = PlaybackEngine::cueTimes(readout, t, end);
    const std::int64_t section = cue ? static_cast<std::int64_t>(cue->sectionNumber(t)) : 0;
    // Finds which section a pending jump leads to by comparing start times, with 0.01 s of slack
    // instead of exact equality of doubles. The result counts from 1, and 0 means no jump or no
    // match: with sections at 0, 12.5 and 30 and a jump to 30, index 2 matches and 3 is sent. When
    // two sections lie within the slack, the first one wins.
    std::int64_t jump = 0;
    if (cue)
        if (const auto pending = engine.transportIntent().jump)
            for (std::size_t i = 0; i < cue->sections.size(); ++i)
                if (std::fabs(cue->sections[i].timeSeconds - pending->to) < 0.01) {
                    jump = static_cast<std::int64_t>(i) + 1;
                    break;
                }
    // Seconds of pre-roll left, held at 0 once it has run out: a 5 s pre-roll begun at 100 gives 3
    // at 102. The page shows this countdown in place of the elapsed time while it is above 0.
    const double preroll =
        engine.inPreRoll() ? std::max(0.0, engine.preRollDuration() - (now - engine.preRollStart())) : 0.0;
    // Times are held at 0 or more because the page puts its own minus sign before the remaining
    // time.
    const JsonValue object{{"t", "pos"},
                           {"playing", engine.isPlaying()},
                           {"elapsed", std::max(0.0, times.elapsed)},
                           {"remaining", std::max(0.0, times.remaining)},
                           {"section", section},
                           {"jump", jump},
                           {"preroll", preroll}};
    const QByteArray bytes = bytesOf(object);
    // Comparing the encoded bytes covers all fields at once, including ones added later, so a
    // stopped transport causes no traffic however often this is called.
    if (!force && lastPosition_ && bytes == *lastPosition_)
        return;
    lastPosition_ = bytes;
    sendAll(WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::text, bytes));
}

} // namespace brevant
