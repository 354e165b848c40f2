// The built program under a storm of OSC datagrams, started as a user starts it (a home of its
// own, a show on the command line, the silent output device, its window on a private desktop):
// 100,000 datagrams at 4,000 a second, half of them valid commands (GO, stop, next, previous,
// play/pause, select, cue GO, setlist, section step), half random bytes of up to 64 KiB. Every
// quarter second a mode switch (a command the storm never sends) is timed from its sending to its
// status at the feedback receiver, liblo's oscdump, 30 ms debounce included. What the program did
// with the storm's commands is read from its diagnostics log; its CPU from /proc.
//
// Beside it, the peer: a second oscdump fed the same storm on its own port, each valid message
// timed from its sending to its line on oscdump's output (it numbers the message), read at
// least every 10 ms. The peer complains of every junk datagram on standard error:
//   build/release/bench/bench_osc_storm 2>/dev/null

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/OscSender.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_osc_storm";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// An OSC message of int arguments, or of one string and then ints.
std::vector<std::uint8_t> message(const std::string& address, const std::vector<std::int32_t>& numbers,
                                  const std::string* text = nullptr)
{
    std::vector<e2e::OscArgument> arguments;
    if (text)
        arguments.push_back(e2e::oscString(*text));
    for (const auto n : numbers)
        arguments.push_back(e2e::oscInt(n));
    return e2e::oscDatagram(address, arguments);
}

// The storm's valid commands, each numbered by a last argument the program ignores.
std::vector<std::uint8_t> command(std::mt19937& random, std::int32_t number)
{
    static const std::vector<std::string> actions{"/brevant/go",       "/brevant/stop",      "/brevant/next",
                                                  "/brevant/previous", "/brevant/playPause", "/brevant/section/next"};
    switch (random() % 5) {
    case 0:
    case 1:
        return message(actions[random() % actions.size()], {1, number});
    case 2:
        return message("/brevant/track/select", {std::int32_t(random() % 8 + 1), number});
    case 3:
        return message("/brevant/track/go", {std::int32_t(random() % 8 + 1), number});
    default:
        return message("/brevant/setlist", {std::int32_t(random() % 3), number});
    }
}

std::vector<std::uint8_t> junk(std::mt19937& random)
{
    std::vector<std::uint8_t> out(random() % 65507 + 1);
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(random());
    return out;
}

struct Figures {
    std::size_t count = 0;
    double median = 0, p99 = 0, max = 0;
};

Figures figures(std::vector<double> ms)
{
    Figures f;
    f.count = ms.size();
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.max = ms.back();
    return f;
}

double cpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The drops the program wrote to its log: superseded and late.
std::pair<long, long> droppedInLog(const std::filesystem::path& log)
{
    std::ifstream in(log);
    long superseded = 0, late = 0;
    for (std::string line; std::getline(in, line);) {
        long s = 0, l = 0;
        const auto at = line.find("dropped ");
        if (at != std::string::npos
            && std::sscanf(line.c_str() + at, "dropped %ld superseded by the next, %ld not carried out", &s, &l) == 2) {
            superseded += s;
            late += l;
        }
    }
    return {superseded, late};
}

// Datagrams the system dropped for a full receive queue on a UDP port, over IPv4 and IPv6.
long socketDrops(int port)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    long drops = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string slot, local, word;
            fields >> slot >> local;
            if (local.size() < 5 || local.substr(local.size() - 5) != hex)
                continue;
            while (fields >> word) {}
            drops += std::atol(word.c_str());
        }
    }
    return drops;
}

void BM_OscStorm(benchmark::State& state)
{
    application();
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    e2e::Desktop desktop;
    if (!desktop.error().isEmpty()) {
        state.SkipWithError(desktop.error().toStdString().c_str());
        return;
    }
    // Eight empty cues: what the commands do to the show, not the audio, is measured.
    nlohmann::json tracks = nlohmann::json::array();
    for (int i = 1; i <= 8; ++i)
        tracks.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                          {"name", "Cue " + std::to_string(i)}});
    nlohmann::json setlists = nlohmann::json::array();
    for (int i = 1; i <= 2; ++i)
        setlists.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                            {"name", "Set " + std::to_string(i)},
                            {"trackIDs", {tracks[i]["id"], tracks[i + 2]["id"]}}});
    std::ofstream(root / "storm.bv") << nlohmann::json{{"name", "Storm"}, {"tracks", tracks}, {"setlists", setlists}};

    e2e::OscFeedback feedback;
    e2e::OscFeedback peer;
    const int port = e2e::freeUdpPort();
    e2e::Home home(root / "home");
    home.writeSettings({{"welcomeShown", true},
                        {"oscEnabled", true},
                        {"oscPort", port},
                        {"oscFeedbackEnabled", true},
                        {"oscFeedbackHost", "127.0.0.1"},
                        {"oscFeedbackPort", feedback.port()}});
    const std::string server = "brevant-bench-none-" + std::to_string(::getpid());
    e2e::BrevantApp app(home.environment(desktop, server), {QString::fromStdString((root / "storm.bv").string())},
                        root / "terminal.txt");
    const auto mode = [&] {
        const auto m = feedback.latest(QStringLiteral("/brevant/status/mode"));
        return m ? m->arguments.value(0) : QString();
    };
    if (!e2e::waitUntil([&] { return !mode().isEmpty(); })) {
        state.SkipWithError("no status from the program");
        return;
    }

    constexpr int total = 100000;
    constexpr int rate = 4000;
    constexpr int probeEvery = rate / 4;
    std::vector<Clock::time_point> sentAt(total);
    std::atomic<int> sent{0};
    std::mutex probesLock;
    std::vector<std::pair<Clock::time_point, QString>> probes; // when, and the mode asked for
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds(app.processId());
        const long dropsBefore = socketDrops(port);
        const auto start = Clock::now();
        std::thread storm([&] {
            const e2e::OscSender program(port), dump(peer.port());
            std::mt19937 random(91);
            for (int i = 0; i < total; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(i) * 1000000 / rate));
                const auto bytes = i % 2 ? junk(random) : command(random, i);
                sentAt[std::size_t(i)] = Clock::now();
                program.send(bytes);
                dump.send(bytes);
                if (i % probeEvery == probeEvery / 2) {
                    // The program starts in edit mode: each probe switches it.
                    const std::string word = (i / probeEvery) % 2 ? "edit" : "show";
                    {
                        const std::lock_guard lock(probesLock);
                        probes.emplace_back(Clock::now(), QString::fromStdString("\"" + word + "\""));
                    }
                    program.send(message("/brevant/mode", {}, &word));
                }
                sent = i + 1;
            }
        });
        // The mode status as it comes: it answers the latest probe before it that asked for that
        // mode; the unanswered probes before that one were lost.
        std::vector<double> probeMs;
        std::size_t answered = 0, seenMessages = 0;
        const auto follow = [&] {
            const auto& all = feedback.received();
            const auto now = Clock::now();
            for (; seenMessages < all.size(); ++seenMessages) {
                if (all[seenMessages].address != QStringLiteral("/brevant/status/mode"))
                    continue;
                const std::lock_guard lock(probesLock);
                for (std::size_t k = probes.size(); k > answered; --k)
                    if (probes[k - 1].second == all[seenMessages].arguments.value(0)) {
                        probeMs.push_back(std::chrono::duration<double, std::milli>(now - probes[k - 1].first).count());
                        answered = k;
                        break;
                    }
            }
        };
        // The peer's lines name each valid message by its last argument, timed as they are read.
        std::vector<double> peerMs;
        std::vector<bool> peerSeen(total, false);
        std::size_t peerRead = 0;
        const auto followPeer = [&] {
            const auto& all = peer.received();
            const auto now = Clock::now();
            for (; peerRead < all.size(); ++peerRead) {
                const auto& m = all[peerRead];
                bool ok = false;
                const int number = m.arguments.value(m.arguments.size() - 1).toInt(&ok);
                if (!ok || number < 0 || number >= sent || peerSeen[std::size_t(number)])
                    continue;
                peerSeen[std::size_t(number)] = true;
                peerMs.push_back(std::chrono::duration<double, std::milli>(now - sentAt[std::size_t(number)]).count());
            }
        };
        while (sent < total) {
            follow();
            followPeer();
        }
        storm.join();
        const double stormSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpuSeconds(app.processId()) - cpuBefore;
        e2e::waitUntil(
            [&] {
                follow();
                const std::lock_guard lock(probesLock);
                return answered == probes.size();
            },
            10000);
        e2e::waitUntil(
            [&] {
                followPeer();
                return peerMs.size() == std::size_t(total / 2);
            },
            5000);
        const Figures q = figures(peerMs);
        const auto [superseded, late] = droppedInLog(home.root() / "data" / "Brevant" / "Logs" / "osc.log");
        const Figures p = figures(probeMs);
        state.counters["program_probes"] = double(probes.size());
        state.counters["program_probe_seen"] = double(p.count);
        state.counters["program_probe_p50_ms"] = p.median;
        state.counters["program_probe_p99_ms"] = p.p99;
        state.counters["program_probe_max_ms"] = p.max;
        state.counters["program_cpu_pct"] = cpu / stormSeconds * 100;
        state.counters["program_valid_sent"] = total / 2;
        state.counters["program_socket_queue_drops"] = double(socketDrops(port) - dropsBefore);
        state.counters["program_dropped_superseded"] = double(superseded);
        state.counters["program_dropped_late"] = double(late);
        state.counters["peer_received"] = double(q.count);
        state.counters["peer_p50_ms"] = q.median;
        state.counters["peer_p99_ms"] = q.p99;
        state.counters["peer_max_ms"] = q.max;
        state.counters["alive"] = app.running() ? 1 : 0;
    }
}
BENCHMARK(BM_OscStorm)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
