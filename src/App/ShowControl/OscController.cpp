/*
 * Takes OSC commands in over UDP and sends triggers and status out. The reading thread decodes
 * datagrams into received_; takeReceived() empties that on the main thread, admit() matches each
 * message and puts it in inbox_, and drainInbox() runs the turn's commands through dispatch() to
 * the handlers. A committed setting goes through restart(), which closes the sockets and reopens
 * what the settings ask for, and the health timer rebuilds what has failed since. State callbacks
 * of sockets are posted to the main thread and ignored if their socket has been replaced. start()
 * supplies the engine and the state that are followed.
 */
#include "App/ShowControl/OscController.h"
#include "App/Link/LinkController.h"

#include <QMetaMethod>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/ShowControl/OscCommandTrace.h"
#include "App/ShowControl/OscDiagnostics.h"
#include "App/ShowControl/OscInboundFlows.h"
#include "App/Support/RefreshBatch.h"
#include "App/Support/TimerSource.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Net/UdpLink.h"
#include "Platform/Net/UdpListener.h"

namespace brevant {
namespace {

const char* flag(bool value)
{
    return value ? "true" : "false";
}

bool validPort(std::int64_t port)
{
    return port >= 1 && port <= 65535;
}

// Commands of one kind where the later decides what the earlier would: the earlier of two in a
// row has no lasting effect. Relative steps and toggles add up and are never superseded.
std::optional<int> supersedeKind(const OSCController::Command& command)
{
    // The numbers have no order; the inbox only compares neighbours for equality. Track selects 3
    // and 7 in a row leave just 7, but with a track go between them all three stay.
    struct Visitor {
        std::optional<int> operator()(ShowAction a) const
        {
            // Of the plain actions only go has a kind. Two nexts move two steps, so dropping one
            // would change the result.
            return a == ShowAction::go ? std::optional<int>(0) : std::nullopt;
        }
        std::optional<int> operator()(const OSCController::SelectIndex&) const { return 1; }
        std::optional<int> operator()(const OSCController::GoIndex&) const { return 2; }
        std::optional<int> operator()(const OSCController::SectionJump&) const { return 3; }
        std::optional<int> operator()(const OSCController::Mode&) const { return 4; }
        std::optional<int> operator()(const OSCController::Chase& x) const
        {
            // Without a value the command depends on the state it finds, so an earlier one still
            // matters and has to run.
            return x.on ? std::optional<int>(5) : std::nullopt;
        }
        std::optional<int> operator()(const OSCController::Click& x) const
        {
            return x.on ? std::optional<int>(6) : std::nullopt;
        }
        std::optional<int> operator()(const OSCController::SetlistChoice&) const { return 7; }
    };
    return std::visit(Visitor{}, command);
}

// Stopping is never dropped, however late or crowded.
bool alwaysKept(const OSCController::Command& command)
{
    const auto* action = std::get_if<ShowAction>(&command);
    return action && (*action == ShowAction::stop || *action == ShowAction::panic);
}

// On the reading thread: what the main thread needs to see of a message.
OSCReceiveQueue::Kind oscReceivedKind(const OSCMessage& message)
{
    // Runs command() off the main thread, which works because it uses only the message and a
    // constant table. The result is just a label; admit() matches again on the main thread.
    const auto found = OSCController::command(message);
    if (!found)
        return OSCReceiveQueue::Kind::none;
    return alwaysKept(*found) ? OSCReceiveQueue::Kind::kept : OSCReceiveQueue::Kind::command;
}

// Left unread: what was read past the deadline, and in a backlog what waited a fifth of it.
OSCReceiveQueue::Shedding readShedding()
{
    // Seconds become nanoseconds, the unit of the arrival stamps: a deadline of 0.1 s gives
    // 100,000,000 and a fifth of it 20,000,000.
    const auto deadline = static_cast<std::int64_t>(OSCController::commandDeadlineSeconds * 1e9);
    return {deadline, deadline / 5, deadline};
}

// On the reading thread: a stop acts however late, and a switch's press decides what its release
// does, so neither is left unread.
bool oscMustRead(std::string_view address)
{
    // Judged by the address alone, with no arguments. A stop with a zero argument is therefore
    // read too, and is refused only once it has been decoded.
    const OSCMessage bare{std::string(address), {}};
    if (OSCController::isSwitchAddress(bare.address))
        return true;
    const auto found = OSCController::command(bare);
    return found && alwaysKept(*found);
}

} // namespace

OSCController::OSCController(SettingsStore& settings, std::shared_ptr<TimerSource> timers, OSCDiagnostics& log,
                             QObject* parent)
    : QObject(parent), store_(settings), timers_(std::move(timers)), log_(log),
      received_(
          oscReceivedKind, oscMustRead,
          [this] {
              // The wake-up comes from the reading thread, so it is queued to this object's
              // thread. With `this` as context, Qt drops the call if the object is gone by then.
              QMetaObject::invokeMethod(
                  this, [this] { takeReceived(); }, Qt::QueuedConnection);
          },
          readShedding()),
      trace_(OSCCommandTrace::fromEnvironment())
{
    // Only loads the values; no socket is opened until start() or a committed change calls
    // restart().
    readSettings();
    debounce_ = timers_->makeTimer([this] { sendFeedbackIfChanged(); });
    playheadTimer_ = timers_->makeTimer([this] { playheadTick(); });
    healthTimer_ = timers_->makeTimer([this] { healthCheck(); });
    dropReport_ = timers_->makeTimer([this] { reportDropped(); });
}

OSCController::~OSCController()
{
    // The callbacks of the timers and sockets capture `this`, so they are stopped and cancelled
    // before the members go.
    debounce_->stop();
    playheadTimer_->stop();
    healthTimer_->stop();
    dropReport_->stop();
    if (listener_)
        listener_->cancel();
    if (feedbackConnection_)
        feedbackConnection_->cancel();
    if (triggerConnection_)
        triggerConnection_->cancel();
}

void OSCController::readSettings()
{
    settings_.enabled = store_.boolValue("oscEnabled").value_or(false);
    settings_.port = store_.int64Value("oscPort").value_or(defaultPort);
    settings_.feedbackEnabled = store_.boolValue("oscFeedbackEnabled").value_or(false);
    settings_.feedbackHost = store_.stringValue("oscFeedbackHost").value_or("");
    settings_.feedbackPort = store_.int64Value("oscFeedbackPort").value_or(defaultFeedbackPort);
    settings_.triggerOutputEnabled = store_.boolValue("oscTriggerOutputEnabled").value_or(false);
    settings_.triggerHost = store_.stringValue("oscTriggerHost").value_or("");
    settings_.triggerPort = store_.int64Value("oscTriggerPort").value_or(defaultTriggerPort);
}

void OSCController::record(const std::string& line)
{
    log_.record(line);
}

// --- Settings ---

void OSCController::setEnabled(bool on)
{
    settings_.enabled = on;
    store_.setBool("oscEnabled", on);
    committed();
}

void OSCController::setPort(std::int64_t port)
{
    settings_.port = port;
    store_.setInt64("oscPort", port);
    committed();
}

void OSCController::setFeedbackEnabled(bool on)
{
    settings_.feedbackEnabled = on;
    store_.setBool("oscFeedbackEnabled", on);
    committed();
}

void OSCController::setFeedbackHost(const std::string& host)
{
    settings_.feedbackHost = host;
    store_.setString("oscFeedbackHost", host);
    committed();
}

void OSCController::setFeedbackPort(std::int64_t port)
{
    settings_.feedbackPort = port;
    store_.setInt64("oscFeedbackPort", port);
    committed();
}

void OSCController::setTriggerOutputEnabled(bool on)
{
    settings_.triggerOutputEnabled = on;
    store_.setBool("oscTriggerOutputEnabled", on);
    committed();
}

void OSCController::setTriggerHost(const std::string& host)
{
    settings_.triggerHost = host;
    // Stored through persistTriggerRoute() and not directly, so that applyTriggerRoute() can hold
    // the write back.
    persistTriggerRoute();
    committed();
}

void OSCController::setTriggerPort(std::int64_t port)
{
    settings_.triggerPort = port;
    persistTriggerRoute();
    committed();
}

// Fields are committed by the settings window (on editing finished), never per keystroke; a
// commit of several fields stores the changed ones and restarts once.
void OSCController::applySettings(const Settings& next)
{
    // Equal settings must not reach committed(), which would close and reopen working connections
    // for nothing.
    if (next == settings_)
        return;
    // The new values go in before anything is stored, because persistTriggerRoute() writes from
    // settings_ and not from `next`.
    const Settings previous = std::exchange(settings_, next);
    if (next.enabled != previous.enabled)
        store_.setBool("oscEnabled", next.enabled);
    if (next.port != previous.port)
        store_.setInt64("oscPort", next.port);
    if (next.feedbackEnabled != previous.feedbackEnabled)
        store_.setBool("oscFeedbackEnabled", next.feedbackEnabled);
    if (next.feedbackHost != previous.feedbackHost)
        store_.setString("oscFeedbackHost", next.feedbackHost);
    if (next.feedbackPort != previous.feedbackPort)
        store_.setInt64("oscFeedbackPort", next.feedbackPort);
    if (next.triggerOutputEnabled != previous.triggerOutputEnabled)
        store_.setBool("oscTriggerOutputEnabled", next.triggerOutputEnabled);
    // Host and port form one route: a change of either stores both and reports them together,
    // once.
    if (next.triggerHost != previous.triggerHost || next.triggerPort != previous.triggerPort)
        persistTriggerRoute();
    committed();
}

void OSCController::committed()
{
    // Receivers of the signal already see the new settings, but the sockets are still the old ones
    // until restart() has run.
    emit settingsChanged();
    restart();
}

void OSCController::persistTriggerRoute()
{
    // Set while applyTriggerRoute() runs: the route then came from outside, and storing or
    // announcing it would send it back to where it came from.
    if (suppressRouteWriteback_)
        return;
    store_.setString("oscTriggerHost", settings_.triggerHost);
    store_.setInt64("oscTriggerPort", settings_.triggerPort);
    if (onTriggerRouteChanged)
        onTriggerRouteChanged(settings_.triggerHost, settings_.triggerPort);
}

// --- Life cycle ---

void OSCController::start(PlaybackEngine& engine, ShowHistory& state, ChaseController* chase, LinkController* link)
{
    // The pointers are set before restart(). `chase` and `link` may be null, in which case there
    // is just nothing to subscribe to.
    engine_ = &engine;
    appState_ = &state;
    chase_ = chase;
    link_ = link;
    restart();
    // A second call takes the new pointers and restarts, but must not connect the signals again,
    // since each change would then arrive twice.
    if (started_)
        return;
    started_ = true;
    subscribe(&engine);
    subscribe(&state);
    if (chase)
        subscribe(chase);
    if (link)
        subscribe(link);
    sendFeedbackIfChanged();
    connect(&engine, &PlaybackEngine::isPlayingChanged, this, &OSCController::followPlayhead);
    followPlayhead();
}

void OSCController::followPlayhead()
{
    // Only a playing engine moves the playhead without a change signal: stopped, nothing is read.
    const bool playing = engine_ && engine_->isPlaying();
    // Acts only when the timer and the engine disagree, so repeated signals do not restart a
    // running timer.
    if (playing && !playheadTimer_->isActive()) {
        timeSentAt_.reset();
        playheadTimer_->start(playheadSeconds, 0, true);
    } else if (!playing && playheadTimer_->isActive()) {
        playheadTimer_->stop();
        // One more tick after the timer has stopped, since no later one would come for the
        // position where playback ended.
        playheadTick();
    }
}

// Every change signal of the object feeds the debounce, but not the engine's 30 Hz playhead
// signals: while playing they would read the status at every frame. The playhead timer follows
// the playhead.
void OSCController::subscribe(QObject* source)
{
    const QMetaObject* meta = source->metaObject();
    // The slot is looked up by its text signature, so noteChange() must stay known to Qt's
    // meta-object system under exactly that name. It takes no arguments, which lets signals with
    // any parameters connect to it.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("noteChange()"));
    // Starting after QObject's own methods leaves out its built-in signals, such as destroyed().
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Signal || name == "ticks" || name == "transportTicked"
            || name == "timecodeTicked")
            continue;
        connect(source, method, this, slot);
    }
}

void OSCController::noteChange()
{
    // The first change of a burst sets the read 30 ms on; later ones do not move it, so changes
    // that never pause (a storm of commands) still give a read every 30 ms.
    if (!debounce_->isActive())
        debounce_->start(debounceSeconds, 0, false);
}

bool OSCController::listenerReady() const
{
    return listener_ && listener_->state() == UdpListener::State::ready;
}

bool OSCController::healthTimerRunning() const
{
    return healthTimer_->isActive();
}

OSCInboundFlows& OSCController::inboundFlows()
{
    // Made on first use, so the capacity message is attached before the first sender is noted.
    if (!inbound_) {
        inbound_ = std::make_unique<OSCInboundFlows>();
        inbound_->onCapacityReached = [this](std::int64_t count) {
            record("inbound: " + std::to_string(count)
                   + " flows open, closing the least recently active (a sender using a new source port per message?)");
        };
    }
    return *inbound_;
}

void OSCController::dropLink(std::unique_ptr<UdpLink>& link)
{
    // Takes the member itself by reference and leaves it empty. Posted callbacks of the old link
    // then find that the member no longer matches and do nothing.
    if (link) {
        link->cancel();
        link.reset();
    }
}

void OSCController::restart()
{
    const auto& s = settings_;
    record(std::string("restart: enabled=") + flag(s.enabled) + " port=" + std::to_string(s.port)
           + " feedbackEnabled=" + flag(s.feedbackEnabled) + " host=" + s.feedbackHost
           + " feedbackPort=" + std::to_string(s.feedbackPort) + " triggerOutput=" + flag(s.triggerOutputEnabled)
           + " triggerHost=" + s.triggerHost + " triggerPort=" + std::to_string(s.triggerPort));
    // The listener is closed even when its port stays the same; openListener() below does nothing
    // while one exists.
    if (listener_) {
        listener_->cancel();
        listener_.reset();
    }
    // Flows outlive the restart only if input stays on and the port is unchanged. A new feedback
    // host keeps them; a move from port 9000 to 9001 closes them.
    if (inbound_ && inbound_->openCount() > 0 && !(s.enabled && inboundPort_ == s.port)) {
        record("restart: closing " + std::to_string(inbound_->openCount()) + " inbound flows from port "
               + std::to_string(inboundPort_.value_or(0)));
        inbound_->closeAll();
    }
    dropLink(feedbackConnection_);
    dropLink(triggerConnection_);
    // With nothing wanted the health timer has to stop too. It runs again when a later restart()
    // gets past this point.
    if (!s.enabled && !wantsFeedback() && !wantsTriggerOutput()) {
        record("restart: OSC disabled — listener, feedback and trigger output stay down");
        healthTimer_->stop();
        return;
    }
    openListener();
    openFeedbackConnection();
    openTriggerConnection();
    startHealthTimer();
}

void OSCController::openListener()
{
    // Both restart() and healthCheck() call this, so it must be harmless when input is off or a
    // listener is already there.
    if (!settings_.enabled || listener_)
        return;
    const auto port = settings_.port;
    // Checked before the cast to 16 bits, which would turn 70000 into 4464 and open the wrong
    // port.
    if (!validPort(port)) {
        record("listener not opened: port " + std::to_string(port) + " is outside 1–65535");
        return;
    }
    auto listener = std::make_unique<UdpListener>(static_cast<std::uint16_t>(port));
    UdpListener* raw = listener.get();
    raw->onState = [this, raw](UdpListener::State state, const QString& error) {
        timers_->post(this, [this, raw, state, error] {
            // `raw` is only compared here, not followed: by the time the posted call runs, the
            // listener may have been replaced and destroyed. A report handled before listener_ is
            // set below would be passed over as well.
            if (listener_.get() != raw)
                return;
            const std::string p = std::to_string(settings_.port);
            if (state == UdpListener::State::failed) {
                record("listener FAILED on port " + p + ": " + error.toStdString());
                listener_->cancel();
                // Emptying the member is what leads to a new attempt: the next healthCheck() finds
                // no listener and opens one.
                listener_.reset();
            } else if (state == UdpListener::State::ready) {
                record("listener ready on port " + p);
            }
        });
    };
    // The reading thread decodes; the main thread takes what it queued.
    raw->onDatagram = [this, raw](const UdpListener::Datagram& d) {
        // Runs on the reading thread, so it touches only received_ and the listener itself.
        // Settings, counters and flows are left to takeReceived().
        received_.receive(OSCSender{d.sender.toString().toStdString(), d.senderPort}, d.data, d.arrivedNs, d.readNs);
        if (received_.backlogged())
            raw->holdQueueShort();
    };
    raw->onBurstEnd = [this] { received_.endBurst(); };
    raw->start();
    listener_ = std::move(listener);
    inboundPort_ = port;
}

// --- Input ---

void OSCController::handle(const std::vector<std::uint8_t>& data)
{
    const auto message = OSCMessage::decode(data);
    if (!message) {
        ++inputCounts_.malformed;
        return;
    }
    const double now = timers_->now();
    // Arrival and handling are the same instant here and no sender is involved, so no flow is
    // noted. The command is carried out before the method returns.
    admit(*message, now, now, false);
    drainInbox();
}

// One turn's share of what the reading thread queued: the senders' flows kept, the commands
// matched in arrival order and carried out together, so that a command a later one of the turn
// supersedes is dropped. What is left comes in a turn of its own, after other events.
void OSCController::takeReceived()
{
    // Takes a limited share so that a long backlog cannot hold up the main thread in one go;
    // `more` tells whether another turn is needed.
    auto taken = received_.take(entriesPerTurn);
    inputCounts_.malformed += taken.malformed;
    inputCounts_.unmatched += taken.unmatched;
    if (taken.overflowed > 0)
        noteOverflowed(taken.overflowed);
    if (taken.unread > 0)
        noteUnread(taken.unread);
    const double now = timers_->now();
    for (const auto& entry : taken.active)
        inboundFlows().note(entry.sender, !entry.active, now);
    for (auto& entry : taken.entries) {
        // Arrival on the timers' clock: the time since the system's stamp, taken back from now.
        const double arrivedAt = now - UdpListener::secondsSince(entry.arrivedNs);
        // Noted before lateness is looked at, so a message that comes too late to act still counts
        // for its sender's flow. One that the flow does not pass goes no further.
        const bool passed = inboundFlows().note(entry.sender, !entry.active, now);
        // Already too late to act: dropped before it is matched again, so that a backlog is
        // worked off quickly.
        const bool late = !entry.kept && now - arrivedAt > commandDeadlineSeconds;
        // Late messages go to admit() as well, which has to remember a switch's press and count
        // the drop.
        if (passed && entry.message)
            admit(*entry.message, arrivedAt, now, late);
    }
    {
        // The views follow the turn's last command, not each one.
        std::optional<RefreshBatch::Turn> turn;
        // The optional keeps the batch open across drainInbox() and closes it at the end of this
        // block. Before start() there is no state to batch.
        if (appState_)
            turn.emplace(appState_->refreshBatch());
        drainInbox();
    }
    if (trace_)
        trace_->flush();
    if (taken.more)
        QMetaObject::invokeMethod(
            this, [this] { takeReceived(); }, Qt::QueuedConnection);
}

// Matched as it is taken: the switch-release rule compares when a press and its release were
// handled, on one clock. Carried out by drainInbox().
void OSCController::admit(const OSCMessage& decoded, double arrivedAt, double now, bool late)
{
    const auto* message = &decoded;
    if (isSwitchAddress(message->address)) {
        const auto found = switchPressedAt_.find(message->address);
        const std::optional<double> pressedAt =
            found != switchPressedAt_.end() ? std::optional<double>(found->second) : std::nullopt;
        if (isSwitchRelease(*message, pressedAt, now)) {
            // One press takes up one release. After chase 1, a quick chase 0 is swallowed, but a
            // second chase 0 finds no press and switches off.
            switchPressedAt_.erase(message->address);
            ++inputCounts_.unmatched;
            return;
        }
        if (!message->args.empty()) {
            const auto& first = message->args.front();
            // Only a non-zero finite number counts as a press. A string such as "on" sets no time,
            // so a zero after it is a real "off".
            const bool press = (first.asInt() && *first.asInt() != 0)
                               || (first.asFloat() && std::isfinite(*first.asFloat()) && *first.asFloat() != 0);
            if (press)
                switchPressedAt_[message->address] = now;
        }
    }
    // Comes after the switch rule on purpose: a press that is too late to act still leaves its
    // time, so that its release is recognised and not carried out as an "off".
    if (late) {
        noteFate(*message, arrivedAt, now, CommandFate::late);
        return;
    }
    const auto found = command(*message);
    if (!found) {
        ++inputCounts_.unmatched;
        return;
    }
    // The message travels with the command because the trace and onCommandFate need its address
    // and arguments after the command has run.
    inbox_.push({{*message, *found}, arrivedAt, supersedeKind(*found), alwaysKept(*found)});
}

void OSCController::drainInbox()
{
    double turnAt = 0;
    inbox_.drain([this, &turnAt] { return turnAt = timers_->now(); },
                 [this](const Received& r) { dispatch(r.command); },
                 [this, &turnAt](const auto& entry, CommandFate fate) {
                     noteFate(entry.command.message, entry.arrivedAt, entry.alwaysKept ? timers_->now() : turnAt, fate);
                 });
}

// Both ways to an outcome end here: admit() for what was late on being taken, drainInbox() for the
// rest. So each command that reaches the inbox or is late is counted once.
void OSCController::noteFate(const OSCMessage& message, double arrivedAt, double turnAt, CommandFate fate)
{
    if (fate == CommandFate::acted)
        ++inputCounts_.commands;
    else
        noteDropped(fate);
    if (trace_)
        trace_->note(message, timers_->now() - arrivedAt, turnAt - arrivedAt, fate);
    if (onCommandFate)
        onCommandFate(message, arrivedAt, fate);
}

void OSCController::noteDropped(CommandFate fate)
{
    // Called only for dropped commands, so whatever is not superseded is late. inputCounts_ runs
    // on, while the unreported counts start again with each report.
    if (fate == CommandFate::superseded) {
        ++inputCounts_.superseded;
        ++unreportedSuperseded_;
    } else {
        ++inputCounts_.late;
        ++unreportedLate_;
    }
    reportDroppedSoon();
}

void OSCController::noteOverflowed(std::int64_t count)
{
    inputCounts_.overflowed += count;
    unreportedOverflowed_ += count;
    reportDroppedSoon();
}

void OSCController::noteUnread(std::int64_t count)
{
    inputCounts_.unread += count;
    unreportedUnread_ += count;
    reportDroppedSoon();
}

// One line for all the drops of a storm, not one per command.
void OSCController::reportDroppedSoon()
{
    // The first drop sets the time of the report and later ones do not move it, so an unbroken
    // storm is still reported at intervals.
    if (!dropReport_->isActive())
        dropReport_->start(dropReportSeconds, 0, false);
}

void OSCController::reportDropped()
{
    // The first two counts are printed even when they are 0; the other two appear only when there
    // is something to tell.
    std::string line = "input: commands came faster than they could be carried out: dropped "
                       + std::to_string(unreportedSuperseded_) + " superseded by the next, "
                       + std::to_string(unreportedLate_) + " not carried out within 100 ms of arrival";
    if (unreportedOverflowed_ > 0)
        line += ", " + std::to_string(unreportedOverflowed_) + " beyond the "
                + std::to_string(OSCReceiveQueue::capacity) + " waiting to be read";
    if (unreportedUnread_ > 0)
        line += ", " + std::to_string(unreportedUnread_) + " datagrams left unread as they waited too long to be read";
    record(line);
    // Cleared once the line is written, so the next line tells only of drops since this one.
    unreportedSuperseded_ = 0;
    unreportedLate_ = 0;
    unreportedOverflowed_ = 0;
    unreportedUnread_ = 0;
}

void OSCController::dispatch(const Command& command)
{
    // std::visit needs an overload for each alternative, so a new command type does not compile
    // until it is added here and in supersedeKind(). A handler that is not set is skipped, though
    // the command still counts as acted.
    struct Visitor {
        OSCController& c;
        void operator()(ShowAction a) const
        {
            if (c.actionHandler)
                c.actionHandler(a);
        }
        void operator()(const SelectIndex& x) const
        {
            // The number goes on as it was received; nothing here checks it against the tracks
            // there are.
            if (c.selectIndexHandler)
                c.selectIndexHandler(x.n);
        }
        void operator()(const GoIndex& x) const
        {
            if (c.goIndexHandler)
                c.goIndexHandler(x.n);
        }
        void operator()(const SectionJump& x) const
        {
            if (c.sectionJumpHandler)
                c.sectionJumpHandler(x.n);
        }
        void operator()(const Mode& x) const
        {
            if (c.modeHandler)
                c.modeHandler(x.text);
        }
        void operator()(const Chase& x) const
        {
            if (c.chaseHandler)
                c.chaseHandler(x.on);
        }
        void operator()(const Click& x) const
        {
            if (c.clickHandler)
                c.clickHandler(x.on);
        }
        void operator()(const SetlistChoice& x) const
        {
            if (c.setlistHandler)
                c.setlistHandler(x);
        }
    };
    std::visit(Visitor{*this}, command);
}

// --- Outgoing paths ---

std::unique_ptr<UdpLink> OSCController::openLink(const std::string& host, std::int64_t port, const std::string& label,
                                                 std::unique_ptr<UdpLink> OSCController::*slot)
{
    // The port must have been checked by the caller, since the cast would cut a larger one down.
    // The caller stores the result in the member that `slot` names.
    auto link = std::make_unique<UdpLink>(QString::fromStdString(host), static_cast<std::uint16_t>(port));
    UdpLink* raw = link.get();
    const bool isFeedback = slot == &OSCController::feedbackConnection_;
    raw->onState = [this, raw, slot, label, isFeedback](UdpLink::State state, const QString& error) {
        timers_->post(this, [this, raw, slot, label, isFeedback, state, error] {
            // `slot` is read when the posted call runs, not when the link was made, so reports
            // from a link that has since been replaced fall away. `raw` serves only for the
            // comparison.
            if ((this->*slot).get() != raw)
                return;
            const std::string what = isFeedback ? "feedback" : "trigger output";
            switch (state) {
            case UdpLink::State::waiting:
                // A waiting link is kept, since it can still become ready. A failed one is removed
                // from its member, so that a new one can be opened.
                record(what + " waiting: " + error.toStdString());
                break;
            case UdpLink::State::failed:
                record(what + " FAILED: " + error.toStdString());
                dropLink(this->*slot);
                break;
            case UdpLink::State::ready: {
                const bool feedback = isFeedback;
                const auto& host = feedback ? settings_.feedbackHost : settings_.triggerHost;
                const auto port = feedback ? settings_.feedbackPort : settings_.triggerPort;
                record(what + " ready → " + host + ":" + std::to_string(port));
                // Anything not yet sent on this connection goes out now it can be sent.
                if (feedback)
                    sendFeedbackIfChanged();
                break;
            }
            default:
                break;
            }
        });
    };
    // What the target sends back is read and discarded.
    raw->onReceive = [](const QByteArray&) {};
    raw->onReceiveError = [this, raw, slot, label](const QString& error) {
        timers_->post(this, [this, raw, slot, label, error] {
            if ((this->*slot).get() != raw)
                return;
            // A receive error ends the whole link even though nothing received is used. For the
            // trigger output the next health check opens another.
            record(label + " receive ended: " + error.toStdString() + " — tearing down");
            dropLink(this->*slot);
        });
    };
    raw->start();
    return link;
}

void OSCController::openTriggerConnection()
{
    // An empty host means that no target is set yet; that is no error and is not logged, unlike a
    // bad port.
    if (!settings_.triggerOutputEnabled || triggerConnection_ || settings_.triggerHost.empty())
        return;
    if (!validPort(settings_.triggerPort)) {
        record("trigger output not opened: port " + std::to_string(settings_.triggerPort) + " is outside 1–65535");
        return;
    }
    triggerConnection_ =
        openLink(settings_.triggerHost, settings_.triggerPort, "trigger output", &OSCController::triggerConnection_);
}

// True means only that the datagram was handed over without an error; UDP does not tell whether it
// arrived. Nothing is kept for later: a trigger fired while the link is not ready is lost, and the
// caller learns it from false.
bool OSCController::send(const OSCTrigger& trigger)
{
    if (!settings_.triggerOutputEnabled || !triggerConnection_)
        return false;
    const OSCMessage message = triggerMessage(trigger);
    if (triggerConnection_->state() != UdpLink::State::ready)
        return false;
    const auto bytes = message.encoded();
    const auto error = triggerConnection_->send(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    if (error) {
        record("trigger " + message.address + " failed: " + error->toStdString());
        return false;
    }
    return true;
}

void OSCController::applyTriggerRoute(const std::string& host, std::int64_t port)
{
    // An unchanged route stops here, so applying the same route again does not reopen the
    // connections.
    if (host == settings_.triggerHost && port == settings_.triggerPort)
        return;
    // Both setters below run with the write-back held off. Each commits by itself, so
    // settingsChanged and restart() come twice when both differ, the first time with the new host
    // and the old port.
    suppressRouteWriteback_ = true;
    setTriggerHost(host);
    setTriggerPort(port);
    suppressRouteWriteback_ = false;
}

// --- Health ---

void OSCController::startHealthTimer()
{
    // A running timer is left alone, since starting it anew at every restart() would keep putting
    // off the next check.
    if (!healthTimer_->isActive())
        healthTimer_->start(healthSeconds, 0, true);
}

void OSCController::checkTriggerOutput()
{
    // The same conditions as in openTriggerConnection(), tested first so that a rebuild that would
    // be refused is not announced at each check.
    if (!settings_.triggerOutputEnabled || settings_.triggerHost.empty() || !validPort(settings_.triggerPort))
        return;
    if (!triggerConnection_) {
        record("health: trigger output down — rebuilding");
        triggerStalledChecks_ = 0;
        openTriggerConnection();
        return;
    }
    const auto state = triggerConnection_->state();
    // Waiting counts as healthy here, as the link may be held up by the network and a new one
    // would fare no better.
    if (state == UdpLink::State::ready || state == UdpLink::State::waiting) {
        triggerStalledChecks_ = 0;
        return;
    }
    const std::string description = UdpLink::describe(state).toStdString();
    ++triggerStalledChecks_;
    record("health: trigger output state " + description + " (" + std::to_string(triggerStalledChecks_) + "×)");
    // One bad check may just catch a link that is starting up: the first sets the count to 1 and
    // only logs, the second in a row makes it 2 and rebuilds.
    if (triggerStalledChecks_ > 1) {
        record("health: trigger output stuck in " + description + " — rebuilding");
        triggerStalledChecks_ = 0;
        dropLink(triggerConnection_);
        openTriggerConnection();
    }
}

void OSCController::healthCheck()
{
    // The outgoing paths are checked before the test of `enabled`, which governs only the
    // listener; they can be in use with input switched off.
    checkTriggerOutput();
    checkFeedback();
    if (!settings_.enabled)
        return;
    if (listener_) {
        const auto state = listener_->state();
        // Any state but ready counts as stalled for the listener, and as above the second such
        // check in a row rebuilds it.
        if (state == UdpListener::State::ready) {
            listenerStalledChecks_ = 0;
        } else {
            const std::string description = UdpListener::describe(state).toStdString();
            ++listenerStalledChecks_;
            record("health: listener state " + description + " (" + std::to_string(listenerStalledChecks_) + "×)");
            if (listenerStalledChecks_ > 1) {
                record("health: listener stuck in " + description + " — rebuilding");
                listenerStalledChecks_ = 0;
                listener_->cancel();
                listener_.reset();
                openListener();
            }
        }
    }
    // Reached with no listener after a failure, or when the rebuild above opened none. The port
    // test keeps a bad port from being logged at each check.
    if (!listener_ && validPort(settings_.port)) {
        record("health: listener down — rebuilding");
        listenerStalledChecks_ = 0;
        openListener();
    }
    // Flows are swept only while input can arrive.
    if (listenerReady())
        inboundFlows().sweep(timers_->now());
}

} // namespace brevant
