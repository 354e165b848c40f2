/*
 * Returns a reference to one set filled on the first call; lookups are exact, so callers lower the
 * case first.
 */
#include "Kit/AudioExtensions.h"

namespace brevant {

const QSet<QString>& audioExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("wav"), QStringLiteral("mp3"),  QStringLiteral("aiff"), QStringLiteral("aif"),
        QStringLiteral("m4a"), QStringLiteral("caf"),  QStringLiteral("flac"), QStringLiteral("aac"),
        QStringLiteral("mp4"), QStringLiteral("alac"),
    };
    return extensions;
}

} // namespace brevant
