#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "Audio/Timecode/MidiClock/MidiClockSender.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

class SettingsStore;

// The MIDI clock output's settings: on or off, whether "Brevant Clock" is used, which
// destinations receive the clock. Stored as they change and passed to the sender it owns.
// Unlike timecode, new destinations are never selected on their own. Main thread only.
class MidiClockController : public QObject {
    Q_OBJECT

public:
    MidiClockController(SettingsStore& settings, MidiSetupWatcher& watcher, std::unique_ptr<PacedQueue> queue = nullptr,
                        QObject* parent = nullptr);
    ~MidiClockController() override;

    bool enabled() const { return enabled_; }
    bool virtualPortEnabled() const { return virtualPortEnabled_; }
    const std::set<std::string>& selectedDestinationNames() const { return selectedDestinationNames_; }
    const std::vector<MidiDestination>& destinations() const { return destinations_; }
    MidiClockSender& sender() { return *sender_; }

    void setEnabled(bool on);
    void setVirtualPortEnabled(bool on);
    void setSelectedDestinationNames(std::set<std::string> names);
    void toggleDestination(const std::string& name);
    void refreshDestinations();
    // The transport tick.
    void update(double cueSeconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid);
    // The same with the moment (and the audio server's frame) at which `cueSeconds` was rendered.
    void updateRendered(double cueSeconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                        const RenderStamp& render)
    {
        sender_->updateRendered(cueSeconds, seam, grid, render);
    }
    void update(double cueSeconds, std::optional<PlayedSpans::Seam> seam, std::optional<BeatGrid> grid,
                double renderHostSeconds, std::optional<std::uint32_t> renderServerFrame);

signals:
    void enabledChanged();
    void virtualPortEnabledChanged();
    void selectedDestinationNamesChanged();
    void destinationsChanged();

private:
    void applySwitch();
    void resolveDestinations();

    SettingsStore& settings_;
    midi::MidiSystem& midi_;
    bool enabled_ = false;
    bool virtualPortEnabled_ = true;
    std::set<std::string> selectedDestinationNames_;
    std::vector<MidiDestination> destinations_;
    std::unique_ptr<MidiClockSender> sender_;
    std::shared_ptr<MidiClockController*> self_;
};

} // namespace brevant
