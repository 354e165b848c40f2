#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "App/ShowControl/ShowAction.h"
#include "App/ShowControl/OscCommandInbox.h"
#include "App/ShowControl/OscMessage.h"
#include "App/ShowControl/OscReceiveQueue.h"
#include "Models/Show/Setlist.h"
#include "Models/Show/ShowTrackList.h"
#include "Models/Timeline/TimelineItems.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class ShowHistory;
class ChaseController;
class LinkController;
class OSCCommandTrace;
class OSCDiagnostics;
class OSCInboundFlows;
class PlaybackEngine;
class SettingsStore;
class Timer;
class TimerSource;
class UdpLink;
class UdpListener;

// OSC control of the show: commands received over UDP (port 53000 by default) under "/brevant/"
// handed to the main window's handlers, change-driven status feedback to one target, cue trigger
// messages to the show's trigger target, and a 10 s health round that rebuilds what went down.
// Every notable event goes to the OSC diagnostics log; nothing is shown in a dialog. Input takes
// any sender (OSC has no authentication) and is off by default. Main thread only, but for the
// listener's reading thread, which decodes what arrives and hands it over through a bounded queue.
class OSCController : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t defaultPort = 53000;
    static constexpr std::int64_t defaultFeedbackPort = 53001;
    static constexpr std::int64_t defaultTriggerPort = 53000;
    static constexpr double debounceSeconds = 0.03;
    static constexpr double playheadSeconds = 0.25;
    static constexpr double healthSeconds = 10;
    static constexpr double switchReleaseSeconds = 0.5;
    // A received command acts within this long of its arrival or not at all.
    static constexpr double commandDeadlineSeconds = 0.1;
    // Dropped commands are written to the log as one line per this long at most.
    static constexpr double dropReportSeconds = 1;
    // Received entries handled in one turn of the event loop; the rest come in the next.
    static constexpr std::size_t entriesPerTurn = 256;
    static constexpr const char* allCuesName = "All Cues";

    // The eight settings, as the settings window commits them.
    struct Settings {
        bool enabled = false;
        std::int64_t port = defaultPort;
        bool feedbackEnabled = false;
        std::string feedbackHost;
        std::int64_t feedbackPort = defaultFeedbackPort;
        bool triggerOutputEnabled = false;
        std::string triggerHost;
        std::int64_t triggerPort = defaultTriggerPort;
        bool operator==(const Settings&) const = default;
    };

    // What a setlist command asks for.
    struct SetlistChoice {
        enum class Kind { number, name, all };
        Kind kind = Kind::all;
        std::int64_t number = 0;
        std::string name;
        static SetlistChoice byNumber(std::int64_t n) { return {Kind::number, n, {}}; }
        static SetlistChoice byName(std::string s) { return {Kind::name, 0, std::move(s)}; }
        static SetlistChoice all() { return {}; }
        bool operator==(const SetlistChoice&) const = default;
    };

    // The command table's results.
    struct SelectIndex {
        std::int64_t n;
        bool operator==(const SelectIndex&) const = default;
    };
    struct GoIndex {
        std::int64_t n;
        bool operator==(const GoIndex&) const = default;
    };
    struct SectionJump {
        std::int64_t n;
        bool operator==(const SectionJump&) const = default;
    };
    struct Mode {
        std::string text;
        bool operator==(const Mode&) const = default;
    };
    struct Chase {
        std::optional<bool> on;
        bool operator==(const Chase&) const = default;
    };
    struct Click {
        std::optional<bool> on;
        bool operator==(const Click&) const = default;
    };
    using Command = std::variant<ShowAction, SelectIndex, GoIndex, SectionJump, Mode, Chase, Click, SetlistChoice>;

    // What happened to received datagrams (read by tests and the settings page).
    struct InputCounts {
        std::int64_t malformed = 0; // not a message
        std::int64_t unmatched = 0; // no command (or a switch release)
        std::int64_t commands = 0; // handed to a handler slot
        std::int64_t superseded = 0; // dropped: the next command decided the same thing
        std::int64_t late = 0; // dropped: its turn came too long after its arrival
        std::int64_t overflowed = 0; // dropped: the queue from the reading thread was full
        std::int64_t unread = 0; // datagrams left unread: the reading thread was behind
    };
    using CommandFate = OSCCommandFate;

    OSCController(SettingsStore& settings, std::shared_ptr<TimerSource> timers, OSCDiagnostics& log,
                  QObject* parent = nullptr);
    ~OSCController() override;

    // --- Settings: every assignment (also of the value held) persists it and restarts ---
    bool enabled() const { return settings_.enabled; }
    std::int64_t port() const { return settings_.port; }
    bool feedbackEnabled() const { return settings_.feedbackEnabled; }
    const std::string& feedbackHost() const { return settings_.feedbackHost; }
    std::int64_t feedbackPort() const { return settings_.feedbackPort; }
    bool triggerOutputEnabled() const { return settings_.triggerOutputEnabled; }
    const std::string& triggerHost() const { return settings_.triggerHost; }
    std::int64_t triggerPort() const { return settings_.triggerPort; }
    const Settings& settings() const { return settings_; }
    void setEnabled(bool on);
    void setPort(std::int64_t port);
    void setFeedbackEnabled(bool on);
    void setFeedbackHost(const std::string& host);
    void setFeedbackPort(std::int64_t port);
    void setTriggerOutputEnabled(bool on);
    void setTriggerHost(const std::string& host);
    void setTriggerPort(std::int64_t port);
    // Several committed fields at once: the changed ones are stored, then one restart.
    void applySettings(const Settings& settings);

    // --- Life cycle ---
    // The chase controller and the instance link may be absent; their status messages then are never sent.
    void start(PlaybackEngine& engine, ShowHistory& state, ChaseController* chase, LinkController* link = nullptr);
    bool listenerReady() const;
    bool wantsFeedback() const { return settings_.feedbackEnabled && !settings_.feedbackHost.empty(); }
    bool wantsTriggerOutput() const { return settings_.triggerOutputEnabled && !settings_.triggerHost.empty(); }

    // --- Handlers the show-control wiring installs ---
    std::function<void(ShowAction)> actionHandler;
    std::function<void(std::int64_t)> selectIndexHandler;
    std::function<void(std::int64_t)> goIndexHandler;
    std::function<void(const std::string&)> modeHandler;
    std::function<void(std::int64_t)> sectionJumpHandler;
    std::function<void(std::optional<bool>)> chaseHandler;
    std::function<void(std::optional<bool>)> clickHandler;
    std::function<void(const SetlistChoice&)> setlistHandler;
    std::function<void(const std::string& host, std::int64_t port)> onTriggerRouteChanged;
    // The engine clock's instant now, for the playhead; the monotonic clock when not set.
    std::function<double()> engineClock;

    // --- Input ---
    // One received datagram, carried out at once.
    void handle(const std::vector<std::uint8_t>& data);
    // Told what became of every command: the message, its arrival (the timers' clock) and its
    // fate, after its handler returned when it acted.
    std::function<void(const OSCMessage&, double arrivedAt, CommandFate)> onCommandFate;
    const InputCounts& inputCounts() const { return inputCounts_; }
    const OSCInboundFlows* inbound() const { return inbound_.get(); }

    // --- Trigger output and health ---
    // Sends one cue trigger; true only when the trigger output is on, its path ready and the
    // datagram went to the socket without error.
    bool send(const OSCTrigger& trigger);
    // The show's target: applied without being stored or handed back.
    void applyTriggerRoute(const std::string& host, std::int64_t port);
    void healthCheck();
    // Timer bodies, also called by tests.
    void sendFeedbackIfChanged();
    void playheadTick();

    // --- Pure parts ---
    static std::optional<Command> command(const OSCMessage& message);
    static std::optional<bool> switchValue(const OSCMessage::Arg* argument);
    static bool isSwitchRelease(const OSCMessage& message, std::optional<double> pressedAt, double now);
    static bool isSwitchAddress(const std::string& address);
    struct CueStatus {
        std::int64_t number = 0;
        std::string name;
        bool operator==(const CueStatus&) const = default;
    };
    static CueStatus cueStatus(const Track* track, const TrackList& order);
    static CueStatus setlistStatus(const std::vector<Setlist>& setlists, const std::optional<Uuid>& activeID);
    static std::pair<bool, bool> clickStatus(const Track* track);
    static std::pair<double, double> timeStatus(double elapsed, double remaining);
    // None: names no setlist; a value holding none: "All Cues".
    static std::optional<std::optional<Uuid>> setlistID(const SetlistChoice& choice,
                                                        const std::vector<Setlist>& setlists);
    // A trigger as the message it sends.
    static OSCMessage triggerMessage(const OSCTrigger& trigger);

    // For tests: the paths as they are now.
    const UdpListener* listener() const { return listener_.get(); }
    const UdpLink* feedbackConnection() const { return feedbackConnection_.get(); }
    const UdpLink* triggerConnection() const { return triggerConnection_.get(); }
    bool healthTimerRunning() const;

signals:
    void settingsChanged();

private slots:
    void noteChange();

private:
    void readSettings();
    void persistTriggerRoute();
    void committed();
    void restart();
    void openListener();
    void openFeedbackConnection();
    void openTriggerConnection();
    void startHealthTimer();
    void followPlayhead();
    void checkFeedback();
    void checkTriggerOutput();
    void record(const std::string& line);
    OSCInboundFlows& inboundFlows();
    std::unique_ptr<UdpLink> openLink(const std::string& host, std::int64_t port, const std::string& label,
                                      std::unique_ptr<UdpLink> OSCController::*slot);
    void dropLink(std::unique_ptr<UdpLink>& link);
    void takeReceived();
    // `late`: already past its deadline, told as dropped without being matched.
    void admit(const OSCMessage& message, double arrivedAt, double now, bool late);
    void noteFate(const OSCMessage& message, double arrivedAt, double turnAt, CommandFate fate);
    void drainInbox();
    void noteDropped(CommandFate fate);
    void noteOverflowed(std::int64_t count);
    void noteUnread(std::int64_t count);
    void reportDroppedSoon();
    void reportDropped();
    void dispatch(const Command& command);
    void subscribe(QObject* source);
    bool feedbackReady() const;
    bool sendStatus(const std::string& key, OSCMessage message);
    void sendSectionIfChanged();
    void sendTimeIfChanged(bool fromPlayhead);
    double engineNow() const;

    SettingsStore& store_;
    std::shared_ptr<TimerSource> timers_;
    OSCDiagnostics& log_;
    Settings settings_;
    bool suppressRouteWriteback_ = false;

    QPointer<PlaybackEngine> engine_;
    QPointer<ShowHistory> appState_;
    QPointer<ChaseController> chase_;
    QPointer<LinkController> link_;

    std::unique_ptr<UdpListener> listener_;
    std::unique_ptr<UdpLink> feedbackConnection_;
    std::unique_ptr<UdpLink> triggerConnection_;
    std::unique_ptr<OSCInboundFlows> inbound_;
    std::optional<std::int64_t> inboundPort_;
    std::map<std::string, double> switchPressedAt_;
    struct Received {
        OSCMessage message;
        Command command;
    };
    OSCCommandInbox<Received> inbox_{commandDeadlineSeconds};
    // Shared with the listener's reading thread.
    OSCReceiveQueue received_;
    std::unique_ptr<OSCCommandTrace> trace_;
    std::int64_t unreportedSuperseded_ = 0;
    std::int64_t unreportedLate_ = 0;
    std::int64_t unreportedOverflowed_ = 0;
    std::int64_t unreportedUnread_ = 0;
    std::unique_ptr<Timer> dropReport_;
    // When the time message last went out while playing: never twice within a playhead period.
    std::optional<double> timeSentAt_;
    // Change key last sent per status address on the current feedback connection.
    std::map<std::string, std::string> lastSent_;

    std::unique_ptr<Timer> debounce_;
    std::unique_ptr<Timer> playheadTimer_;
    std::unique_ptr<Timer> healthTimer_;
    std::int64_t listenerStalledChecks_ = 0;
    std::int64_t feedbackStalledChecks_ = 0;
    std::int64_t triggerStalledChecks_ = 0;
    InputCounts inputCounts_;
    bool started_ = false;
};

} // namespace brevant
