#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

#include "Platform/Core/UniqueFd.h"

namespace brevant {

// A UDP port this computer listens on: one socket bound dual-stack and exclusively to the port
// (a second listener on the same port fails with the bind error). A thread of its own reads the
// datagrams as they come and hands each on in arrival order with its sender and the system's
// arrival stamp, so that a flood of datagrams, large or many, never holds the event loop.
// Created, started and cancelled on the main thread.
class UdpListener : public QObject {
    Q_OBJECT

public:
    enum class State { setup, ready, failed, cancelled };
    static constexpr int receiveBufferBytes = 4 << 20;
    // While a backlog is held short: a few dozen small datagrams.
    static constexpr int shortBufferBytes = 16 << 10;
    // Datagrams read before a burst is told ended, though more are queued.
    static constexpr int datagramsPerBurst = 64;

    struct Datagram {
        const QHostAddress& sender;
        std::uint16_t senderPort;
        std::span<const std::uint8_t> data; // valid during the call only
        // When it arrived at this computer, on the system's real-time clock (nanoseconds); the
        // time it was read when the system gives no stamp.
        std::int64_t arrivedNs;
        std::int64_t readNs; // when it was read, on the same clock
    };

    explicit UdpListener(std::uint16_t port, QObject* parent = nullptr);
    // Cancels.
    ~UdpListener() override;

    // Binds and starts reading; the state is ready or failed when it returns. The state report
    // follows as an event.
    void start();
    // Stops the reading thread and closes the socket: no datagram or state is reported once it
    // returns.
    void cancel();

    State state() const { return state_; }
    const QString& error() const { return error_; }
    std::uint16_t port() const { return port_; }
    static QString describe(State state);
    // Seconds from an arrival stamp to now, never below zero should the clock step.
    static double secondsSince(std::int64_t arrivedNs);
    // Reading thread: the reader is behind for good. The system's queue shrinks until it is found
    // empty, so that what is read next waited little and what the reader cannot take is dropped
    // as it arrives, not after a long wait.
    void holdQueueShort();

    std::function<void(State, const QString& error)> onState;
    // Each datagram (empty ones too), on the reading thread. Set before start().
    std::function<void(const Datagram&)> onDatagram;
    // On the reading thread, after the datagrams that were queued together have been read (at
    // most `datagramsPerBurst` of them). Set before start().
    std::function<void()> onBurstEnd;

private:
    void readLoop();
    void report(State state, QString error);
    void readingFailed(int error);
    void setQueueBytes(int bytes);

    std::uint16_t port_;
    UniqueFd socket_;
    UniqueFd wake_; // an eventfd that ends the reading thread
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    bool heldShort_ = false; // the reading thread's own
    State state_ = State::setup;
    QString error_;
};

} // namespace brevant
