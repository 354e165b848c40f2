// OSC: the codec, a command from a UDP socket to its handler on the main thread and on to the
// status it changes at a feedback receiver, and a flood of senders on new source ports.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/OscController.h"
#include "App/ShowControl/OscDiagnostics.h"
#include "App/ShowControl/OscInboundFlows.h"
#include "App/Support/TimerSource.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

// Needed before any socket or timer is used, as these rely on the application's event handling. An
// existing application is kept, since Qt allows only one.
void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "bench_app";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// Binding to port 0 lets the system choose an unused port. The probe closes on return, which
// leaves the number for the controller to bind.
std::uint16_t freePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Takes the samples by value, so sorting does not disturb the caller's order. With 200 samples the
// median is index 100, the 99th percentile index 198 and the maximum index 199. An empty list is
// reported as an error, because there would be no element to read.
void percentiles(benchmark::State& state, std::vector<double> ms, const std::string& prefix)
{
    if (ms.empty()) {
        state.SkipWithError("nothing arrived");
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters[prefix + "_p50_ms"] = ms[ms.size() / 2];
    state.counters[prefix + "_p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters[prefix + "_max_ms"] = ms.back();
    state.counters["samples"] = double(ms.size());
}

// Two integers and a string with a non-ASCII dash, so the encoded text has more bytes than
// characters.
const OSCMessage threeArguments{
    "/brevant/status/title",
    {OSCMessage::Arg::makeInt(3), OSCMessage::Arg::makeInt(12), OSCMessage::Arg::makeString("Second Song – The Band")}};

void BM_OscEncode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(threeArguments.encoded());
}
BENCHMARK(BM_OscEncode);

void BM_OscDecode(benchmark::State& state)
{
    // Encoded once outside the loop, so only decoding is timed.
    const auto bytes = threeArguments.encoded();
    for (auto _ : state)
        benchmark::DoNotOptimize(OSCMessage::decode(bytes));
}
BENCHMARK(BM_OscDecode);

// "/brevant/go" from a UDP socket to its handler on the main thread; then, with the handler
// changing the mode, on to "/brevant/status/mode" at a feedback receiver (through the change
// signal, the 30 ms debounce and the status read, the path every status message takes).
void BM_OscRoundTrip(benchmark::State& state)
{
    ensureApplication();
    testing::AppRig rig;
    rig.start();
    SettingsStore settings;
    OSCDiagnostics log(std::nullopt);
    OSCController osc(settings, makeEventLoopTimers(), log);
    QUdpSocket receiver;
    // Bound before the settings are filled in, because the feedback port is the one the system
    // picks here.
    receiver.bind(QHostAddress::LocalHost, 0);
    OSCController::Settings s;
    s.enabled = true;
    s.port = freePort();
    s.feedbackEnabled = true;
    s.feedbackHost = "127.0.0.1";
    s.feedbackPort = receiver.localPort();
    osc.applySettings(s);
    osc.start(*rig.engine.engine, *rig.state, nullptr);
    QElapsedTimer clock;
    clock.start();
    // -1 means not handled yet. Clock readings are never negative, so any value from 0 up marks an
    // arrival.
    std::int64_t handledAt = -1;
    // Runs inside processEvents on this thread, so handledAt needs no lock. Switching between the
    // two modes makes each message a real change that has a status to send.
    osc.actionHandler = [&](ShowAction) {
        handledAt = clock.nsecsElapsed();
        rig.state->setMode(rig.state->mode() == AppMode::show ? AppMode::edit : AppMode::show);
    };
    // Handles events until the condition holds or two seconds have passed. The condition is asked
    // once more at the end, as the last events may have met it. It does not sleep between passes,
    // so waking up adds nothing to the latencies.
    const auto pump = [](const std::function<bool()>& done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    // Waits for the first status messages and throws them away, so they are not taken for the
    // answer to the first command.
    pump([&] { return receiver.hasPendingDatagrams(); });
    while (receiver.hasPendingDatagrams())
        receiver.receiveDatagram();
    QUdpSocket sender;
    const QByteArray go = [] {
        const auto bytes = OSCMessage{"/brevant/go", {}}.encoded();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }();
    std::vector<double> toHandler, toStatus;
    for (auto _ : state) {
        // Reset before sending, or the time of the previous command would end the wait at once.
        handledAt = -1;
        const auto sentAt = clock.nsecsElapsed();
        sender.writeDatagram(go, QHostAddress::LocalHost, static_cast<quint16>(s.port));
        // UDP may lose a message. After the two seconds such an iteration adds no sample.
        if (!pump([&] { return handledAt >= 0; }))
            continue;
        toHandler.push_back(double(handledAt - sentAt) / 1e6);
        bool sawMode = false;
        pump([&] {
            // Reads all that has arrived, as other status messages may come before or after the
            // mode. The prefix test works because an OSC message starts with its address.
            while (receiver.hasPendingDatagrams()) {
                const auto datagram = receiver.receiveDatagram().data();
                sawMode = sawMode || datagram.startsWith("/brevant/status/mode");
            }
            return sawMode;
        });
        // Measured from the moment of sending, so this time includes the way to the handler.
        if (sawMode)
            toStatus.push_back(double(clock.nsecsElapsed() - sentAt) / 1e6);
    }
    percentiles(state, toHandler, "handler");
    // Written out instead of calling percentiles, which would mark the run as failed when no
    // status arrived and would overwrite the sample count of the handler.
    std::sort(toStatus.begin(), toStatus.end());
    if (!toStatus.empty()) {
        state.counters["status_p50_ms"] = toStatus[toStatus.size() / 2];
        state.counters["status_p99_ms"] = toStatus[toStatus.size() * 99 / 100];
    }
}
BENCHMARK(BM_OscRoundTrip)->Iterations(200)->Unit(benchmark::kMillisecond);

// User and system time of the calling thread alone, so the sending thread does not count towards
// the main thread's load.
double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 10,000 datagrams a second for two seconds, each from a socket of its own (a new source port
// per message): the flows stay bounded and the main thread's load is reported.
void BM_OscFloodOfNewSenders(benchmark::State& state)
{
    ensureApplication();
    SettingsStore settings;
    OSCDiagnostics log(std::nullopt);
    OSCController osc(settings, makeEventLoopTimers(), log);
    OSCController::Settings s;
    s.enabled = true;
    s.port = freePort();
    osc.applySettings(s);
    for (auto _ : state) {
        // Written by the sending thread after its last message and read by the loop on the main
        // thread, hence atomic.
        std::atomic<bool> done{false};
        constexpr int rate = 10000;
        constexpr int seconds = 2;
        std::thread sender([&] {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(s.port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // No command has this address, so each message that arrives raises the unmatched
            // count, which serves as the count of received messages.
            const auto bytes = OSCMessage{"/brevant/nothing", {OSCMessage::Arg::makeInt(1)}}.encoded();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < rate * seconds; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / rate));
                // An unbound socket gets its source port from the system on the first send, so
                // opening one per message makes each look like a new sender.
                const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                ::close(fd);
            }
            done = true;
        });
        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::size_t most = 0;
        // The count runs on over the controller's life, so arrivals are measured as the difference
        // from here.
        const auto before = osc.inputCounts().unmatched;
        // Sleeps until an event comes (the wake timer bounds the wait), so the load is real.
        QTimer wake;
        wake.start(50);
        // Goes on until the sender has finished and all 20,000 messages are counted.
        while (!done || osc.inputCounts().unmatched - before < rate * seconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            // The flows may not exist, so the pointer is checked. The peak is sampled after each
            // pass of events.
            if (osc.inbound())
                most = std::max(most, osc.inbound()->openCount());
            // Lost datagrams would keep the count short for good, so the wait ends once the sender
            // is done and five seconds have passed since the start.
            if (done && wall.elapsed() > (seconds + 3) * 1000)
                break;
        }
        // The thread uses local variables by reference, so it must end before they go out of
        // scope.
        sender.join();
        const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
        // Processor time over elapsed time: 0.5 s of work in 2.5 s is a load of 20 percent.
        state.counters["main_thread_load_pct"] = (threadCpuSeconds() - cpuBefore) / wallSeconds * 100;
        state.counters["most_open_flows"] = double(most);
        state.counters["received"] = double(osc.inputCounts().unmatched - before);
        state.counters["sent"] = rate * seconds;
    }
}
BENCHMARK(BM_OscFloodOfNewSenders)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant
