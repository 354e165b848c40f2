#include "Platform/Net/UdpListener.h"

#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <vector>

namespace brevant {
namespace {

std::int64_t stampNs(const timespec& t)
{
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t realtimeNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return stampNs(now);
}

// Dual-stack where the system has IPv6, IPv4 alone where it has not. No address sharing: the
// port is this socket's alone, or datagrams would be split between listeners.
UniqueFd boundListenerSocket(std::uint16_t port, int& error)
{
    UniqueFd six(::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (six.get() >= 0) {
        const int off = 0;
        ::setsockopt(six.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        if (::bind(six.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0)
            return six;
        if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) {
            error = errno;
            return UniqueFd();
        }
    }
    UniqueFd four(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (four.get() < 0) {
        error = errno;
        return UniqueFd();
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    if (::bind(four.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        error = errno;
        return UniqueFd();
    }
    return four;
}

QHostAddress datagramSender(const sockaddr_storage& from, std::uint16_t& port)
{
    port = 0;
    if (from.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in&>(from).sin_port);
    else if (from.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(from).sin6_port);
    QHostAddress address(reinterpret_cast<const sockaddr*>(&from));
    // An IPv4 sender on the dual-stack socket is named as IPv4.
    bool v4 = false;
    const quint32 four = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(four) : address;
}

} // namespace

UdpListener::UdpListener(std::uint16_t port, QObject* parent) : QObject(parent), port_(port)
{}

UdpListener::~UdpListener()
{
    cancel();
}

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

double UdpListener::secondsSince(std::int64_t arrivedNs)
{
    return std::max<std::int64_t>(0, realtimeNowNs() - arrivedNs) / 1e9;
}

void UdpListener::start()
{
    if (state_ != State::setup)
        return;
    int error = 0;
    socket_ = boundListenerSocket(port_, error);
    wake_ = UniqueFd(socket_.get() >= 0 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1);
    if (socket_.get() < 0 || wake_.get() < 0) {
        socket_.close();
        report(State::failed, QString::fromLocal8Bit(std::strerror(error ? error : errno)));
        return;
    }
    // Room for bursts of large datagrams, as far as the system allows; what waits too long is
    // dropped by its arrival stamp, not by a full queue.
    setQueueBytes(receiveBufferBytes);
    // The system stamps each datagram as it arrives, so the time spent queued is known.
    const int on = 1;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    reader_ = std::thread([this] { readLoop(); });
    pthread_setname_np(reader_.native_handle(), "udp-listener");
    report(State::ready, {});
}

void UdpListener::setQueueBytes(int bytes)
{
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void UdpListener::holdQueueShort()
{
    if (heldShort_)
        return;
    heldShort_ = true;
    setQueueBytes(shortBufferBytes);
}

void UdpListener::cancel()
{
    if (state_ == State::cancelled)
        return;
    if (reader_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
        reader_.join();
    }
    socket_.close();
    wake_.close();
    state_ = State::cancelled;
}

void UdpListener::report(State state, QString error)
{
    state_ = state;
    error_ = error;
    QMetaObject::invokeMethod(
        this,
        [this, state, error] {
            if (state_ != State::cancelled && onState)
                onState(state, error);
        },
        Qt::QueuedConnection);
}

// The reading thread gave up: the port is told failed on the main thread, unless it was
// cancelled meanwhile.
void UdpListener::readingFailed(int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (state_ == State::ready)
                report(State::failed, reason);
        },
        Qt::QueuedConnection);
}

// Reads whatever is queued, in bursts, then waits for more or for the end. One buffer of the
// largest datagram serves every read.
void UdpListener::readLoop()
{
    std::vector<std::uint8_t> buffer(65536);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stopping_) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            readingFailed(errno);
            return;
        }
        int read = 0;
        while (!stopping_ && read < datagramsPerBurst) {
            sockaddr_storage from{};
            iovec part{buffer.data(), buffer.size()};
            msghdr header{};
            header.msg_name = &from;
            header.msg_namelen = sizeof from;
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(socket_.get(), &header, MSG_DONTWAIT);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // Caught up: room for bursts again.
                    if (heldShort_) {
                        heldShort_ = false;
                        setQueueBytes(receiveBufferBytes);
                    }
                    break;
                }
                // A reported error of the socket (an ICMP notice): the next datagram still comes.
                if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH || errno == ENOMEM
                    || errno == ENOBUFS)
                    continue;
                readingFailed(errno);
                return;
            }
            std::int64_t arrived = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    arrived = stampNs(stamp);
                }
            const std::int64_t readAt = realtimeNowNs();
            if (arrived == 0)
                arrived = readAt;
            std::uint16_t senderPort = 0;
            const QHostAddress sender = datagramSender(from, senderPort);
            ++read;
            if (onDatagram)
                onDatagram(Datagram{sender, senderPort, {buffer.data(), std::size_t(size)}, arrived, readAt});
        }
        if (read > 0 && onBurstEnd)
            onBurstEnd();
    }
}

} // namespace brevant
