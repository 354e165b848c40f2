// PIN guessers against a real main on 127.0.0.1: raw peers speak the admission exchange from
// many loopback source addresses while the test moves the main's clock by hand.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "Link/LinkTestSupport.h"

namespace brevant {
namespace {

using namespace linktest;
using Kind = LinkController::Status::Kind;

// Adds the offset modulo 10000 and pads to four digits: "9999" with offset 1 gives "0000". The PIN
// comes back unchanged only for multiples of 10000, which a caller uses with offset 0 to send the
// right one.
std::string otherPin(const std::string& pin, int offset)
{
    const int n = (std::stoi(pin) + offset) % 10000;
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n);
    return text;
}

// One guess over a raw connection: hello, then the proof a party with `pin` makes.
struct Guess {
    // `from` is the source address the main sees. helloWith leaves in `party` the state that
    // prove() needs later, so a Guess makes one exchange only.
    Guess(std::uint16_t port, const QString& from, const std::string& pin) : peer(port, from)
    {
        peer.send(helloWith(pin, party));
    }
    // Answered (a challenge or a refusal) or closed.
    bool answered() { return firstOf<Challenge>(peer.read()) || firstOf<Denied>(peer.frames) || peer.closed(); }
    // Sends the proof when challenged; false when there was no challenge.
    bool prove()
    {
        // Looks only at frames already read, so wait for answered() first. A refusal wins even if
        // a challenge came before it.
        const Challenge* challenge = firstOf<Challenge>(peer.frames);
        if (!challenge || firstOf<Denied>(peer.frames))
            return false;
        // A share that is not valid hex, or that the party rejects, ends the attempt without a
        // proof being sent.
        const auto share = LinkCpace::fromHex(challenge->share);
        if (!share || !party->receive(*share, true))
            return false;
        peer.send(Proof{LinkCpace::hex(party->initiatorTag().data(), LinkCpace::tagSize)});
        return true;
    }
    // A closed connection counts as judged too, so that a wait ends even without a verdict.
    // welcomed() and refusal() then tell the outcomes apart; both are negative or empty after a
    // silent close.
    bool judged() { return firstOf<Welcome>(peer.read()) || firstOf<Denied>(peer.frames) || peer.closed(); }
    bool welcomed() const { return firstOf<Welcome>(peer.frames) != nullptr; }
    std::string refusal() const { return firstOf<Denied>(peer.frames) ? firstOf<Denied>(peer.frames)->reason : ""; }

    RawPeer peer;
    std::optional<LinkCpace::Party> party;
};

// The link's log lines while it lives.
struct LinkLog {
    // The list is static and outlives each LinkLog, so it is cleared first. Qt takes a plain
    // function pointer as handler, so the lambda can't capture and reaches the lines through a
    // static method. Messages of other categories are dropped while it is installed, and two
    // instances at once would share one list.
    LinkLog()
    {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (context.category && QString(context.category).endsWith(".link"))
                lines() << text;
        });
    }
    ~LinkLog() { qInstallMessageHandler(previous); }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    // Counts lines and not occurrences: a line that holds the text twice adds one.
    int count(const QString& part) const
    {
        return static_cast<int>(
            std::count_if(lines().begin(), lines().end(), [&](const QString& l) { return l.contains(part); }));
    }
    QtMessageHandler previous;
};

TEST(LinkGuessing, TheMainAnswersNothingAboutAGuessBeforeItIsProven)
{
    Rig rig;
    const std::string pin = rig.main.link->pin();
    // Right and wrong alike get a share and nothing else, however long they wait.
    Guess right(rig.port, "127.0.0.1", pin);
    // The gate counts failures by address, so the wrong guess comes from one of its own.
    Guess wrong(rig.port, "127.0.0.2", otherPin(pin, 1));
    ASSERT_TRUE(rig.wait([&] { return right.answered() && wrong.answered(); }));
    // Gives the main time to send anything more, since the exact frame count below would otherwise
    // be checked too early.
    settle(rig.allTimers());
    for (Guess* g : {&right, &wrong}) {
        g->peer.read();
        ASSERT_EQ(g->peer.frames.size(), 1u);
        ASSERT_TRUE(firstOf<Challenge>(g->peer.frames));
        // The share travels as hex, two characters for each byte.
        EXPECT_EQ(firstOf<Challenge>(g->peer.frames)->share.size(), 2 * LinkCpace::shareSize);
    }
    // Once proven, the main proves the PIN too, then welcomes.
    ASSERT_TRUE(right.prove() && wrong.prove());
    // The right guess is also waited on until its first State arrives, which shows that admission
    // went through to the link itself.
    ASSERT_TRUE(rig.wait([&] { return right.judged() && countOf<State>(right.peer.read()) == 1 && wrong.judged(); }));
    const Proof* mainProof = firstOf<Proof>(right.peer.frames);
    ASSERT_TRUE(mainProof);
    const auto tag = LinkCpace::fromHex(mainProof->tag);
    // The guesser began the exchange, so it sent the initiator's tag and must find the responder's
    // tag in the main's proof.
    EXPECT_TRUE(tag && LinkCpace::tagsEqual(*tag, right.party->responderTag()));
    ASSERT_GE(right.peer.frames.size(), 3u);
    // Frame 0 is the challenge, so the proof has to be frame 1 and the welcome frame 2. get_if is
    // used because a frame can hold a chunk in place of a message.
    const auto* second = std::get_if<LinkMessage>(&right.peer.frames[1].value);
    const auto* third = std::get_if<LinkMessage>(&right.peer.frames[2].value);
    EXPECT_TRUE(second && std::holds_alternative<Proof>(*second));
    EXPECT_TRUE(third && std::holds_alternative<Welcome>(*third));
    EXPECT_EQ(wrong.refusal(), LinkController::wrongPinText());
    EXPECT_EQ(firstOf<Proof>(wrong.peer.frames), nullptr);
}

TEST(LinkGuessing, AnExchangeEndingUnprovenCountsAsAWrongPin)
{
    Rig rig;
    // An offset of 5000 can't lead back to the real PIN, whatever that is.
    const std::string wrongPin = otherPin(rig.main.link->pin(), 5000);
    struct Case {
        const char* what;
        std::function<void(Guess&)> end;
    };
    const Case cases[] = {
        {"closed by the guesser", [](Guess& g) { g.peer.socket.abort(); }},
        {"timed out", [&](Guess&) { rig.main.timers->advance(LinkController::admissionDeadline + 0.1); }},
        {"a bad frame", [](Guess& g) { g.peer.sendBytes(std::string("\0\0\0\0", 4)); }},
        {"a second hello",
         [&](Guess& g) {
             // The second hello gets a party of its own, so the one in `g` stays as it was. The
             // hello alone has to end the exchange.
             std::optional<LinkCpace::Party> again;
             g.peer.send(helloWith(wrongPin, again));
         }},
    };
    std::int64_t expected = 0;
    for (const auto& c : cases) {
        // All four cases use one address, so its count climbs from 1 to 4. The last starts with
        // three failures and still needs a challenge, so RemoteGate::lockAfter has to be greater
        // than three; adding cases raises that demand.
        Guess g(rig.port, "127.0.0.3", wrongPin);
        ASSERT_TRUE(rig.wait([&] { return g.answered(); })) << c.what;
        ASSERT_TRUE(firstOf<Challenge>(g.peer.frames)) << c.what;
        c.end(g);
        ++expected;
        // The failure is looked up only after the connection is gone, because two of the endings
        // reach the main through the socket some time later.
        ASSERT_TRUE(rig.wait([&] { return rig.main.link->connectionCount() == 0; })) << c.what;
        ASSERT_EQ(rig.main.link->gate().failures().count("127.0.0.3"), 1u) << c.what;
        EXPECT_EQ(rig.main.link->gate().failures().at("127.0.0.3").count, expected) << c.what;
    }
    // Connections that never began an exchange are no guesses.
    RawPeer idle(rig.port, "127.0.0.4");
    // The main must have accepted the connection before the clock moves; otherwise its deadline
    // would be counted from the later time and not pass.
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->connectionCount() == 1; }));
    rig.main.timers->advance(LinkController::admissionDeadline + 0.1);
    ASSERT_TRUE(rig.wait([&] { return rig.main.link->connectionCount() == 0; }));
    EXPECT_EQ(rig.main.link->gate().failures().count("127.0.0.4"), 0u);
}

TEST(LinkGuessing, ANinthConnectionIsClosedAtOnceAndAPendingExchangeFinishes)
{
    Rig rig;
    std::vector<std::unique_ptr<RawPeer>> idle;
    // Seven idle peers and the backup fill the eight slots. Waiting after each one makes sure that
    // it holds its slot before the next connects.
    for (int i = 0; i < 7; ++i) {
        idle.push_back(std::make_unique<RawPeer>(rig.port));
        ASSERT_TRUE(rig.wait([&] { return rig.main.link->connectionCount() == idle.size(); }));
    }
    Guess backup(rig.port, "127.0.0.5", rig.main.link->pin());
    ASSERT_TRUE(rig.wait([&] { return backup.answered(); }));
    // Churn while the exchange is pending: every newcomer is closed unanswered, none pushes out.
    for (int i = 0; i < 50; ++i) {
        RawPeer churn(rig.port, QString("127.0.0.%1").arg(10 + i));
        ASSERT_TRUE(spin([&] { return churn.closed(); }, rig.allTimers())) << i;
        EXPECT_TRUE(churn.read().empty()) << i;
    }
    EXPECT_EQ(rig.main.link->connectionCount(), 8u);
    for (const auto& p : idle)
        EXPECT_FALSE(p->closed());
    ASSERT_TRUE(backup.prove());
    ASSERT_TRUE(rig.wait([&] { return backup.judged(); }));
    EXPECT_TRUE(backup.welcomed()) << backup.refusal();
    // Neither the turned away newcomers, nor the idle peers, nor the right PIN may leave a failure
    // behind.
    EXPECT_TRUE(rig.main.link->gate().failures().empty());
}

TEST(LinkGuessing, LockoutsAreLoggedAndShownWhileTheyHold)
{
    // Declared before the rig and so destroyed after it, which keeps the handler in place while
    // the rig shuts down.
    LinkLog log;
    Rig rig;
    const std::string pin = rig.main.link->pin();
    // Makes one guess and returns the refusal text. A locked address is refused without a
    // challenge, so prove() gives false and the second wait is skipped. The connection ends with
    // `g`, which frees its slot for the next call.
    const auto guessOnce = [&](const QString& from, int offset) {
        Guess g(rig.port, from, otherPin(pin, offset));
        EXPECT_TRUE(rig.wait([&] { return g.answered(); }));
        if (g.prove()) {
            EXPECT_TRUE(rig.wait([&] { return g.judged(); }));
        }
        return g.refusal();
    };
    // The guess that reaches lockAfter is still judged and told that the PIN is wrong; only the
    // one after it meets the lock.
    for (int i = 1; i <= RemoteGate::lockAfter; ++i)
        EXPECT_EQ(guessOnce("127.0.0.6", i), LinkController::wrongPinText()) << i;
    EXPECT_EQ(guessOnce("127.0.0.6", 1), LinkController::lockedText());
    EXPECT_EQ(rig.main.link->status().label(), "Waiting for a backup. Someone is trying PINs for the link");
    EXPECT_EQ(log.count("too many wrong PINs from \"127.0.0.6\""), 1) << log.lines().join("\n").toStdString();
    // The extra 0.1 s steps past the end of the lock, and the warning must leave the label with
    // it.
    rig.main.timers->advance(RemoteGate::lockSeconds + 0.1);
    EXPECT_EQ(rig.main.link->status().label(), "Waiting for a backup");

    // A burst over many addresses pauses every new one, a known backup still gets in.
    Side& known = rig.addBackup("Booth", pin);
    ASSERT_TRUE(rig.wait([&] { return known.link->status().kind == Kind::following; }));
    // Runs burstLimit + 1 times, with one guess from each address, so no single address reaches
    // its own lock. All of these are still judged; the pause shows from the next new address on.
    for (int i = 0; i <= static_cast<int>(RemoteGate::burstLimit); ++i)
        EXPECT_EQ(guessOnce(QString("127.0.1.%1").arg(i + 1), 1), LinkController::wrongPinText()) << i;
    // Offset 0 sends the right PIN. It gets the same answer as a wrong one would, so a guesser
    // learns nothing from it during a pause.
    EXPECT_EQ(guessOnce("127.0.2.1", 0), LinkController::lockedText()) << "the right PIN from a new address";
    EXPECT_EQ(rig.main.link->status().label(), "1 backup following. Someone is trying PINs for the link");
    EXPECT_EQ(log.count("new addresses wait"), 1) << log.lines().join("\n").toStdString();
    EXPECT_EQ(log.count(QString::fromStdString(pin)), 0) << "a PIN was logged";
}

// A guesser with 256 loopback addresses keeps every connection slot busy for ten minutes of the
// main's clock. It starts its PINs far from the real one, so what the test bounds is the rate
// any guesser gets: at most burstLimit + 1 judged guesses per pause of a minute, about 2 % of
// the PINs in ten minutes. A backup admitted before gets in throughout.
TEST(LinkGuessing, TwoHundredFiftySixAddressesFindNoPinInTenMinutesAndAKnownBackupGetsIn)
{
    LinkLog log;
    Rig rig;
    const std::string pin = rig.main.link->pin();
    const auto knownBackupGetsIn = [&] {
        Guess known(rig.port, "127.0.0.1", pin);
        if (!spin([&] { return known.answered(); }, rig.allTimers()) || !known.prove())
            return false;
        return spin([&] { return known.judged(); }, rig.allTimers()) && known.welcomed();
    };
    // This first admission has to come before the guessing, since it is what makes the address a
    // known one.
    ASSERT_TRUE(knownBackupGetsIn());
    ASSERT_TRUE(spin([&] { return rig.main.link->connectionCount() == 0; }, rig.allTimers()));

    int next = 0;
    int judged = 0;
    int welcomed = 0;
    // With eight connections a round, 600 rounds make 4800 guesses at offsets 5000 to 9799. Offset
    // 10000 would be the real PIN again, so more rounds or more connections can make a guess
    // succeed.
    const int seconds = 600;
    for (int second = 0; second < seconds; ++second) {
        std::vector<std::unique_ptr<Guess>> batch;
        for (std::size_t i = 0; i < LinkController::maxConnections; ++i, ++next)
            batch.push_back(std::make_unique<Guess>(
                rig.port, QString("127.0.%1.%2").arg(1 + next % 256 / 250).arg(1 + next % 256 % 250),
                otherPin(pin, 5000 + next)));
        ASSERT_TRUE(spin([&] { return std::all_of(batch.begin(), batch.end(), [](auto& g) { return g->answered(); }); },
                         rig.allTimers()))
            << second;
        // The result is ignored, because a guess refused by a lock or pause has no challenge to
        // answer. Its refusal already satisfies judged() below.
        for (auto& g : batch)
            g->prove();
        ASSERT_TRUE(spin([&] { return std::all_of(batch.begin(), batch.end(), [](auto& g) { return g->judged(); }); },
                         rig.allTimers()))
            << second;
        for (auto& g : batch) {
            // Only the wrong PIN text means that the main compared a proof; refusals for a lock or
            // pause don't count.
            judged += g->refusal() == LinkController::wrongPinText() ? 1 : 0;
            welcomed += g->welcomed() ? 1 : 0;
        }
        // Destroying the guesses closes their connections. The next round needs all slots free, or
        // some of its guesses would be turned away for lack of room.
        batch.clear();
        ASSERT_TRUE(spin([&] { return rig.main.link->connectionCount() == 0; }, rig.allTimers())) << second;
        // True in rounds 50, 150 and so on up to 550, six times in all, each after the guessers
        // have left their slots.
        if (second % 100 == 50) {
            EXPECT_EQ(rig.main.link->status().text, LinkController::guessingText()) << second;
            EXPECT_TRUE(knownBackupGetsIn()) << second;
            ASSERT_TRUE(spin([&] { return rig.main.link->connectionCount() == 0; }, rig.allTimers()));
        }
        rig.main.timers->advance(1.0);
    }
    EXPECT_EQ(welcomed, 0);
    // The extra cycle is for the burst before the first pause: with a pause of 60 s this gives 600
    // / 60 + 1 = 11.
    const int cycles = seconds / static_cast<int>(RemoteGate::pauseSeconds) + 1;
    EXPECT_LE(judged, cycles * static_cast<int>(RemoteGate::burstLimit + 1));
    // Without this the upper bound would also hold if no guess were ever judged.
    EXPECT_GT(judged, 0);
    // Asks for half of the pauses that would fit, 5 with a pause of 60 s, which leaves room for
    // the time each burst takes to build up.
    EXPECT_GE(log.count("new addresses wait"), seconds / 2 / static_cast<int>(RemoteGate::pauseSeconds));

    // The real backup, admitted before, follows in the middle of a pause.
    EXPECT_TRUE(rig.main.link->gate().paused(rig.main.link->now()));
    Side& backup = rig.addBackup("Booth", pin);
    ASSERT_TRUE(rig.wait([&] { return backup.link->status().kind == Kind::following; }))
        << backup.link->status().label();
}

} // namespace
} // namespace brevant
