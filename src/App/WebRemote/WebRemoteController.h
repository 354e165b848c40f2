#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Link/RemoteGate.h"
#include "App/ShowControl/MidiAction.h"
#include "App/TimerSource.h"
#include "App/WebRemote/RemoteAddress.h"
#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {

class AppState;
class PlaybackEngine;
class SettingsStore;

// The web remote: one TCP listener that serves the browser page over plain HTTP and carries its
// WebSocket channel, where phones and tablets sign in with a four-digit PIN, receive the show's
// state and position and send transport commands. Main thread only.
class WebRemoteController : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::shared_ptr<TimerSource> timers;         // the event loop's when not given
        std::shared_ptr<ServiceDiscovery> discovery; // none: made by the factory, if any
        // Makes the discovery the first time the remote advertises, so that an unused remote
        // never reaches for the daemon.
        std::function<std::shared_ptr<ServiceDiscovery>()> discoveryFactory;
        std::string listenAddress;                   // the dual-stack any address when empty
        std::string appVersion;                      // the build's when empty
        // Names of this machine a browser may use in its Host header; the system's when empty.
        std::vector<std::string> machineNames;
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
    // Largest message read from a browser that has not signed in (a sign-in is some 30 bytes).
    static constexpr qsizetype maxSignInMessage = 4096;

    static const char* wrongPinText() { return "Wrong PIN."; }
    static const char* lockedText() { return "Too many wrong PINs — wait a minute."; }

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

    // --- Handlers the main window installs ---
    std::function<void(MidiAction)> actionHandler;
    std::function<void(std::int64_t)> goIndexHandler;
    std::function<void(std::int64_t)> sectionJumpHandler;
    std::function<void(std::int64_t)> selectIndexHandler;

    static WebRemoteController* current();
    void start(PlaybackEngine* engine, AppState* state);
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

private:
    struct Client {
        std::uint64_t id = 0;
        QPointer<QTcpSocket> socket;
        std::string address;
        QByteArray buffer;
        bool isWebSocket = false;
        bool authed = false;
        bool closing = false; // an answer is on its way; closed once sent
        std::unique_ptr<Timer> deadline;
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
    Client* find(std::uint64_t id);

    void message(const QByteArray& payload, Client& client);
    void authenticate(Client& client, const std::string& pin);
    void sendAll(const QByteArray& frame);

    SettingsStore& settings_;
    std::shared_ptr<TimerSource> timers_;
    std::shared_ptr<ServiceDiscovery> discovery_;
    std::function<std::shared_ptr<ServiceDiscovery>()> discoveryFactory_;
    std::string listenAddress_;
    std::string appVersion_;
    std::vector<std::string> machineNames_;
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
    QPointer<AppState> state_;
    bool started_ = false;

    std::unique_ptr<QTcpServer> listener_;
    std::map<std::uint64_t, std::unique_ptr<Client>> clients_;
    std::uint64_t nextClient_ = 1;
    RemoteGate gate_;
    std::uint64_t listenerGeneration_ = 0;
    int bindRetries_ = 0;
    std::optional<QByteArray> lastState_;
    std::optional<QByteArray> lastPosition_;
    std::optional<std::string> advertisedShow_;
    std::optional<ServiceDiscovery::Token> advertisement_;
    std::unique_ptr<Timer> positionTimer_;
    std::unique_ptr<Timer> debounce_;
    std::unique_ptr<Timer> retry_;
};

} // namespace brevant
