/*
 * Checks how a file is shown to the user: selected by the file manager if one answers on the bus,
 * otherwise by opening its folder. PrivateBus starts a dbus-daemon and opens named connections to
 * it, FakeFileManager answers on one of them, and a lambda records the folders opened. The single
 * test goes through three stages in order, no service, a service and no connection, and both
 * records carry over between them. Bus traffic needs the event loop, which runUntil() keeps
 * running.
 */
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "Views/CueSheet/FileRevealer.h"
#include "Views/KitTestSupport.h"

namespace brevant {
namespace {

// A bus of the test's own, so the desktop's is never touched and no installed file manager is
// started by activation.
class PrivateBus {
public:
    // A failure at any step leaves the address empty, which the test checks before it connects.
    PrivateBus()
    {
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The socket lives in the temporary folder and goes with it.
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir="
                   + folder_.path().toUtf8()
                   + "</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                     "</busconfig>\n");
        // Closing writes out the buffered text, so the daemon finds a complete file.
        file.close();
        // Without forking the daemon stays this process's child, so the destructor can kill it.
        // The socket's name is chosen by the daemon, so the address has to be read from its
        // output.
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(30000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps a named connection open until it is disconnected by name, even when the
        // QDBusConnection objects are gone. This is done while the daemon still runs; the folder
        // with the socket is removed last, as it is the first member.
        for (const auto& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString& address() const { return address_; }
    // Each name gives a connection of its own, so client and service talk through the daemon
    // although both live in this process.
    QDBusConnection connect(const QString& name)
    {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

// The file manager's object: records each ShowItems call and answers it.
class FakeFileManager final : public QDBusVirtualObject {
public:
    // False leaves other calls unhandled, so Qt answers them with an error. The empty reply to
    // ShowItems tells the caller that it succeeded.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1")
            || message.member() != QLatin1String("ShowItems"))
            return false;
        calls.push_back(message.arguments());
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::vector<QList<QVariant>> calls;
};

// Runs the event loop until `done` holds; the deadline only stops a hung test.
bool runUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer guard(60000);
    while (!done() && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition met just as the deadline passed still counts.
    return done();
}

class FileRevealerTest : public KitTest {};

TEST_F(FileRevealerTest, FileManagerSelectsTheFileElseTheFolderOpens)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon is missing: scripts/install-deps installs it";
    // The file is never created; only its path matters. The spaces and the en dash have to be
    // percent-encoded in the URL sent over the bus.
    const std::filesystem::path file = "/tmp/Shows, 2026/Tour 24 Cue Sheet \u2013 Band.pdf";
    std::vector<QUrl> opened;
    const auto opener = [&opened](const QUrl& folder) { opened.push_back(folder); };

    // No file manager on the bus: the folder opens.
    QDBusConnection client = bus.connect(QStringLiteral("cuesheet-reveal-client"));
    ASSERT_TRUE(client.isConnected());
    DesktopFileRevealer revealer(QStringLiteral("cuesheet-reveal-client"), opener);
    revealer.reveal(file);
    // The folder opens only after the bus has answered that there is no such service, hence the
    // wait.
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/tmp/Shows, 2026")));

    // A file manager: it is asked to show the file, and nothing else opens.
    QDBusConnection service = bus.connect(QStringLiteral("cuesheet-reveal-service"));
    FakeFileManager manager;
    // The object is registered before the name, so whoever finds the name also finds the object.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    // The same revealer is used again, so an earlier failure must not make it give up on the file
    // manager.
    revealer.reveal(file);
    ASSERT_TRUE(runUntil([&] { return !manager.calls.empty(); }));
    const QList<QVariant>& arguments = manager.calls[0];
    // ShowItems takes a list of URIs and a startup id.
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0].toStringList(),
              QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(arguments[1].toString(), QString());
    // Gives a mistaken fallback time to show up. The count stays at the 1 left from the first
    // stage.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1u);
    // The manager is destroyed before the bus closes this connection, so it is taken off first.
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));

    // No bus at all: the folder opens at once.
    DesktopFileRevealer offline(QStringLiteral("cuesheet-reveal-never-connected"), opener);
    offline.reveal(file);
    // No events are processed in between, so the folder must have been opened within reveal()
    // itself.
    EXPECT_EQ(opened.size(), 2u);
}

} // namespace
} // namespace brevant
