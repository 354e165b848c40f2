#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Access/RemoteGate.h"
#include "App/Link/LinkClock.h"
#include "App/Link/LinkFileTransfer.h"
#include "App/Link/LinkFollowPolicy.h"
#include "App/Link/LinkFrame.h"
#include "App/Link/LinkPeer.h"
#include "App/Link/LinkShowSignature.h"
#include "App/Link/LinkState.h"
#include "App/Link/LinkTriggerHold.h"
#include "App/Support/TimerSource.h"
#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {

class AppState;
class PlaybackEngine;
class SettingsStore;

// The instance link: one main and up to four backups on the local network. The main listens,
// advertises, admits backups by their PIN (proven by a key exchange, never sent) and keeps them
// informed; a backup finds its main, connects, pings it, and plays on by itself when the main
// falls silent. Everything runs on the main thread; every time is the monotonic clock of the
// timer source.
class LinkController : public QObject {
    Q_OBJECT

public:
    enum class Role { off, main, backup };

    struct Status {
        enum class Kind {
            listening,
            problem,
            denied,
            following,
            suspended,
            mainLost,
            ready,
            off,
            searching,
            needsPIN,
            connecting
        };
        Kind kind = Kind::off;
        std::int64_t backups = 0; // listening
        std::string text; // problem, denied: the text; following … ready: the main's name;
                          // listening: the notice of PINs being tried, or empty
        bool operator==(const Status&) const = default;
        std::string label() const;

        static Status listening(std::int64_t n) { return {Kind::listening, n, {}}; }
        static Status of(Kind kind, std::string text = {}) { return {kind, 0, std::move(text)}; }
    };

    struct FoundMain {
        std::string name;
        std::string show;
        bool operator==(const FoundMain&) const = default;
    };

    struct Options {
        std::shared_ptr<TimerSource> timers; // the event loop's when not given
        std::shared_ptr<ServiceDiscovery> discovery; // none: nothing advertised or browsed
        std::string computerName; // the system's when empty
        std::string appVersion; // the build's when empty
        // Where the main listens ("any address" when empty; tests use 127.0.0.1).
        std::string listenAddress;
        // Where received shows go ("Brevant Link" inside); the user's Documents folder when empty.
        std::string documentsFolder;
        // Makes a received file durable before it is put in place: 0 or an errno value. Runs on a
        // worker thread; fsync when not given.
        std::function<int(int fd)> syncFile;
    };

    using TransferStatus = LinkFileTransfer::Status;

    static constexpr const char* serviceType = "_brevant-link._tcp";
    static constexpr std::int64_t protocolVersion = 1;
    static constexpr int defaultPort = 8790;
    static constexpr std::size_t maxConnections = 8;
    static constexpr std::size_t maxBackups = 4;
    static constexpr double admissionDeadline = 30;
    static constexpr double refusalDelay = 0.3;
    static constexpr double statePeriod = 0.1;
    static constexpr double backupSilenceLimit = 5;
    // A backup checks for a silent main and pings it on this one timer.
    static constexpr double watchdogPeriod = 0.25;
    static constexpr double mainSilenceLimit = 1.2;
    static constexpr double reconnectDelay = 2.0;
    static constexpr double connectTimeout = 3.0;
    static constexpr double settingsReconnectDelay = 0.8;
    static constexpr double stateDebounce = 0.015;
    static constexpr double stateTimerSlack = 0.001;
    static constexpr double showDebounce = 0.5;
    static constexpr std::size_t txtShowCharacters = 120;
    static constexpr std::size_t txtShowBytes = 250;

    static const char* wrongPinText();
    static const char* lockedText();
    // Added to the main's status while an address is locked out or admission is paused.
    static const char* guessingText();

    LinkController(SettingsStore& settings, Options options = {}, QObject* parent = nullptr);
    ~LinkController() override;

    // --- Settings ---
    Role role() const { return role_; }
    void setRole(Role role);
    std::int64_t port() const { return port_; }
    // Takes 1-65535 only; false (nothing changed) for any other value.
    bool setPort(std::int64_t port);
    const std::string& pin() const { return pin_; }
    const std::string& mainAddress() const { return mainAddress_; }
    void setMainAddress(const std::string& address);
    const std::string& mainPIN() const { return mainPIN_; }
    void setMainPIN(const std::string& pin);
    bool sendTriggersWhileFollowing() const { return sendTriggersWhileFollowing_; }
    void setSendTriggersWhileFollowing(bool on);

    // --- Published ---
    const Status& status() const { return status_; }
    const std::vector<FoundMain>& found() const { return found_; }
    const std::vector<std::string>& backupNames() const { return backupNames_; }
    const std::optional<LinkShowSignature::Difference>& showDifference() const { return showDifference_; }
    const std::optional<std::string>& missingCueName() const { return missingCueName_; }
    const std::optional<double>& roundTrip() const { return roundTrip_; }
    const std::optional<TransferStatus>& transfer() const { return fileTransfer_->status(); }

    void start(PlaybackEngine* engine, AppState* state);
    void restart();
    Role activeRole() const { return role_; }
    bool mutesTriggers() const;
    // The operator stopped playback on this instance: a following backup stands back.
    void operatorStopped();
    void regeneratePIN();
    void compareShows();
    void reconnectSoon();
    void followMainAgain();
    static std::pair<std::string, std::int64_t> split(const std::string& address, std::int64_t defaultPort);
    static bool isValidPIN(const std::string& pin);
    static std::string drawPIN();
    // The TXT value of a show name: 120 characters and at most 250 bytes, cut on a character.
    static std::string txtShowName(const std::string& name);

    // The trigger gate: whether a fired MIDI or OSC cue trigger may be sent.
    bool passes(const LinkTriggerHold::Trigger& trigger);

    // Installed by the main window: sends the triggers a lost main had not sent; returns how many.
    std::function<int(const std::vector<LinkTriggerHold::Trigger>&)> onLateTriggers;
    // Installed by the main window: opens a show file. Called only with a received show.
    std::function<void(const std::string& file)> openShow;

    // True while the link itself drives the engine (set by the follower).
    bool isApplying = false;
    bool suspended() const { return suspended_; }
    const std::optional<std::string>& connectedMainName() const { return connectedMainName_; }
    const std::optional<LinkShowSignature>& mainShow() const { return mainShow_; }
    bool mainReportsTriggers() const { return mainReportsTriggers_; }
    const LinkTriggerHold& triggerHold() const { return triggerHold_; }
    const LinkClock& clock() const { return clock_; }
    double now() const { return timers_->now(); }
    // The port a running main listens on (the chosen one; tests may choose 0 through the port).
    std::optional<std::uint16_t> listeningPort() const;
    std::size_t connectionCount() const { return peers_.size(); }
    const RemoteGate& gate() const { return gate_; }
    // Sends a message to one admitted backup (used by the show transfer).
    void sendToBackup(std::uint64_t peer, const LinkMessage& message);
    void sendFrameToBackup(std::uint64_t peer, const LinkFrame& frame);
    // Sends a message to the main (used by the follower and the show transfer).
    void sendToMain(const LinkMessage& message);
    LinkState sampleState() const;

    // --- Following the main (backup) ---
    // One transport state of the main: the follow policy's decision, carried out.
    void follow(const LinkState& state);
    // One action on this instance's engine and application state.
    void apply(const LinkFollowPolicy::Action& action);
    // This instance's transport as the follow policy reads it.
    LinkFollowPolicy::Local snapshot() const;
    const LinkFollowPolicy& policy() const { return policy_; }

    // --- Show transfer ---
    // A backup asks its main for the show with its media.
    void pullShow() { fileTransfer_->pull(); }
    // Opens the show a finished pull received; nothing otherwise.
    void openReceivedShow();

signals:
    void settingsChanged();
    void statusChanged();
    void foundChanged();
    void backupNamesChanged();
    void showDifferenceChanged();
    void missingCueNameChanged();
    void roundTripChanged();
    void transferChanged();

private:
    struct ServiceEndpoint {
        std::string name;
    };
    struct HostEndpoint {
        std::string host;
        std::uint16_t port = 0;
    };
    using Endpoint = std::variant<ServiceEndpoint, HostEndpoint>;

    void setStatus(Status status);
    void persist(const std::string& key, const std::function<void(SettingsStore&)>& write);
    void showChanged();
    std::unique_ptr<Timer> after(double seconds, std::function<void()> action);
    // A timer that may be dropped from inside its own firing.
    std::unique_ptr<Timer> makeTimer(std::function<void()> fire);

    // Main side.
    void startMain();
    void stopMain();
    ServiceDiscovery::Txt txtRecord() const;
    void advertise();
    void updateMainStatus();
    void accept(QTcpSocket* socket);
    void readFrom(std::uint64_t id);
    void readFramesFrom(std::uint64_t id);
    void flushPeer(std::uint64_t id);
    void mainHandle(const LinkFrame& frame, LinkPeer& peer);
    void handleHello(const LinkMessages::Hello& hello, LinkPeer& peer);
    void handleProof(const LinkMessages::Proof& proof, LinkPeer& peer);
    void admit(LinkPeer& peer);
    void refuse(LinkPeer& peer, const std::string& reason);
    void removePeer(std::uint64_t id, bool voided = false);
    // The gate's verdict on one exchange, with a log line for each lockout it starts.
    RemoteGate::Verdict judgeGuess(bool matched, const LinkPeer& peer);
    // When the last lockout or pause ends; none while none holds.
    std::optional<double> guessingEnds() const;
    void closeSoon(LinkPeer& peer);
    void broadcastState(std::optional<LinkState> state);
    void sendStateIfChanged();
    // A change of the engine or the application state: the state goes out 15 ms after the last
    // of a burst. On a backup, or a main without backups, it wakes nothing.
    void stateChanged();
    // The one state timer: the tick, due `statePeriod` after the last state sent, and the
    // debounced change, whichever comes first.
    void stateTimerFired();
    void armStateTimer();
    void dropSilentBackups();
    void announceShow();
    LinkPeer* findPeer(std::uint64_t id);
    std::size_t authedCount() const;

    // Backup side.
    void startBackup();
    void stopBackup();
    void foundChanged(const std::vector<ServiceDiscovery::Service>& services);
    std::optional<Endpoint> endpoint() const;
    void connect();
    void connectTo(const std::string& host, std::uint16_t port);
    void onMainConnected();
    void readFromMain();
    void backupHandle(const LinkFrame& frame);
    void handleChallenge(const LinkMessages::Challenge& challenge);
    void handleMainProof(const LinkMessages::Proof& proof);
    void handleWelcome(const LinkMessages::Welcome& welcome);
    void checkMain();
    void connectionLost();
    void mainLost();
    void scheduleReconnect();
    void reconnectNow();
    void disconnect();
    void endFollowing();
    void beginFollowing();
    void sendPing();

    SettingsStore& settings_;
    std::shared_ptr<TimerSource> timers_;
    std::shared_ptr<ServiceDiscovery> discovery_;
    std::string computerName_;
    std::string appVersion_;
    std::string listenAddress_;

    Role role_ = Role::off;
    std::int64_t port_ = defaultPort;
    std::string pin_;
    std::string mainAddress_;
    std::string mainPIN_;
    bool sendTriggersWhileFollowing_ = false;

    Status status_;
    std::vector<FoundMain> found_;
    std::vector<std::string> backupNames_;
    std::optional<LinkShowSignature::Difference> showDifference_;
    std::optional<std::string> missingCueName_;
    std::optional<double> roundTrip_;

    QPointer<PlaybackEngine> engine_;
    QPointer<AppState> state_;
    bool started_ = false;

    // Main side.
    std::unique_ptr<QTcpServer> listener_;
    std::map<std::uint64_t, std::unique_ptr<LinkPeer>> peers_;
    std::uint64_t nextPeer_ = 1;
    RemoteGate gate_;
    std::unique_ptr<Timer> guessingTimer_;
    std::optional<LinkState> lastSentTransport_;
    std::optional<LinkShowSignature> lastSentShow_;
    std::optional<std::string> advertisedShowName_;
    std::optional<ServiceDiscovery::Token> advertisement_;
    std::unique_ptr<Timer> stateTimer_;
    double nextTickAt_ = 0;
    std::optional<double> changeDue_;
    std::optional<double> stateTimerDue_;
    std::unique_ptr<Timer> showDebounce_;

    // Backup side.
    std::optional<ServiceDiscovery::Token> browser_;
    std::optional<ServiceDiscovery::Token> resolving_;
    std::unique_ptr<LinkPeer> connection_;
    bool mainVerified_ = false;
    std::unique_ptr<Timer> watchdog_;
    std::unique_ptr<Timer> reconnectWork_;
    std::unique_ptr<Timer> connectTimer_;
    std::unique_ptr<Timer> admissionTimer_;
    LinkClock clock_;
    LinkFollowPolicy policy_;
    double lastMessageAt_ = -1e300;
    bool mainReportsTriggers_ = false;
    std::optional<LinkShowSignature> mainShow_;
    std::optional<std::string> connectedMainName_;
    std::optional<std::string> lastMainName_;
    bool suspended_ = false;
    std::optional<std::string> lostMain_;
    LinkTriggerHold triggerHold_;

    // Last member: its writer is stopped before anything it reports to is gone.
    std::unique_ptr<LinkFileTransfer> fileTransfer_;
};

} // namespace brevant
