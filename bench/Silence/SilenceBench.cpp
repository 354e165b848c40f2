// How long an operator hears nothing when the sound goes away under a playing cue, measured from
// outside on the built program with its window on a private desktop: the chosen output unplugged
// with a backup chosen (failover: from the last frame heard on the chosen output to the first on
// the backup), and the sound server killed and started again (restart: from the moment the
// output is back to the first frame heard on it). Built twice: `bench_silence` runs them on a
// private jackd, `bench_silence_pipewire` on a private PipeWire desktop (with WirePlumber, and a
// recorder of the backup's sound running, as an operator's desktop has). Every run is printed on
// standard error; the counters are the mean and the worst. Run each alone, on the audio lock:
//   flock /tmp/brevant-audio.lock build/release/bench/bench_silence
//   flock /tmp/brevant-audio.lock build/release/bench/bench_silence_pipewire
// BREVANT_SILENCE_RUNS sets the runs of each case (5).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jack/jack.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/OscFeedback.h"
#include "Support/JackServer.h"
#include "Support/PipeWireSession.h"

namespace brevant {
namespace {

using e2e::waitUntil;
using nlohmann::json;

constexpr double cueSeconds = 120.0;

bool onPipeWire()
{
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname != nullptr
           && std::string(info.dli_fname).find("pipewire-0.3/jack") != std::string::npos;
}

int runs()
{
    const char* asked = std::getenv("BREVANT_SILENCE_RUNS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 5;
}

// A JACK client of ours on the server that keeps, for some ports, the frame of the first and the
// last frame that carried sound: one clock for every port it hears. On jackd the frame is the
// server's frame time, which runs on across clients; PipeWire's moves to another driver's clock
// when a sink goes, so there it is the count of frames this client has heard.
class Listener {
public:
    Listener(const std::string& server, int ports, bool asDevice, const std::string& name = "silence-listener")
    {
        jack_status_t status{};
        const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName);
        waitUntil([&] { return (client_ = jack_client_open(name.c_str(), options, &status, server.c_str())); });
        if (client_ == nullptr)
            throw std::runtime_error("cannot open JACK client " + name);
        // As a device, its ports are an interface's physical playback ports.
        const unsigned long flags =
            asDevice ? JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal : JackPortIsInput;
        for (int p = 0; p < ports; ++p)
            ports_.push_back(jack_port_register(client_, ("playback_" + std::to_string(p + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, flags, 0));
        heard_ = std::vector<Heard>(static_cast<std::size_t>(ports));
        jack_set_process_callback(client_, &Listener::process, this);
        jack_activate(client_);
        madeAt_ = ownCount_ ? 0 : jack_frame_time(client_);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void listenTo(const std::string& port, int p)
    {
        if (jack_connect(client_, port.c_str(), jack_port_name(ports_[static_cast<std::size_t>(p)])) != 0)
            throw std::runtime_error("cannot connect " + port);
    }
    // A client of a server that died is libjack's, which closes it at the process's next open.
    void abandon() { client_ = nullptr; }
    // The interface is unplugged.
    void close()
    {
        if (client_ == nullptr)
            return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

    std::optional<std::uint32_t> first(int p) const { return heard_[static_cast<std::size_t>(p)].read(true); }
    std::optional<std::uint32_t> last(int p) const { return heard_[static_cast<std::size_t>(p)].read(false); }
    std::uint32_t madeAt() const { return madeAt_; }
    std::uint32_t now() const { return client_ ? jack_frame_time(client_) : 0; }
    double rate() const { return client_ ? jack_get_sample_rate(client_) : 48000; }

private:
    struct Heard {
        std::atomic<bool> any{false};
        std::atomic<std::uint32_t> first{0}, last{0};
        std::optional<std::uint32_t> read(bool wantFirst) const
        {
            if (!any.load(std::memory_order_acquire))
                return std::nullopt;
            return (wantFirst ? first : last).load(std::memory_order_acquire);
        }
        Heard() = default;
        Heard(const Heard&) {}
    };

    static int process(jack_nframes_t frames, void* self)
    {
        auto* listener = static_cast<Listener*>(self);
        const jack_nframes_t cycle =
            listener->ownCount_ ? listener->heardFrames_ : jack_last_frame_time(listener->client_);
        listener->heardFrames_ += frames;
        for (std::size_t p = 0; p < listener->ports_.size(); ++p) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(listener->ports_[p], frames));
            Heard& heard = listener->heard_[p];
            for (jack_nframes_t i = 0; i < frames; ++i) {
                if (in[i] == 0.0f)
                    continue;
                if (!heard.any.load(std::memory_order_relaxed)) {
                    heard.first.store(cycle + i, std::memory_order_relaxed);
                    heard.any.store(true, std::memory_order_release);
                }
                heard.last.store(cycle + i, std::memory_order_release);
            }
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::vector<Heard> heard_;
    std::uint32_t madeAt_ = 0;
    const bool ownCount_ = onPipeWire();
    jack_nframes_t heardFrames_ = 0; // process thread only
};

// The program on a private desktop, playing a long cue GO started from an OSC peer.
class Program {
public:
    Program(const QProcessEnvironment& sound, json settings)
    {
        const auto root = std::filesystem::path(folder_.path().toStdString());
        const auto audio = root / "Tone.wav";
        QProcess sox;
        sox.start(QStringLiteral("sox"),
                  {"-D", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", QString::fromStdString(audio.string()),
                   "synth", QString::number(cueSeconds), "sine", "440", "gain", "-12"});
        if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
            throw std::runtime_error("sox could not write the cue");
        const json lane{{"url", "file://" + audio.string()}, {"fileDuration", cueSeconds}, {"channelCount", 2}};
        const json show{{"name", "Silence"},
                        {"tracks", json::array({{{"name", "Tone"}, {"duration", cueSeconds}, {"lanes", {lane}}}})}};
        std::ofstream(root / "Silence.bv") << show.dump(2);
        oscPort_ = e2e::freeUdpPort();
        settings.update({{"welcomeShown", true},
                         {"oscEnabled", true},
                         {"oscPort", oscPort_},
                         {"oscFeedbackEnabled", true},
                         {"oscFeedbackHost", "127.0.0.1"},
                         {"oscFeedbackPort", feedback_.port()}});
        home_.writeSettings(settings);
        QProcessEnvironment env =
            home_.environment(desktop_, sound.value(QStringLiteral("JACK_DEFAULT_SERVER")).toStdString());
        for (const QString& name : sound.keys())
            env.insert(name, sound.value(name));
        if (!sound.contains(QStringLiteral("JACK_DEFAULT_SERVER")))
            env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        app_ = std::make_unique<e2e::BrevantApp>(
            env, QStringList{QString::fromStdString((root / "Silence.bv").string())}, root / "terminal.txt");
        if (!waitUntil([&] { return !app_->running() || !desktop_.windows().empty(); }) || !app_->running())
            throw std::runtime_error("no window: " + app_->terminal().toStdString());
    }

    void go() const
    {
        QProcess::execute(QStringLiteral("oscsend"),
                          {QStringLiteral("127.0.0.1"), QString::number(oscPort_), QStringLiteral("/brevant/go")});
    }
    // The transport's position as last told, while it says it plays.
    double position()
    {
        const auto playing = feedback_.latest(QStringLiteral("/brevant/status/playing"));
        const auto time = feedback_.latest(QStringLiteral("/brevant/status/time"));
        return playing && playing->number(0) == 1 && time ? time->number(0) : -1;
    }
    bool said(const char* text) const { return app_->terminal().contains(QString::fromUtf8(text)); }
    std::string terminal() const { return app_->terminal().toStdString(); }

private:
    QTemporaryDir folder_;
    e2e::Desktop desktop_;
    e2e::Home home_{std::filesystem::path(folder_.path().toStdString()) / "home"};
    e2e::OscFeedback feedback_;
    int oscPort_ = 0;
    std::unique_ptr<e2e::BrevantApp> app_;
};

QProcessEnvironment pipeWireEnvironment(const test::PipeWireSession& session)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), QString::fromStdString(session.runtimeFolder()));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromStdString(session.environment().at("DBUS_SESSION_BUS_ADDRESS")));
    return env;
}

QProcessEnvironment jackEnvironment(const test::JackServer& server)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(server.name()));
    return env;
}

// Plays until the cue is well under way on `listener`'s port 0.
void playHeard(Program& program, const Listener& listener)
{
    program.go();
    if (!waitUntil([&] { return program.position() > 2.0 && listener.last(0); }))
        throw std::runtime_error("GO was never heard\n" + program.terminal());
}

void QCoreApplicationOnce()
{
    e2e::ensureApplication();
}

// One failover: seconds from the last frame on the chosen output to the first on the backup.
double pipeWireFailover()
{
    test::PipeWireSession session;
    session.addSink("SinkA", "Desk SinkA", 2);
    session.addSink("SinkB", "Desk SinkB", 2);
    QProcess recorder;
    recorder.start(QStringLiteral("pw-record"),
                   {"--target", "SinkB", "-P", "{ stream.capture.sink=true }", "/dev/null"});
    Program program(pipeWireEnvironment(session),
                    {{"outputDeviceUID", "Desk SinkA"}, {"backupOutputDeviceUID", "Desk SinkB"}});
    Listener listener("default", 2, false);
    waitUntil([&] {
        try {
            listener.listenTo("Desk SinkA:monitor_FL", 0);
            listener.listenTo("Desk SinkB:monitor_FL", 1);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    });
    playHeard(program, listener);
    session.removeSink("SinkA");
    if (!waitUntil([&] { return listener.first(1).has_value(); }))
        throw std::runtime_error("never heard on the backup\n" + program.terminal());
    recorder.kill();
    recorder.waitForFinished();
    return static_cast<double>(static_cast<std::int32_t>(*listener.first(1) - *listener.last(0))) / listener.rate();
}

double jackFailover()
{
    test::JackServer server(test::JackServer::Options{48000, 256, 2, 2});
    // The chosen interface and the backup, each hearing what it is sent.
    auto chosen = std::make_unique<Listener>(server.name(), 2, true, "Stage Box");
    Listener backup(server.name(), 2, true, "Spare Box");
    Program program(jackEnvironment(server),
                    {{"outputDeviceUID", "Stage Box"}, {"backupOutputDeviceUID", "Spare Box"}});
    playHeard(program, *chosen);
    const std::uint32_t lastOnChosen = [&] {
        chosen->close();
        return *chosen->last(0);
    }();
    if (!waitUntil([&] { return backup.first(0).has_value(); }))
        throw std::runtime_error("never heard on the backup\n" + program.terminal());
    return static_cast<double>(static_cast<std::int32_t>(*backup.first(0) - lastOnChosen)) / backup.rate();
}

// One restart: seconds from the output being back to the first frame heard on it.
double pipeWireRestart()
{
    test::PipeWireSession session;
    session.addSink("brevant-desk", "Desk Speakers", 2);
    Program program(pipeWireEnvironment(session), json::object());
    {
        Listener before("default", 1, false);
        waitUntil([&] {
            try {
                before.listenTo("Desk Speakers:monitor_FL", 0);
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        });
        playHeard(program, before);
    }
    session.killServer();
    if (!waitUntil([&] { return program.said("switching to Built-in Output (silent)"); }))
        throw std::runtime_error("no move to the silent device\n" + program.terminal());
    session.startServer();
    session.addSink("brevant-desk", "Desk Speakers", 2);
    Listener after("default", 1, false);
    after.listenTo("Desk Speakers:monitor_FL", 0);
    if (!waitUntil([&] { return after.first(0).has_value(); }))
        throw std::runtime_error("never heard again\n" + program.terminal());
    return static_cast<double>(static_cast<std::int32_t>(*after.first(0) - after.madeAt())) / after.rate();
}

double jackRestart()
{
    test::JackServer server(test::JackServer::Options{48000, 256, 2, 2});
    auto box = std::make_unique<Listener>(server.name(), 2, true, "Stage Box");
    Program program(jackEnvironment(server), {{"outputDeviceUID", "Stage Box"}});
    playHeard(program, *box);
    server.kill();
    box->abandon();
    // With the chosen device gone and no server, jackd's move goes to the system default: the
    // silent output.
    if (!waitUntil([&] { return program.said("Selected output device disappeared — switching to"); }))
        throw std::runtime_error("no move to the silent device\n" + program.terminal());
    server.start();
    box = std::make_unique<Listener>(server.name(), 2, true, "Stage Box");
    if (!waitUntil([&] { return box->first(0).has_value(); }))
        throw std::runtime_error("never heard again\n" + program.terminal());
    return static_cast<double>(static_cast<std::int32_t>(*box->first(0) - box->madeAt())) / box->rate();
}

void BM_Silence(benchmark::State& state, const char* label, bool pipeWire, double (*run)())
{
    QCoreApplicationOnce();
    if (pipeWire != onPipeWire()) {
        state.SkipWithError(pipeWire ? "runs in bench_silence_pipewire" : "runs in bench_silence");
        return;
    }
    std::vector<double> silences;
    for (auto _ : state) {
        for (int r = 0; r < runs(); ++r) {
            try {
                silences.push_back(run());
                std::fprintf(stderr, "%s, run %d: %.3f s of silence\n", label, r + 1, silences.back());
            } catch (const std::exception& error) {
                state.SkipWithError(error.what());
                return;
            }
        }
    }
    double sum = 0;
    for (const double s : silences)
        sum += s;
    state.counters["mean_s"] = silences.empty() ? 0 : sum / static_cast<double>(silences.size());
    state.counters["worst_s"] = silences.empty() ? 0 : *std::max_element(silences.begin(), silences.end());
}

BENCHMARK_CAPTURE(BM_Silence, PipeWireFailover, "PipeWire failover", true, &pipeWireFailover)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Silence, PipeWireRestart, "PipeWire restart", true, &pipeWireRestart)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Silence, JackFailover, "JACK failover", false, &jackFailover)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Silence, JackRestart, "JACK restart", false, &jackRestart)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace brevant
