#include <gtest/gtest.h>

#include <deque>

#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

using namespace webremotetest;

QHostAddress loopback(int n)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(n / 250).arg(2 + n % 250));
}

// Waits for the upgrade answer, or for the remote to drop the peer instead.
bool answered(Rig& rig, Peer& peer)
{
    return rig.wait([&] { return peer.upgraded() || peer.closed(); });
}

// Upgraded connections that never sign in, from 250 other addresses, each dropped by the remote
// in turn: the table is turned over many times while a phone waits to type its PIN, whether the
// phone came before the flood or during it.
TEST(WebRemoteAdmission, APhoneWaitingForItsPinOutlastsAFloodFromOtherAddresses)
{
    for (const bool phoneFirst : {true, false}) {
        SCOPED_TRACE(phoneFirst ? "phone before the flood" : "phone during the flood");
        Rig rig;
        std::deque<std::unique_ptr<Peer>> flood;
        std::unique_ptr<Peer> phone;
        int dropped = 0;
        for (int i = 0; i < 1000; ++i) {
            if (i == (phoneFirst ? 0 : 500))
                phone = rig.socketPeer();
            flood.push_back(std::make_unique<Peer>(rig.port(), loopback(i % 250)));
            flood.back()->write(upgradeRequest());
            ASSERT_TRUE(answered(rig, *flood.back()));
            // The flood's own dropped connections go, so that only a table's worth stay open.
            for (auto it = flood.begin(); it != flood.end();) {
                (*it)->pull();
                dropped += (*it)->closed() ? 1 : 0;
                it = (*it)->closed() ? flood.erase(it) : std::next(it);
            }
            ASSERT_LE(rig.remote->connectionCount(), WebRemoteController::maxConnections);
        }
        EXPECT_GE(dropped, 900);
        phone->sendText(R"({"t":"auth","pin":"0427"})");
        ASSERT_TRUE(rig.wait([&] { return !phone->messagesOf("pos").empty() || phone->closed(); }));
        EXPECT_FALSE(phone->closed());
        EXPECT_EQ(rig.remote->clientCount(), 1);
    }
}

// One address alone keeps at most four connections that have not signed in; its fifth pushes
// out its own oldest, and the other addresses are left alone.
TEST(WebRemoteAdmission, OneAddressHoldsFourUnsignedConnections)
{
    Rig rig;
    auto other = rig.socketPeer();
    std::vector<std::unique_ptr<Peer>> same;
    for (int i = 0; i < 6; ++i) {
        same.push_back(std::make_unique<Peer>(rig.port(), loopback(7)));
        same.back()->write(upgradeRequest());
        ASSERT_TRUE(answered(rig, *same.back()));
    }
    ASSERT_TRUE(rig.wait([&] { return rig.remote->connectionCount() == 5; }));
    for (std::size_t i = 0; i < same.size(); ++i) {
        EXPECT_TRUE(rig.wait([&] {
            same[i]->pull();
            return same[i]->closed() == (i < 2);
        })) << "connection "
            << i;
    }
    // Signed in, they no longer count: the address opens four more.
    for (auto& peer : same)
        if (!peer->closed())
            peer->sendText(R"({"t":"auth","pin":"0427"})");
    ASSERT_TRUE(rig.wait([&] { return rig.remote->clientCount() == 4; }));
    std::vector<std::unique_ptr<Peer>> more;
    for (int i = 0; i < 4; ++i) {
        more.push_back(std::make_unique<Peer>(rig.port(), loopback(7)));
        more.back()->write(upgradeRequest());
        ASSERT_TRUE(answered(rig, *more.back()));
    }
    EXPECT_TRUE(rig.wait([&] { return rig.remote->connectionCount() == 9; }));
    EXPECT_EQ(rig.remote->clientCount(), 4);
    other->pull();
    EXPECT_FALSE(other->closed());
}

} // namespace
} // namespace brevant
