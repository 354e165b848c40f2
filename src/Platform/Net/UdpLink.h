#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace brevant {

// An outgoing UDP path to one host and port: the name is resolved (QHostInfo), then a connected
// UDP socket sends datagrams and reads what comes back. An ICMP refusal of an earlier datagram
// arrives as a receive error. States: setup, preparing (resolving), ready, waiting (resolution
// failed; retried by itself), failed (the socket could not be made or connected), cancelled.
// Sending never resolves a name. Main thread.
class UdpLink : public QObject {
    Q_OBJECT

public:
    enum class State { setup, preparing, ready, waiting, failed, cancelled };

    // `retrySeconds`: how long a failed resolution waits before trying again.
    UdpLink(QString host, std::uint16_t port, double retrySeconds = 5, QObject* parent = nullptr);
    ~UdpLink() override;

    void start();
    void cancel();

    // One datagram; the error text when it did not reach the socket. Only while ready.
    std::optional<QString> send(const QByteArray& datagram);

    State state() const { return state_; }
    const QString& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    // The address connected to, while ready.
    const QHostAddress& address() const { return address_; }
    static QString describe(State state);

    // State reports arrive as events after the change, never from inside start() or send().
    std::function<void(State, const QString& error)> onState;
    // Datagrams the target sends back.
    std::function<void(const QByteArray&)> onReceive;
    // The receive side ended with an error (for example the target refused an earlier datagram).
    std::function<void(const QString& error)> onReceiveError;

private:
    void resolve();
    void connectTo(const QHostAddress& address);
    void readPending();
    void closeSocket();
    void setState(State state, const QString& error);

    QString host_;
    std::uint16_t port_;
    double retrySeconds_;
    State state_ = State::setup;
    QHostAddress address_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
    int lookupID_ = -1;
};

} // namespace brevant
