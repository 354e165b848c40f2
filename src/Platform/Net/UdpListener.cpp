#include "Platform/Net/UdpListener.h"

#include <QNetworkDatagram>
#include <QPointer>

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
    if (socket_.bind(QHostAddress::Any, port_, QAbstractSocket::DontShareAddress))
        report(State::ready, {});
    else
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

void UdpListener::readPending()
{
    QPointer<UdpListener> self(this);
    while (self && state_ == State::ready && socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid())
            break;
        if (onDatagram)
            onDatagram(datagram.senderAddress(), static_cast<std::uint16_t>(datagram.senderPort()), datagram.data());
    }
}

} // namespace brevant
