#include "Platform/Net/UdpListener.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QVariant>
#include <algorithm>
#include <ctime>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace brevant {

UdpListener::UdpListener(std::uint16_t port, QObject* parent) : QObject(parent), port_(port)
{
    connect(&socket_, &QUdpSocket::readyRead, this, &UdpListener::readPending);
}

UdpListener::~UdpListener() = default;

QString UdpListener::describe(State state)
{
    switch (state) {
    case State::setup:
        return QStringLiteral("setup");
    case State::ready:
        return QStringLiteral("ready");
    case State::failed:
        return QStringLiteral("failed");
    case State::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

void UdpListener::start()
{
    if (state_ != State::setup)
        return;
    // Exclusive: never share the port with another process, or datagrams would be split.
    if (socket_.bind(QHostAddress::Any, port_, QAbstractSocket::DontShareAddress)) {
        // Room for bursts of large datagrams while the event loop is busy, as far as the system
        // allows; what waits too long is dropped by its arrival stamp, not by a full queue.
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(receiveBufferBytes));
        // The system stamps each datagram as it arrives, so the time spent queued is known.
        const int on = 1;
        ::setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        report(State::ready, {});
    } else
        report(State::failed, socket_.errorString());
}

void UdpListener::cancel()
{
    if (state_ == State::cancelled)
        return;
    socket_.close();
    state_ = State::cancelled;
}

void UdpListener::report(State state, QString error)
{
    state_ = state;
    error_ = error;
    if (state == State::failed)
        socket_.close();
    QMetaObject::invokeMethod(
        this,
        [this, state, error] {
            if (state_ != State::cancelled && onState)
                onState(state, error);
        },
        Qt::QueuedConnection);
}

// The arrival stamp of the datagram just read is on the system's real-time clock: its age is
// taken against that clock at once, and never counted below zero should the clock step.
double UdpListener::waitedSinceArrival() const
{
    timespec stamp{};
    if (::ioctl(static_cast<int>(socket_.socketDescriptor()), SIOCGSTAMPNS, &stamp) != 0)
        return 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const double waited = double(now.tv_sec - stamp.tv_sec) + double(now.tv_nsec - stamp.tv_nsec) / 1e9;
    return std::max(0.0, waited);
}

void UdpListener::readPending()
{
    QPointer<UdpListener> self(this);
    int read = 0;
    // Unread datagrams keep the socket readable: the event loop comes back for them.
    while (read < datagramsPerTurn && self && state_ == State::ready && socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid())
            break;
        ++read;
        if (onDatagram)
            onDatagram(datagram.senderAddress(), static_cast<std::uint16_t>(datagram.senderPort()), datagram.data(),
                       waitedSinceArrival());
    }
    if (read > 0 && self && state_ == State::ready && onTurnEnd)
        onTurnEnd();
}

} // namespace brevant
