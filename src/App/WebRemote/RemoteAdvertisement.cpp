/*
 * Builds the TXT values that announce the web remote, shortening the show name to its byte limit
 * without splitting a character.
 */
#include "App/WebRemote/RemoteAdvertisement.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "App/Backup/BackupPackager.h"

namespace brevant::RemoteAdvertisement {

std::string appVersion()
{
    // The qualified name reaches the function in the outer namespace; unqualified, this one would
    // call itself.
    return brevant::appVersion();
}

std::map<std::string, std::string> txtRecord(const std::string& showName, const std::string& version)
{
    // With "show=" in front, 250 bytes reach 255, the most one DNS-SD TXT string can hold.
    return {{"proto", "1"}, {"app", version}, {"show", truncated(showName, showBytes)}};
}

std::string truncated(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    const QString whole = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    std::size_t taken = 0;
    qsizetype start = 0;
    // Boundaries are UTF-16 positions while the limit is in UTF-8 bytes, so each cluster is
    // measured after conversion. For "aé" within 2 bytes, "a" takes 1 and "é" would make 3,
    // leaving "a". The finder returns -1 past the end.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const std::size_t size = static_cast<std::size_t>(whole.mid(start, end - start).toUtf8().size());
        if (taken + size > bytes)
            break;
        taken += size;
        start = end;
    }
    return whole.left(start).toStdString();
}

} // namespace brevant::RemoteAdvertisement
