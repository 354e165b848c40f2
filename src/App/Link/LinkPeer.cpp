/*
 * Sends one connection's bytes and shuts it down. Control messages are encoded, framed and tried
 * straight on the descriptor, while other frames go through Qt's buffer. Both paths share the
 * socket, and the direct one is taken only when Qt holds nothing, which keeps the bytes in sending
 * order. After close() the socket pointer is null, so later sends write nothing.
 */
#include "App/Link/LinkPeer.h"

#include <QHostAddress>

#include <sys/socket.h>

#include "Platform/Core/Logging.h"
#include "Platform/Core/PosixFile.h"

namespace brevant {

LinkPeer::LinkPeer(std::uint64_t id, QTcpSocket* socket) : id_(id), socket_(socket)
{
    const QHostAddress host = socket->peerAddress();
    address_ = host.isNull() ? std::string("?") : host.toString().toStdString();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(readBlock);
}

LinkPeer::~LinkPeer()
{
    close();
}

bool LinkPeer::send(const LinkMessage& message)
{
    const auto text = encodeLinkMessage(message);
    if (!text) {
        qCCritical(linkLog) << "Link: a" << QString::fromUtf8(linkMessageName(message).data())
                            << "message holds a number that is not finite; not sent";
        return false;
    }
    sendEncoded(LinkFrame::frameBytes(0, *text));
    return true;
}

void LinkPeer::sendFrame(const LinkFrame& frame)
{
    if (const auto* message = std::get_if<LinkMessage>(&frame.value)) {
        send(*message);
        return;
    }
    if (const auto bytes = frame.encoded())
        queue(bytes->data(), bytes->size());
}

void LinkPeer::write(const char* data, std::size_t size)
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    std::size_t sent = 0;
    const qintptr fd = socket_->socketDescriptor();
    // Bytes sent past a filled buffer would land inside an earlier frame. If the kernel takes 600
    // of 1000 bytes, the last 400 are queued, and later messages queue behind them until Qt has
    // drained.
    if (fd >= 0 && socket_->bytesToWrite() == 0) {
        const ssize_t n = sendSome(static_cast<int>(fd), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent = static_cast<std::size_t>(n);
    }
    if (sent < size)
        queue(data + sent, size - sent);
}

void LinkPeer::queue(const char* data, std::size_t size)
{
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(data, static_cast<qint64>(size));
}

void LinkPeer::close()
{
    deadline.reset();
    closeTimer.reset();
    if (!socket_)
        return;
    QTcpSocket* socket = socket_;
    // Cleared before the calls below, so a repeated close() finds no socket and returns early.
    socket_ = nullptr;
    socket->disconnect();
    // What is queued (a refusal) leaves if the connection takes it at once.
    socket->flush();
    socket->abort();
    // Never deleted from inside one of its own signals.
    socket->deleteLater();
}

} // namespace brevant
