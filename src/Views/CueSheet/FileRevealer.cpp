/*
 * Reveals a file by an asynchronous ShowItems call on the bus and falls back to the folder opener
 * on two paths: at once when the bus is not connected, or later when the reply is an error.
 */
#include "Views/CueSheet/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace brevant {

DesktopFileRevealer::DesktopFileRevealer()
    : DesktopFileRevealer(QString(), [](const QUrl& folder) { QDesktopServices::openUrl(folder); })
{}

DesktopFileRevealer::DesktopFileRevealer(QString connectionName, OpenFolder openFolder)
    : connectionName_(std::move(connectionName)), openFolder_(std::move(openFolder))
{}

void DesktopFileRevealer::reveal(const std::filesystem::path& file)
{
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    QDBusConnection bus = connectionName_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName_);
    if (!bus.isConnected()) {
        openFolder_(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded)}
         << QString();
    // The folder and opener are captured by copy, so the reply handler does not touch this object,
    // which may be gone by then. With no answer within 3000 ms the call finishes as an error and
    // the folder opens; either way the watcher deletes itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, open = openFolder_](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             open(folder);
                         done->deleteLater();
                     });
}

} // namespace brevant
