/*
 * Turns incoming MIDI into learned bindings or into fired actions and cues. Event lists are
 * decoded in the receive routine and each key is posted to the main thread, where received() binds
 * it to the target being learnt or looks up its owner. Action keys are written to the settings,
 * while cue keys go out through trackMappingsEdited for the show to keep. Arming one kind of learn
 * target clears the other, and learning strips the key from its former owners, so a key has
 * several owners only through assigned or stored data.
 */
#include "App/ShowControl/MidiController.h"

#include <algorithm>

#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/MidiDestinations.h"

namespace brevant {

std::string midiKeyLabel(const MidiKey& key)
{
    return (key.kind == MidiKey::Kind::note ? "N" : "CC") + std::to_string(key.number);
}

MidiController::MidiController(SettingsStore& settings, MidiSetupWatcher& watcher, Post postToMain, QObject* parent)
    : QObject(parent), settings_(settings), system_(watcher.system()), post_(std::move(postToMain)),
      self_(std::make_shared<MidiController*>(this))
{
    // The stored action keys are in place before the port can deliver a key.
    load();
    // Posted tasks and the watcher's callback may run after this object is gone, so they hold a
    // weak reference and do nothing once the destructor has reset self_.
    std::weak_ptr<MidiController*> weak = self_;
    // The receive routine copies the keys and hands each one to the main thread on its own.
    port_ = system_.createInputPort(portName, [weak, post = post_](const midi::EventList& list) {
        std::vector<MidiKey> keys;
        keysIn(list, keys);
        for (const auto& key : keys)
            post([weak, key] {
                if (const auto self = weak.lock())
                    (*self)->received(key);
            });
    });
    watcher.addObserver([weak] {
        if (const auto self = weak.lock())
            (*self)->connectSources();
    });
    connectSources();
}

MidiController::~MidiController()
{
    // Reset first, so tasks still queued for the main thread find no controller.
    self_.reset();
    if (port_ != 0)
        system_.setSources(port_, {});
}

void MidiController::keysIn(const midi::EventList& list, std::vector<MidiKey>& out)
{
    const std::size_t packets = std::min(list.size(), maxPackets);
    for (std::size_t p = 0; p < packets; ++p) {
        const auto& packet = list[p];
        // The packet's own word count is also limited to the words it really holds, so a wrong
        // count cannot cause a read past the end.
        const std::size_t words = std::min<std::size_t>({packet.wordCount, maxWords, packet.words.size()});
        for (std::size_t i = 0; i < words; ++i) {
            // For example, 0x20903C64 has type 2, status 0x90, number 0x3C and value 0x64: a
            // note-on of note 60 on channel index 0.
            const std::uint32_t word = packet.words[i];
            if ((word >> 28) != 2) // MIDI 1.0 channel voice only
                continue;
            const std::uint32_t status = (word >> 16) & 0xFF;
            const auto number = static_cast<std::int64_t>((word >> 8) & 0x7F);
            const std::uint32_t value = word & 0x7F;
            if (value == 0)
                continue; // note-on with velocity 0 is a release; a controller at 0 fires nothing
            const auto channel = static_cast<std::int64_t>(status & 0x0F);
            if ((status & 0xF0) == 0x90)
                out.push_back({MidiKey::Kind::note, channel, number});
            else if ((status & 0xF0) == 0xB0)
                out.push_back({MidiKey::Kind::cc, channel, number});
        }
    }
}

void MidiController::connectSources()
{
    if (port_ == 0)
        return;
    const auto& own = MidiDestinations::ownSourceNames();
    std::vector<midi::EndpointRef> sources;
    // Another instance's ports only by the operator's choice: its timecode and triggers would fire
    // our learned actions.
    for (const auto& source : system_.sources())
        if (!source.sameProgram && !own.contains(source.name) && !own.contains(source.shortName))
            sources.push_back(source.ref);
    connected_ = sources;
    system_.setSources(port_, std::move(sources));
}

void MidiController::setMapMode(bool on)
{
    if (mapMode_ != on) {
        mapMode_ = on;
        emit mapModeChanged();
    }
    // Leaving map mode drops a pending learn, even when the mode was already off.
    if (!on) {
        setLearning(std::nullopt);
        setLearningTrack(std::nullopt);
    }
}

void MidiController::setLearning(std::optional<ShowAction> action)
{
    if (learning_ != action) {
        learning_ = action;
        emit learningChanged();
    }
    // Only a real target clears the other kind. The clearing call passes none and so skips this
    // step in setLearningTrack, which ends the mutual calls.
    if (action)
        setLearningTrack(std::nullopt);
}

void MidiController::setLearningTrack(std::optional<Uuid> id)
{
    if (learningTrack_ != id) {
        learningTrack_ = id;
        emit learningTrackChanged();
    }
    if (id)
        setLearning(std::nullopt);
}

void MidiController::setTrackMappings(std::map<Uuid, MidiKey> mappings)
{
    if (trackMappings_ == mappings)
        return;
    trackMappings_ = std::move(mappings);
    emit trackMappingsChanged();
}

void MidiController::beginLearning(ShowAction action)
{
    setLearning(learning_ == action ? std::nullopt : std::optional<ShowAction>(action));
}

void MidiController::beginLearningTrack(const Uuid& id)
{
    setLearningTrack(learningTrack_ == id ? std::nullopt : std::optional<Uuid>(id));
}

void MidiController::clearMapping(ShowAction action)
{
    if (mappings_.erase(action) > 0)
        emit mappingsChanged();
    // A learn armed for the same action is cancelled too, or the next key would bind what was just
    // cleared.
    if (learning_ == action)
        setLearning(std::nullopt);
    save();
}

void MidiController::clearTrackMapping(const Uuid& id)
{
    if (trackMappings_.erase(id) > 0)
        emit trackMappingsChanged();
    if (learningTrack_ == id)
        setLearningTrack(std::nullopt);
    reportTrackMappings();
}

void MidiController::clearAllMappings()
{
    if (!mappings_.empty()) {
        mappings_.clear();
        emit mappingsChanged();
    }
    setTrackMappings({});
    setLearning(std::nullopt);
    setLearningTrack(std::nullopt);
    // Saving and reporting happen even when both maps were already empty; only the change signals
    // depend on a real change.
    save();
    reportTrackMappings();
}

void MidiController::received(const MidiKey& key)
{
    // While a target is armed a key is only bound and does not fire, even if it already belongs to
    // something.
    if (const auto action = learning_) {
        // Former owners go before the insert, or the new binding would be erased with them. If N60
        // belongs to go and is learnt for stop, go is left without a key.
        removeKeyOwners(key);
        mappings_.insert_or_assign(*action, key);
        emit mappingsChanged();
        setLearning(std::nullopt);
        save();
        reportTrackMappings(); // a cue may just have lost the key
        return;
    }
    if (const auto cue = learningTrack_) {
        removeKeyOwners(key);
        trackMappings_.insert_or_assign(*cue, key);
        emit trackMappingsChanged();
        setLearningTrack(std::nullopt);
        save(); // an action may just have lost the key
        reportTrackMappings();
        return;
    }
    // An action wins over a cue holding the same key (possible only through stored data).
    for (const auto& [action, owned] : mappings_)
        if (owned == key) {
            // Stored data may also give one key to two actions; the first in map order fires
            // alone.
            emit actionFired(action);
            return;
        }
    for (const auto& [cue, owned] : trackMappings_)
        if (owned == key) {
            emit cueFired(cue);
            return;
        }
}

// Changes only the maps in memory. The caller must save and report afterwards, once the new
// binding is in.
void MidiController::removeKeyOwners(const MidiKey& key)
{
    if (std::erase_if(mappings_, [&](const auto& entry) { return entry.second == key; }) > 0)
        emit mappingsChanged();
    if (std::erase_if(trackMappings_, [&](const auto& entry) { return entry.second == key; }) > 0)
        emit trackMappingsChanged();
}

void MidiController::reportTrackMappings()
{
    emit trackMappingsEdited(trackMappings_);
}

void MidiController::save()
{
    SettingsStore::Json object = SettingsStore::Json::object();
    for (const auto& [action, key] : mappings_)
        object[std::string(enumName(action))] = key.toJson();
    settings_.setString(settingsKey, object.dump());
}

void MidiController::load()
{
    const auto text = settings_.stringValue(settingsKey);
    if (!text)
        return;
    // Anything malformed loads no keys; the stored value stays until the next save.
    try {
        const auto object = SettingsStore::Json::parse(*text);
        if (!object.is_object())
            return;
        // Filled aside and moved in at the end, so an exception halfway leaves mappings_
        // untouched.
        std::map<ShowAction, MidiKey> loaded;
        for (const auto& [name, value] : object.items()) {
            const MidiKey key = MidiKey::fromJson(value);
            // An unknown action name is skipped, and its entry disappears from the settings at the
            // next save.
            if (const auto action = enumFromName<ShowAction>(name))
                loaded.insert_or_assign(*action, key);
        }
        mappings_ = std::move(loaded);
    } catch (const std::exception&) {
        return;
    }
}

} // namespace brevant
