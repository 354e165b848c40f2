#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/Timeline/TimelineItems.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

class SettingsStore;
class Timer;
class TimerSource;

// The notes still sounding: note key (channel index × 256 + note) to the token of the trigger
// that sounds it. Tokens start at 1 and are never reused.
struct NoteOffSchedule {
    std::map<std::uint16_t, std::int64_t> held;
    std::int64_t nextToken = 0;

    static std::uint16_t noteKey(std::uint8_t channel, std::uint8_t note)
    {
        return static_cast<std::uint16_t>(channel * 256 + note);
    }
    // True, forgetting the note, when the note is held by exactly this token.
    bool noteOffDue(std::uint8_t channel, std::uint8_t note, std::int64_t token);
};

// The MIDI trigger output: each fired trigger as MIDI bytes at once on our virtual source
// "Brevant Triggers" and, through our port "Brevant Triggers Out", to every selected destination
// present; a note's note-off follows after its duration; a panic sends All Notes Off on every
// channel. Sends go through the MIDI layer's queues and never block. Main thread only.
class MidiOutputController : public QObject {
    Q_OBJECT

public:
    static constexpr const char* virtualSourceName = "Brevant Triggers";
    static constexpr const char* outputPortName = "Brevant Triggers Out";
    static constexpr double minimumNoteSeconds = 0.01;
    // Longer stored durations are held this long (a day), so no time overflows.
    static constexpr double maximumNoteSeconds = 86400;

    MidiOutputController(SettingsStore& settings, MidiSetupWatcher& watcher, std::shared_ptr<TimerSource> timers,
                         QObject* parent = nullptr);
    ~MidiOutputController() override;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    const std::set<std::string>& selectedDestinationNames() const { return selectedDestinationNames_; }
    void setSelectedDestinationNames(std::set<std::string> names);
    bool virtualPortEnabled() const { return virtualPortEnabled_; }
    void setVirtualPortEnabled(bool on);
    const std::vector<MidiDestination>& destinations() const { return destinations_; }
    const std::set<std::string>& knownDestinationNames() const { return knownDestinationNames_; }
    const std::vector<midi::EndpointRef>& resolvedDestinations() const { return resolvedDestinations_; }
    midi::EndpointRef virtualSource() const { return virtualSource_; }
    midi::PortRef outputPort() const { return outputPort_; }
    const NoteOffSchedule& noteOffs() const { return noteOffs_; }

    // Sends the trigger while enabled. True only when a path carried it: the virtual source
    // (switched on and open) or at least one resolved destination.
    bool send(const MidiTrigger& trigger);
    // While enabled: forgets every pending note-off and sends All Notes Off on all 16 channels.
    void sendAllNotesOff();
    void refreshDestinations();
    void toggleDestination(const std::string& name);

signals:
    void enabledChanged();
    void selectedDestinationNamesChanged();
    void virtualPortEnabledChanged();
    void destinationsChanged();

private:
    bool emitMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                     std::optional<std::int64_t> dueNs = std::nullopt);
    void resolveDestinations();
    void scheduleNoteOff(double seconds, std::uint8_t channel, std::uint8_t note, std::int64_t token,
                         std::int64_t dueNs);

    SettingsStore& settings_;
    midi::MidiSystem& system_;
    std::shared_ptr<TimerSource> timers_;
    std::shared_ptr<MidiOutputController*> self_;
    bool enabled_ = true;
    std::set<std::string> selectedDestinationNames_;
    bool virtualPortEnabled_ = true;
    std::vector<MidiDestination> destinations_;
    midi::EndpointRef virtualSource_ = 0;
    midi::PortRef outputPort_ = 0;
    std::vector<midi::EndpointRef> resolvedDestinations_;
    NoteOffSchedule noteOffs_;
    std::set<std::string> knownDestinationNames_;
    std::vector<std::unique_ptr<Timer>> noteOffTimers_;
};

} // namespace brevant
