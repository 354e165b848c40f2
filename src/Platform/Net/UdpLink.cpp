/*
 * Carries datagrams to and from one peer over a connected, non-blocking socket driven by the Qt
 * event loop. start() leads through resolve() to connectTo(), which opens the socket and hooks
 * readPending() to a notifier; a failed lookup arms a timer that leads back to resolve(). The
 * state changes at once, while the owner's callback is queued and may run later. cancel() ends the
 * lookup, the timer and the socket, and silences reports still queued.
 */
#include "Platform/Net/UdpLink.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevant {
namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

UdpLink::UdpLink(QString host, std::uint16_t port, double retrySeconds, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port), retrySeconds_(retrySeconds)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (state_ == State::waiting)
            resolve();
    });
}

UdpLink::~UdpLink()
{
    if (lookupID_ >= 0)
        QHostInfo::abortHostLookup(lookupID_);
    closeSocket();
}

QString UdpLink::describe(State state)
{
    switch (state) {
    case State::setup:
        return QStringLiteral("setup");
    case State::preparing:
        return QStringLiteral("preparing");
    case State::ready:
        return QStringLiteral("ready");
    case State::waiting:
        return QStringLiteral("waiting");
    case State::failed:
        return QStringLiteral("failed");
    case State::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

void UdpLink::start()
{
    // Only the first call has an effect: a failed or cancelled link cannot be started again.
    if (state_ != State::setup)
        return;
    resolve();
}

void UdpLink::cancel()
{
    if (state_ == State::cancelled)
        return;
    retry_.stop();
    if (lookupID_ >= 0) {
        QHostInfo::abortHostLookup(lookupID_);
        lookupID_ = -1;
    }
    closeSocket();
    // Set directly and not through setState(), so cancelling is not reported to onState; the
    // queued reports check for this value and drop themselves.
    state_ = State::cancelled;
}

void UdpLink::resolve()
{
    // Also set directly: the owner can read preparing from state(), but onState is not called for
    // it.
    state_ = State::preparing;
    // A numeric address needs no lookup, so the socket is opened before start() returns.
    if (QHostAddress literal; literal.setAddress(host_)) {
        connectTo(literal);
        return;
    }
    lookupID_ = QHostInfo::lookupHost(host_, this, [this](const QHostInfo& info) {
        lookupID_ = -1;
        // A result is used only while it is still awaited.
        if (state_ != State::preparing)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            const QString reason =
                info.error() != QHostInfo::NoError ? info.errorString() : QStringLiteral("no address for ") + host_;
            setState(State::waiting, reason);
            // The timer takes whole milliseconds: 2.5 seconds becomes 2500, and a negative setting
            // counts as zero, which retries on the next pass of the event loop.
            retry_.start(static_cast<int>(std::lround(std::max(retrySeconds_, 0.0) * 1000)));
            return;
        }
        // Prefer IPv4, as most show-control peers listen there.
        QHostAddress chosen = info.addresses().first();
        for (const auto& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = a;
                break;
            }
        connectTo(chosen);
    });
}

void UdpLink::connectTo(const QHostAddress& address)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port_);
        // Qt hands the IPv4 address over in host byte order, while the socket structure wants
        // network order.
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else {
        family = AF_INET6;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port_);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    }
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        setState(State::failed, errnoText(errno));
        return;
    }
    // Connecting a UDP socket sends nothing. It fixes the peer, so send() needs no address and
    // datagrams from other senders are not delivered.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        // Saved first, because closing the socket may overwrite errno.
        const int error = errno;
        closeSocket();
        setState(State::failed, errnoText(error));
        return;
    }
    address_ = address;
    notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UdpLink::readPending);
    setState(State::ready, {});
}

std::optional<QString> UdpLink::send(const QByteArray& datagram)
{
    if (state_ != State::ready || fd_ < 0)
        return QStringLiteral("not ready (") + describe(state_) + QStringLiteral(")");
    // Neither flag lets a send hold up the main thread or raise SIGPIPE; a full socket buffer
    // comes back as error text instead.
    const auto sent =
        ::send(fd_, datagram.constData(), static_cast<std::size_t>(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0)
        return errnoText(errno);
    if (sent != datagram.size())
        return QStringLiteral("datagram cut short");
    return std::nullopt;
}

void UdpLink::readPending()
{
    // Larger than the largest UDP payload, so a datagram is not cut.
    char buffer[65536];
    // The descriptor is checked before every read because onReceive may call cancel(), which sets
    // it to -1.
    while (fd_ >= 0) {
        const auto n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero is an empty datagram here, not the end of a stream, and is passed on like the
        // others.
        if (n >= 0) {
            if (onReceive)
                onReceive(QByteArray(buffer, static_cast<qsizetype>(n)));
            continue;
        }
        const int error = errno;
        // Either the queue is empty or a signal interrupted the read; the notifier fires again
        // while data is waiting.
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
            return;
        // Stop reading; the owner decides what to do with the path.
        notifier_->setEnabled(false);
        // The state stays ready, so send() can still be used although reading has stopped.
        if (onReceiveError)
            onReceiveError(errnoText(error));
        return;
    }
}

void UdpLink::closeSocket()
{
    // The notifier goes before the descriptor is closed, or it would be watching a number the
    // system may already have given to another file.
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void UdpLink::setState(State state, const QString& error)
{
    // Changed now, reported later: by the time onState runs, state() may already be newer than the
    // state passed to it.
    state_ = state;
    QMetaObject::invokeMethod(
        this,
        [this, state, error] {
            if (state_ != State::cancelled && onState)
                onState(state, error);
        },
        Qt::QueuedConnection);
}

} // namespace brevant
