// The UDP layer on real loopback sockets.
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <QNetworkDatagram>
#include <gtest/gtest.h>

#include "Platform/Net/NetTestSupport.h"
#include "Platform/Net/UdpLink.h"
#include "Platform/Net/UdpListener.h"

namespace brevant {
namespace {

using testing::waitUntil;

struct Received {
    QHostAddress sender;
    std::uint16_t port;
    QByteArray data;
};

TEST(UdpListener, DeliversDatagramsInOrderWithTheirSender)
{
    testing::ensureNetApplication();
    const auto port = testing::freeUdpPort();
    UdpListener listener(port);
    std::vector<UdpListener::State> states;
    // Handed on by the reading thread.
    std::mutex lock;
    std::vector<Received> received;
    std::vector<double> waits;
    std::vector<std::thread::id> readers;
    listener.onState = [&](UdpListener::State s, const QString&) { states.push_back(s); };
    listener.onDatagram = [&](const UdpListener::Datagram& d) {
        const std::lock_guard hold(lock);
        received.push_back({d.sender, d.senderPort,
                            QByteArray(reinterpret_cast<const char*>(d.data.data()), qsizetype(d.data.size()))});
        waits.push_back(UdpListener::secondsSince(d.arrivedNs));
        readers.push_back(std::this_thread::get_id());
    };
    const auto count = [&] {
        const std::lock_guard hold(lock);
        return received.size();
    };
    listener.start();
    EXPECT_EQ(listener.state(), UdpListener::State::ready);

    QUdpSocket v4, v6;
    ASSERT_TRUE(v4.bind(QHostAddress::LocalHost, 0));
    for (int i = 0; i < 5; ++i)
        v4.writeDatagram(QByteArray(1, char('a' + i)), QHostAddress::LocalHost, port);
    v4.writeDatagram(QByteArray(), QHostAddress::LocalHost, port);
    // The largest datagram there is arrives whole.
    const QByteArray largest(65507, 'z');
    v4.writeDatagram(largest, QHostAddress::LocalHost, port);
    const bool ipv6 = v6.bind(QHostAddress::LocalHostIPv6, 0);
    if (ipv6)
        v6.writeDatagram("v6", QHostAddress::LocalHostIPv6, port);
    ASSERT_TRUE(waitUntil([&] { return count() >= (ipv6 ? 8u : 7u); }));
    ASSERT_TRUE(waitUntil([&] { return !states.empty(); }));
    listener.cancel();
    ASSERT_EQ(states, std::vector<UdpListener::State>{UdpListener::State::ready});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].data, QByteArray(1, char('a' + i)));
        EXPECT_EQ(received[i].port, v4.localPort());
        EXPECT_EQ(received[i].sender, QHostAddress(QHostAddress::LocalHost))
            << received[i].sender.toString().toStdString();
    }
    EXPECT_TRUE(received[5].data.isEmpty()); // an empty datagram is still reported
    EXPECT_EQ(received[6].data, largest);
    // The time each waited in the queue is known, never negative or unbounded.
    for (const double waited : waits)
        EXPECT_TRUE(waited >= 0.0 && waited < 60.0) << waited;
    if (ipv6) {
        EXPECT_EQ(received[7].data, "v6");
    }
    // Read off the main thread, all by one reader.
    for (const auto id : readers) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, readers.front());
    }

    // After cancel nothing more is reported.
    const auto before = received.size();
    v4.writeDatagram("late", QHostAddress::LocalHost, port);
    QCoreApplication::processEvents();
    EXPECT_EQ(count(), before);
}

TEST(UdpListener, ASecondListenerOnThePortFailsWithTheBindError)
{
    testing::ensureNetApplication();
    const auto port = testing::freeUdpPort();
    UdpListener first(port);
    first.start();
    ASSERT_EQ(first.state(), UdpListener::State::ready);
    UdpListener second(port);
    QString reported;
    second.onState = [&](UdpListener::State s, const QString& error) {
        if (s == UdpListener::State::failed)
            reported = error;
    };
    second.start();
    EXPECT_EQ(second.state(), UdpListener::State::failed);
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, second.error());
}

// Held short while its reader is behind, the system's queue keeps a few dozen datagrams and drops
// the rest as they arrive; once the reader has found it empty it has room for bursts again.
TEST(UdpListener, AQueueHeldShortDropsWhatTheReaderCannotTakeUntilItIsFoundEmpty)
{
    testing::ensureNetApplication();
    const auto port = testing::freeUdpPort();
    UdpListener listener(port);
    std::mutex lock;
    std::condition_variable letGo;
    bool waiting = false;
    int filler = 0;
    char ended = 0;
    bool burstEnded = true; // paces the resent ends to the reader, so that it finds the queue empty
    // "h": the reader holds the queue short and waits; "w": it waits; "e" and the round's own
    // letter: that round's end.
    listener.onDatagram = [&](const UdpListener::Datagram& d) {
        std::unique_lock hold(lock);
        const char kind = d.data.empty() ? 0 : char(d.data.front());
        if (kind == 'h')
            listener.holdQueueShort();
        if (kind == 'h' || kind == 'w') {
            waiting = true;
            letGo.wait(hold, [&] { return !waiting; });
        } else if (kind == 'e') {
            ended = char(d.data.back());
        } else {
            ++filler;
        }
    };
    listener.onBurstEnd = [&] {
        const std::lock_guard hold(lock);
        burstEnded = true;
    };
    listener.start();
    ASSERT_EQ(listener.state(), UdpListener::State::ready);

    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    constexpr int burst = 2000;
    // One round: the reader stopped while a burst comes, then let go; what it read of the burst.
    const auto round = [&](char start) {
        {
            const std::lock_guard hold(lock);
            filler = 0;
            ended = 0;
        }
        sender.writeDatagram(QByteArray(1, start), QHostAddress::LocalHost, port);
        EXPECT_TRUE(waitUntil([&] {
            const std::lock_guard hold(lock);
            return waiting;
        }));
        for (int i = 0; i < burst; ++i)
            sender.writeDatagram(QByteArray(32, 'x'), QHostAddress::LocalHost, port);
        {
            const std::lock_guard hold(lock);
            waiting = false;
        }
        letGo.notify_all();
        // The end may itself find the queue full: sent again until it is read, once more each time
        // the reader has ended a burst.
        EXPECT_TRUE(waitUntil([&] {
            const std::lock_guard hold(lock);
            if (burstEnded) {
                burstEnded = false;
                sender.writeDatagram(QByteArray("e") + start, QHostAddress::LocalHost, port);
            }
            return ended == start;
        }));
        const std::lock_guard hold(lock);
        return filler;
    };
    const int heldShort = round('h');
    const int roomy = round('w');
    listener.cancel();
    EXPECT_GT(heldShort, 0);
    EXPECT_LT(heldShort, 250);
    EXPECT_GT(roomy, 2 * heldShort) << "room for bursts again once the queue was found empty";
}

TEST(UdpLink, SendsToAnAddressAndReadsWhatComesBack)
{
    testing::ensureNetApplication();
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    UdpLink link("127.0.0.1", peer.localPort());
    std::vector<UdpLink::State> states;
    std::vector<QByteArray> back;
    link.onState = [&](UdpLink::State s, const QString&) { states.push_back(s); };
    link.onReceive = [&](const QByteArray& d) { back.push_back(d); };
    EXPECT_EQ(link.state(), UdpLink::State::setup);
    EXPECT_TRUE(link.send("early").has_value()); // nothing goes out before the path is ready
    link.start();
    EXPECT_EQ(link.state(), UdpLink::State::ready);
    EXPECT_FALSE(link.send("one").has_value());
    EXPECT_FALSE(link.send("two").has_value());
    ASSERT_TRUE(waitUntil([&] { return peer.hasPendingDatagrams(); }));
    auto first = peer.receiveDatagram();
    EXPECT_EQ(first.data(), "one");
    ASSERT_TRUE(waitUntil([&] { return peer.hasPendingDatagrams(); }));
    EXPECT_EQ(peer.receiveDatagram().data(), "two");
    peer.writeDatagram("reply", first.senderAddress(), static_cast<quint16>(first.senderPort()));
    ASSERT_TRUE(waitUntil([&] { return !back.empty(); }));
    EXPECT_EQ(back.front(), "reply");
    EXPECT_EQ(states, std::vector<UdpLink::State>{UdpLink::State::ready});
    link.cancel();
    EXPECT_EQ(link.state(), UdpLink::State::cancelled);
    EXPECT_TRUE(link.send("after").has_value());
}

TEST(UdpLink, ARefusedDatagramEndsTheReceiveSideWithAnError)
{
    testing::ensureNetApplication();
    UdpLink link("127.0.0.1", testing::freeUdpPort());
    QString error;
    link.onReceiveError = [&](const QString& e) { error = e; };
    link.start();
    ASSERT_FALSE(link.send("anyone?").has_value());
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
}

TEST(UdpLink, ResolvesNamesAndWaitsWhenANameDoesNotResolve)
{
    testing::ensureNetApplication();
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    UdpLink named("localhost", peer.localPort());
    std::vector<UdpLink::State> states;
    named.onState = [&](UdpLink::State s, const QString&) { states.push_back(s); };
    named.start();
    EXPECT_EQ(named.state(), UdpLink::State::preparing);
    ASSERT_TRUE(waitUntil([&] { return named.state() != UdpLink::State::preparing; }));
    EXPECT_EQ(named.state(), UdpLink::State::ready);

    UdpLink nowhere("no-such-host.invalid", 9, 0.01);
    QString waitingError;
    int waits = 0;
    nowhere.onState = [&](UdpLink::State s, const QString& e) {
        if (s == UdpLink::State::waiting) {
            waitingError = e;
            ++waits;
        }
    };
    nowhere.start();
    // It tries again by itself after a failed resolution.
    ASSERT_TRUE(waitUntil([&] { return waits >= 2; }));
    EXPECT_FALSE(waitingError.isEmpty());
    EXPECT_TRUE(nowhere.send("x").has_value());
}

TEST(UdpLink, AnAddressThatCannotBeConnectedFails)
{
    testing::ensureNetApplication();
    // Broadcast without the broadcast option is refused by connect().
    UdpLink link("255.255.255.255", 9);
    QString failure;
    link.onState = [&](UdpLink::State s, const QString& e) {
        if (s == UdpLink::State::failed)
            failure = e;
    };
    link.start();
    EXPECT_EQ(link.state(), UdpLink::State::failed);
    ASSERT_TRUE(waitUntil([&] { return !failure.isEmpty(); }));
}

} // namespace
} // namespace brevant
