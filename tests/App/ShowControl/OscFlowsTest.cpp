// The inbound flow table and the listener's flows on real sockets.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "App/ShowControl/OscTestSupport.h"

namespace brevant {
namespace {

using Table = OSCFlowTable<std::int64_t>;

// The defaults, 32 flows and 8 kept when quiet, are what the numbers in the cases below rest on.
Table table(std::int64_t capacity = 32, std::int64_t kept = 8)
{
    Table t;
    t.capacity = capacity;
    t.keptWhenQuiet = kept;
    return t;
}

TEST(OSCFlowTable, EvictsTheLeastRecentlyActiveAndExpiresIdleFlows)
{
    struct Case {
        const char* what;
        // Returns the flows closed, in the order the table reports them; each case starts from a
        // fresh table.
        std::function<std::vector<std::int64_t>(Table&)> run;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"a 33rd flow evicts the oldest of the others",
         [](Table& t) {
             // Times run from 100 to 131, so flow 0 is the oldest. The newcomer at time 50 is
             // older still, but it is not a candidate for its own eviction.
             for (std::int64_t k = 0; k < 32; ++k)
                 t.admit(k, 100 + double(k));
             return t.admit(32, 50); // even when it is itself the oldest by time
         },
         {0}},
        {"equal times are ordered by activity stamp",
         [](Table& t) {
             for (std::int64_t k = 0; k < 32; ++k)
                 t.admit(k, 100);
             // The time stays 100 but the flow gets a newer stamp, which leaves flow 1 with the
             // oldest.
             t.touch(0, 100);
             return t.admit(32, 100);
         },
         {1}},
        {"a touched flow is the last candidate",
         [](Table& t) {
             for (std::int64_t k = 0; k < 32; ++k)
                 t.admit(k, double(k));
             // Flow 0 moves from time 0 to 40, so the two admissions below close flows 1 and 2
             // instead.
             t.touch(0, 40);
             auto out = t.admit(32, 41);
             auto more = t.admit(33, 42);
             out.insert(out.end(), more.begin(), more.end());
             return out;
         },
         {1, 2}},
        {"capacity 0 behaves like 1",
         [](Table& t) {
             // The newcomer always finds a place: flow 1 stays open until flow 2 replaces it.
             t.capacity = 0;
             t.admit(1, 0);
             return t.admit(2, 1);
         },
         {1}},
        {"29.9 s idle expires nothing",
         [](Table& t) {
             for (std::int64_t k = 0; k < 12; ++k)
                 t.admit(k, 0);
             return t.expire(29.9);
         },
         {}},
        {"at 30 s all but the 8 most recent expire, most recent first",
         [](Table& t) {
             // All twelve have the same time, so the stamps decide: flows 4 to 11 are the 8 most
             // recent, and the other four go.
             for (std::int64_t k = 0; k < 12; ++k)
                 t.admit(k, 0);
             return t.expire(30);
         },
         {3, 2, 1, 0}},
        {"8 or fewer flows never expire for idleness",
         [](Table& t) {
             for (std::int64_t k = 0; k < 8; ++k)
                 t.admit(k, 0);
             return t.expire(1000);
         },
         {}},
        {"kept 0 expires every idle flow",
         [](Table& t) {
             t.keptWhenQuiet = 0;
             t.admit(1, 0);
             // At time 30 this flow has been idle for 10 s and stays, while flow 1 has reached 30
             // s.
             t.admit(2, 20);
             return t.expire(30);
         },
         {1}},
        {"a negative kept count behaves like 0",
         [](Table& t) {
             t.keptWhenQuiet = -3;
             t.admit(1, 0);
             return t.expire(30);
         },
         {1}},
    };
    for (const auto& c : cases) {
        Table t = table();
        EXPECT_EQ(c.run(t), c.expected) << c.what;
    }

    // Touching an unknown flow creates nothing and uses no stamp.
    Table t = table();
    t.admit(1, 0);
    t.touch(7, 1);
    EXPECT_EQ(t.lastActive.size(), 1u);
    // The one stamp was used by admitting flow 1.
    EXPECT_EQ(t.stamps, 1);
}

TEST(OSCInboundFlows, ReportsTheCapacityOncePerEpisode)
{
    std::vector<std::vector<std::uint8_t>> messages;
    OSCInboundFlows flows;
    // What the controller does with each datagram: noted, and passed on when the flows say so.
    const auto receive = [&](const OSCSender& sender, const std::vector<std::uint8_t>& d, double now) {
        if (flows.note(sender, d.empty(), now))
            messages.push_back(d);
    };
    std::vector<std::int64_t> reports;
    flows.onCapacityReached = [&](std::int64_t n) { reports.push_back(n); };
    const std::vector<std::uint8_t> data{1};
    // The 33rd sender is counted before the oldest is closed, so the report says 33. The 34th also
    // evicts a flow, but belongs to the same episode and adds no report.
    for (std::uint16_t p = 1; p <= 34; ++p)
        receive({"10.0.0.1", p}, data, 0);
    EXPECT_EQ(reports, std::vector<std::int64_t>{33});
    EXPECT_EQ(flows.openCount(), 32u);
    EXPECT_FALSE(flows.isOpen({"10.0.0.1", 1}));
    EXPECT_FALSE(flows.isOpen({"10.0.0.1", 2}));
    EXPECT_EQ(messages.size(), 34u); // every datagram is passed on

    // An empty datagram admits its sender but is neither passed on nor activity.
    receive({"10.0.0.2", 1}, {}, 0);
    EXPECT_EQ(messages.size(), 34u);

    // A sweep down below 32 open flows re-arms the report.
    EXPECT_EQ(flows.sweep(30), 24);
    EXPECT_EQ(flows.openCount(), 8u);
    // 8 flows remain, so the last of these 25 senders makes 33 and brings the second report.
    for (std::uint16_t p = 100; p < 125; ++p)
        receive({"10.0.0.3", p}, data, 31);
    EXPECT_EQ(reports, (std::vector<std::int64_t>{33, 33}));
    EXPECT_EQ(flows.closeAll(), 32);
    EXPECT_EQ(flows.openCount(), 0u);
    EXPECT_TRUE(flows.table().lastActive.empty());
}

TEST(OSCInboundFlows, FortySendersOnNewPortsGiveOneCapacityLine)
{
    testing::OscRig r;
    const auto port = r.listen();
    // The script keeps its 40 sockets open, so that no source port is used twice. The message is
    // well-formed OSC with an address and an empty type tag list.
    std::string script = "import socket\nkeep=[]\nfor i in range(40):\n"
                         "  s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                         "  s.sendto(b'/brevant/nothing\\x00\\x00\\x00\\x00,\\x00\\x00\\x00',('127.0.0.1',"
                         + std::to_string(port) + "))\n  keep.append(s)\n";
    std::size_t most = 0;
    // Records the highest count seen while datagrams come in, reading 0 when there is no inbound
    // table.
    const auto watch = [&] { most = std::max(most, r.osc->inbound() ? r.osc->inbound()->openCount() : 0); };
    r.osc->actionHandler = [&](ShowAction) { watch(); };
    ASSERT_EQ(QProcess::execute("python3", {"-c", QString::fromStdString(script)}), 0);
    ASSERT_TRUE(r.wait([&] {
        watch();
        return r.received() == 40;
    }));
    // 33 is allowed because a new flow is admitted before the oldest is closed.
    EXPECT_LE(most, 33u);
    EXPECT_EQ(r.osc->inbound()->openCount(), 32u);
    // One line with this prefix in total, and the next check shows that it is the capacity line.
    EXPECT_EQ(r.count("inbound: "), 1u);
    EXPECT_EQ(r.count("inbound: 33 flows open, closing the least recently active (a sender using a new source port per "
                      "message?)"),
              1u);

    // Changing another setting keeps the known senders; changing the port closes them.
    r.osc->setFeedbackPort(53001);
    EXPECT_EQ(r.osc->inbound()->openCount(), 32u);
    r.osc->setPort(testing::freeUdpPort());
    EXPECT_EQ(r.count("restart: closing 32 inbound flows from port " + std::to_string(port)), 1u);
    EXPECT_EQ(r.osc->inbound()->openCount(), 0u);

    // The health round sweeps idle flows while the listener is ready.
    ASSERT_TRUE(r.waitForLine("listener ready on port " + std::to_string(r.osc->port())));
    // Ten senders at once: a socket closed before the next opens may hand its port on to it.
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int i = 0; i < 10; ++i) {
        QUdpSocket& s = *senders.emplace_back(std::make_unique<QUdpSocket>());
        // The length is given because the zero bytes would otherwise end the text after "/x".
        s.writeDatagram(QByteArray("/x\0\0,\0\0\0", 8), QHostAddress::LocalHost, static_cast<quint16>(r.osc->port()));
        const auto before = r.received();
        ASSERT_TRUE(r.wait([&] { return r.received() > before; }));
    }
    EXPECT_EQ(r.osc->inbound()->openCount(), 10u);
    // By then the ten flows have been idle for 30 s, so two close and the 8 most recent stay.
    r.timers->advance(30);
    EXPECT_EQ(r.osc->inbound()->openCount(), 8u);
    // Switching input off closes them all.
    r.osc->setEnabled(false);
    EXPECT_EQ(r.osc->inbound()->openCount(), 0u);
}

} // namespace
} // namespace brevant
