// A main and backups on 127.0.0.1 with real sockets; hostile peers speak raw bytes. Time moves
// only when a test advances a side's timers.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/socket.h>

#include "Link/LinkTestSupport.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {
namespace {

using namespace linktest;

// Checks who a main lets in, what a backup believes, how each side notices the other's silence and
// when states go out. Tests with a Rig have a real main, and either add Side backups by PIN or
// connect a RawPeer that writes its own frames; two tests put a plain QTcpServer in the main's
// place. Conditions are awaited with wait or pump, which turn the event loop and run posted tasks
// only for the timers they are given. Deadlines pass only through advance, so the order of
// advancing, settling and waiting is part of each test. The last test drives a LinkPeer alone and
// compares the byte stream.
TEST(LinkLoopback, AdmitsTheRightPinAndRefusesAWrongOne)
{
    Rig rig;
    // Rig tries up to five more ports when its first is taken; without a listening main every
    // later wait would only run out its rounds.
    ASSERT_TRUE(rig.main.link->listeningPort());
    Side& good = rig.addBackup("Booth", rig.main.link->pin());
    ASSERT_TRUE(rig.wait([&] { return good.link->status().kind == LinkController::Status::Kind::following; }))
        << good.link->status().label();
    EXPECT_EQ(good.link->status().label(), "Following Stage");
    EXPECT_TRUE(good.engine.engine->isFollowingLink());
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->backupNames() == std::vector<std::string>{"Booth"}; }));
    EXPECT_EQ(rig.main.link->status().label(), "1 backup following");

    // The main's PIN is read, not set, so the wrong one is chosen to differ from it: "1111" if the
    // PIN is "0000", otherwise "0000".
    const std::string wrongPin = rig.main.link->pin() == "0000" ? "1111" : "0000";
    Side& bad = rig.addBackup("Wrong", wrongPin);
    ASSERT_TRUE(rig.wait([&] { return bad.link->status().kind == LinkController::Status::Kind::denied; }));
    EXPECT_EQ(bad.link->status().label(), LinkController::wrongPinText());
    EXPECT_FALSE(bad.engine.engine->isFollowingLink());
    // Walking away after the challenge counted as one wrong PIN.
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->gate().failures().count("127.0.0.1") == 1; }));
    // Failures are kept by address, and both backups come from 127.0.0.1. A count of one therefore
    // also shows that the admitted backup added nothing and that the refused one did not try
    // again.
    EXPECT_EQ(rig.main.link->gate().failures().at("127.0.0.1").count, 1);
    EXPECT_EQ(rig.main.link->backupNames().size(), 1u);
}

TEST(LinkLoopback, NoPinTravelsAndAFakeMainIsNeverFollowed)
{
    auto network = std::make_shared<FakeDiscoveryNetwork>();
    QTcpServer fake;
    ASSERT_TRUE(listenOnLoopback(fake));
    Side backup(network, "Booth");
    backup.link->setMainAddress("127.0.0.1:" + std::to_string(fake.serverPort()));
    backup.link->setMainPIN("4821");
    backup.link->setRole(LinkController::Role::backup);
    backup.link->start(backup.engine.engine.get(), backup.state.get());
    // Only the backup has timers to turn; the fake server lives on the event loop alone.
    const auto timers = std::vector<testing::ManualTimers*>{backup.timers.get()};

    ASSERT_TRUE(pump([&] { return fake.hasPendingConnections(); }, timers));
    QTcpSocket* conn = fake.nextPendingConnection();
    LinkFrame::Decoder decoder;
    std::vector<LinkFrame> got;
    ASSERT_TRUE(pump(
        [&] {
            // TCP may split or join frames, so each round feeds whatever arrived to the same
            // decoder, and the frames gather in `got` for the later search for a Proof.
            const QByteArray data = conn->readAll();
            auto r = decoder.feed(data.constData(), static_cast<std::size_t>(data.size()));
            got.insert(got.end(), r.frames.begin(), r.frames.end());
            return firstOf<Hello>(got) != nullptr;
        },
        timers));
    const Hello hello = *firstOf<Hello>(got);
    // The PIN field stays empty and the share has 64 hex digits, that is 32 bytes, so nothing in
    // the Hello shows the PIN.
    EXPECT_EQ(hello.pin, "");
    EXPECT_EQ(hello.share.size(), 64u);
    // Answered with a share made from another PIN: the backup proves first, then the impostor's
    // proof and welcome are refused, never followed.
    LinkCpace::Party impostor("4822", *LinkCpace::fromHex(hello.session));
    // The impostor plays the responder: `false` here and responderTag below, where a client passes
    // `true` and uses initiatorTag. Taking the share succeeds although 4822 is not 4821; the
    // different PINs show only once the tags are compared.
    ASSERT_TRUE(impostor.receive(*LinkCpace::fromHex(hello.share), false));
    const auto writeMessage = [&](const LinkMessage& m) {
        const auto bytes = *LinkFrame{m}.encoded();
        conn->write(bytes.data(), static_cast<qint64>(bytes.size()));
    };
    // The backup needs this share to work out its own proof, so the impostor has to send it before
    // a Proof can be awaited.
    writeMessage(Challenge{LinkCpace::hex(impostor.share())});
    ASSERT_TRUE(pump(
        [&] {
            const QByteArray data = conn->readAll();
            auto r = decoder.feed(data.constData(), static_cast<std::size_t>(data.size()));
            got.insert(got.end(), r.frames.begin(), r.frames.end());
            return firstOf<Proof>(got) != nullptr;
        },
        timers));
    const auto tag = impostor.responderTag();
    writeMessage(Proof{LinkCpace::hex(tag.data(), tag.size())});
    // Sent right behind the false proof without waiting for a reply, so that a backup which read
    // on after refusing the proof would meet a Welcome.
    writeMessage(Welcome{1, "x", "Impostor", {}});
    ASSERT_TRUE(pump([&] { return backup.link->status().kind == LinkController::Status::Kind::denied; }, timers));
    EXPECT_EQ(backup.link->status().label(), LinkController::wrongPinText());
    EXPECT_FALSE(backup.engine.engine->isFollowingLink());
    // The name "Impostor" from the refused Welcome must not be taken over either.
    EXPECT_FALSE(backup.link->connectedMainName());
}

// The fake main never answers the Hello and goes straight to Welcome. The backup must neither
// follow nor report a refusal: it stays connecting until its own deadline ends the attempt.
TEST(LinkLoopback, AWelcomeWithoutTheExchangeIsIgnored)
{
    auto network = std::make_shared<FakeDiscoveryNetwork>();
    QTcpServer fake;
    ASSERT_TRUE(listenOnLoopback(fake));
    Side backup(network, "Booth");
    backup.link->setMainAddress("127.0.0.1:" + std::to_string(fake.serverPort()));
    backup.link->setMainPIN("4821");
    backup.link->setRole(LinkController::Role::backup);
    backup.link->start(backup.engine.engine.get(), backup.state.get());
    const auto timers = std::vector<testing::ManualTimers*>{backup.timers.get()};
    ASSERT_TRUE(pump([&] { return fake.hasPendingConnections(); }, timers));
    QTcpSocket* conn = fake.nextPendingConnection();
    const auto bytes = *LinkFrame{LinkMessage{Welcome{1, "x", "Skipper", {}}}}.encoded();
    conn->write(bytes.data(), static_cast<qint64>(bytes.size()));
    conn->flush();
    // Nothing is expected to happen, so there is no condition to wait for; a fixed number of
    // rounds gives the Welcome time to arrive and be ignored.
    settle(timers);
    EXPECT_EQ(backup.link->status().kind, LinkController::Status::Kind::connecting);
    EXPECT_FALSE(backup.engine.engine->isFollowingLink());
    // An admission never finished is given up after 30 s and tried again.
    backup.timers->advance(30.1);
    settle(timers);
    // The settle before this lets the backup deal with the dropped attempt, so that the reconnect
    // delay is counted from there and not skipped by one large step.
    backup.timers->advance(LinkController::reconnectDelay + 0.1);
    // The first connection was already taken from the server's queue, so one pending now can only
    // be the new attempt.
    ASSERT_TRUE(pump([&] { return fake.hasPendingConnections(); }, timers));
}

TEST(LinkLoopback, LocksOutAfterFiveWrongPins)
{
    Rig rig;
    // Each guess uses a connection of its own and waits for its Denied, so five separate failures
    // are on record before the sixth peer arrives.
    for (int i = 0; i < 5; ++i) {
        RawPeer raw(rig.port);
        std::optional<LinkCpace::Party> party;
        raw.send(helloWith(rig.main.link->pin() == "0000" ? "1111" : "0000", party));
        ASSERT_TRUE(rig.wait([&] { return firstOf<Challenge>(raw.read()) != nullptr; }));
        // The proof is made of valid hex digits but has nothing to do with the exchange, so it is
        // answered as a wrong PIN.
        raw.send(Proof{std::string(128, 'a')});
        ASSERT_TRUE(rig.wait([&] { return firstOf<Denied>(raw.read()) != nullptr; }));
        EXPECT_EQ(firstOf<Denied>(raw.frames)->reason, LinkController::wrongPinText());
    }
    Side& good = rig.addBackup("Booth", rig.main.link->pin());
    ASSERT_TRUE(rig.wait([&] { return good.link->status().kind == LinkController::Status::Kind::denied; }));
    EXPECT_EQ(good.link->status().label(), LinkController::lockedText());
}

TEST(LinkLoopback, AFifthBackupIsRefused)
{
    Rig rig;
    for (int i = 0; i < 4; ++i) {
        Side& b = rig.addBackup("Backup " + std::to_string(i), rig.main.link->pin());
        // Waiting for each backup to follow before adding the next makes sure that the one refused
        // is the fifth.
        ASSERT_TRUE(rig.wait([&] { return b.link->status().kind == LinkController::Status::Kind::following; }));
    }
    Side& fifth = rig.addBackup("Fifth", rig.main.link->pin());
    ASSERT_TRUE(rig.wait([&] { return fifth.link->status().kind == LinkController::Status::Kind::denied; }));
    EXPECT_EQ(fifth.link->status().label(), "This main already has 4 backups.");
    EXPECT_EQ(rig.main.link->status().label(), "4 backups following");
}

TEST(LinkLoopback, NothingButHelloIsHeardBeforeAdmission)
{
    Rig rig;
    RawPeer raw(rig.port);
    // Three messages an admitted backup could send come first. On one connection replies keep
    // their order, so an answer to any of them would stand in the frames beside the Denied.
    raw.send(Ping{1});
    raw.send(Pull{});
    raw.send(Want{{"Show.bv"}});
    // Version 2 with no share and no session: the refusal names the version, so the version is
    // judged before the missing share.
    raw.send(Hello{2, "raw", "Raw", "", "", ""});
    ASSERT_TRUE(rig.wait([&] { return firstOf<Denied>(raw.read()) != nullptr; }));
    ASSERT_EQ(raw.frames.size(), 1u) << "answered before admission";
    EXPECT_EQ(firstOf<Denied>(raw.frames)->reason,
              "This main runs Brevant Link version 1; update both computers to the same Brevant.");
    // A wait runs posted tasks but moves no timer, so the main's time is taken past 0.3 s by hand
    // before the close is awaited.
    rig.main.timers->advance(0.31);
    ASSERT_TRUE(rig.wait([&] {
        raw.read();
        return raw.closed();
    }));
}

TEST(LinkLoopback, HostileBytesCloseTheConnection)
{
    Rig rig;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A frame is a four-byte length, highest byte first, then that many bytes, the first being the
    // kind. "\0\0\0\2\7x" is length 2, kind 7 and one byte, six in all; length zero has no room
    // even for a kind. 70,000 spaces exceed 64 KiB, which is 65,536. The sizes given to
    // std::string keep the NUL bytes, at which a plain literal would end.
    const Case cases[] = {
        {"frame over 64 KiB before admission", LinkFrame::frameBytes(0, std::string(70000, ' '))},
        {"length zero", std::string("\0\0\0\0", 4)},
        {"unknown kind", std::string("\0\0\0\2\7x", 6)},
        {"no PIN share", *LinkFrame{LinkMessage{Hello{1, "", "", "1234", "", ""}}}.encoded()},
    };
    for (const auto& c : cases) {
        RawPeer raw(rig.port);
        raw.sendBytes(c.bytes);
        rig.main.timers->advance(0.31);
        ASSERT_TRUE(rig.wait([&] {
            // The bytes may reach the main only after the 0.31 s step above, so its time has to
            // keep moving while the close is awaited.
            rig.main.timers->advance(0.01);
            raw.read();
            return raw.closed();
        })) << c.what;
        EXPECT_TRUE(rig.main.link->backupNames().empty()) << c.what;
    }
    // The refused connections must also be gone from the main's own list, or they would use up its
    // places.
    EXPECT_EQ(rig.main.link->connectionCount(), 0u);
}

TEST(LinkLoopback, IdleConnectionsNeitherLockOutNorLinger)
{
    Rig rig;
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawPeer>(rig.port));
        // Each connection is awaited on the main's side, so all eight places are surely taken
        // before the backup tries.
        ASSERT_TRUE(rig.wait([&] { return rig.main.link->connectionCount() == idle.size(); }));
    }
    // A ninth is closed at once; nobody is pushed out.
    Side& b = rig.addBackup("Booth", rig.main.link->pin());
    // The backup is back to searching and not denied: being turned away for lack of room is no
    // refusal, and it will try again after its delay.
    ASSERT_TRUE(rig.wait([&] { return b.link->status().kind == LinkController::Status::Kind::searching; }));
    EXPECT_EQ(rig.main.link->connectionCount(), 8u);
    for (const auto& p : idle)
        EXPECT_FALSE(p->closed());
    // Those that never say hello are closed after 30 s without counting as guesses; the backup
    // gets in on its next attempt.
    rig.main.timers->advance(LinkController::admissionDeadline + 0.1);
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->connectionCount() == 0; }));
    ASSERT_TRUE(rig.wait([&] { return std::all_of(idle.begin(), idle.end(), [](auto& p) { return p->closed(); }); }));
    EXPECT_TRUE(rig.main.link->gate().failures().empty());
    b.timers->advance(LinkController::reconnectDelay + 0.1);
    ASSERT_TRUE(rig.wait([&] { return b.link->status().kind == LinkController::Status::Kind::following; }));
    // The admitted backup, pinging, stays.
    for (int i = 0; i < 62; ++i) {
        // 62 rounds of 0.5 s make 31 s, more than the 30 s allowed for admission, so the deadline
        // must no longer apply to an admitted backup. The backup moves first and is settled, so
        // its ping is in before the main's clock goes on.
        b.timers->advance(0.5);
        settle(rig.allTimers());
        rig.main.timers->advance(0.5);
        settle(rig.allTimers());
    }
    EXPECT_EQ(rig.main.link->connectionCount(), 1u);
    EXPECT_EQ(b.link->status().kind, LinkController::Status::Kind::following);
}

TEST(LinkLoopback, ASilentMainIsLostAndHeldTriggersGoOut)
{
    Rig rig;
    Side& b = rig.addBackup("Booth", rig.main.link->pin());
    ASSERT_TRUE(rig.wait([&] { return b.link->status().kind == LinkController::Status::Kind::following; }));
    ASSERT_TRUE(rig.wait([&] { return b.link->mainReportsTriggers(); }));
    MidiTrigger trigger;
    // The backup is following a main that reports triggers, so it holds this one back instead of
    // letting it pass; it becomes the late trigger below.
    EXPECT_FALSE(b.link->passes(LinkTriggerHold::Trigger{trigger}));
    std::vector<LinkTriggerHold::Trigger> late;
    b.link->onLateTriggers = [&](const std::vector<LinkTriggerHold::Trigger>& t) {
        late = t;
        // The returned number is how many triggers were sent, and it reappears in the notice as
        // "It sent 1 cue trigger".
        return static_cast<int>(t.size());
    };
    // The main's timers stand still and nothing it sends is read while the backup's time runs on.
    b.timers->advance(1.3, false);
    // Only the backup's timers are passed, so the main's posted tasks stay where they are during
    // the wait and cannot bring it back.
    ASSERT_TRUE(
        pump([&] { return b.link->status().kind == LinkController::Status::Kind::mainLost; }, {b.timers.get()}));
    EXPECT_EQ(b.link->status().label(), "Stage lost — playing on its own");
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].id(), trigger.id);
    EXPECT_EQ(b.engine.engine->notice(),
              "Stage lost — this computer plays on by itself. It sent 1 cue trigger the main had not sent yet.");
    EXPECT_FALSE(b.engine.engine->isFollowingLink());
}

TEST(LinkLoopback, MainDropsABackupThatFallsSilent)
{
    Rig rig;
    Side& b = rig.addBackup("Booth", rig.main.link->pin());
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->backupNames().size() == 1; }));
    // The backup's timers stand still: no pings. Five seconds later the main lets it go.
    rig.main.timers->advance(5.2);
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->backupNames().empty(); }));
    // Losing its only backup leaves the main in its role, open for the next one.
    EXPECT_EQ(rig.main.link->status().label(), "Waiting for a backup");
    (void)b;
}

// A following backup pings and watches its main on one timer: it keeps its place past the main's
// silence limit and wakes four times a second for both.
TEST(LinkLoopback, ABackupPingsOnItsWatchdogsWakeUps)
{
    Rig rig;
    Side& b = rig.addBackup("Booth", rig.main.link->pin());
    ASSERT_TRUE(rig.wait([&] { return b.link->status().kind == LinkController::Status::Kind::following; }));
    // Firings are counted from here, which leaves out those of searching and admission.
    const std::size_t before = b.timers->firings();
    constexpr double step = 0.125;
    // With the limit of five seconds this runs six seconds in 48 steps. 0.125 is exact in binary,
    // so `t` does not drift, and it is half the watchdog's period, so no wake-up is stepped over.
    for (double t = 0; t < LinkController::backupSilenceLimit + 1; t += step) {
        rig.main.timers->advance(step);
        b.timers->advance(step);
        settle(rig.allTimers());
    }
    EXPECT_EQ(rig.main.link->backupNames(), std::vector<std::string>{"Booth"});
    EXPECT_EQ(b.link->status().kind, LinkController::Status::Kind::following);
    // At a period of 0.25 s the bound is 1.5 / 0.25 = 6 a second, halfway between the four of one
    // timer and the eight of two.
    const double wakeUps = double(b.timers->firings() - before) / (LinkController::backupSilenceLimit + 1);
    // One timer: about four; a ping timer beside the watchdog would make it eight.
    EXPECT_LT(wakeUps, 1.5 / LinkController::watchdogPeriod) << wakeUps << " wake-ups a second";
}

// A main's states: one on admission, a tick 0.1 s after the last state sent, a change 15 ms after
// the last of a burst (counting as the tick it comes before), nothing for a change taken back,
// and no timer running at all without an admitted backup.
TEST(LinkLoopback, StatesFollowTicksAndChangesAndStopWithoutBackups)
{
    Rig rig;
    Show show;
    for (const char* name : {"One", "Two"}) {
        Track cue;
        cue.name = name;
        show.tracks.push_back(cue);
    }
    rig.main.state->setShow(show);
    const Uuid one = rig.main.state->show().tracks[0].id;
    const Uuid two = rig.main.state->show().tracks[1].id;
    auto& timers = *rig.main.timers;
    timers.advance(1.0);

    RawPeer raw(rig.port);
    std::optional<LinkCpace::Party> party;
    raw.send(helloWith(rig.main.link->pin(), party));
    ASSERT_TRUE(rig.wait([&] { return firstOf<Challenge>(raw.read()) != nullptr; }));
    const auto share = LinkCpace::fromHex(firstOf<Challenge>(raw.frames)->share);
    // The test plays the initiator: it must take the main's share before its tag exists, and only
    // this tag gets it admitted.
    ASSERT_TRUE(share && party->receive(*share, true));
    raw.send(Proof{LinkCpace::hex(party->initiatorTag().data(), LinkCpace::tagSize)});
    ASSERT_TRUE(rig.wait([&] { return countOf<State>(raw.read()) == 1; }));
    // No time has passed since admission, so the first state lies at 0 and all expected times
    // count from here.
    const double t0 = timers.now();

    std::vector<double> expected{0};
    for (int i = 1; i <= 10; ++i)
        expected.push_back(0.1 * i);
    // The ticks up to 1.0 have gone out and the next is due at 1.1. A change at 1.03 is due at
    // 1.045; the steps stop at 1.044 and then reach it. The following tick moves to 1.145, and the
    // next step ends at 1.2.
    timers.advance(1.03);
    rig.main.state->selection().setPreselectedTrackID(one);
    timers.advance(0.014);
    timers.advance(0.001);
    expected.insert(expected.end(), {1.045, 1.145});
    timers.advance(0.155);
    // A burst: one state 15 ms after its last change.
    for (const Uuid& id : {two, one, two}) {
        rig.main.state->selection().setPreselectedTrackID(id);
        timers.advance(0.003);
    }
    // The burst changes at 1.2, 1.203 and 1.206, so its state is due at 1.206 + 0.015 = 1.221,
    // ahead of the tick at 1.245. Ticks then follow at 1.321 and 1.421.
    expected.insert(expected.end(), {1.221, 1.321, 1.421});
    timers.advance(0.044);
    // Taken back before the debounce ends: nothing new to send.
    rig.main.state->selection().setPreselectedTrackID(one);
    // Changed at 1.253 and back at 1.263, inside the 15 ms, so the selection is again the one last
    // sent.
    timers.advance(0.01);
    rig.main.state->selection().setPreselectedTrackID(two);
    // Runs to exactly 1.45, short of the tick that would come at 1.521.
    timers.advance(1.45 - (timers.now() - t0));

    ASSERT_TRUE(rig.wait([&] { return countOf<State>(raw.read()) >= expected.size(); }));
    // The wait ends at the sixteenth state; settling lets a surplus one arrive, so that the size
    // check below can catch it.
    settle(rig.allTimers());
    std::vector<double> sent;
    std::optional<Uuid> last;
    for (const auto& f : raw.read())
        if (const auto* m = std::get_if<LinkMessage>(&f.value))
            if (const auto* s = std::get_if<State>(m)) {
                // The time written by the main is compared and not the time of arrival, which
                // depends on the event loop.
                sent.push_back(s->state.mainTime - t0);
                last = s->state.preselectedID;
            }
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_NEAR(sent[i], expected[i], 1e-9) << "state " << i;
    EXPECT_EQ(last, two);

    raw.socket.abort();
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->connectionCount() == 0; }));
    // Lets timers still set at the disconnect run out before the firings are noted.
    timers.advance(0.2);
    const std::size_t firings = timers.firings();
    for (const Uuid& id : {one, two, one}) {
        rig.main.state->selection().setPreselectedTrackID(id);
        timers.advance(0.5);
    }
    EXPECT_EQ(timers.firings(), firings) << "a main without backups woke for nothing";
}

// Messages go straight to the socket while Qt's buffer is empty, the rest through that buffer:
// once the kernel stops taking bytes, nothing may overtake what waits, chunks included.
TEST(LinkPeer, FramesKeepTheirOrderWhenTheKernelStopsTakingBytes)
{
    QTcpServer server;
    ASSERT_TRUE(listenOnLoopback(server));
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(socket->waitForConnected(5000));
    ASSERT_TRUE(pump([&] { return server.hasPendingConnections(); }));
    // Qt makes the accepted socket a child of the server. Declared after the server, this pointer
    // deletes it first, and the server then no longer counts it among its children.
    std::unique_ptr<QTcpSocket> receiver(server.nextPendingConnection());
    // A small send buffer in the kernel fills soon, and nothing reads on the other end during the
    // loop, so later frames have to wait in Qt's buffer.
    const int small = 4096;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    LinkPeer peer(1, socket);

    std::string expected;
    bool queued = false;
    for (int i = 0; i < 240; ++i) {
        // Every third frame is a chunk: 80 chunks of 9,000 bytes among 160 messages of 20,000,
        // close to 4 MB. Each chunk is filled with its own index, so swapped chunks would show.
        if (i % 3 == 2) {
            const LinkFrame chunk{LinkFrame::Chunk(9000, static_cast<std::uint8_t>(i))};
            peer.sendFrame(chunk);
            expected += *chunk.encoded();
        } else {
            const LinkMessage message = Denied{std::string(20000, static_cast<char>('a' + i % 26))};
            ASSERT_TRUE(peer.send(message));
            expected += *LinkFrame{message}.encoded();
        }
        queued = queued || socket->bytesToWrite() > 0;
    }
    EXPECT_TRUE(queued) << "the kernel took everything: the buffered path was not reached";

    std::string received;
    ASSERT_TRUE(pump([&] {
        const QByteArray data = receiver->readAll();
        received.append(data.constData(), static_cast<std::size_t>(data.size()));
        return received.size() >= expected.size();
    }));
    EXPECT_EQ(received.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of both strings.
    EXPECT_TRUE(received == expected) << "bytes arrived out of order";
}

} // namespace
} // namespace brevant
