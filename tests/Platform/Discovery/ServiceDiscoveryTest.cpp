/*
 * Checks that service names are cut to whole characters, that a fake discovery network renames
 * clashing services, and that the Avahi backend stays quiet without a daemon. Results arrive
 * through callbacks, so the discovery tests first make sure a Qt application exists, start their
 * calls, run the event loop for a while and then look at what the callbacks stored. The two fake
 * instances see each other because they share one network object.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>

#include "Platform/Discovery/FakeServiceDiscovery.h"
#include "Platform/Discovery/ServiceDiscovery.h"

namespace brevant {
namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Qt keeps references to argc and argv, hence the statics. If an application already exists,
    // this stays null and that one is returned.
    static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)instance;
    return *QCoreApplication::instance();
}

void settle()
{
    // Twenty short loops rather than one, so that work queued by an earlier callback also gets its
    // turn.
    for (int i = 0; i < 20; ++i) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

TEST(ComputerName, CutsOnCharacterBoundaries)
{
    EXPECT_EQ(cutUtf8("Stage", 63), "Stage");
    EXPECT_EQ(cutUtf8(std::string(70, 'a'), 63).size(), 63u);
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += "\xc3\xa9"; // two bytes each
    // 40 characters make 80 bytes; byte 63 is the first half of the 32nd, so 31 whole characters,
    // 62 bytes, remain.
    EXPECT_EQ(cutUtf8(wide, 63).size(), 62u);
    EXPECT_EQ(cutUtf8("\xe2\x82\xac\xe2\x82\xac", 4), "\xe2\x82\xac");
    const std::string name = computerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 63u);
}

TEST(FakeServiceDiscovery, PublishesBrowsesRenamesAndResolves)
{
    app();
    auto network = std::make_shared<FakeDiscoveryNetwork>();
    FakeServiceDiscovery a(network), b(network);
    std::vector<ServiceDiscovery::Service> seen;
    b.browse("_brevant-link._tcp", [&](const auto& list) { seen = list; });
    std::string firstName, secondName;
    const auto token = a.publish("_brevant-link._tcp", "Stage", 8790, {{"show", "Tour"}},
                                 [&](const std::string& n) { firstName = n; });
    // The same name on the same network forces a rename. This token is dropped, so the service is
    // still listed after the first is withdrawn.
    a.publish("_brevant-link._tcp", "Stage", 8791, {}, [&](const std::string& n) { secondName = n; });
    settle();
    EXPECT_EQ(firstName, "Stage");
    EXPECT_EQ(secondName, "Stage #2");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].txt.at("show"), "Tour");
    std::optional<ServiceDiscovery::Endpoint> where;
    b.resolve("Stage", "_brevant-link._tcp", "local", [&](auto endpoint) { where = endpoint; });
    settle();
    ASSERT_TRUE(where);
    EXPECT_EQ(where->port, 8790);
    a.withdraw(token);
    settle();
    EXPECT_EQ(seen.size(), 1u);
}

TEST(AvahiServiceDiscovery, WithoutADaemonNothingFailsAndResolvingFindsNothing)
{
    app();
    // No system bus at this address: the client waits for a daemon that never comes.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/brevant-test-bus", 1);
    auto discovery = makeAvahiDiscovery();
    bool browsed = false;
    const auto token = discovery->publish("_brevant-link._tcp", "", 8790, {{"proto", "1"}});
    discovery->browse("_brevant-link._tcp", [&](const auto&) { browsed = true; });
    // The outer optional tells whether the callback ran, the inner one whether it got an endpoint.
    std::optional<std::optional<ServiceDiscovery::Endpoint>> resolved;
    discovery->resolve("Stage", "_brevant-link._tcp", "local", [&](auto endpoint) { resolved = endpoint; });
    settle();
    ASSERT_TRUE(resolved);
    EXPECT_FALSE(*resolved);
    EXPECT_FALSE(browsed);
    discovery->withdraw(token);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
} // namespace brevant
