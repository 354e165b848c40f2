#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>
#include <cstdint>
#include <functional>

namespace brevant {

// A UDP port this computer listens on: one socket bound dual-stack and exclusively to the port
// (a second listener on the same port fails with the bind error). Each datagram is handed on in
// arrival order with its sender's address and port and how long it waited in the system's queue.
// A read turn takes at most `datagramsPerTurn`, so a flood never holds the event loop; the rest
// come in the next turn. Main thread.
class UdpListener : public QObject {
    Q_OBJECT

public:
    enum class State { setup, ready, failed, cancelled };
    static constexpr int datagramsPerTurn = 64;
    static constexpr int receiveBufferBytes = 4 << 20;

    explicit UdpListener(std::uint16_t port, QObject* parent = nullptr);
    ~UdpListener() override;

    // Binds; the state is ready or failed when it returns. The state report follows as an event.
    void start();
    // Closes the socket; no datagram or state is reported after it.
    void cancel();

    State state() const { return state_; }
    const QString& error() const { return error_; }
    std::uint16_t port() const { return port_; }
    static QString describe(State state);

    std::function<void(State, const QString& error)> onState;
    // `waited`: seconds between the datagram's arrival at this computer and its reading (0 when
    // the system gives no arrival time).
    std::function<void(const QHostAddress& sender, std::uint16_t senderPort, const QByteArray& data, double waited)>
        onDatagram;
    // After each read turn that handed on at least one datagram.
    std::function<void()> onTurnEnd;

private:
    void readPending();
    double waitedSinceArrival() const;
    void report(State state, QString error);

    std::uint16_t port_;
    QUdpSocket socket_;
    State state_ = State::setup;
    QString error_;
};

} // namespace brevant
