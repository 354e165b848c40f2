#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/ShowControl/ShowAction.h"
#include "Models/ShowControl/MidiKey.h"
#include "Models/Common/Uuid.h"
#include "Platform/Midi/MidiSystem.h"

namespace brevant {

class MidiSetupWatcher;
class SettingsStore;

// "N60" for a note, "CC7" for a controller; the channel is not shown.
std::string midiKeyLabel(const MidiKey& key);

// The MIDI input: listens on our port "Brevant In" to every MIDI source but our own, learns
// notes and controllers for remote actions (kept in the settings) and cues (kept in the show,
// reported through trackMappingsEdited), and dispatches each recognised press on the main
// thread in the order it was read.
class MidiController : public QObject {
    Q_OBJECT

public:
    using Post = std::function<void(std::function<void()>)>;
    static constexpr const char* portName = "Brevant In";
    static constexpr const char* settingsKey = "midiMappings";
    // Work bounds per event list.
    static constexpr std::size_t maxPackets = 4096;
    static constexpr std::size_t maxWords = 64;

    // `postToMain` runs a task later on the main thread, in the order given.
    MidiController(SettingsStore& settings, MidiSetupWatcher& watcher, Post postToMain, QObject* parent = nullptr);
    ~MidiController() override;

    bool mapMode() const { return mapMode_; }
    void setMapMode(bool on);
    const std::optional<ShowAction>& learning() const { return learning_; }
    void setLearning(std::optional<ShowAction> action);
    const std::optional<Uuid>& learningTrack() const { return learningTrack_; }
    void setLearningTrack(std::optional<Uuid> id);
    const std::map<ShowAction, MidiKey>& mappings() const { return mappings_; }
    const std::map<Uuid, MidiKey>& trackMappings() const { return trackMappings_; }
    // The show's cue keys, assigned whole; reports and stores nothing.
    void setTrackMappings(std::map<Uuid, MidiKey> mappings);

    // Choosing the target being learnt again cancels the learn.
    void beginLearning(ShowAction action);
    void beginLearningTrack(const Uuid& id);
    void clearMapping(ShowAction action);
    void clearTrackMapping(const Uuid& id);
    void clearAllMappings();

    // Learns or dispatches one key (main thread).
    void received(const MidiKey& key);
    // The presses in one event list: note-ons and controllers with a value other than 0.
    static void keysIn(const midi::EventList& list, std::vector<MidiKey>& out);
    // Listens to every source of the system but ours.
    void connectSources();
    midi::PortRef port() const { return port_; }
    std::vector<midi::EndpointRef> connectedSources() const { return connected_; }

signals:
    void mapModeChanged();
    void learningChanged();
    void learningTrackChanged();
    void mappingsChanged();
    void trackMappingsChanged();
    // A recognised press of an action's key, or of a cue's.
    void actionFired(ShowAction action);
    void cueFired(const Uuid& cue);
    // The operator learnt or cleared cue keys: the show's whole set to keep.
    void trackMappingsEdited(const std::map<Uuid, MidiKey>& mappings);

private:
    void load();
    void save();
    void removeKeyOwners(const MidiKey& key);
    void reportTrackMappings();

    SettingsStore& settings_;
    midi::MidiSystem& system_;
    Post post_;
    std::shared_ptr<MidiController*> self_;
    bool mapMode_ = false;
    std::optional<ShowAction> learning_;
    std::optional<Uuid> learningTrack_;
    std::map<ShowAction, MidiKey> mappings_;
    std::map<Uuid, MidiKey> trackMappings_;
    midi::PortRef port_ = 0;
    std::vector<midi::EndpointRef> connected_;
};

} // namespace brevant
