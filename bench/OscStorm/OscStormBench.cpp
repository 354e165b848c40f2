// The built program under a storm of OSC datagrams, started as a user starts it (a home of its
// own, a show on the command line, the silent output device, its window on a private desktop):
// 100,000 datagrams at 4,000 a second, half of them valid commands (GO, stop, next, previous,
// play/pause, select, cue GO, setlist, section step), half random bytes of up to 64 KiB. Every
// quarter second a mode switch (a command the storm never sends) is timed from its sending to its
// status at the feedback receiver, liblo's oscdump, 30 ms debounce included. What became of every
// one of the storm's commands is read from the program's command trace (BREVANT_OSC_TRACE): the
// time from its arrival to its effect, or that it was dropped as superseded or late; those it
// never tells of were never acted (lost in a full socket queue, or left unread by a reading thread
// that fell behind, as its log counts). Its CPU comes from /proc.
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
#include <optional>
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

// The storm's valid messages, each numbered by a last argument the program ignores. A setlist 0
// is a button's release, which is no command.
std::vector<std::uint8_t> command(std::mt19937& random, std::int32_t number, bool& acts)
{
    acts = true;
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
    default: {
        const auto setlist = std::int32_t(random() % 3);
        acts = setlist != 0;
        return message("/brevant/setlist", {setlist, number});
    }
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

// What the program's trace told of each numbered command: the first line for it.
struct Traced {
    std::string fate;
    std::int64_t effectNs = 0;
    double waitedMs = 0;
    double turnMs = 0; // from arrival to the start of its turn
    bool stop = false; // never dropped, however late
};

std::vector<std::optional<Traced>> readTrace(const std::filesystem::path& file, int total)
{
    std::vector<std::optional<Traced>> out(std::size_t(total) + 1);
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Traced t;
        long long effect = 0, waited = 0, turn = 0, number = -1;
        std::string address;
        if (!(fields >> t.fate >> effect >> waited >> turn >> address >> number) || number < 0 || number > total
            || address == "/brevant/mode")
            continue;
        t.effectNs = effect;
        t.waitedMs = double(waited) / 1e6;
        t.turnMs = double(turn) / 1e6;
        t.stop = address == "/brevant/stop";
        auto& slot = out[std::size_t(number)];
        if (!slot)
            slot = t;
    }
    return out;
}

std::int64_t realtimeNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The drops the program wrote to its log: superseded, late, beyond the reading queue's bound, and
// datagrams left unread as they waited too long to be read.
struct Logged {
    long superseded = 0, late = 0, overflowed = 0, unread = 0;
};

Logged droppedInLog(const std::filesystem::path& log)
{
    std::ifstream in(log);
    Logged total;
    for (std::string line; std::getline(in, line);) {
        long s = 0, l = 0, o = 0;
        const auto at = line.find("dropped ");
        if (at == std::string::npos
            || std::sscanf(line.c_str() + at, "dropped %ld superseded by the next, %ld not carried out", &s, &l) != 2)
            continue;
        total.superseded += s;
        total.late += l;
        if (const auto beyond = line.find("arrival, ");
            beyond != std::string::npos && std::sscanf(line.c_str() + beyond, "arrival, %ld beyond", &o) == 1)
            total.overflowed += o;
        if (const auto unread = line.find(" datagrams left unread"); unread != std::string::npos)
            if (const auto count = line.rfind(", ", unread);
                count != std::string::npos && std::sscanf(line.c_str() + count, ", %ld", &o) == 1)
                total.unread += o;
    }
    return total;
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
    const std::filesystem::path trace = root / "trace.txt";
    QProcessEnvironment environment = home.environment(desktop, server);
    environment.insert(QStringLiteral("BREVANT_OSC_TRACE"), QString::fromStdString(trace.string()));
    e2e::BrevantApp app(environment, {QString::fromStdString((root / "storm.bv").string())}, root / "terminal.txt");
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
    std::vector<std::int64_t> sentNs(total);
    std::vector<char> isCommand(total, 0);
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
                bool acts = false;
                const auto bytes = i % 2 ? junk(random) : command(random, i, acts);
                isCommand[std::size_t(i)] = acts;
                sentAt[std::size_t(i)] = Clock::now();
                sentNs[std::size_t(i)] = realtimeNs();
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
        // A last command after the storm: once its fate is in the trace, every earlier one's is.
        {
            const e2e::OscSender program(port);
            e2e::waitUntil(
                [&] {
                    program.send(message("/brevant/section/next", {1, total}));
                    return readTrace(trace, total)[std::size_t(total)].has_value();
                },
                10000);
        }
        std::vector<double> actedMs, sentToEffectMs, turnMs;
        long tracedSuperseded = 0, tracedLate = 0, neverActed = 0;
        const auto traced = readTrace(trace, total);
        long commands = 0;
        for (int i = 0; i < total; i += 2) {
            if (!isCommand[std::size_t(i)])
                continue;
            ++commands;
            const auto& t = traced[std::size_t(i)];
            if (!t)
                ++neverActed;
            else if (t->fate == "acted") {
                actedMs.push_back(t->waitedMs);
                if (!t->stop)
                    turnMs.push_back(t->turnMs);
                sentToEffectMs.push_back(double(t->effectNs - sentNs[std::size_t(i)]) / 1e6);
            } else if (t->fate == "superseded")
                ++tracedSuperseded;
            else
                ++tracedLate;
        }
        const Figures a = figures(actedMs);
        const Figures e = figures(sentToEffectMs);
        const Figures turn = figures(turnMs);
        const Figures q = figures(peerMs);
        const auto [superseded, late, overflowed, unread] =
            droppedInLog(home.root() / "data" / "Brevant" / "Logs" / "osc.log");
        const Figures p = figures(probeMs);
        const std::pair<const char*, double> figures[] = {
            {"program_probes", double(probes.size())},
            {"program_probe_seen", double(p.count)},
            {"program_probe_p50_ms", p.median},
            {"program_probe_p99_ms", p.p99},
            {"program_probe_max_ms", p.max},
            {"program_cpu_pct", cpu / stormSeconds * 100},
            {"program_valid_sent", total / 2},
            {"program_socket_queue_drops", double(socketDrops(port) - dropsBefore)},
            {"program_logged_superseded", double(superseded)},
            {"program_logged_late", double(late)},
            {"program_logged_beyond_bound", double(overflowed)},
            {"program_logged_unread", double(unread)},
            {"program_commands_sent", double(commands)},
            {"program_acted", double(a.count)},
            {"program_arrival_to_effect_p50_ms", a.median},
            {"program_arrival_to_effect_p99_ms", a.p99},
            {"program_arrival_to_effect_max_ms", a.max},
            {"program_arrival_to_turn_max_ms", turn.max},
            {"program_send_to_effect_p50_ms", e.median},
            {"program_send_to_effect_p99_ms", e.p99},
            {"program_send_to_effect_max_ms", e.max},
            {"program_dropped_superseded", double(tracedSuperseded)},
            {"program_dropped_late", double(tracedLate)},
            {"program_never_acted", double(neverActed)},
            {"peer_received", double(q.count)},
            {"peer_p50_ms", q.median},
            {"peer_p99_ms", q.p99},
            {"peer_max_ms", q.max},
            {"alive", app.running() ? 1 : 0},
        };
        for (const auto& [name, value] : figures)
            state.counters[name] = value;
        std::printf(
            "storm of %d datagrams, %d valid messages (%ld commands), %.1f s\n"
            "  program: %zu acted, arrival to effect median %.2f ms, p99 %.2f ms, max %.2f ms"
            " (but for stops, its turn began at most %.2f ms after arrival; sending to effect median %.2f, p99 %.2f,"
            " max %.2f); dropped %ld superseded, %ld late, %ld beyond the queue's bound;"
            " %ld never acted (%ld datagrams left unread, the socket queue dropped %ld); %.0f %% of a core\n"
            "  mode probes: %zu of %zu seen in the feedback, median %.1f ms, p99 %.1f ms, max %.1f ms\n"
            "  oscdump: %zu of %d received, sending to output median %.2f ms, p99 %.2f ms, max %.2f ms\n",
            total, total / 2, commands, stormSeconds, a.count, a.median, a.p99, a.max, turn.max, e.median, e.p99, e.max,
            tracedSuperseded, tracedLate, overflowed, neverActed, unread,
            long(state.counters["program_socket_queue_drops"]), cpu / stormSeconds * 100, p.count, probes.size(),
            p.median, p.p99, p.max, q.count, total / 2, q.median, q.p99, q.max);
    }
}
BENCHMARK(BM_OscStorm)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
