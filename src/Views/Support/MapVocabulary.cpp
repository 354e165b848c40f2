#include "Views/Support/MapVocabulary.h"

namespace brevant {

QString midiKeyLabel(const MidiKey& key)
{
    return (key.kind == MidiKey::Kind::note ? QStringLiteral("N") : QStringLiteral("CC")) + QString::number(key.number);
}

} // namespace brevant
