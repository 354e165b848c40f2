/*
 * Checks what the web remote window shows while a real controller is switched on, listens on the
 * loopback address and receives PIN attempts. The fixture replaces the machine's surroundings:
 * network interfaces come from a list the test fills, the network folder is a temporary one, and
 * timers are stepped by hand. Tests change the controller and then read the view's labels at once,
 * so the view has to follow without being rebuilt.
 */
#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>

#include <filesystem>

#include "App/AppTestSupport.h"
#include "App/WebRemote/WebRemoteController.h"
#include "Views/KitTestSupport.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Theme/Theme.h"
#include "Views/WebRemote/WebRemoteWindow.h"
#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

class WebRemoteWindowTest : public KitTest {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path net = fs::path(folder.path().toStdString()) / "net";
        // Sets the two adapters apart by their subfolders, wireless and device. The bridge0 used
        // further down gets no folder here.
        fs::create_directories(net / "wlan0" / "wireless");
        fs::create_directories(net / "eth0" / "device");
        rig.start();
        // Settings are written before the controller is created and started, so it begins switched
        // off and with a known PIN. The PIN is a string, which keeps its leading zero.
        rig.settings.setBool("remoteEnabled", false);
        rig.settings.setString("remotePIN", "0427");
        WebRemoteController::Options options;
        options.timers = rig.timers;
        options.listenAddress = "127.0.0.1";
        // Returns the list as it stands at each call, so a test can change the addresses after the
        // controller has started.
        options.interfaces = [this] { return interfaces; };
        options.netRoot = net.string();
        remote = std::make_unique<WebRemoteController>(rig.settings, options);
        remote->start(rig.engine.engine.get(), rig.state.get());
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the window goes while the controller
        // it was opened with still exists. Tests that opened no window get null here.
        if (QWidget* window = WebRemoteWindowController::window())
            delete window;
    }
    void listen()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe is closed before the controller takes
        // that number, as both cannot listen on it.
        probe.listen(QHostAddress::LocalHost, 0);
        const auto port = probe.serverPort();
        probe.close();
        // Set before enabling, so that switching on already uses the free port.
        remote->setPort(port);
        remote->setEnabled(true);
    }

    QTemporaryDir folder;
    testing::AppRig rig;
    std::vector<InterfaceAddress> interfaces;
    // Declared last and so destroyed first, before the rig, the address list and the folder it was
    // set up with.
    std::unique_ptr<WebRemoteController> remote;
};

TEST_F(WebRemoteWindowTest, ShowsThePlaceholderWhileOffAndTheContentOnceOn)
{
    WebRemoteView view(*remote, {});
    // The view itself is never shown, so isVisible() would be false for all its children;
    // isVisibleTo() tells what would appear if it were.
    EXPECT_TRUE(view.placeholder()->isVisibleTo(&view));
    EXPECT_FALSE(view.content()->isVisibleTo(&view));
    EXPECT_EQ(view.placeholder()->titleLabel()->text(), "Web remote is off");
    listen();
    EXPECT_FALSE(view.placeholder()->isVisibleTo(&view));
    EXPECT_TRUE(view.content()->isVisibleTo(&view));
    EXPECT_EQ(view.pinLabel()->text(), "0427");
}

TEST_F(WebRemoteWindowTest, StatusLineFollowsTheServer)
{
    WebRemoteView view(*remote, {});
    remote->setEnabled(true);
    // 0 is just outside the accepted range and must produce the message and the warning colour;
    // listen() then has to clear both.
    remote->setPort(0);
    EXPECT_EQ(view.statusLabel()->text(), "Choose a port between 1 and 65535.");
    EXPECT_EQ(view.statusLabel()->palette().color(QPalette::WindowText), Color::warning());
    listen();
    EXPECT_EQ(view.statusLabel()->text(), "Listening — 0 devices connected.");
    EXPECT_EQ(view.statusLabel()->palette().color(QPalette::WindowText), Color::secondaryLabel());
    // The search is case-sensitive and matches inside longer words too, so even "happens" in the
    // tooltip would fail.
    EXPECT_EQ(view.hintLabel()->toolTip().toStdString().find("app"), std::string::npos);
}

TEST_F(WebRemoteWindowTest, OneBlockPerAddressInOrder)
{
    // Given out of display order on purpose: the self-assigned 169.254 address comes second here
    // but must be shown last, although it sits on the same adapter as the Wi-Fi address shown
    // first.
    interfaces = {{"eth0", "10.0.0.5", true, true, false},
                  {"wlan0", "169.254.3.4", true, true, false},
                  {"wlan0", "192.168.1.20", true, true, false},
                  {"bridge0", "192.168.50.1", true, true, false}};
    listen();
    WebRemoteView view(*remote, {});
    ASSERT_EQ(view.shownAddresses().size(), 4u);
    EXPECT_FALSE(view.noAddressLabel()->isVisibleTo(&view));
    std::vector<QString> titles;
    std::vector<QString> urls;
    // findChildren follows the order of children in the object tree, so the titles also prove the
    // order of the blocks.
    for (auto* label : view.findChildren<QLabel*>(QStringLiteral("WebRemoteAddressTitle")))
        titles.push_back(label->text());
    for (auto* label : view.findChildren<QLabel*>(QStringLiteral("WebRemoteAddressURL")))
        urls.push_back(label->text());
    const std::vector<QString> expectedTitles{"Wi-Fi", "Ethernet", "Internet Sharing", "Self-assigned · Wi-Fi"};
    EXPECT_EQ(titles, expectedTitles);
    const QString port = QString::number(remote->port());
    EXPECT_EQ(urls.front(), "http://192.168.1.20:" + port);
    // The PIN sits in the fragment after '#', which browsers do not send with the request.
    EXPECT_EQ(remote->signInText(view.shownAddresses().front()),
              "http://192.168.1.20:" + port.toStdString() + "/#pin=0427");
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("WebRemoteQr")).size(), 4);

    // Clearing the list notifies nobody; the new PIN is what makes the view refresh. That PIN is
    // not known in advance, so the label is compared with the controller's own value.
    interfaces.clear();
    remote->regeneratePIN();
    EXPECT_TRUE(view.noAddressLabel()->isVisibleTo(&view));
    EXPECT_TRUE(view.shownAddresses().empty());
    EXPECT_EQ(view.pinLabel()->text().toStdString(), remote->pin());
}

TEST_F(WebRemoteWindowTest, TellsTheOperatorWhileSomeoneTriesPins)
{
    WebRemoteView view(*remote, {});
    listen();
    EXPECT_FALSE(view.guessingLabel()->isVisibleTo(&view));
    // More than 20 wrong PINs within a minute, each from an address of its own.
    for (int i = 1; i <= 21; ++i) {
        webremotetest::Peer peer(*remote->listeningPort(), QHostAddress(QStringLiteral("127.2.0.%1").arg(i)));
        // The upgrade request and the first frame go out together, without waiting for the reply.
        // WebSocket requires frames from a client to be masked.
        peer.write(webremotetest::upgradeRequest()
                   + webremotetest::masked(WebSocketCodec::Opcode::text, R"({"t":"auth","pin":"1111"})"));
        bool upgraded = false;
        ASSERT_TRUE(webremotetest::waitFor([&] {
            // Once seen, the upgrade is remembered and not asked for again; auth replies are
            // looked for only after it.
            upgraded = upgraded || peer.upgraded();
            return upgraded && !peer.messagesOf("auth").empty();
        }));
    }
    EXPECT_TRUE(view.guessingLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.guessingLabel()->text(), "Someone is trying PINs for the web remote");
    EXPECT_EQ(view.guessingLabel()->palette().color(QPalette::WindowText), Color::warning());
    // Steps the timers just past the minute, so the notice has to vanish without a new attempt or
    // any real waiting.
    rig.timers->advance(61);
    EXPECT_FALSE(view.guessingLabel()->isVisibleTo(&view));
}

TEST_F(WebRemoteWindowTest, OpeningTwiceLeavesOneWindow)
{
    QWidget* first = WebRemoteWindowController::open(*remote, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Web Remote");
    QWidget* second = WebRemoteWindowController::open(*remote, {});
    EXPECT_EQ(first, second);
    // Equal pointers alone would miss a second window that was opened but not returned, so visible
    // top-level windows are counted by title.
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Web Remote")
            ++count;
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace brevant
