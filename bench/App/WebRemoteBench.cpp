// The web remote's codec and its pushes to a full house of phones.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "App/AppTestSupport.h"
#include "App/WebRemote/WebRemoteController.h"
#include "App/WebRemote/WebSocketCodec.h"

namespace brevant {
namespace {

std::string maskedFrame(std::size_t size)
{
    std::string out;
    out += static_cast<char>(0x82);
    out += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
        out += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xFF);
    out += "\x11\x22\x33\x44";
    out.append(size, 'm');
    return out;
}

// A browser's largest frame, unmasked in one copy.
void WebRemoteParseFrame(benchmark::State& state)
{
    const std::string frame = maskedFrame(1048576);
    for (auto _ : state) {
        auto parsed = WebSocketCodec::parseFrame(frame);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(WebRemoteParseFrame)->Unit(benchmark::kMicrosecond);

// The largest head the server waits for.
void WebRemoteParseRequest(benchmark::State& state)
{
    std::string head = "GET /ws HTTP/1.1\r\nHost: 192.168.1.20:8765\r\nUpgrade: websocket\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    while (head.size() < 16384 - 40)
        head += "X-Filler-" + std::to_string(head.size()) + ": some header value text\r\n";
    head += "\r\n";
    for (auto _ : state) {
        auto parsed = WebSocketCodec::parseRequest(head);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * head.size()));
}
BENCHMARK(WebRemoteParseRequest)->Unit(benchmark::kMicrosecond);

template <class Pred>
bool pumpUntil(Pred done)
{
    const QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A remote on loopback with 16 signed-in phones (the connection limit).
struct SixteenPhones {
    SixteenPhones()
    {
        rig.start();
        rig.settings.setBool("remoteEnabled", true);
        rig.settings.setString("remotePIN", "0427");
        rig.state->setShow(testing::showWithCues({"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"}));
        WebRemoteController::Options options;
        options.timers = rig.timers;
        options.listenAddress = "127.0.0.1";
        options.appVersion = "bench";
        options.interfaces = [] { return std::vector<InterfaceAddress>{}; };
        remote = std::make_unique<WebRemoteController>(rig.settings, options);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const auto port = probe.serverPort();
        probe.close();
        remote->setPort(port);
        remote->start(rig.engine.engine.get(), rig.state.get());
        const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        const std::string auth = [] {
            const std::string text = R"({"t":"auth","pin":"0427"})";
            std::string out{static_cast<char>(0x81), static_cast<char>(0x80 | text.size()), 1, 2, 3, 4};
            for (std::size_t i = 0; i < text.size(); ++i)
                out += static_cast<char>(text[i] ^ (1 + i % 4));
            return out;
        }();
        for (int i = 0; i < 16; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->waitForConnected(5000);
            socket->write((upgrade + auth).data(), static_cast<qint64>(upgrade.size() + auth.size()));
            phones.push_back(std::move(socket));
        }
        ready = pumpUntil([&] { return remote->clientCount() == 16; });
        for (int i = 0; i < 50; ++i) // lets the sign-in traffic arrive
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        for (auto& p : phones)
            p->readAll();
    }
    // Delivers events until every phone has received something, and reads it.
    void awaitAll()
    {
        std::vector<bool> got(phones.size(), false);
        pumpUntil([&] {
            for (std::size_t i = 0; i < phones.size(); ++i)
                if (!got[i] && phones[i]->bytesAvailable() > 0) {
                    phones[i]->readAll();
                    got[i] = true;
                }
            return std::all_of(got.begin(), got.end(), [](bool g) { return g; });
        });
    }

    testing::AppRig rig;
    std::unique_ptr<WebRemoteController> remote;
    std::vector<std::unique_ptr<QTcpSocket>> phones;
    bool ready = false;
};

// Time from a state push until every phone holds the frame.
void WebRemoteStatePushToSixteen(benchmark::State& state)
{
    SixteenPhones house;
    if (!house.ready) {
        state.SkipWithError("phones did not sign in");
        return;
    }
    std::vector<double> latencies;
    int cue = 0;
    for (auto _ : state) {
        house.rig.state->setSelectedTrackID(house.rig.state->show().tracks[static_cast<std::size_t>(cue++ % 8)].id);
        const auto begun = std::chrono::steady_clock::now();
        house.remote->pushState();
        house.awaitAll();
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}
BENCHMARK(WebRemoteStatePushToSixteen)->Iterations(200)->Unit(benchmark::kMillisecond);

// One position push to 16 phones, as the 4 Hz timer does while playing.
void WebRemotePositionPush(benchmark::State& state)
{
    testing::AppRig rig;
    rig.start();
    rig.settings.setString("remotePIN", "0427");
    WebRemoteController::Options options;
    options.timers = rig.timers;
    WebRemoteController remote(rig.settings, options);
    remote.start(rig.engine.engine.get(), rig.state.get());
    for (auto _ : state)
        remote.pushPosition(true);
}
BENCHMARK(WebRemotePositionPush)->Unit(benchmark::kMicrosecond);

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Position pushes at 4 Hz to 16 phones: main-thread CPU per push, from building the message until
// every phone has read it (the phones' reading is counted too, so the figure errs high).
void WebRemotePositionPushToSixteen(benchmark::State& state)
{
    SixteenPhones house;
    if (!house.ready) {
        state.SkipWithError("phones did not sign in");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double begun = threadCpuSeconds();
        house.remote->pushPosition(true);
        house.awaitAll();
        cpu += threadCpuSeconds() - begun;
    }
    const double perPush = cpu / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["cpu_us_per_push"] = perPush * 1e6;
    state.counters["core_percent_at_4Hz"] = perPush * (1.0 / WebRemoteController::positionSeconds) * 100.0;
}
BENCHMARK(WebRemotePositionPushToSixteen)->Iterations(400)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace brevant
