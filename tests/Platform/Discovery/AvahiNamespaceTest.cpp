// The real Avahi daemon, started by the test on a bus of its own and in a network namespace of
// its own (a multicast veth pair: kernels may lack the dummy device), so nothing reaches the
// machine's network.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <unistd.h>

#include "App/WebRemote/RemoteAdvertisement.h"
#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {
namespace {

// Starts a private D-Bus daemon and an Avahi daemon, then publishes, browses and resolves services
// through them and compares the results with Avahi's own command-line tools. The sandbox starts
// the bus first, since Avahi registers on it, and sets its ready flag last; a test that finds the
// flag unset skips with the recorded reason. Waiting goes through pumpUntil, which runs the Qt
// event loop so that discovery callbacks can arrive. Discovery objects must be gone before the
// sandbox stops the daemons.
const char* busConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@BUS@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// The interface name has to match the one created in the start-up script, as the daemon uses no
// other.
const char* daemonConfig = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=brv0
enable-dbus=yes
ratelimit-interval-usec=0
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
[rlimits]
)";

// Tries 4000 times with 5 ms of event processing in between, so it gives up after 20 seconds plus
// the time spent in done(). A done() that runs a tool can stretch that considerably.
bool pumpUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 4000; ++i) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// Joins both output streams so that callers can search error messages too. The wait of up to 60
// seconds does not run the caller's event loop, so discovery callbacks are held up meanwhile.
std::string run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        p.kill();
    return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

// The constructor never fails a test: it either reaches ready = true or returns early with a
// reason. Tests must look at ready before using anything else.
struct AvahiSandbox {
    AvahiSandbox()
    {
        if (::geteuid() != 0) {
            reason = "needs root to make a network namespace";
            return;
        }
        for (const char* tool : {"unshare", "ip", "dbus-daemon", "avahi-daemon", "avahi-browse", "avahi-publish"})
            if (QStandardPathsFind(tool).isEmpty()) {
                reason = std::string(tool) + " is not installed";
                return;
            }
        const QString root = dir.path();
        // libdbus reads the bus address once per process: every sandbox listens on the same path.
        static const QTemporaryDir busDir;
        bus = busDir.path() + "/bus";
        // A socket left by an earlier sandbox would satisfy the existence check below before the
        // new daemon listens.
        QFile::remove(bus);
        std::string config = busConfig;
        // 5 is the length of the "@BUS@" placeholder.
        config.replace(config.find("@BUS@"), 5, bus.toStdString());
        std::ofstream(root.toStdString() + "/bus.conf") << config;
        std::ofstream(root.toStdString() + "/avahi.conf") << daemonConfig;
        // This environment serves the child processes only; the test process gets the address
        // further down, once the daemon is up.
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus);

        // --nofork keeps the daemon a direct child that the destructor can terminate. Its socket
        // file appearing is taken as the sign that it is running.
        busDaemon.start("dbus-daemon", {"--nofork", "--config-file=" + root + "/bus.conf"});
        if (!busDaemon.waitForStarted() || !pumpUntil([&] { return QFile::exists(bus); })) {
            reason = "dbus-daemon did not start";
            return;
        }
        // A private /run keeps the daemon's pid file and socket away from any system daemon.
        const QString script =
            "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/avahi-daemon; "
            "ip link set lo up; ip link add brv0 type veth peer name brv1; ip link set brv0 multicast on; "
            "ip addr add 10.213.7.1/24 dev brv0; ip link set brv1 up; ip link set brv0 up; "
            "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "
            + root + "/avahi.conf";
        // In the script, set -e stops at the first failing step, and exec replaces the shell so
        // that terminating this process ends the daemon itself. The bus socket must lie outside
        // /run, which the script covers with an empty file system. Both ends of the veth pair are
        // brought up because one end has no carrier alone.
        avahi.setProcessEnvironment(env);
        // Merged so that readAll() below includes the error text in the skip reason.
        avahi.setProcessChannelMode(QProcess::MergedChannels);
        avahi.start("unshare", {"--net", "--mount", "sh", "-c", script});
        if (!avahi.waitForStarted()) {
            reason = "unshare could not start";
            return;
        }
        // Ready once the daemon answers on the bus.
        const bool up = pumpUntil([&] {
            // Returning true for a dead process only ends the wait early; the check after it tells
            // this from a real start.
            if (avahi.state() == QProcess::NotRunning)
                return true;
            return run("avahi-browse", {"-at", "-p"}, env).find("Failed") == std::string::npos;
        });
        if (!up || avahi.state() == QProcess::NotRunning) {
            reason = "the Avahi daemon could not run in a namespace: " + avahi.readAll().toStdString();
            return;
        }
        // Must happen before a test creates its discovery object, which finds the bus through this
        // variable.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + bus).toUtf8());
        ready = true;
    }
    ~AvahiSandbox()
    {
        // Clients stop before the bus they are connected to. A process that ignores terminate()
        // for ten seconds is killed and then waited for again.
        for (QProcess* p : {&publisher, &avahi, &busDaemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(10000);
            }
        }
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    static QString QStandardPathsFind(const char* tool)
    {
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
            if (::access((std::string(dir) + tool).c_str(), X_OK) == 0)
                return QString(dir) + tool;
        return {};
    }

    QTemporaryDir dir;
    QString bus;
    QProcessEnvironment env;
    QProcess busDaemon, avahi, publisher;
    bool ready = false;
    std::string reason;
};

// Reuses an existing application object, since Qt allows only one. The new one is deliberately
// left alive until the process ends.
void ensureApp()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

TEST(AvahiServiceDiscovery, PublishesBrowsesAndResolvesThroughARealDaemon)
{
    ensureApp();
    AvahiSandbox sandbox;
    if (!sandbox.ready)
        GTEST_SKIP() << sandbox.reason;

    auto discovery = makeAvahiDiscovery();
    std::string settled;
    // The "é" is two bytes in UTF-8, 0xC3 0xA9, which the listing below shows as \195\169.
    const std::string wide = "Tournée";
    discovery->publish("_brevant-link._tcp", "Stage", 8790, {{"proto", "1"}, {"show", wide}},
                       [&](const std::string& name) { settled = name; });
    // The callback delivers the name the service finally got, which may differ from the one
    // requested.
    ASSERT_TRUE(pumpUntil([&] { return !settled.empty(); }));
    EXPECT_EQ(settled, "Stage");
    // Seen by Avahi's own browser, with the TXT record.
    std::string listing;
    ASSERT_TRUE(pumpUntil([&] {
        listing = run("avahi-browse", {"-rtp", "_brevant-link._tcp"}, sandbox.env);
        // Lines starting with "=" are resolved entries that carry port and TXT data; a "+" line
        // only announces a name.
        return listing.find("=;") != std::string::npos && listing.find("Stage") != std::string::npos;
    })) << listing;
    // The parsable listing writes bytes outside ASCII as decimal escapes.
    EXPECT_NE(listing.find(R"("show=Tourn\195\169e")"), std::string::npos) << listing;
    EXPECT_NE(listing.find(";8790;"), std::string::npos) << listing;

    // A service published by Avahi's tool is browsed with its TXT and resolved to its port.
    std::vector<ServiceDiscovery::Service> seen;
    // Each call brings the complete current list, so it replaces the previous one.
    discovery->browse("_brevant-link._tcp", [&](const auto& list) { seen = list; });
    sandbox.publisher.setProcessEnvironment(sandbox.env);
    sandbox.publisher.start("avahi-publish", {"-s", "Booth", "_brevant-link._tcp", "9000", "show=Matinee"});
    // Listed with its TXT record once that is read.
    ASSERT_TRUE(pumpUntil([&] {
        return std::any_of(seen.begin(), seen.end(),
                           [](const auto& s) { return s.name == "Booth" && s.txt.count("show"); });
    }));
    // Valid only until events are processed again, because the browse callback may then reassign
    // the list.
    const auto booth = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.name == "Booth"; });
    EXPECT_EQ(booth->txt.at("show"), "Matinee");
    // The outer optional tells whether the callback ran, the inner one whether an endpoint was
    // found.
    std::optional<std::optional<ServiceDiscovery::Endpoint>> where;
    discovery->resolve("Booth", "_brevant-link._tcp", "local", [&](auto endpoint) { where = endpoint; });
    ASSERT_TRUE(pumpUntil([&] { return where.has_value(); }));
    ASSERT_TRUE(*where);
    EXPECT_EQ((*where)->port, 9000);

    // A second advertisement under a taken name is renamed.
    std::string second;
    // "Booth" is still held by the avahi-publish process, so the daemon refuses it and a numbered
    // name has to be tried.
    discovery->publish("_brevant-link._tcp", "Booth", 8791, {{"proto", "1"}},
                       [&](const std::string& name) { second = name; });
    ASSERT_TRUE(pumpUntil([&] { return !second.empty() && second != "Booth"; })) << second;
    EXPECT_EQ(second, "Booth #2");
    // The callbacks refer to locals declared after the discovery object, which would be destroyed
    // before it at the end of the scope.
    discovery.reset();
}

TEST(AvahiServiceDiscovery, CarriesTheWebRemoteRecordWithItsShowCut)
{
    ensureApp();
    AvahiSandbox sandbox;
    if (!sandbox.ready)
        GTEST_SKIP() << sandbox.reason;

    struct Case {
        std::string show;
        std::string advertised; // "show=" and it fill one TXT string of at most 255 bytes
    };
    std::string accents;
    // 200 times two bytes makes 400, far above the limit.
    for (int i = 0; i < 200; ++i)
        accents += "é";
    // "show=" takes 5 of the 255 bytes and leaves 250. After the "x" 249 remain, an odd number, so
    // 124 whole characters fit, which is 248 bytes, and one byte stays unused.
    const std::vector<Case> cases{
        {std::string(300, 'A'), std::string(250, 'A')},
        {"x" + accents, "x" + accents.substr(0, 248)}, // a character is never split
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A name and port of its own, so an earlier case still listed cannot answer for it.
        const std::string name = "Stage " + std::to_string(i);
        const std::string port = std::to_string(8765 + i);
        auto discovery = makeAvahiDiscovery();
        std::string settled;
        discovery->publish(RemoteAdvertisement::serviceType, name, static_cast<std::uint16_t>(8765 + i),
                           RemoteAdvertisement::txtRecord(c.show, "9.1"),
                           [&](const std::string& name) { settled = name; });
        ASSERT_TRUE(pumpUntil([&] { return !settled.empty(); }));
        std::string listing;
        ASSERT_TRUE(pumpUntil([&] {
            // The type is spelled out here, so a change to RemoteAdvertisement::serviceType shows
            // up as a timeout.
            listing = run("avahi-browse", {"-rtp", "_brevant._tcp"}, sandbox.env);
            return listing.find("=;") != std::string::npos && listing.find(";" + port + ";") != std::string::npos;
        })) << listing;
        EXPECT_NE(listing.find(R"("proto=1")"), std::string::npos) << listing;
        EXPECT_NE(listing.find(R"("app=9.1")"), std::string::npos) << listing;

        std::map<std::string, std::string> txt;
        // A second discovery object, so the record comes back through the daemon and not from the
        // publisher's own state.
        auto browser = makeAvahiDiscovery();
        browser->browse("_brevant._tcp", [&](const auto& list) {
            // A service may be listed before its TXT record is read, so entries without "show" are
            // passed over until a later call.
            for (const auto& s : list)
                if (s.name == name && s.txt.count("show"))
                    txt = s.txt;
        });
        ASSERT_TRUE(pumpUntil([&] { return !txt.empty(); }));
        EXPECT_EQ(txt["show"], c.advertised);
        EXPECT_EQ(txt["proto"], "1");
        EXPECT_EQ(txt["app"], "9.1");
        browser.reset();
        // Withdraws the service before the next round, and before the name variable its callback
        // writes to goes out of scope.
        discovery.reset();
    }
}

} // namespace
} // namespace brevant
