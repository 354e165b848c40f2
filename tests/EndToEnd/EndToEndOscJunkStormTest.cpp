// The built program on a private desktop with no audio server (it plays on its silent device),
// under a storm of OSC datagrams sent as fast as one socket can: random bytes of up to 64 KiB,
// unknown addresses, button releases and commands that change nothing. Judged by the status it
// sends to liblo's oscdump and by its OSC diagnostics log.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/HeardSignal.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/OscSender.h"

namespace brevant::e2e {
namespace {

namespace fs = std::filesystem;

// The storm's datagrams, one after another in a ring.
std::vector<std::vector<std::uint8_t>> stormDatagrams()
{
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> out;
    for (const std::size_t size : {65507u, 700u, 30000u, 9u, 12000u, 65000u}) {
        std::vector<std::uint8_t> junk(size);
        for (auto& byte : junk)
            byte = static_cast<std::uint8_t>(random());
        out.push_back(std::move(junk));
        out.push_back(oscDatagram(size % 2 ? "/brevant/unknown" : "/other/address", {oscInt(1)}));
        out.push_back(oscDatagram("/brevant/go", {oscInt(0)})); // a release
        out.push_back(oscDatagram("/brevant/section/next", {oscInt(1)})); // no sections to step
    }
    return out;
}

// One command after another sent among the storm, each again every so many storm datagrams
// until its effect shows in the feedback (a datagram may be lost in a full socket queue, or be
// dropped for waiting too long): each must show while the storm still goes on. The storm ends
// when the last has shown, or at a bound that only a program that never answers reaches.
TEST(EndToEndOscJunkStorm, CommandsActWhileAStormOfJunkAndValidDatagramsGoesOn)
{
    ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path root = folder.path().toStdString();
    Desktop desktop;
    ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    OscFeedback feedback;
    const int oscPort = freeUdpPort();
    Home home(root / "home");
    home.writeSettings(oscSettings(oscPort, feedback));
    nlohmann::json tracks = nlohmann::json::array();
    for (int i = 1; i <= 3; ++i) {
        const Signal signal = makeSignal(root / ("cue" + std::to_string(i) + ".wav"), 30.0);
        tracks.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                          {"name", "Cue " + std::to_string(i)},
                          {"url", "file://" + signal.file.string()}});
    }
    std::ofstream(root / "storm.bv") << nlohmann::json{{"name", "Storm"}, {"tracks", tracks}}.dump();
    const std::string server = "brevant-e2e-none-" + std::to_string(::getpid());
    BrevantApp app(home.environment(desktop, server), {QString::fromStdString((root / "storm.bv").string())},
                   root / "terminal.txt");
    const auto status = [&](const char* name) {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    };
    const auto received = [&] {
        std::string all;
        for (const auto& message : feedback.received())
            all += message.address.toStdString() + " " + message.arguments.join(QLatin1Char(' ')).toStdString() + "\n";
        return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
    };
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("3"); })) << received();
    ASSERT_TRUE(waitUntil([&] { return status("playing") == QStringLiteral("0"); })) << received();

    struct Probe {
        std::vector<std::uint8_t> datagram;
        const char* status;
        QString shows;
    };
    const std::vector<Probe> probes{
        {oscDatagram("/brevant/track/select", {oscInt(2)}), "track", QStringLiteral("2 \"Cue 2\"")},
        {oscDatagram("/brevant/track/go", {oscInt(3)}), "playing", QStringLiteral("1")},
        // Panic, as a stop would fade out first.
        {oscDatagram("/brevant/panic", {oscInt(1)}), "playing", QStringLiteral("0")},
    };
    std::atomic<std::size_t> phase{0}; // the probe being sent; all shown when it is past the last
    std::atomic<bool> storming{true};
    std::atomic<long> sent{0};
    std::thread storm([&] {
        const OscSender sender(oscPort);
        const auto ring = stormDatagrams();
        constexpr long most = 400000;
        for (long i = 0; i < most && phase < probes.size(); ++i) {
            sender.send(ring[std::size_t(i) % ring.size()]);
            if (i >= 2000 && i % 500 == 0)
                sender.send(probes[std::min<std::size_t>(phase, probes.size() - 1)].datagram);
            sent = i + 1;
        }
        storming = false;
    });
    std::vector<bool> shownDuringTheStorm;
    std::vector<long> stormSentWhenShown;
    for (std::size_t k = 0; k < probes.size(); ++k) {
        waitUntil([&] { return status(probes[k].status) == probes[k].shows || !storming; });
        shownDuringTheStorm.push_back(storming && status(probes[k].status) == probes[k].shows);
        stormSentWhenShown.push_back(sent);
        phase = k + 1;
    }
    phase = probes.size();
    storm.join();
    for (std::size_t k = 0; k < probes.size(); ++k)
        EXPECT_TRUE(shownDuringTheStorm[k])
            << "probe " << k << " (" << probes[k].status << " " << probes[k].shows.toStdString()
            << ") waited for the storm to end, " << stormSentWhenShown[k] << " datagrams sent\n"
            << received();
    EXPECT_TRUE(app.running()) << app.endReport();

    // Once the storm is over the program answers at once: the selection moves again.
    const OscSender sender(oscPort);
    EXPECT_TRUE(waitUntil([&] {
        sender.send(oscDatagram("/brevant/track/select", {oscInt(1)}));
        return status("track") == QStringLiteral("1 \"Cue 1\"");
    })) << received();
}

} // namespace
} // namespace brevant::e2e
