/*
 * Merges the present MIDI destinations with the stored selection, so that a selected name stays
 * visible, and can be unchecked, while its destination is absent.
 */
#include "App/Settings/MidiDestinationList.h"

namespace brevant {

std::vector<MidiDestinationList::Line> MidiDestinationList::lines(const std::vector<MidiDestination>& destinations,
                                                                  const std::set<std::string>& selected)
{
    std::vector<Line> result;
    std::set<std::string> listed;
    for (const MidiDestination& destination : destinations) {
        listed.insert(destination.name);
        // Selection goes by name alone, so two destinations sharing a name give two lines with the
        // same check state.
        result.push_back({destination.name, selected.count(destination.name) > 0, true});
    }
    // std::set orders by plain character comparison.
    for (const std::string& name : selected)
        if (!listed.count(name))
            result.push_back({name, true, false});
    return result;
}

} // namespace brevant
