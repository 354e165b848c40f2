#include "Views/MainWindow/MapSources.h"

#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiController.h"

namespace brevant {

MidiControllerMapSource::MidiControllerMapSource(MidiController& midi, QObject* parent)
    : MidiMapSource(parent), midi_(midi)
{
    for (auto signal : {&MidiController::mapModeChanged, &MidiController::learningChanged,
                        &MidiController::learningTrackChanged, &MidiController::mappingsChanged})
        connect(&midi_, signal, this, &MidiMapSource::changed);
}

bool MidiControllerMapSource::mapMode() const
{
    return midi_.mapMode();
}

std::optional<ShowAction> MidiControllerMapSource::learning() const
{
    return midi_.learning();
}

std::optional<Uuid> MidiControllerMapSource::learningTrack() const
{
    return midi_.learningTrack();
}

const std::map<ShowAction, MidiKey>& MidiControllerMapSource::mappings() const
{
    return midi_.mappings();
}

KeyControllerMapSource::KeyControllerMapSource(KeyMapController& keys, QObject* parent)
    : KeyMapSource(parent), keys_(keys)
{
    for (auto signal : {&KeyMapController::mapModeChanged, &KeyMapController::learningChanged,
                        &KeyMapController::actionMappingsChanged})
        connect(&keys_, signal, this, &KeyMapSource::changed);
}

bool KeyControllerMapSource::mapMode() const
{
    return keys_.mapMode();
}

std::optional<KeyBadgeTarget> KeyControllerMapSource::learning() const
{
    const auto& target = keys_.learning();
    if (!target)
        return std::nullopt;
    switch (target->kind) {
    case KeyMapTarget::Kind::action:
        return KeyBadgeTarget::action(target->action);
    case KeyMapTarget::Kind::cue:
        return KeyBadgeTarget::cue(target->cueID);
    case KeyMapTarget::Kind::section:
        return KeyBadgeTarget::section(target->cueID, target->sectionID);
    }
    return std::nullopt;
}

const std::map<ShowAction, KeyStroke>& KeyControllerMapSource::actionMappings() const
{
    return keys_.actionMappings();
}

} // namespace brevant
