#pragma once

#include <QSet>
#include <QString>

namespace brevant {

// The audio file extensions that drops and imports accept, in lower case. A file is accepted
// when the lower-cased extension of its path is a member ("WAV" and "Wav" count as "wav").
// Built once; safe to read from any thread.
const QSet<QString>& audioExtensions();

} // namespace brevant
