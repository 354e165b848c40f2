// The web remote's codec and its pushes to a full house of phones.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "App/AppTestSupport.h"
#include "App/WebRemote/WebRemoteController.h"
#include "App/WebRemote/WebSocketCodec.h"
#include "App/AppState/ShowSelection.h"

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

std::vector<std::string> cueNames(std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i)
        names.push_back("Cue " + std::to_string(i) + " of the long show");
    return names;
}

std::string maskedText(const std::string& text)
{
    std::string out{static_cast<char>(0x81), static_cast<char>(0x80 | text.size()), 1, 2, 3, 4};
    for (std::size_t i = 0; i < text.size(); ++i)
        out += static_cast<char>(text[i] ^ (1 + i % 4));
    return out;
}

// A remote on loopback with signed-in phones on a show of the given cues.
struct Phones {
    Phones(int count, const std::vector<std::string>& cues)
    {
        rig.start();
        rig.settings.setBool("remoteEnabled", true);
        rig.settings.setString("remotePIN", "0427");
        rig.state->setShow(testing::showWithCues(cues));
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
                                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Sec-WebSocket-Version: 13\r\n\r\n";
        const std::string auth = maskedText(R"({"t":"auth","pin":"0427"})");
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->waitForConnected(5000);
            socket->write((upgrade + auth).data(), static_cast<qint64>(upgrade.size() + auth.size()));
            phones.push_back(std::move(socket));
        }
        ready = pumpUntil([&] { return remote->clientCount() == count; });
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
    // The change a benchmark makes: cue `n` (of the show's count) renamed and the one after it selected.
    void renameAndSelectNext(std::size_t n)
    {
        Show show = rig.state->show();
        const std::size_t cue = n % show.tracks.size();
        show.tracks.update(cue, [&](Track& t) { t.name = "Renamed " + std::to_string(n); });
        const Uuid selected = show.tracks[(cue + 1) % show.tracks.size()].id;
        rig.state->setShow(std::move(show));
        rig.state->selection().setSelectedTrackID(selected);
    }
    // Delivers events until the first phone holds a whole frame more; its bytes.
    std::size_t awaitFrame()
    {
        std::string received;
        pumpUntil([&] {
            received += phones.front()->readAll().toStdString();
            return WebSocketCodec::parseFrame(received).has_value();
        });
        return received.size();
    }

    testing::AppRig rig;
    std::unique_ptr<WebRemoteController> remote;
    std::vector<std::unique_ptr<QTcpSocket>> phones;
    bool ready = false;
};

// A remote on loopback with 16 signed-in phones (the connection limit).
struct SixteenPhones : Phones {
    SixteenPhones() : Phones(16, {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"}) {}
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
        house.rig.state->selection().setSelectedTrackID(
            house.rig.state->show().tracks[static_cast<std::size_t>(cue++ % 8)].id);
        const auto begun = std::chrono::steady_clock::now();
        house.remote->pushState();
        house.awaitAll();
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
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

// A minute of an idle show with one signed-in phone that beats like the page, on a 3,000-cue show:
// main-thread CPU of the remote's timers and the phone's traffic (the phone's reading is counted
// too, so the figure errs high).
void WebRemoteIdleMinuteOneLargeShow(benchmark::State& state)
{
    Phones house(1, cueNames(3000));
    if (!house.ready) {
        state.SkipWithError("the phone did not sign in");
        return;
    }
    const std::string beat = maskedText(R"({"t":"beat","at":1})");
    auto& phone = *house.phones.front();
    double cpu = 0;
    for (auto _ : state) {
        const double begun = threadCpuSeconds();
        for (int tick = 0; tick < 240; ++tick) {
            if (tick % 2 == 0)
                phone.write(beat.data(), static_cast<qint64>(beat.size()));
            house.rig.timers->advance(WebRemoteController::positionSeconds);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            phone.readAll();
        }
        cpu += threadCpuSeconds() - begun;
    }
    if (house.remote->clientCount() != 1)
        state.SkipWithError("the phone was dropped");
    const double perMinute = cpu / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["cpu_ms_per_idle_minute"] = perMinute * 1e3;
    state.counters["core_percent"] = perMinute / 60 * 100;
}
BENCHMARK(WebRemoteIdleMinuteOneLargeShow)->Iterations(3)->Unit(benchmark::kMillisecond);

// One cue renamed and another selected on a 3,000-cue show: the bytes that reach the phone and the
// main-thread CPU from the push until the phone holds them, beside the whole state's size.
void WebRemoteChangeOnLargeShow(benchmark::State& state)
{
    Phones house(1, cueNames(3000));
    if (!house.ready) {
        state.SkipWithError("the phone did not sign in");
        return;
    }
    std::size_t bytes = 0;
    std::size_t changes = 0;
    double cpu = 0;
    for (auto _ : state) {
        house.renameAndSelectNext(changes++);
        const double begun = threadCpuSeconds();
        house.remote->pushState();
        bytes += house.awaitFrame();
        cpu += threadCpuSeconds() - begun;
    }
    const double n = static_cast<double>(std::max<std::size_t>(changes, 1));
    state.counters["bytes_per_change"] = static_cast<double>(bytes) / n;
    state.counters["whole_state_bytes"] = static_cast<double>(house.remote->stateData()->size());
    state.counters["cpu_us_per_change"] = cpu / n * 1e6;
}
BENCHMARK(WebRemoteChangeOnLargeShow)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The page in a phone-sized headless Chromium on a 3,000-cue show: milliseconds the page spends on
// the first whole state, on each change (a cue renamed, the next selected), and on the whole state
// again after it reconnects. Each figure is the longest task the message sets off (its handler, or
// a slice of the list drawn later, each with the layout it forces); beside the whole states, the
// time until the list was whole.
void WebRemotePageInChromium(benchmark::State& state)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python) || !QFile::exists("/usr/bin/chromium") || !QFile::exists("/usr/bin/chromedriver")) {
        state.SkipWithError("needs python3-selenium, chromium and chromium-driver");
        return;
    }
    Phones house(0, cueNames(3000));
    constexpr int changes = 40;
    std::vector<double> deltas;
    double first = 0;
    double firstWhole = 0;
    double again = 0;
    double againWhole = 0;
    int failed = 0;
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(QStringLiteral(BREVANT_WEBREMOTE_PEERS));
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PYTHONDONTWRITEBYTECODE", "1");
        process.setProcessEnvironment(environment);
        const std::string url = "http://127.0.0.1:" + std::to_string(*house.remote->listeningPort()) + "/#pin=0427";
        process.start(python, {QStringLiteral(BREVANT_WEBREMOTE_PEERS "/pagetiming.py"), QString::fromStdString(url),
                               QString::number(changes)});
        process.waitForStarted(60000);
        std::size_t renamed = 0;
        const QDeadlineTimer deadline(600000);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            house.rig.timers->runPosted();
            while (process.canReadLine()) {
                const QList<QByteArray> words = process.readLine().trimmed().split(' ');
                if (words.size() == 2 && words[0] == "?") {
                    house.renameAndSelectNext(renamed++);
                    house.rig.timers->advance(WebRemoteController::debounceSeconds + 0.01);
                    process.write("done\n");
                } else if (words.size() == 2 && words[0] == "state") {
                    first = words[1].toDouble();
                } else if (words.size() == 2 && words[0] == "delta") {
                    deltas.push_back(words[1].toDouble());
                } else if (words.size() == 2 && words[0] == "state_whole") {
                    firstWhole = words[1].toDouble();
                } else if (words.size() == 2 && words[0] == "again") {
                    again = words[1].toDouble();
                } else if (words.size() == 2 && words[0] == "again_whole") {
                    againWhole = words[1].toDouble();
                }
            }
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            ++failed;
    }
    std::sort(deltas.begin(), deltas.end());
    state.counters["first_state_ms"] = first;
    state.counters["first_state_whole_ms"] = firstWhole;
    state.counters["whole_state_again_ms"] = again;
    state.counters["whole_state_again_whole_ms"] = againWhole;
    state.counters["changes"] = static_cast<double>(deltas.size());
    state.counters["failed_runs"] = failed;
    if (!deltas.empty()) {
        state.counters["change_ms_p50"] = deltas[deltas.size() / 2];
        state.counters["change_ms_max"] = deltas.back();
    }
}
BENCHMARK(WebRemotePageInChromium)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
