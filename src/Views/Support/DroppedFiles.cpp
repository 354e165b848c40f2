/*
 * Reduces a drop to its valid local file URLs with a non-empty path; a drop without URLs gives an
 * empty list.
 */
#include "Views/Support/DroppedFiles.h"

#include <QMimeData>

namespace brevant {

QList<QUrl> loadDroppedFileURLs(const QMimeData& mime)
{
    QList<QUrl> files;
    if (!mime.hasUrls())
        return files;
    for (const QUrl& url : mime.urls()) {
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

} // namespace brevant
