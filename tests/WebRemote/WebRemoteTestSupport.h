/*
 * Sets up a controller with fake discovery and manual timers, and supplies clients that write raw
 * HTTP and WebSocket bytes to it. Rig stores the settings, builds the controller, starts it and
 * finds it a free port; socketPeer and signedIn then hand out clients at two stages of the
 * connection. A Peer collects bytes in `received`, from which upgraded takes the HTTP head first
 * and frames takes the WebSocket frames after it. Both ends depend on waitFor, which turns the
 * event loop and runs the posted tasks until a condition holds.
 */
#pragma once

// A web remote serving on 127.0.0.1 with hand-moved timers, and raw clients on real sockets.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include "App/AppTestSupport.h"
#include "App/WebRemote/WebRemoteController.h"
#include "App/WebRemote/WebSocketCodec.h"
#include "Platform/Discovery/FakeServiceDiscovery.h"

namespace brevant::webremotetest {

using JsonValue = nlohmann::json;

// Delivers socket events and posted tasks until `done` holds. The deadline only ends a test
// that is failing anyway.
template <class Pred>
bool waitFor(Pred done, testing::ManualTimers* timers = nullptr)
{
    const QDeadlineTimer deadline(20000);
    // `done` is asked before each pass, so it must stand being called many times. One that holds
    // at the start returns without any event being handled.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Objects released with deleteLater are freed here on purpose: outside a running exec()
        // loop, processEvents leaves such events waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (timers)
            timers->runPosted();
    }
    return true;
}

// Builds one client frame. `fin` false gives a fragment, and `lengthForm` 126 or 127 forces a
// longer length field than the payload needs; otherwise the shortest one is used.
inline std::string masked(WebSocketCodec::Opcode opcode, const std::string& payload, bool fin = true,
                          int lengthForm = 0)
{
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | static_cast<int>(opcode));
    const std::uint64_t n = payload.size();
    // Up to 125 bytes the length sits in the second byte itself. Up to 65,535 that byte says 126
    // and two bytes follow, so 200 becomes 0x00 0xC8; beyond that it says 127 and eight follow.
    // High bytes come first, and 0x80 marks the frame as masked.
    if (lengthForm == 127 || n > 65535) {
        out += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((n >> shift) & 0xFF);
    } else if (lengthForm == 126 || n > 125) {
        out += static_cast<char>(0x80 | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(0x80 | n);
    }
    // A fixed key keeps the bytes the same in each run. Payload byte i is XORed with key byte i %
    // 4, so a leading "{" (0x7B) goes out as 0x69.
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    out.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out += static_cast<char>(payload[i] ^ key[i % 4]);
    return out;
}

// `extra` takes whole header lines, each with its own "\r\n"; the last "\r\n" added here is the
// blank line that ends the head.
inline std::string upgradeRequest(const std::string& extra = {}, const std::string& path = "/ws")
{
    return "GET " + path
           + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           + extra + "\r\n";
}

// A client speaking raw bytes.
struct Peer {
    // From `from` (any loopback address, say) to the listener at `to`.
    explicit Peer(std::uint16_t port, const QHostAddress& from = {}, const QHostAddress& to = QHostAddress::LocalHost)
    {
        // Binding has to come before connecting, as it sets the address the server sees the client
        // coming from.
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHost(to, port);
        // Blocks without turning the event loop. That works within one thread, because the system
        // completes the handshake for a listening socket before the server accepts it.
        socket.waitForConnected(10000);
    }
    void write(const std::string& bytes)
    {
        // flush hands over what the system takes at once; the rest goes out while events are
        // processed.
        socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket.flush();
    }
    void pull() { received += socket.readAll().toStdString(); }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    // Reads the 101 answer off the front.
    bool upgraded()
    {
        pull();
        const auto end = received.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        // The head is cut off and kept, so bytes behind it stay in `received` for frames(). A
        // second call would look for another head.
        head = received.substr(0, end + 4);
        received.erase(0, end + 4);
        return true;
    }
    // Server frames received so far, parsed from the front.
    std::vector<WebSocketCodec::Frame> frames()
    {
        pull();
        // Stops where no frame can be parsed and leaves those bytes in place, so a frame that has
        // half arrived is finished by a later call.
        while (auto parsed = WebSocketCodec::parseFrame(received)) {
            parsedFrames.push_back(parsed->value);
            received.erase(0, parsed->consumed);
        }
        // Returns the frames from the start of the connection, not just the new ones, so counts
        // and indexes in the tests keep growing.
        return parsedFrames;
    }
    std::vector<JsonValue> messages()
    {
        std::vector<JsonValue> out;
        // parse throws on text that is not JSON, so a malformed message from the server fails the
        // test.
        for (const auto& f : frames())
            if (f.opcode == WebSocketCodec::Opcode::text)
                out.push_back(JsonValue::parse(f.payload.toStdString()));
        return out;
    }
    std::vector<JsonValue> messagesOf(const std::string& type)
    {
        std::vector<JsonValue> out;
        for (auto& m : messages())
            if (m.value("t", "") == type)
                out.push_back(m);
        return out;
    }
    void sendText(const std::string& text) { write(masked(WebSocketCodec::Opcode::text, text)); }
    // The close frame the server ended with, once the connection is closed.
    std::optional<WebSocketCodec::Frame> closeFrame()
    {
        for (const auto& f : frames())
            if (f.opcode == WebSocketCodec::Opcode::close)
                return f;
        return std::nullopt;
    }

    QTcpSocket socket;
    // Bytes read but not yet taken by upgraded() or frames().
    std::string received;
    std::string head;
    std::vector<WebSocketCodec::Frame> parsedFrames;
};

struct Rig : testing::AppRig {
    explicit Rig(bool enabled = true, bool startNow = true,
                 const std::function<void(WebRemoteController::Options&)>& adjust = {})
    {
        start();
        // Settings go in before the controller is built, because its constructor already reads
        // them. signedIn() sends this same PIN.
        settings.setBool("remoteEnabled", enabled);
        settings.setString("remotePIN", "0427");
        WebRemoteController::Options options;
        // The controller shares the Rig's timers, which is what lets a test move its clock.
        options.timers = timers;
        options.discovery = std::make_shared<FakeServiceDiscovery>(network);
        // Passed in, open to change by `adjust`, and then read back, so that host() looks for a
        // free port on the address really in use.
        options.listenAddress = listenAddress;
        options.appVersion = "test";
        options.machineNames = {"stage-mac", "stage-mac.local"};
        options.interfaces = [] { return std::vector<InterfaceAddress>{}; };
        if (adjust)
            adjust(options);
        listenAddress = options.listenAddress;
        remote = std::make_unique<WebRemoteController>(settings, options);
        if (startNow)
            begin();
    }
    void begin()
    {
        remote->setPort(0);
        remote->start(engine.engine.get(), state.get());
        // Port 0 is refused by the setting; tests ask the system for a free one.
        for (int attempt = 0; attempt < 5 && !remote->listeningPort(); ++attempt) {
            // The probe finds a free port and gives it up again for the remote to take. Another
            // program can grab it in between, hence up to five attempts.
            QTcpServer probe;
            probe.listen(host(), 0);
            const auto port = probe.serverPort();
            probe.close();
            remote->setPort(port);
        }
    }
    // 0 while the remote is not listening.
    std::uint16_t port() const { return remote->listeningPort().value_or(0); }
    QHostAddress host() const { return QHostAddress(QString::fromStdString(listenAddress)); }
    template <class Pred>
    bool wait(Pred done)
    {
        return waitFor(done, timers.get());
    }
    // An upgraded client.
    std::unique_ptr<Peer> socketPeer()
    {
        auto peer = std::make_unique<Peer>(port());
        peer->write(upgradeRequest());
        EXPECT_TRUE(wait([&] { return peer->upgraded(); }));
        return peer;
    }
    std::unique_ptr<Peer> signedIn()
    {
        auto peer = socketPeer();
        peer->sendText(R"({"t":"auth","pin":"0427"})");
        // The position is the last of the three messages a sign-in brings, so the answer and the
        // state have arrived as well when this returns.
        EXPECT_TRUE(wait([&] { return !peer->messagesOf("pos").empty(); }));
        return peer;
    }

    std::string listenAddress = "127.0.0.1";
    std::shared_ptr<FakeDiscoveryNetwork> network = std::make_shared<FakeDiscoveryNetwork>();
    // Declared last and so destroyed first, while the settings, engine and state it was given
    // still exist in the base class.
    std::unique_ptr<WebRemoteController> remote;
};

// The state message the server would send now.
inline JsonValue stateOf(Rig& rig)
{
    return JsonValue::parse(rig.remote->stateData()->toStdString());
}

} // namespace brevant::webremotetest
