#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Access/RemoteGate.h"
#include "App/ShowControl/ShowAction.h"
#include "App/WebRemote/ConnectionAdmission.h"
#include "App/Support/TimerSource.h"
#include "App/WebRemote/RemoteAddress.h"
#include "App/WebRemote/RemoteStateSnapshot.h"
#include "App/WebRemote/WebSocketReader.h"
#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;
class SettingsStore;

// The web remote: one TCP listener that serves the browser page over plain HTTP and carries its
// WebSocket channel, where phones and tablets sign in with a four-digit PIN, receive the show's
// state and position and send transport commands. Main thread only.
class WebRemoteController : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::shared_ptr<TimerSource> timers; // the event loop's when not given
        std::shared_ptr<ServiceDiscovery> discovery; // none: made by the factory, if any
        // Makes the discovery the first time the remote advertises, so that an unused remote
        // never reaches for the daemon.
        std::function<std::shared_ptr<ServiceDiscovery>()> discoveryFactory;
        std::string listenAddress; // the dual-stack any address when empty
        std::string appVersion; // the build's when empty
        // Names of this machine a browser may use in its Host header; the system's when empty.
        std::vector<std::string> machineNames;
        // Finds the names the network gives an address of this machine (reverse DNS) and hands
        // them to the callback on the main thread; the system resolver's when not given.
        std::function<void(const std::string& address, std::function<void(std::vector<std::string>)>)> reverseLookup;
        // The interface list and the network folder the addresses are read from.
        std::function<std::vector<InterfaceAddress>()> interfaces;
        std::string netRoot; // "/sys/class/net" when empty
    };

    static constexpr int defaultPort = 8765;
    static constexpr double debounceSeconds = 0.08;
    static constexpr double positionSeconds = 0.25;
    static constexpr double retrySeconds = 0.4;
    static constexpr int maxRetries = 3;
    static constexpr std::size_t maxConnections = 16;
    static constexpr double signInSeconds = 120;
    static constexpr qint64 receiveChunk = 65536;
    static constexpr qsizetype maxHeadBytes = 16384;
    static constexpr qsizetype maxFrameBytes = 2097152;
    static constexpr qint64 maxUnsentBytes = 2097152;
    // A client with more than this waiting to be sent gets no state until it has read it; then
    // it gets the whole state once, instead of every change it missed.
    static constexpr qint64 behindBytes = 262144;
    // Largest message read from a browser, signed in or not. The page's longest is a command
    // with its tap time, under 80 bytes; 4 KiB leaves room for growth and keeps a JSON parse of
    // hostile text short.
    static constexpr std::size_t maxMessageBytes = 4096;
    // The page's messages are flat objects; deeper nesting is refused unread.
    static constexpr int maxMessageDepth = 2;
    // A signed-in client is pinged this often and dropped after this long without a byte.
    static constexpr double pingSeconds = 0.5;
    static constexpr double silentSeconds = 2;
    // A command that reaches the app later than this after its tap is not run.
    static constexpr double lateSeconds = 1;
    // Clock readings of a page kept to learn its offset from ours (some ten seconds of beats).
    static constexpr std::size_t clockReadings = 20;

    static const char* wrongPinText() { return "Wrong PIN."; }
    static const char* lockedText() { return "Too many wrong PINs — wait a minute."; }
    static const char* guessingText() { return "Someone is trying PINs for the web remote"; }

    WebRemoteController(SettingsStore& settings, Options options = {}, QObject* parent = nullptr);
    ~WebRemoteController() override;

    // --- Settings: every assignment (also of the value held) stores it and restarts ---
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    std::int64_t port() const { return port_; }
    void setPort(std::int64_t port);
    // Kept for the settings page; Linux has no peer-to-peer listener option, so it does nothing.
    bool directConnection() const { return directConnection_; }
    void setDirectConnection(bool on);
    const std::string& pin() const { return pin_; }
    void regeneratePIN();

    // --- Published ---
    bool isListening() const { return isListening_; }
    std::int64_t clientCount() const { return clientCount_; }
    const std::optional<std::string>& problem() const { return problem_; }
    // The port the listener holds (tests may ask for 0).
    std::optional<std::uint16_t> listeningPort() const;
    std::size_t connectionCount() const { return clients_.size(); }
    // True while admission of new devices is paused after a burst of wrong PINs.
    bool pinGuessing() const { return pinGuessing_; }
    // The names a browser may use to reach this machine (the Host of an upgrade).
    const std::vector<std::string>& machineNames() const { return machineNames_; }

    void start(PlaybackEngine* engine, PublishedState* state);
    void restart();

    // The reachable addresses, read afresh, ordered.
    std::vector<RemoteAddress> addresses() const;
    // "http://host:port"
    std::string url(const RemoteAddress& address) const;
    // What a QR code carries: the address's URL, "/#pin=" and the PIN.
    std::string signInText(const RemoteAddress& address) const;
    static bool isValidPIN(const std::string& pin);

    // --- Messages (public for tests and benchmarks) ---
    std::optional<QByteArray> stateData() const;
    void pushState();
    void pushPosition(bool force);

signals:
    void changed();
    // The commands of an admitted page, on the main thread: an action, and GO, select or jump
    // to the n-th cue or section (1-based, unchecked).
    void actionFired(ShowAction action);
    void goIndexRequested(std::int64_t n);
    void selectIndexRequested(std::int64_t n);
    void sectionJumpRequested(std::int64_t n);

private:
    struct Client {
        std::uint64_t id = 0;
        QPointer<QTcpSocket> socket;
        std::string address;
        std::string key; // the address as admission and the gate count it
        QByteArray buffer;
        bool isWebSocket = false;
        bool authed = false;
        bool everAuthed = false;
        bool served = false; // a plain HTTP answer was sent
        bool closing = false; // an answer is on its way; closed once sent
        std::unique_ptr<Timer> deadline;
        WebSocketReader reader{maxMessageBytes};
        double lastHeard = 0;
        // Our clock minus the page's at its sign-in and beats, the latest last; the smallest is
        // the one that travelled fastest.
        std::deque<double> clockOffsets;
        // The state revision this client holds; 0 before its first state.
        std::uint64_t stateRevision = 0;
    };

    void persist(const std::function<void(SettingsStore&)>& write);
    void openListener();
    void listenFailed(QAbstractSocket::SocketError error, const QString& description);
    void advertise();
    void withdraw();
    void updateCounts();
    void announce();
    void setListening(bool on);

    void accept(QTcpSocket* socket);
    void receive(std::uint64_t id);
    void process(Client& client);
    bool processFrames(Client& client);
    void answer(Client& client, const QByteArray& bytes);
    void send(Client& client, const QByteArray& bytes);
    void closeClient(std::uint64_t id);
    void fail(Client& client, std::uint16_t code);
    void keepAlive();
    void lookUpOwnNames();
    void addMachineNames(const std::vector<std::string>& names);
    Client* find(std::uint64_t id);

    void message(const QByteArray& payload, Client& client);
    void authenticate(Client& client, const std::string& pin);
    void noteGuessing();
    void noteClock(Client& client, std::optional<double> pageMillis);
    bool isLate(const Client& client, std::optional<double> pageMillis, const std::string& command) const;
    void sendAll(const QByteArray& frame);
    void publishState();
    void deliverState(Client& client, const QByteArray& deltaFrame);
    void catchUp(std::uint64_t id);

    SettingsStore& settings_;
    std::shared_ptr<TimerSource> timers_;
    std::shared_ptr<ServiceDiscovery> discovery_;
    std::function<std::shared_ptr<ServiceDiscovery>()> discoveryFactory_;
    std::string listenAddress_;
    std::string appVersion_;
    std::vector<std::string> machineNames_;
    bool systemNames_ = false;
    std::function<void(const std::string&, std::function<void(std::vector<std::string>)>)> reverseLookup_;
    std::function<std::vector<InterfaceAddress>()> interfaces_;
    std::string netRoot_;

    bool enabled_ = false;
    std::int64_t port_ = defaultPort;
    bool directConnection_ = true;
    std::string pin_;

    bool isListening_ = false;
    std::int64_t clientCount_ = 0;
    std::optional<std::string> problem_;

    QPointer<PlaybackEngine> engine_;
    QPointer<PublishedState> state_;
    bool started_ = false;

    std::unique_ptr<QTcpServer> listener_;
    std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
    std::uint64_t nextClient_ = 1;
    RemoteGate gate_;
    ConnectionAdmission admission_;
    bool pinGuessing_ = false;
    std::unique_ptr<Timer> guessingTimer_;
    double lastPing_ = -1e300;
    std::uint64_t listenerGeneration_ = 0;
    int bindRetries_ = 0;
    std::optional<QByteArray> lastState_;
    // What the signed-in clients were last sent, in parts, and its revision and frame.
    std::optional<RemoteStateSnapshot> snapshot_;
    std::uint64_t stateRevision_ = 0;
    QByteArray stateFrame_;
    std::optional<QByteArray> lastPosition_;
    std::optional<std::string> advertisedShow_;
    std::optional<ServiceDiscovery::Token> advertisement_;
    std::unique_ptr<Timer> positionTimer_;
    std::unique_ptr<Timer> debounce_;
    std::unique_ptr<Timer> retry_;
};

} // namespace brevant
