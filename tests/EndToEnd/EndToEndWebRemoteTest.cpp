// The web remote of the built program as phones meet it, on a private desktop with no audio
// server: phones that open the page and type the PIN sign in while 250 other loopback addresses
// flood the remote with connections that never sign in; and the page on a phone-sized headless
// Chromium keeps GO on the screen while the list follows Next, and signs in from a PIN typed into
// the address of the open page. The clients are Python scripts on loopback addresses only.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <fstream>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"

namespace brevant::e2e {
namespace {

namespace fs = std::filesystem;

const QString python = QStringLiteral("/usr/bin/python3");

bool hasModules(const QStringList& modules)
{
    if (!QFile::exists(python))
        return false;
    QProcess probe;
    probe.start(python, {"-c", "import " + modules.join(", ")});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// A second of mono 16-bit silence at 48 kHz.
void writeSilence(const fs::path& file)
{
    constexpr std::uint32_t bytes = 96000;
    std::ofstream out(file, std::ios::binary);
    const auto word = [&](std::uint32_t v, int size) { out.write(reinterpret_cast<const char*>(&v), size); };
    out.write("RIFF", 4), word(36 + bytes, 4), out.write("WAVEfmt ", 8), word(16, 4), word(1, 2), word(1, 2);
    word(48000, 4), word(96000, 4), word(2, 2), word(16, 2), out.write("data", 4), word(bytes, 4);
    out.write(std::string(bytes, '\0').data(), bytes);
}

struct Script {
    QString output;
    QString errors;
};

// Runs a client script to its end (the guard only ends a run that is failing anyway).
Script runScript(const QString& script, const QStringList& arguments)
{
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    environment.insert("PYTHONPATH", QStringLiteral(BREVANT_WEBREMOTE_PEERS));
    process.setProcessEnvironment(environment);
    process.start(python, QStringList{QStringLiteral(BREVANT_WEB_HELPERS "/") + script} + arguments);
    process.waitForStarted(60000);
    if (!process.waitForFinished(900000)) {
        process.kill();
        process.waitForFinished();
    }
    return {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

class EndToEndWebRemote : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
        port = probe.serverPort();
        probe.close();
        home.writeSettings(
            {{"welcomeShown", true}, {"remoteEnabled", true}, {"remotePort", port}, {"remotePIN", "0427"}});
        // Twenty-four cues of one second of silence.
        writeSilence(path("silence.wav"));
        nlohmann::json tracks = nlohmann::json::array();
        for (int i = 1; i <= 24; ++i)
            tracks.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                              {"name", "Cue " + std::to_string(i)},
                              {"url", "file://" + path("silence.wav").string()}});
        std::ofstream(path("Night.bv")) << nlohmann::json{{"name", "Night"}, {"tracks", tracks}}.dump(2);
        // No audio server of this name runs: the silent device plays.
        app = std::make_unique<BrevantApp>(home.environment(desktop, "brevant-e2e-web-none"),
                                           QStringList{QString::fromStdString(path("Night.bv").string())},
                                           path("terminal.txt"));
        ASSERT_TRUE(waitUntil([&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(1000);
        })) << app->terminal().toStdString();
    }

    fs::path path(const std::string& name) const { return fs::path(folder.path().toStdString()) / name; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    QTemporaryDir folder;
    Desktop desktop;
    Home home{path("home")};
    quint16 port = 0;
    std::unique_ptr<BrevantApp> app;
};

TEST_F(EndToEndWebRemote, PhonesSignInWhileOtherAddressesFloodTheRemote)
{
    if (!QFile::exists(python))
        GTEST_SKIP() << "needs /usr/bin/python3";
    const Script run = runScript(QStringLiteral("webflood.py"), {QString::number(port), QStringLiteral("0427")});
    QString expected;
    for (int n = 1; n <= 10; ++n)
        expected += QStringLiteral("phone %1 page 200 OK signed in\n").arg(n);
    expected += QStringLiteral("signed in 10 of 10\n");
    EXPECT_EQ(run.output.toStdString(), expected.toStdString()) << run.errors.toStdString();
    EXPECT_TRUE(app->running()) << app->endReport();
}

TEST_F(EndToEndWebRemote, PageKeepsGoOnTheScreenAndSignsInFromAnAddressTypedIntoIt)
{
    if (!hasModules({"selenium"}) || !QFile::exists("/usr/bin/chromium") || !QFile::exists("/usr/bin/chromedriver"))
        GTEST_SKIP() << "needs /usr/bin/python3 with python3-selenium, chromium and chromium-driver";
    const Script run =
        runScript(QStringLiteral("webpage.py"), {address(), QStringLiteral("0427"), QStringLiteral("13"), "20"});
    QString expected = QStringLiteral("sign-in screen True\ntyped address signs in True\naddress %1\n").arg(address());
    for (int n = 14; n <= 20; ++n)
        expected += QStringLiteral("next to %1 moved True GO on screen True row seen True\n").arg(n);
    expected += QStringLiteral("list at its end by hand, GO on screen True panic seen True\n");
    EXPECT_EQ(run.output.toStdString(), expected.toStdString()) << run.errors.toStdString();
}

} // namespace
} // namespace brevant::e2e
