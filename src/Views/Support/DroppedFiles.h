#pragma once

#include <QList>
#include <QUrl>

class QMimeData;

namespace brevant {

// The local files of a drop, in drop order; items that are no local file are left out. Callers
// filter by extension themselves.
QList<QUrl> loadDroppedFileURLs(const QMimeData& mime);

} // namespace brevant
