/*
 * Drives a running web remote over loopback TCP and compares what comes back: the page and its
 * error answers, the WebSocket upgrade, PIN sign-in, commands, protocol errors, connection limits
 * and shutdown. Each test builds its own Rig, opens Peers on its port and sends raw requests or
 * masked frames. Received bytes show up while rig.wait turns the event loop, so checks on them
 * follow a wait. Lockouts and deadlines move with rig.timers->advance, so no test sits through a
 * real minute.
 */
#include <gtest/gtest.h>

#include "App/WebRemote/RemoteAdvertisement.h"
#include "App/WebRemote/WebRemotePage.h"
#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

using namespace webremotetest;
using Opcode = WebSocketCodec::Opcode;

// The whole answer to one plain request, read until the server closes.
std::string answerTo(Rig& rig, const std::string& request)
{
    // A fresh connection per request, because these answers end with the server closing. If the
    // close doesn't come, the EXPECT fails but the function goes on, so the caller still compares
    // whatever arrived.
    Peer peer(rig.port());
    peer.write(request);
    EXPECT_TRUE(rig.wait([&] {
        peer.pull();
        return peer.closed();
    }));
    peer.pull();
    return peer.received;
}

// The first line of an answer, without its line end. When there is no line end, find gives npos
// and substr returns the whole text, so an empty answer gives an empty status; the overlong-head
// case below depends on that.
std::string status(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

TEST(WebRemoteServer, ServesThePageAndNothingElse)
{
    Rig rig;
    ASSERT_NE(rig.port(), 0);
    const QByteArray& page = webRemotePage();
    // Length and body both come from webRemotePage(), so the page can be edited without touching
    // this test. Whole answers are compared, which means a header added, dropped or moved fails
    // here.
    const std::string pageHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size())
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    // The query is left out when the path is matched: "/?x" and "/?pin=1" give the same bytes as
    // "/".
    for (const std::string path : {"/", "/?x", "/?pin=1", "/index.html"})
        EXPECT_EQ(answerTo(rig, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), pageHead + page.toStdString())
            << path;
    // The path decides before the upgrade headers do: a full upgrade request for "/" still gets
    // the page.
    EXPECT_EQ(status(answerTo(rig, upgradeRequest({}, "/"))), "HTTP/1.1 200 OK");
    // Paths are matched exactly, so a near miss such as "/index.htm" and both dot-segment forms
    // get the same 404. So do a POST to "/" and a lower-case "get", as method names are
    // case-sensitive.
    for (const std::string line :
         {"GET /favicon.ico", "GET /index.htm", "GET /../etc/passwd", "GET /%2e%2e/", "POST /", "get /"})
        EXPECT_EQ(answerTo(rig, line + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                  "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                  "Cache-Control: no-store\r\nConnection: close\r\n\r\nNot found")
            << line;
    // An upgrade without its key is a plain request.
    EXPECT_EQ(status(answerTo(rig, "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\n\r\n")), "HTTP/1.1 404 Not Found");
    // HEAD gets GET's answer without the body.
    EXPECT_EQ(answerTo(rig, "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), pageHead);
    // For an unknown path HEAD gives 404 too, not an empty 200.
    EXPECT_EQ(status(answerTo(rig, "HEAD /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
}

TEST(WebRemoteServer, UpgradesOnlyWellFormedRequestsForItsPath)
{
    Rig rig;
    const std::string good = upgradeRequest();
    // Swaps the first occurrence of `from` in the good request, leaving the rest intact so that
    // each case differs in one point. `from` must occur in it: otherwise find gives npos and
    // replace throws. A blank line ("\r\n\r\n") occurs only at the end of the head, so replacing
    // it adds a header there.
    const auto changed = [&](const std::string& from, const std::string& to) {
        std::string request = good;
        request.replace(request.find(from), from.size(), to);
        return request;
    };
    struct Case {
        std::string request;
        std::string answer; // the status line, or empty: closed without an answer
    };
    // The expected status tells which check refused. Another path is 404 even with good upgrade
    // headers, while on /ws a wrong method, a missing Connection header or a key that is not 16
    // bytes in base64 is 400. A version other than 13 has its own answer, 426.
    const std::vector<Case> cases{
        {good, "HTTP/1.1 101 Switching Protocols"},
        {changed("GET /ws", "GET /ws?v=2"), "HTTP/1.1 101 Switching Protocols"},
        {changed("GET /ws", "POST /ws"), "HTTP/1.1 400 Bad Request"},
        {changed("Sec-WebSocket-Version: 13", "Sec-WebSocket-Version: 8"), "HTTP/1.1 426 Upgrade Required"},
        {changed("Connection: Upgrade\r\n", ""), "HTTP/1.1 400 Bad Request"},
        {changed("dGhlIHNhbXBsZSBub25jZQ==", "x"), "HTTP/1.1 400 Bad Request"},
        {changed("GET /ws", "GET /wsfoo"), "HTTP/1.1 404 Not Found"},
        // A head of 20 KiB is too long even when it arrives whole.
        {changed("\r\n\r\n", "\r\nX-Pad: " + std::string(20480, 'a') + "\r\n\r\n"), ""},
    };
    for (const auto& c : cases) {
        Peer peer(rig.port());
        peer.write(c.request);
        // Two ways to finish, because a 101 leaves the connection open while the overlong head is
        // closed with nothing sent. Waiting for the close alone would run into the deadline on the
        // upgrades.
        ASSERT_TRUE(rig.wait([&] {
            peer.pull();
            return peer.closed() || peer.received.find("\r\n\r\n") != std::string::npos;
        })) << c.request.substr(0, 40);
        EXPECT_EQ(status(peer.received), c.answer) << c.request.substr(0, 40);
    }
    // A 426 must also name the version the server does speak, so that a client can try again with
    // it.
    const auto versionAnswer = answerTo(rig, changed("Version: 13", "Version: 8"));
    EXPECT_NE(versionAnswer.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
}

TEST(WebRemoteServer, UpgradesOnlyForThisMachinesOrigin)
{
    Rig rig;
    const std::string port = std::to_string(rig.port());
    struct Case {
        std::string headers;
        std::string status;
    };
    // A request without Origin passes, since programs other than browsers usually send none. When
    // the header is there it has to match this machine, and the literal "null" that browsers send
    // for opaque origins does not.
    const std::vector<Case> cases{
        {"", "HTTP/1.1 101 Switching Protocols"},
        {"Origin: http://127.0.0.1\r\n", "HTTP/1.1 101 Switching Protocols"}, // Host carries no port here
        {"Origin: http://evil.example\r\n", "HTTP/1.1 403 Forbidden"},
        {"Origin: null\r\n", "HTTP/1.1 403 Forbidden"},
    };
    for (const auto& c : cases) {
        Peer peer(rig.port());
        peer.write(upgradeRequest(c.headers));
        // upgraded() is true for any complete head, a 403 included, and moves it to peer.head. The
        // status check below is what tells the two apart.
        ASSERT_TRUE(rig.wait([&] { return peer.upgraded(); }));
        EXPECT_EQ(status(peer.head), c.status) << c.headers;
        if (c.status.find("101") != std::string::npos) {
            // The accept value is computed from the fixed key in upgradeRequest, so the two have
            // to change together.
            EXPECT_NE(peer.head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
        }
    }
    // A name pointed at us by someone else's DNS: Origin and Host agree, yet it is not us.
    const std::string rebinding = "GET /ws HTTP/1.1\r\nHost: evil.example:" + port
                                  + "\r\nOrigin: http://evil.example:" + port
                                  + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13"
                                    "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // Matching Origin against Host is not enough: the host must also be one of our own names or
    // addresses. Here both say evil.example with the right port, and the answer is still 403.
    EXPECT_EQ(answerTo(rig, rebinding), "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                                        "Cache-Control: no-store\r\nConnection: close\r\n\r\nForbidden");
    // stage-mac.local is one of the machine names Rig passes in its options. Host and Origin
    // differ in case here, so this also pins down that names are compared without regard to case,
    // and that /ws may carry a query.
    const std::string ours = "GET /ws?v=1 HTTP/1.1\r\nHost: Stage-Mac.local:" + port
                             + "\r\nOrigin: http://stage-mac.local:" + port
                             + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13"
                               "\r\nSec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n\r\n";
    Peer peer(rig.port());
    peer.write(ours);
    ASSERT_TRUE(rig.wait([&] { return peer.upgraded(); }));
    EXPECT_EQ(status(peer.head), "HTTP/1.1 101 Switching Protocols");
}

TEST(WebRemoteServer, ClosesAnOverlongHeadWithoutAnswer)
{
    Rig rig;
    Peer peer(rig.port());
    // The start line and "X: " take 19 bytes and the filler 16,364, so this write stops at 16,383,
    // just within 16 KiB. The next two bytes take it one past, with no blank line yet to end the
    // head.
    peer.write("GET / HTTP/1.1\r\nX: " + std::string(16384 - 20, 'a'));
    peer.write("aa"); // 16,385 bytes buffered
    EXPECT_TRUE(rig.wait([&] {
        peer.pull();
        return peer.closed() || peer.socket.bytesAvailable() > 0;
    }));
    EXPECT_TRUE(peer.closed());
    EXPECT_TRUE(peer.received.empty());
}

TEST(WebRemoteServer, SignsInByPinWithTheLockout)
{
    Rig rig;
    auto peer = rig.socketPeer();
    struct Step {
        std::string message;
        bool ok;
        std::string msg;
    };
    // A PIN is compared as a string: the number 427 is wrong although the PIN is 0427, and a
    // missing one counts as wrong rather than as a broken message. The steps share one connection
    // and run in order, since the later ones depend on the state the earlier ones leave.
    const std::vector<Step> steps{
        {R"({"t":"auth","pin":"1111"})", false, "Wrong PIN."},
        {R"({"t":"auth","pin":427})", false, "Wrong PIN."},
        {R"({"t":"auth"})", false, "Wrong PIN."},
        {R"({"t":"auth","pin":"0427"})", true, ""},
        {R"({"t":"auth","pin":"9999"})", false, "Wrong PIN."}, // stays signed in
        {R"({"t":"auth","pin":"0427"})", true, ""}, // and clears the count
    };
    std::size_t answers = 0;
    for (const auto& step : steps) {
        peer->sendText(step.message);
        // messagesOf returns all answers since the connection began, so `answers` is both the
        // number already checked and the index of the next one. Waiting for the size to pass it
        // keeps each answer paired with its step.
        ASSERT_TRUE(rig.wait([&] { return peer->messagesOf("auth").size() > answers; })) << step.message;
        const JsonValue answer = peer->messagesOf("auth")[answers++];
        EXPECT_EQ(answer["ok"], step.ok) << step.message;
        if (step.ok) {
            EXPECT_EQ(answer["proto"], 1);
            EXPECT_EQ(answer["app"], "test");
        } else {
            EXPECT_EQ(answer["msg"], step.msg);
        }
    }
    // Still one client after the wrong PIN that followed the sign-in: a refusal does not sign
    // anybody out, and a repeated sign-in is not counted twice.
    EXPECT_EQ(rig.remote->clientCount(), 1);
    // The accepted answer came first, then the whole state, then the position.
    const auto all = peer->messages();
    // The three refusals are messages 0 to 2, which puts the first accepted answer at 3.
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(all[3]["t"], "auth");
    EXPECT_EQ(all[4]["t"], "state");
    EXPECT_EQ(all[5]["t"], "pos");

    // Five wrong PINs from one address lock it for a minute, the right PIN included.
    auto other = rig.socketPeer();
    for (int i = 0; i < 5; ++i)
        other->sendText(R"({"t":"auth","pin":"1234"})");
    other->sendText(R"({"t":"auth","pin":"0427"})");
    ASSERT_TRUE(rig.wait([&] { return other->messagesOf("auth").size() == 6; }));
    const auto auths = other->messagesOf("auth");
    // The fifth miss is still answered "Wrong PIN."; the lock shows from the sixth try on. This
    // also proves that the last good sign-in cleared the count: had the miss with 9999 been kept,
    // four misses here would have made five and this fifth answer would already be the lockout.
    EXPECT_EQ(auths[4]["msg"], "Wrong PIN.");
    EXPECT_EQ(auths[5]["msg"], "Too many wrong PINs — wait a minute.");
    // One second past the minute, on the hand-moved clock.
    rig.timers->advance(61);
    other->sendText(R"({"t":"auth","pin":"0427"})");
    ASSERT_TRUE(rig.wait([&] { return other->messagesOf("auth").size() == 7; }));
    EXPECT_EQ(other->messagesOf("auth")[6]["ok"], true);
}

TEST(WebRemoteServer, CommandsAndPingsNeedTheSignIn)
{
    Rig rig;
    std::vector<std::string> calls;
    // The four signals write to one list, so the test checks the order across kinds of command and
    // not just that each arrived.
    QObject::connect(rig.remote.get(), &WebRemoteController::actionFired,
                     [&](ShowAction a) { calls.push_back(std::string(enumName(a))); });
    QObject::connect(rig.remote.get(), &WebRemoteController::goIndexRequested,
                     [&](std::int64_t i) { calls.push_back("cue " + std::to_string(i)); });
    QObject::connect(rig.remote.get(), &WebRemoteController::selectIndexRequested,
                     [&](std::int64_t i) { calls.push_back("select " + std::to_string(i)); });
    QObject::connect(rig.remote.get(), &WebRemoteController::sectionJumpRequested,
                     [&](std::int64_t i) { calls.push_back("section " + std::to_string(i)); });

    auto peer = rig.socketPeer();
    // The command and the ping go out ahead of the PIN on the same stream and are handled in that
    // order. Once the position message is in, both have been dealt with, so an empty list means
    // dropped and not merely late.
    peer->sendText(R"({"t":"go"})");
    peer->write(masked(Opcode::ping, "early"));
    peer->sendText(R"({"t":"auth","pin":"0427"})");
    ASSERT_TRUE(rig.wait([&] { return !peer->messagesOf("pos").empty(); }));
    EXPECT_TRUE(calls.empty());
    for (const auto& f : peer->frames())
        EXPECT_NE(f.opcode, Opcode::pong);

    // An index given as 2.0 counts as 2, while the string "2" and the fraction 1.5 become 0, and
    // -1 is passed on as it is. An unknown type, an array, text that is no JSON and a numeric "t"
    // fire nothing and leave the connection open.
    for (const std::string m :
         {R"({"t":"go"})", R"({"t":"stop"})", R"({"t":"next"})", R"({"t":"previous"})", R"({"t":"panic"})",
          R"({"t":"cue","i":3})", R"({"t":"select","i":2.0})", R"({"t":"select","i":"2"})", R"({"t":"select","i":1.5})",
          R"({"t":"section","i":-1})", R"({"t":"chase"})", R"(["t","go"])", R"(not JsonValue)", R"({"t":7})"})
        peer->sendText(m);
    // A fragmented message is one message; a binary one is none.
    peer->write(masked(Opcode::text, R"({"t":)", false));
    // This frame has its final bit set, which completes the message begun above as {"t":"go"}: the
    // last "go" in the expected list.
    peer->write(masked(Opcode::continuation, R"("go"})"));
    peer->write(masked(Opcode::binary, R"({"t":"stop"})"));
    // Sent last as a marker: its pong shows that the messages before it have been handled, so
    // `calls` can be compared without a fixed delay.
    peer->write(masked(Opcode::ping, "late"));
    ASSERT_TRUE(rig.wait([&] {
        for (const auto& f : peer->frames())
            if (f.opcode == Opcode::pong)
                return true;
        return false;
    }));
    const std::vector<std::string> expected{"go",       "stop",     "next",     "previous",   "panic", "cue 3",
                                            "select 2", "select 0", "select 0", "section -1", "go"};
    EXPECT_EQ(calls, expected);
    // The ping sent before the sign-in must not be answered later either, so the payload is
    // checked and not just the opcode.
    for (const auto& f : peer->frames()) {
        if (f.opcode == Opcode::pong) {
            EXPECT_EQ(f.payload.toStdString(), "late");
        }
    }

    peer->write(masked(Opcode::close, ""));
    ASSERT_TRUE(rig.wait([&] {
        peer->pull();
        return peer->closed();
    }));
    // The server answers a close with a close before it hangs up, and an empty one gets an empty
    // one back, without a status code.
    EXPECT_EQ(peer->frames().back().opcode, Opcode::close);
    EXPECT_TRUE(peer->frames().back().payload.isEmpty());
    // Waited for separately, as the client may see the connection end before the server has taken
    // it off its count.
    EXPECT_TRUE(rig.wait([&] { return rig.remote->clientCount() == 0; }));
}

TEST(WebRemoteServer, TakesFramesThatCameWithTheUpgrade)
{
    Rig rig;
    Peer peer(rig.port());
    // One write, so the head and the first frame can arrive in a single read. Bytes behind the
    // blank line must go on to the frame parser; if they were dropped with the head, the sign-in
    // would be lost.
    peer.write(upgradeRequest() + masked(Opcode::text, R"({"t":"auth","pin":"0427"})"));
    ASSERT_TRUE(rig.wait([&] { return peer.upgraded() && !peer.messagesOf("pos").empty(); }));
    EXPECT_EQ(peer.messagesOf("auth").front()["ok"], true);
}

TEST(WebRemoteServer, ClosesConnectionsThatBreakTheProtocolWithTheirCode)
{
    Rig rig;
    std::string reserved = masked(Opcode::text, R"({"t":"go"})");
    // 0x20 is one of the three reserved bits in a frame's first byte: 0x81 for a final text frame
    // becomes 0xA1. They must be zero unless an extension was agreed on.
    reserved[0] = static_cast<char>(reserved[0] | 0x20);
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<int> code; // none: kept
    };
    // The largest message allowed is 4,096 bytes: two brackets and 4,094 spaces. The 14 bytes kept
    // of the big frame are 2 of header, 8 of length and 4 of mask. Deep nesting stays at 4,000
    // bytes, so the depth is tested and not the size. The opcode 3 frame needs its explicit length
    // because it contains zero bytes. A ping may hold 125 bytes and may not be fragmented, and
    // 0xFF occurs nowhere in UTF-8.
    const std::vector<Case> cases{
        {"a message of 4 KiB", masked(Opcode::text, "[" + std::string(4094, ' ') + "]"), std::nullopt},
        {"a message of 4 KiB + 1", masked(Opcode::text, std::string(4097, ' ')), 1009},
        // Only the head of a 1 MiB frame of "[": closed at once, before its bytes come.
        {"the head of 1 MiB", masked(Opcode::text, std::string(1048576, '['), true, 127).substr(0, 14), 1009},
        {"deep nesting", masked(Opcode::text, std::string(2000, '[') + std::string(2000, ']')), std::nullopt},
        {"opcode 3", std::string("\x83\x80\0\0\0\0", 6), 1002},
        {"unmasked", WebSocketCodec::encodeFrame(Opcode::text, R"({"t":"go"})").toStdString(), 1002},
        {"reserved bit", reserved, 1002},
        {"ping of 126 bytes", masked(Opcode::ping, std::string(126, 'p')), 1002},
        {"fragmented ping", masked(Opcode::ping, "p", false), 1002},
        {"invalid UTF-8", masked(Opcode::text, "{\"t\":\"\xFF\"}"), 1007},
    };
    std::vector<std::string> calls;
    QObject::connect(rig.remote.get(), &WebRemoteController::actionFired,
                     [&](ShowAction a) { calls.push_back(std::string(enumName(a))); });
    for (const auto& c : cases) {
        // A new client for each case, since most of them end with the connection closed.
        auto peer = rig.signedIn();
        peer->write(c.bytes);
        peer->write(masked(Opcode::ping, "after"));
        // The ping sent behind the bytes under test settles the outcome: either the connection
        // closes, or the pong shows that the server got past them and kept the client.
        ASSERT_TRUE(rig.wait([&] {
            peer->pull();
            if (peer->closed())
                return true;
            for (const auto& f : peer->frames())
                if (f.opcode == Opcode::pong)
                    return true;
            return false;
        })) << c.name;
        EXPECT_EQ(peer->closed(), c.code.has_value()) << c.name;
        if (c.code) {
            const auto close = peer->closeFrame();
            ASSERT_TRUE(close) << c.name;
            ASSERT_EQ(close->payload.size(), 2) << c.name;
            // The code is two bytes, high byte first: 0x03 0xF1 is 3 * 256 + 241 = 1009. Each goes
            // through uint8_t first, because a signed char would turn 0xF1 into a negative number
            // and spoil the result.
            EXPECT_EQ((static_cast<std::uint8_t>(close->payload[0]) << 8)
                          | static_cast<std::uint8_t>(close->payload[1]),
                      *c.code)
                << c.name;
        }
    }
    // The unmasked and the reserved-bit frame both carry a "go", so a server that acted before
    // checking would show up here.
    EXPECT_TRUE(calls.empty());
}

TEST(WebRemoteServer, DropsAClientThatStopsReading)
{
    Rig rig;
    auto peer = rig.signedIn();
    // Qt stops taking bytes from the kernel once its small buffer is full.
    peer->socket.setReadBufferSize(4096);
    // Pongs of the largest ping, asked for a megabyte at a time and never read.
    std::string pings;
    // Each masked ping is 2 + 4 + 125 = 131 bytes, so 8,192 of them make 1,073,152 bytes, and they
    // ask for nearly as much in pongs.
    for (int i = 0; i < 8192; ++i)
        pings += masked(Opcode::ping, std::string(125, 'p'));
    // How much the system buffers for an unread socket varies, so the load grows round by round
    // until the server lets go, up to 256 rounds.
    for (int i = 0; i < 256 && rig.remote->clientCount() == 1; ++i) {
        peer->write(pings);
        // The result is ignored, as either outcome leads back to the loop condition. The predicate
        // must not pull: reading the pongs would empty the buffers and the client would no longer
        // count as stalled.
        rig.wait([&] { return peer->socket.bytesToWrite() == 0 || rig.remote->clientCount() == 0; });
    }
    EXPECT_TRUE(rig.wait([&] { return rig.remote->connectionCount() == 0; }));
    EXPECT_EQ(rig.remote->clientCount(), 0);
}

TEST(WebRemoteServer, SlowHeadsMakeRoomButSignedInClientsStay)
{
    Rig rig;
    std::vector<std::unique_ptr<Peer>> slow;
    // One address keeps only four waiting; sixteen others fill the table.
    for (int i = 0; i < 16; ++i) {
        slow.push_back(std::make_unique<Peer>(rig.port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2))));
        // A head cut off in the middle, which keeps the connection waiting without being refused.
        slow.back()->write("GET / HT");
    }
    ASSERT_TRUE(rig.wait([&] { return rig.remote->connectionCount() == 16; }));
    // With all 16 places taken, this can succeed only if the server gives up one of the waiting
    // connections.
    auto phone = rig.signedIn();
    EXPECT_EQ(rig.remote->clientCount(), 1);
    // Of equals the latest goes: a flood's first wave does not push out those there before it.
    EXPECT_TRUE(rig.wait([&] {
        slow.back()->pull();
        return slow.back()->closed();
    }));
    slow.front()->pull();
    EXPECT_FALSE(slow.front()->closed());

    std::vector<std::unique_ptr<Peer>> signedIn;
    // Each sign-in pushes out another slow connection. With the phone that makes 16, so no place
    // is left that could be freed.
    for (int i = 0; i < 15; ++i)
        signedIn.push_back(rig.signedIn());
    ASSERT_EQ(rig.remote->clientCount(), 16);
    // Nobody is merely waiting now, so the newcomer is the one closed and the 16 signed-in clients
    // stay.
    Peer late(rig.port());
    EXPECT_TRUE(rig.wait([&] {
        late.pull();
        return late.closed();
    }));
    EXPECT_EQ(rig.remote->clientCount(), 16);
}

TEST(WebRemoteServer, ClosesConnectionsNotSignedInAfterTwoMinutes)
{
    Rig rig;
    auto idle = rig.socketPeer();
    auto late = rig.socketPeer();
    // One second short of the limit. `late` signs in just in time, which must lift the deadline
    // for that connection alone.
    rig.timers->advance(119);
    late->sendText(R"({"t":"auth","pin":"0427"})");
    ASSERT_TRUE(rig.wait([&] { return !late->messagesOf("pos").empty(); }));
    EXPECT_FALSE(idle->closed());
    // Now 120.5 seconds since both connected: `idle` is over the limit and `late` would be too,
    // had signing in not counted.
    rig.timers->advance(1.5);
    EXPECT_TRUE(rig.wait([&] {
        idle->pull();
        return idle->closed();
    }));
    EXPECT_FALSE(late->closed());
    EXPECT_EQ(rig.remote->clientCount(), 1);
}

TEST(WebRemoteServer, RegeneratingThePinDropsSignedInClientsOnly)
{
    Rig rig;
    auto in = rig.signedIn();
    auto waiting = rig.socketPeer();
    const auto old = rig.remote->pin();
    rig.remote->regeneratePIN();
    EXPECT_TRUE(WebRemoteController::isValidPIN(rig.remote->pin()));
    EXPECT_EQ(rig.settings.stringValue("remotePIN"), rig.remote->pin());
    // Checked without a wait: the client is off the count when regeneratePIN returns, while its
    // own socket notices the close only once events run.
    EXPECT_EQ(rig.remote->clientCount(), 0);
    EXPECT_TRUE(rig.wait([&] {
        in->pull();
        return in->closed();
    }));
    // The connection that had not signed in is still open and takes the new PIN. rig.signedIn()
    // would not work here, as it sends the Rig's fixed one.
    waiting->sendText(R"({"t":"auth","pin":")" + rig.remote->pin() + R"("})");
    ASSERT_TRUE(rig.wait([&] { return !waiting->messagesOf("auth").empty(); }));
    EXPECT_EQ(waiting->messagesOf("auth").front()["ok"], true);
    (void)old;
}

TEST(WebRemoteServer, SwitchingOffClosesEverything)
{
    Rig rig;
    auto in = rig.signedIn();
    rig.remote->setEnabled(false);
    // These hold as soon as setEnabled returns, before events are delivered; only the client's
    // view of the close needs a wait.
    EXPECT_FALSE(rig.remote->isListening());
    EXPECT_EQ(rig.remote->clientCount(), 0);
    EXPECT_EQ(rig.remote->connectionCount(), 0u);
    // The position timer is recognised by its interval, so another repeating timer with the same
    // interval would fail this as well.
    for (const auto& timer : rig.timers->activeRepeatingTimers())
        EXPECT_NE(timer.interval, WebRemoteController::positionSeconds); // no position pushes
    EXPECT_TRUE(rig.wait([&] {
        in->pull();
        return in->closed();
    }));
    // Switching off is also stored, not just applied to the running server.
    EXPECT_EQ(rig.settings.boolValue("remoteEnabled"), false);
}

} // namespace
} // namespace brevant
