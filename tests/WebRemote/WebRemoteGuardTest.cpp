// The PIN gate and the liveness rules at the real listener: guessers from many addresses, IPv6
// prefixes, silent phones, late commands and the names this machine answers to.
#include <gtest/gtest.h>

#include <QProcess>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "App/WebRemote/RemoteAddress.h"
#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

using namespace webremotetest;
using Opcode = WebSocketCodec::Opcode;

// The lines of the remote's log category while it lives.
class RemoteLogCapture {
public:
    RemoteLogCapture() { previous_ = qInstallMessageHandler(&RemoteLogCapture::handle); }
    ~RemoteLogCapture()
    {
        qInstallMessageHandler(previous_);
        lines().clear();
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> captured;
        return captured;
    }
    static std::size_t count(const std::string& part)
    {
        return static_cast<std::size_t>(std::count_if(lines().begin(), lines().end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && std::string_view(context.category) == "dov.azezizo.remote")
            lines().push_back(text.toStdString());
    }
    QtMessageHandler previous_;
};

// One sign-in on a fresh connection from `from`: "ok" or the refusal the server sends.
std::string signIn(Rig& rig, const QHostAddress& from, const std::string& pin,
                   const QHostAddress& to = QHostAddress::LocalHost)
{
    Peer peer(rig.port(), from, to);
    peer.write(upgradeRequest() + masked(Opcode::text, R"({"t":"auth","pin":")" + pin + R"("})"));
    bool upgraded = false;
    if (!rig.wait([&] {
            upgraded = upgraded || peer.upgraded();
            return upgraded && !peer.messagesOf("auth").empty();
        }))
        return "no answer";
    const auto answer = peer.messagesOf("auth").front();
    return answer["ok"] == true ? std::string("ok") : answer.value("msg", std::string());
}

QHostAddress loopback(std::size_t i)
{
    return QHostAddress(QStringLiteral("127.1.%1.%2").arg(1 + i / 128).arg(1 + i % 128));
}

std::string pinText(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n);
    return text;
}

TEST(WebRemoteGuard, AFullTableNeverRefusesANewcomer)
{
    Rig rig;
    // One wrong PIN from each of 300 addresses, slowly enough never to count as a burst.
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(signIn(rig, loopback(i), "9999"), "Wrong PIN.") << i;
        rig.timers->advance(3.1);
    }
    EXPECT_FALSE(rig.remote->pinGuessing());
    EXPECT_EQ(signIn(rig, QHostAddress("127.0.0.9"), "0427"), "ok");
    EXPECT_EQ(signIn(rig, loopback(299), "0427"), "ok");
}

// A guesser with 256 addresses trying PINs in order for ten minutes of the server's clock, as fast
// as the server answers: the PIN (0427) is never reached, while a phone admitted before the
// attack signs in again during it; the operator is told, and every lockout is logged.
TEST(WebRemoteGuard, GuessersFromManyAddressesFindNoPinWhileAKnownPhoneGetsIn)
{
    RemoteLogCapture log;
    Rig rig;
    ASSERT_EQ(signIn(rig, QHostAddress("127.0.0.2"), "0427"), "ok");

    const double start = rig.timers->now();
    int next = 0;
    std::size_t address = 0;
    int refused = 0;
    bool found = false;
    while (rig.timers->now() - start < 600 && !found) {
        const std::string answer = signIn(rig, loopback(address), pinText(next));
        address = (address + 1) % 256;
        if (answer == "ok") {
            found = true;
        } else if (answer == "Wrong PIN.") {
            ++next;
        } else {
            ASSERT_EQ(answer, WebRemoteController::lockedText());
            ++refused;
            // Refusals reveal nothing; the guesser comes back a second later.
            rig.timers->advance(1);
        }
    }
    // Guessing on until the gate pauses again.
    while (!found && !rig.remote->pinGuessing()) {
        const std::string answer = signIn(rig, loopback(address), pinText(next));
        address = (address + 1) % 256;
        found = answer == "ok";
        next += answer == "Wrong PIN." ? 1 : 0;
    }
    EXPECT_FALSE(found);
    // About 21 guesses a minute get through: far from the 428th.
    EXPECT_LE(next, 21 * 12);
    EXPECT_GT(refused, 400);
    EXPECT_TRUE(rig.remote->pinGuessing());
    EXPECT_EQ(signIn(rig, QHostAddress("127.0.0.3"), "0427"), WebRemoteController::lockedText());
    EXPECT_EQ(signIn(rig, QHostAddress("127.0.0.2"), "0427"), "ok");

    EXPECT_EQ(RemoteLogCapture::count("Web remote: wrong PIN from 127.1."), static_cast<std::size_t>(next));
    EXPECT_GE(RemoteLogCapture::count("new devices paused for 60 s"), 9u);
    EXPECT_EQ(RemoteLogCapture::count("Web remote: signed in from 127.0.0.2"), 2u);
    for (const auto& line : RemoteLogCapture::lines())
        EXPECT_EQ(line.find("0427"), std::string::npos) << line;

    // Once the guessing stops, the notice goes with the pause: at its end, not looked at every
    // second (that alone would be 60 wake-ups; the server's other timers make a dozen).
    const std::size_t firings = rig.timers->firings();
    rig.timers->advance(61);
    EXPECT_FALSE(rig.remote->pinGuessing());
    EXPECT_LT(rig.timers->firings() - firings, 30u);
}

TEST(WebRemoteGuard, OneAddressLockedAfterFiveWrongPinsIsLogged)
{
    RemoteLogCapture log;
    Rig rig;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn(rig, QHostAddress("127.0.0.5"), "1111"), "Wrong PIN.");
    EXPECT_EQ(signIn(rig, QHostAddress("127.0.0.5"), "0427"), WebRemoteController::lockedText());
    EXPECT_EQ(RemoteLogCapture::count("Web remote: locked out 127.0.0.5 for 60 s after 5 wrong PINs"), 1u);
    EXPECT_EQ(RemoteLogCapture::count("1111"), 0u);
    EXPECT_FALSE(rig.remote->pinGuessing());
}

// Runs the body in a network namespace of its own with IPv6 addresses on its loopback device;
// false when the system does not allow that (no privilege for namespaces, or no "ip").
class PrivateNetwork {
public:
    explicit PrivateNetwork(const std::vector<std::string>& addresses)
    {
        home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0 || ::unshare(CLONE_NEWNET) != 0)
            return;
        entered_ = true;
        ok_ = QProcess::execute("ip", {"link", "set", "lo", "up"}) == 0;
        for (const auto& a : addresses)
            ok_ = ok_
                  && QProcess::execute("ip",
                                       {"-6", "addr", "add", QString::fromStdString(a) + "/128", "dev", "lo", "nodad"})
                         == 0;
    }
    ~PrivateNetwork()
    {
        if (entered_)
            ::setns(home_, CLONE_NEWNET);
        if (home_ >= 0)
            ::close(home_);
    }
    bool ok() const { return ok_; }

private:
    int home_ = -1;
    bool entered_ = false;
    bool ok_ = false;
};

TEST(WebRemoteGuard, AddressesOfOneIpv6PrefixShareTheirLock)
{
    PrivateNetwork network({"fd00:db8:1::2", "fd00:db8:1::3", "fd00:db8:2::2"});
    if (!network.ok())
        GTEST_SKIP() << "needs a network namespace of its own (CAP_SYS_ADMIN) and the ip command";
    Rig rig(true, true, [](WebRemoteController::Options& o) { o.listenAddress = "::1"; });
    ASSERT_NE(rig.port(), 0);
    const QHostAddress server("::1");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn(rig, QHostAddress("fd00:db8:1::2"), "1111", server), "Wrong PIN.");
    EXPECT_EQ(signIn(rig, QHostAddress("fd00:db8:1::3"), "0427", server), WebRemoteController::lockedText());
    EXPECT_EQ(signIn(rig, QHostAddress("fd00:db8:2::2"), "0427", server), "ok");
}

TEST(WebRemoteGuard, SilentClientsAreDroppedWithinTwoSeconds)
{
    Rig rig;
    auto page = rig.signedIn(); // sends beats, as the page does
    auto older = rig.signedIn(); // answers pings only, as any browser does
    auto silent = rig.signedIn(); // gone from the network
    const auto count = [](Peer& p, Opcode op) {
        return std::count_if(p.parsedFrames.begin(), p.parsedFrames.end(),
                             [&](const auto& f) { return f.opcode == op; });
    };
    for (int step = 1; step <= 6; ++step) {
        rig.timers->advance(0.5);
        page->sendText(R"({"t":"beat","at":)" + std::to_string(step * 500) + "}");
        ASSERT_TRUE(rig.wait([&] { return page->messagesOf("beat").size() == static_cast<std::size_t>(step); }));
        EXPECT_EQ(page->messagesOf("beat").back()["at"], step * 500);
        ASSERT_TRUE(rig.wait([&] {
            older->frames();
            return count(*older, Opcode::ping) >= step;
        }));
        // A pong, then a ping whose answer shows the pong was read.
        older->write(masked(Opcode::pong, "") + masked(Opcode::ping, std::to_string(step)));
        ASSERT_TRUE(rig.wait([&] {
            older->frames();
            return count(*older, Opcode::pong) >= step;
        }));
    }
    EXPECT_TRUE(rig.wait([&] {
        silent->frames();
        return silent->closed();
    }));
    EXPECT_GE(count(*silent, Opcode::ping), 1);
    EXPECT_FALSE(page->closed());
    EXPECT_FALSE(older->closed());
    EXPECT_EQ(rig.remote->clientCount(), 2);
}

TEST(WebRemoteGuard, ACommandArrivingOverASecondAfterItsTapIsNotRun)
{
    Rig rig;
    std::vector<std::string> calls;
    QObject::connect(rig.remote.get(), &WebRemoteController::actionFired,
                     [&](ShowAction a) { calls.push_back(std::string(enumName(a))); });
    auto page = rig.socketPeer();
    page->sendText(R"({"t":"auth","pin":"0427","at":1000})");
    ASSERT_TRUE(rig.wait([&] { return !page->messagesOf("pos").empty(); }));
    auto older = rig.signedIn(); // signs in without its clock
    rig.timers->advance(1.5);
    // Tapped 0.1 s, 1.3 s, 0.9 s and 2.5 s ago by the page's clock, and once without a time.
    for (const std::string m : {R"({"t":"go","at":2400})", R"({"t":"next","at":1200})", R"({"t":"previous","at":1600})",
                                R"({"t":"stop","at":0})", R"({"t":"panic"})", R"({"t":"beat","at":2500})"})
        page->sendText(m);
    ASSERT_TRUE(rig.wait([&] { return !page->messagesOf("beat").empty(); }));
    older->sendText(R"({"t":"stop","at":0})");
    older->sendText(R"({"t":"beat"})");
    ASSERT_TRUE(rig.wait([&] { return !older->messagesOf("beat").empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"go", "previous", "panic", "stop"}));
}

TEST(WebRemoteGuard, AnswersToTheNamesItsNetworkGivesIt)
{
    std::vector<std::string> asked;
    Rig rig(true, true, [&](WebRemoteController::Options& o) {
        o.interfaces = [] { return std::vector<InterfaceAddress>{{"eth0", "192.168.1.20", true, true, false}}; };
        o.reverseLookup = [&](const std::string& address, std::function<void(std::vector<std::string>)> done) {
            asked.push_back(address);
            done({"Stage-Mac.LAN.", "192.168.1.20"});
        };
    });
    ASSERT_FALSE(asked.empty());
    for (const auto& a : asked)
        EXPECT_EQ(a, "192.168.1.20");
    const auto& names = rig.remote->machineNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "stage-mac.lan"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "192.168.1.20"), names.end());
    const std::string port = std::to_string(rig.port());
    for (const auto& [host, status] :
         std::vector<std::pair<std::string, std::string>>{{"stage-mac.lan", "HTTP/1.1 101 Switching Protocols"},
                                                          {"stage-mac.lan.evil.example", "HTTP/1.1 403 Forbidden"},
                                                          {"evil.example", "HTTP/1.1 403 Forbidden"}}) {
        Peer peer(rig.port());
        std::string request = upgradeRequest("Origin: http://" + host + ":" + port + "\r\n");
        request.replace(request.find("Host: 127.0.0.1"), 15, "Host: " + host + ":" + port);
        peer.write(request);
        ASSERT_TRUE(rig.wait([&] { return peer.upgraded(); })) << host;
        EXPECT_EQ(peer.head.substr(0, peer.head.find("\r\n")), status) << host;
    }
}

TEST(RemoteAddresses, OwnNamesComeFromTheHostNameAndTheResolverDomains)
{
    const std::string config = "# made by the network manager\nnameserver 192.168.1.1\nsearch lan home.arpa.\n"
                               "domain Fritz.Box\nsearch .\noptions edns0\n";
    EXPECT_EQ(ownHostNames("Stage-PC", config), (std::vector<std::string>{"stage-pc", "stage-pc.local", "stage-pc.lan",
                                                                          "stage-pc.home.arpa", "stage-pc.fritz.box"}));
    EXPECT_EQ(ownHostNames("stage-pc.example.org", ""),
              (std::vector<std::string>{"stage-pc", "stage-pc.local", "stage-pc.example.org"}));
    EXPECT_TRUE(ownHostNames("", config).empty());
    EXPECT_TRUE(ownHostNames("localhost", config).empty());
}

} // namespace
} // namespace brevant
