// The Remote and Link pages of the Settings window offscreen, over a web remote serving on
// 127.0.0.1 and over a main and a backup linked on real sockets.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "Link/LinkTestSupport.h"
#include "SettingsTestSupport.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/KitTestSupport.h"
#include "Views/Settings/ControlRows.h"
#include "Views/Screenshots.h"
#include "Views/Settings/LinkPage.h"
#include "Views/Settings/RemotePage.h"
#include "Views/Theme/Theme.h"
#include "Views/Theme/ThemeStyle.h"
#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

namespace fs = std::filesystem;
using linktest::Side;
using Kind = LinkController::Status::Kind;
using TKind = LinkController::TransferStatus::Kind;

// Checks the Remote and Link settings pages against running controllers, so what a page shows is
// compared with what the controller holds and what a peer receives. For the Remote page, RemoteRig
// serves on a free loopback port, and the page's QR codes are grabbed, decoded and compared with
// the expected links; a Python client then signs in and is dropped when the PIN changes. The Link
// test types a main's address and PIN into a backup's page, waits for the link to follow, pulls a
// show and opens it. Timers are stepped by hand in places, and conditions that depend on sockets
// are polled with a wait. Tests that need zbarimg or Xvfb skip when the program is missing.
class NetworkPagesTest : public KitTest {};

// Every QR code an image holds, as zbarimg reads them; none when zbarimg is missing.
std::optional<QStringList> decoded(const QImage& image)
{
    // The two empty results differ: no value means there is no zbarimg to ask, while an empty list
    // means the image could not be saved or no code was printed. Callers skip on the first and
    // fail on the second.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        return std::nullopt;
    // The folder and the picture in it are removed when the function returns, which is after
    // zbarimg has finished or 30 seconds have passed.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(file))
        return QStringList();
    QProcess process;
    process.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    process.waitForFinished(30000);
    QStringList codes = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    codes.sort();
    return codes;
}

// A phone's browser as python3-websockets speaks: signs in with the PIN, says so, then says when
// the remote drops it.
const char* const signedInClient = R"(
import asyncio, json, sys
import websockets

async def main():
    async with websockets.connect("ws://127.0.0.1:%s/ws" % sys.argv[1]) as ws:
        await ws.send(json.dumps({"t": "auth", "pin": sys.argv[2]}))
        while True:
            m = json.loads(await asyncio.wait_for(ws.recv(), 120))
            if m.get("t") == "auth":
                print("signed in" if m.get("ok") is True else "refused", flush=True)
                break
        try:
            while True:
                await asyncio.wait_for(ws.recv(), 120)
        except websockets.ConnectionClosed:
            print("dropped", flush=True)

asyncio.run(main())
)";

// Listening on port 0 makes the system pick an unused port. The probe closes on return, so another
// process can take the port before the caller listens on it; RemoteRig therefore tries more than
// once.
std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The label's text colour is the only sign of a warning that this reads, so it depends on the
// theme colour being set through the palette.
bool isWarning(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText) == Color::warning();
}

// A web remote on 127.0.0.1 with a Wi-Fi and a self-assigned cable address.
struct RemoteRig : testing::SettingsRig {
    // Everything the controller reads, such as the enabled flag, the PIN and the interface
    // folders, is put in place before it is built and started. If no port can be had the
    // constructor still returns, so each test first asserts isListening().
    RemoteRig()
    {
        fs::create_directories(folder.path() / "net" / "wlan0" / "wireless");
        fs::create_directories(folder.path() / "net" / "eth0");
        settings.setBool("remoteEnabled", true);
        settings.setString("remotePIN", "0427");
        WebRemoteController::Options options;
        options.timers = timers;
        options.listenAddress = "127.0.0.1";
        options.appVersion = "test";
        options.machineNames = {"stage"};
        // The list is read from the member at each call, so a test can change interfaces and emit
        // changed() to act out a lost address.
        options.interfaces = [this] { return interfaces; };
        options.netRoot = (folder.path() / "net").string();
        remote = std::make_unique<WebRemoteController>(settings, options);
        // The base rig gets a plain pointer; the unique_ptr below keeps ownership.
        webRemote = remote.get();
        // Up to five fresh ports are tried. Each round waits until the remote either listens or
        // reports a problem, and a port taken in the meantime leads to another round.
        for (int attempt = 0; attempt < 5 && !remote->listeningPort(); ++attempt) {
            remote->setPort(freePort());
            remote->start(engine.get(), state.get());
            webremotetest::waitFor([&] { return remote->isListening() || remote->problem(); }, timers.get());
        }
    }
    // The window goes first: this body runs before the members are destroyed, so no page outlives
    // the remote it shows.
    ~RemoteRig()
    {
        if (QWidget* window = SettingsWindowController::window())
            delete window;
    }

    // Declared before remote, so it is destroyed after it and the callback that reads it stays
    // valid for the controller's whole life.
    std::vector<InterfaceAddress> interfaces{{"wlan0", "192.168.1.20", true, true, false},
                                             {"eth0", "169.254.3.4", true, true, false}};
    std::unique_ptr<WebRemoteController> remote;
};

// Follows one PIN change from end to end: the page's text, the codes as a scanner reads them, and
// a signed-in client that has to be cut off. The steps share codesMade(), which goes from 2 for
// two addresses to 4 once both links carry the new PIN.
TEST_F(NetworkPagesTest, RemoteCodesSignInAtEveryAddressAndANewPinReplacesThem)
{
    RemoteRig rig;
    ASSERT_TRUE(rig.remote->isListening()) << rig.remote->problem().value_or("");
    QWidget* window = rig.open("Remote");
    window->show();
    auto& page = rig.page<RemotePage>(SettingsTab::remote);
    const std::string port = std::to_string(rig.remote->port());
    EXPECT_EQ(page.statusLine()->text(), "Listening — 0 devices connected.");
    EXPECT_EQ(page.pinControl()->pin()->text(), "0427");
    EXPECT_TRUE(page.pinControl()->pin()->textInteractionFlags() & Qt::TextSelectableByMouse);

    ASSERT_EQ(page.addressRows().size(), 2u);
    EXPECT_EQ(page.addressRows()[0]->title()->text(), "Wi-Fi");
    EXPECT_TRUE(page.addressRows()[1]->title()->text().startsWith("Self-assigned · "));
    EXPECT_EQ(page.addressRows()[0]->address()->text().toStdString(), "http://192.168.1.20:" + port);
    EXPECT_EQ(page.codesMade(), 2);
    page.refresh();
    EXPECT_EQ(page.codesMade(), 2) << "unchanged links make no code";
    const QSize side = page.addressRows()[0]->code()->size();
    EXPECT_EQ(side, QSize(96, 96));

    // Grabs each row's code by itself and joins the results. The joined list is sorted again
    // because decoded() sorts only within one picture.
    const auto codesOf = [&] {
        QStringList all;
        for (RemoteAddressRow* row : page.addressRows())
            if (const auto codes = decoded(row->code()->grab().toImage()))
                all << *codes;
        all.sort();
        return all;
    };
    // A blank picture serves as a probe: with zbarimg present it gives an empty list, which still
    // counts as a value, so only a missing program skips. The checks above have run by then, and
    // the decoded() result below can be dereferenced.
    if (!decoded(QImage(8, 8, QImage::Format_RGB32)))
        GTEST_SKIP() << "zbarimg is not installed (scripts/install-deps)";
    EXPECT_EQ(codesOf(), (QStringList{QString::fromStdString("http://169.254.3.4:" + port + "/#pin=0427"),
                                      QString::fromStdString("http://192.168.1.20:" + port + "/#pin=0427")}));

    // The page as a phone sees it: both codes read off one grab of the window.
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(680, 560));
    EXPECT_EQ(decoded(shot)->size(), 2) << "both codes readable in the window";

    // A client signed in through python3-websockets is dropped by a new PIN, and every code changes.
    QProcess client;
    QString said;
    // Reading drains the process's output, so it is gathered in said; otherwise a line read during
    // one poll would be lost to the next check.
    const auto heard = [&](const QString& line) {
        said += QString::fromUtf8(client.readAllStandardOutput());
        return said.contains(line);
    };
    // With -c, the arguments after the script become sys.argv[1] and sys.argv[2], here the port
    // and the old PIN.
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(signedInClient),
                  QString::number(rig.remote->listeningPort().value_or(0)), QStringLiteral("0427")});
    ASSERT_TRUE(client.waitForStarted(60000)) << "python3 is needed (scripts/install-deps)";
    // The wait also ends when the client exits, so a missing websockets module fails at once and
    // not after the full wait. The heard() in the next assertion reads whatever was printed just
    // before the exit.
    ASSERT_TRUE(webremotetest::waitFor([&] { return heard("signed in") || client.state() == QProcess::NotRunning; },
                                       rig.timers.get()));
    ASSERT_TRUE(heard("signed in")) << said.toStdString() << client.readAllStandardError().toStdString();
    // The client's own word does not settle what the remote has counted, so the count is waited
    // for before the status line is read.
    ASSERT_TRUE(webremotetest::waitFor([&] { return rig.remote->clientCount() == 1; }, rig.timers.get()));
    EXPECT_EQ(page.statusLine()->text(), "Listening — 1 device connected.");
    // The click has to replace the PIN in the controller, the label and both codes, and end the
    // session that was opened with the old one.
    QTest::mouseClick(page.pinControl()->newPinButton(), Qt::LeftButton);
    const QString pin = QString::fromStdString(rig.remote->pin());
    EXPECT_NE(pin, "0427");
    EXPECT_EQ(page.pinControl()->pin()->text(), pin);
    EXPECT_EQ(page.codesMade(), 4);
    EXPECT_EQ(codesOf(), (QStringList{QString::fromStdString("http://169.254.3.4:" + port + "/#pin=") + pin,
                                      QString::fromStdString("http://192.168.1.20:" + port + "/#pin=") + pin}));
    EXPECT_TRUE(webremotetest::waitFor([&] { return heard("dropped") || client.state() == QProcess::NotRunning; },
                                       rig.timers.get()));
    EXPECT_TRUE(heard("dropped")) << said.toStdString() << client.readAllStandardError().toStdString();
    EXPECT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(60000));
    EXPECT_EQ(rig.remote->clientCount(), 0);
}

// Runs in a child process on the private X server: the Remote page with its two addresses.
TEST(RemotePageScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable("BREVANT_REMOTE_SHOT");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside NetworkPagesTest.RemotePageUnderPrivateXServer";
    // QApplication keeps using argc and argv, so they are locals that outlive it.
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    {
        // The inner block destroys the rig and its window before app, since widgets must not
        // outlive the QApplication.
        RemoteRig rig;
        ASSERT_TRUE(rig.remote->isListening()) << rig.remote->problem().value_or("");
        QWidget* window = rig.open("Remote");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->grab().toImage().save(folder + QStringLiteral("/settings-remote.png")));
    }
}

TEST_F(NetworkPagesTest, RemotePageUnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    // The test name, variable and file name have to match RemotePageScreenshotChild above, which
    // skips without the variable and saves under exactly this name.
    screenshots::takePictures(QStringLiteral("RemotePageScreenshotChild.DISABLED_Grab"), "BREVANT_REMOTE_SHOT",
                              {{"/settings-remote.png", {680, 560}}});
    const auto codes = decoded(QImage(screenshots::folder() + QStringLiteral("/settings-remote.png")));
    if (!codes)
        GTEST_SKIP() << "zbarimg is not installed (scripts/install-deps)";
    ASSERT_EQ(codes->size(), 2) << codes->join(u' ').toStdString();
    // The child picks its own free port, unknown here, so only the parts of the link around it are
    // compared. The indexes rely on decoded() sorting its list.
    EXPECT_TRUE((*codes)[0].startsWith("http://169.254.3.4:") && (*codes)[0].endsWith("/#pin=0427"));
    EXPECT_TRUE((*codes)[1].startsWith("http://192.168.1.20:") && (*codes)[1].endsWith("/#pin=0427"));
}

TEST_F(NetworkPagesTest, RemotePortAndAddressesFollowTheController)
{
    RemoteRig rig;
    rig.open("Remote")->show();
    auto& page = rig.page<RemotePage>(SettingsTab::remote);
    // Text that is no whole number, or passes 64 bits, writes nothing.
    const std::int64_t port = rig.remote->port();
    // The second text has 20 digits, while the largest signed 64-bit value, 9223372036854775807,
    // has 19. After Return the field must show the stored port again, not what was typed.
    for (const char* typed : {"http", "99999999999999999999"}) {
        page.portField()->setFocus(Qt::OtherFocusReason);
        page.portField()->selectAll();
        QTest::keyClicks(page.portField(), typed);
        QTest::keyClick(page.portField(), Qt::Key_Return);
        EXPECT_EQ(rig.remote->port(), port) << typed;
        EXPECT_EQ(page.portField()->text().toLongLong(), port);
    }
    // Zero is a whole number, so unlike the texts above it reaches the controller: the page warns,
    // and the address row shows the port as ":0".
    page.portField()->selectAll();
    QTest::keyClicks(page.portField(), "0");
    QTest::keyClick(page.portField(), Qt::Key_Return);
    EXPECT_EQ(page.statusLine()->text(), "Choose a port between 1 and 65535.");
    EXPECT_TRUE(isWarning(page.statusLine()));
    EXPECT_TRUE(page.addressRows()[0]->address()->text().endsWith(":0"));

    // A lost network address leaves; the other row keeps its widget and code.
    RemoteAddressRow* wifi = page.addressRows()[0];
    // Remembers the count and the row's pointer, so the checks below can tell a row that was kept
    // from one rebuilt with the same text.
    const int made = page.codesMade();
    // Drops eth0, the last entry. Changing the list alone tells nobody, so changed() is emitted by
    // hand to make the page read it again.
    rig.interfaces.pop_back();
    emit rig.remote->changed();
    ASSERT_EQ(page.addressRows().size(), 1u);
    EXPECT_EQ(page.addressRows()[0], wifi);
    EXPECT_EQ(page.codesMade(), made);
    rig.interfaces.clear();
    emit rig.remote->changed();
    EXPECT_TRUE(page.noAddressText()->isVisibleTo(&page));
    EXPECT_EQ(page.noAddressText()->text(), "This computer has no network address. Connect it to the show network.");

    rig.remote->setEnabled(false);
    EXPECT_FALSE(page.addressGroup()->isVisibleTo(&page));
    EXPECT_FALSE(page.statusLine()->isVisibleTo(&page));
}

// Runs a main and a backup in one process, each with its own LinkPage, and checks that a change on
// one side appears on both pages. The steps build on each other: the pull needs the link to be
// following, and the wrong PIN comes last because it breaks that link.
TEST_F(NetworkPagesTest, LinkPagesOfAMainAndItsBackupFollowTheLink)
{
    testing::SettingsRig settings;
    settings.open("General");
    linktest::Rig rig;
    testing::Media media;
    Show show;
    show.name = "Tour 2";
    // One track with a media file gives the later pull something to transfer and check.
    show.tracks.push_back(testing::cueWith({media.constant("bed.wav", 1)}, 1));
    rig.main.state->setShow(show);

    LinkPage mainPage(settings.view(), *rig.main.link);
    // This page is never shown, so isVisible() would be false for everything in it. isVisibleTo()
    // tells whether a part would appear if the page were shown.
    EXPECT_TRUE(mainPage.mainGroup()->isVisibleTo(&mainPage));
    EXPECT_FALSE(mainPage.followGroup()->isVisibleTo(&mainPage));
    EXPECT_EQ(mainPage.followingLine()->text(),
              "No backup is following. On the backup computer, choose Backup here and pick this computer.");
    EXPECT_EQ(mainPage.pinControl()->pin()->text().toStdString(), rig.main.link->pin());

    // A port a listener cannot hold is refused: 70000 is no port, not port 4464.
    const std::int64_t port = rig.main.link->port();
    EXPECT_FALSE(rig.main.link->setPort(70000));
    EXPECT_FALSE(rig.main.link->setPort(0));
    // The same limits again, this time through the field: each text leaves the stored port alone,
    // and the field returns to it.
    for (const char* typed : {"70000", "0", "-5", "port"}) {
        mainPage.portField()->setFocus(Qt::OtherFocusReason);
        mainPage.portField()->selectAll();
        QTest::keyClicks(mainPage.portField(), typed);
        QTest::keyClick(mainPage.portField(), Qt::Key_Return);
        EXPECT_EQ(rig.main.link->port(), port) << typed;
        EXPECT_EQ(mainPage.portField()->text().toLongLong(), port) << typed;
    }

    testing::AppTempFolder documents;
    rig.backups.push_back(std::make_unique<Side>(rig.network, "Ben", documents.path().string()));
    Side& backup = *rig.backups.back();
    backup.link->setRole(LinkController::Role::backup);
    backup.link->start(backup.engine.engine.get(), backup.state.get());
    LinkPage page(settings.view(), *backup.link);
    EXPECT_FALSE(page.mainGroup()->isVisibleTo(&page));
    EXPECT_TRUE(page.showGroup()->isVisibleTo(&page));
    EXPECT_FALSE(page.pullButton()->isEnabled()) << "no main connected";

    // Typed address and PIN are written as they are typed.
    const std::string address = "127.0.0.1:" + std::to_string(rig.port);
    // No Return is pressed here, unlike in the port field: the controller has to hold the whole
    // address after the last key. The picker then offers the typed address as its last entry and
    // selects it.
    page.addressField()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(page.addressField(), QString::fromStdString(address));
    EXPECT_EQ(backup.link->mainAddress(), address);
    EXPECT_EQ(page.mainPicker()->labels().last().toStdString(), address);
    EXPECT_EQ(page.mainPicker()->currentLabel().toStdString(), address);
    page.pinField()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(page.pinField(), QString::fromStdString(rig.main.link->pin()));
    EXPECT_EQ(backup.link->mainPIN(), rig.main.link->pin());
    // The link reconnects once typing has paused.
    backup.timers->advance(LinkController::settingsReconnectDelay + 0.1);
    ASSERT_TRUE(rig.wait([&] { return backup.link->status().kind == Kind::following; }));
    EXPECT_EQ(page.statusLine()->text(), "Following Stage");
    EXPECT_FALSE(isWarning(page.statusLine()));
    EXPECT_EQ(mainPage.followingLine()->text(), "Following: Ben");
    EXPECT_FALSE(page.followAgainButton()->isVisibleTo(&page));
    EXPECT_TRUE(page.pullButton()->isEnabled());

    std::vector<std::string> opened;
    backup.link->openShow = [&](const std::string& file) { opened.push_back(file); };
    // The spinner shows only while a transfer runs and may be gone by the time the wait returns,
    // so it is looked at on every change and remembered.
    bool sawSpinner = false;
    QObject::connect(backup.link.get(), &LinkController::transferChanged, [&] {
        if (page.backupTransfer()->spinner()->isVisibleTo(&page)) {
            sawSpinner = true;
            EXPECT_FALSE(page.pullButton()->isEnabled()) << "no second pull while one runs";
        }
    });
    QTest::mouseClick(page.pullButton(), Qt::LeftButton);
    // Ends on either outcome, so a failed transfer is reported with its text by the next assertion
    // and does not run out the wait.
    ASSERT_TRUE(rig.wait([&] {
        const auto& t = backup.link->transfer();
        return t && (t->kind == TKind::received || t->kind == TKind::failed);
    }));
    ASSERT_EQ(backup.link->transfer()->kind, TKind::received) << backup.link->transfer()->text;
    EXPECT_TRUE(sawSpinner);
    EXPECT_EQ(page.backupTransfer()->text()->text(), "Received “Tour 2” — every file checks out.");
    EXPECT_EQ(page.backupTransfer()->text()->palette().color(QPalette::WindowText), Color::loopGreen());
    ASSERT_TRUE(page.openReceivedButton()->isVisibleTo(&page));
    EXPECT_TRUE(page.pullButton()->isEnabled());
    QTest::mouseClick(page.openReceivedButton(), Qt::LeftButton);
    // For a received show the transfer's text is the path of the show file, and the button must
    // hand on exactly that path, once.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], backup.link->transfer()->text);
    EXPECT_TRUE(fs::is_regular_file(opened[0]));

    // A wrong PIN: the status line turns to a warning.
    backup.link->setMainPIN(rig.main.link->pin() == "0000" ? "1111" : "0000");
    backup.timers->advance(LinkController::settingsReconnectDelay + 0.1);
    ASSERT_TRUE(rig.wait([&] { return backup.link->status().kind == Kind::denied; }));
    EXPECT_TRUE(isWarning(page.statusLine()));

    backup.link->setRole(LinkController::Role::off);
    EXPECT_FALSE(page.statusLine()->isVisibleTo(&page));
    EXPECT_FALSE(page.followGroup()->isVisibleTo(&page));
}

} // namespace
} // namespace brevant
