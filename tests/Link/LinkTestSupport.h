#pragma once

// Real sockets on 127.0.0.1 between link controllers whose time moves only when a test advances
// it, and raw peers that speak bytes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "App/AppTestSupport.h"
#include "App/Link/LinkController.h"
#include "App/Link/LinkCpace.h"
#include "Platform/Discovery/FakeServiceDiscovery.h"

namespace brevant::linktest {

using namespace LinkMessages;

// Lets sockets deliver and runs posted tasks until `done` holds; fails after many rounds.
template <class Pred>
bool pump(Pred done, std::vector<testing::ManualTimers*> timers = {})
{
    for (int i = 0; i < 3000; ++i) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        for (auto* t : timers)
            t->runPosted();
    }
    return done();
}

// Lets what is in flight arrive, without waiting for anything in particular.
inline void settle(std::vector<testing::ManualTimers*> timers = {})
{
    for (int i = 0; i < 25; ++i) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
        for (auto* t : timers)
            t->runPosted();
    }
}

// A fake peer's server made before the application object has no event dispatcher and never
// sees a connection, which only shows when a test runs alone in its own process.
inline bool listenOnLoopback(QTcpServer& server)
{
    testing::ensureCoreApplication();
    return server.listen(QHostAddress::LocalHost, 0);
}

inline std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Hand-moved timers that read "now" from the engine's clock, so that a state's time and its
// position come from one clock even when a timer fires between two engine steps.
class EngineClockTimers final : public TimerSource {
public:
    EngineClockTimers(std::shared_ptr<testing::ManualTimers> timers, const double& clock)
        : timers_(std::move(timers)), clock_(clock)
    {}
    double now() const override { return clock_; }
    std::unique_ptr<Timer> makeTimer(std::function<void()> fire) override
    {
        return timers_->makeTimer(std::move(fire));
    }
    void post(QObject* context, std::function<void()> task) override { timers_->post(context, std::move(task)); }

private:
    std::shared_ptr<testing::ManualTimers> timers_;
    const double& clock_;
};

struct Side : testing::AppRig {
    Side(const std::shared_ptr<FakeDiscoveryNetwork>& network, const std::string& name,
         const std::string& documents = {}, bool engineClock = false, std::function<int(int)> syncFile = {})
    {
        start();
        LinkController::Options options;
        options.timers = engineClock ? std::make_shared<EngineClockTimers>(timers, engine.clockSeconds)
                                     : std::shared_ptr<TimerSource>(timers);
        options.discovery = std::make_shared<FakeServiceDiscovery>(network);
        options.computerName = name;
        options.appVersion = "test";
        options.listenAddress = "127.0.0.1";
        options.documentsFolder = documents.empty() ? (folder.path() / "Documents").string() : documents;
        options.syncFile = std::move(syncFile);
        link = std::make_unique<LinkController>(settings, options);
    }
    std::unique_ptr<LinkController> link;
};

struct Rig {
    bool engineClock = false;
    std::shared_ptr<FakeDiscoveryNetwork> network = std::make_shared<FakeDiscoveryNetwork>();
    std::uint16_t port = freePort();
    Side main;
    std::vector<std::unique_ptr<Side>> backups;

    // With `onEngineClock`, link times are read from each side's engine clock.
    explicit Rig(bool onEngineClock = false) : engineClock(onEngineClock), main(network, "Stage", {}, onEngineClock)
    {
        main.link->setPort(port);
        main.link->setRole(LinkController::Role::main);
        main.link->start(main.engine.engine.get(), main.state.get());
        // Another process may take the probed port before the main opens it.
        for (int attempt = 0; attempt < 5 && !main.link->listeningPort(); ++attempt) {
            port = freePort();
            main.link->setPort(port);
        }
    }

    Side& addBackup(const std::string& name, const std::string& pin)
    {
        backups.push_back(std::make_unique<Side>(network, name, std::string(), engineClock));
        Side& b = *backups.back();
        b.link->setMainAddress("127.0.0.1:" + std::to_string(port));
        b.link->setMainPIN(pin);
        b.link->setRole(LinkController::Role::backup);
        b.link->start(b.engine.engine.get(), b.state.get());
        return b;
    }

    std::vector<testing::ManualTimers*> allTimers()
    {
        std::vector<testing::ManualTimers*> all{main.timers.get()};
        for (auto& b : backups)
            all.push_back(b->timers.get());
        return all;
    }

    template <class Pred>
    bool wait(Pred done)
    {
        return pump(done, allTimers());
    }
};

// Like `pump`, but turns the event loop as soon as anything arrives instead of in 2 ms steps, for
// tests that make thousands of connections; still bounded by rounds, never by time.
template <class Pred>
bool spin(Pred done, std::vector<testing::ManualTimers*> timers = {}, int rounds = 20000)
{
    QTimer wake; // a wait for more events ends at the latest at its next firing
    wake.start(2);
    for (int i = 0; i < rounds; ++i) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (auto* t : timers)
            t->runPosted();
    }
    return done();
}

// A raw client: bytes out, frames in; `from` binds it to a source address (any 127.0.0.x).
struct RawPeer {
    explicit RawPeer(std::uint16_t port, const QString& from = {})
    {
        if (!from.isEmpty())
            socket.bind(QHostAddress(from), 0);
        socket.connectToHost("127.0.0.1", port);
        socket.waitForConnected(5000);
    }
    void sendBytes(const std::string& bytes) { socket.write(bytes.data(), static_cast<qint64>(bytes.size())); }
    void send(const LinkMessage& m) { sendBytes(*LinkFrame{m}.encoded()); }
    std::vector<LinkFrame> read()
    {
        const QByteArray data = socket.readAll();
        auto result = decoder.feed(data.constData(), static_cast<std::size_t>(data.size()));
        frames.insert(frames.end(), result.frames.begin(), result.frames.end());
        return frames;
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket socket;
    LinkFrame::Decoder decoder;
    std::vector<LinkFrame> frames;
};

inline Hello helloWith(const std::string& pin, std::optional<LinkCpace::Party>& party)
{
    Bytes session(LinkCpace::sessionIdSize, 7);
    party.emplace(pin, session);
    return Hello{1, "raw", "Raw", "", LinkCpace::hex(party->share()), LinkCpace::hex(session)};
}

template <class T>
const T* firstOf(const std::vector<LinkFrame>& frames)
{
    for (const auto& f : frames)
        if (const auto* m = std::get_if<LinkMessage>(&f.value))
            if (const auto* t = std::get_if<T>(m))
                return t;
    return nullptr;
}

template <class T>
std::size_t countOf(const std::vector<LinkFrame>& frames)
{
    std::size_t n = 0;
    for (const auto& f : frames)
        if (const auto* m = std::get_if<LinkMessage>(&f.value))
            n += std::holds_alternative<T>(*m) ? 1 : 0;
    return n;
}

} // namespace brevant::linktest
