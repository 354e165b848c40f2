#include "App/Link/LinkPeer.h"

#include <QHostAddress>

#include "Platform/Core/Logging.h"

namespace brevant {

LinkPeer::LinkPeer(std::uint64_t id, QTcpSocket* socket) : id_(id), socket_(socket)
{
    const QHostAddress host = socket->peerAddress();
    address_ = host.isNull() ? std::string("?") : host.toString().toStdString();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(readBlock);
}

LinkPeer::~LinkPeer() { close(); }

bool LinkPeer::send(const LinkMessage& message)
{
    const auto text = encodeLinkMessage(message);
    if (!text) {
        qCCritical(linkLog) << "Link: a" << QString::fromUtf8(linkMessageName(message).data())
                            << "message holds a number that is not finite; not sent";
        return false;
    }
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(LinkFrame::frameBytes(0, *text).data(), static_cast<qint64>(text->size() + 5));
    return true;
}

void LinkPeer::sendFrame(const LinkFrame& frame)
{
    if (const auto* message = std::get_if<LinkMessage>(&frame.value)) {
        send(*message);
        return;
    }
    const auto bytes = frame.encoded();
    if (bytes && socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(bytes->data(), static_cast<qint64>(bytes->size()));
}

void LinkPeer::close()
{
    deadline.reset();
    closeTimer.reset();
    if (!socket_)
        return;
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect();
    // What is queued (a refusal) leaves if the connection takes it at once.
    socket->flush();
    socket->abort();
    // Never deleted from inside one of its own signals.
    socket->deleteLater();
}

} // namespace brevant
