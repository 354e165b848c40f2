/*
 * Finds the per-user base folders through Qt's standard locations and turns them into filesystem
 * paths. Each call asks Qt again, and no folder is created here.
 */
#include "Platform/Core/StandardFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace brevant {
namespace {

// The fallback is joined to the home path as it stands, so it brings its own slash: "/home/user"
// and "/.cache" give "/home/user/.cache".
std::filesystem::path locationOr(QStandardPaths::StandardLocation location, const QString& fallbackBelowHome)
{
    QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty())
        folder = QDir::homePath() + fallbackBelowHome;
    return std::filesystem::path(folder.toStdString());
}

} // namespace

std::filesystem::path applicationSupportBase()
{
    return locationOr(QStandardPaths::GenericDataLocation, QString());
}

std::filesystem::path cachesBase()
{
    return locationOr(QStandardPaths::GenericCacheLocation, QStringLiteral("/.cache"));
}

std::filesystem::path settingsBase()
{
    return locationOr(QStandardPaths::GenericConfigLocation, QStringLiteral("/.config"));
}

std::filesystem::path documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Unlike the other folders, this one must already exist; otherwise the home folder is given.
    if (!folder.isEmpty() && QDir(folder).exists())
        return std::filesystem::path(folder.toStdString());
    return std::filesystem::path(QDir::homePath().toStdString());
}

} // namespace brevant
