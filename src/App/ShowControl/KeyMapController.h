#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "App/ShowControl/ShowAction.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/Show/Show.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class SettingsStore;

// What a learned computer key is bound to: a remote action, a cue, or a section of a cue.
struct KeyMapTarget {
    enum class Kind { action, cue, section };

    static KeyMapTarget forAction(ShowAction action) { return {Kind::action, action, {}, {}}; }
    static KeyMapTarget forCue(const Uuid& cue) { return {Kind::cue, {}, cue, {}}; }
    static KeyMapTarget forSection(const Uuid& cue, const Uuid& section) { return {Kind::section, {}, cue, section}; }

    Kind kind = Kind::action;
    ShowAction action = ShowAction::previous;
    Uuid cueID;
    Uuid sectionID;

    bool operator==(const KeyMapTarget& other) const
    {
        if (kind != other.kind)
            return false;
        switch (kind) {
        case Kind::action:
            return action == other.action;
        case Kind::cue:
            return cueID == other.cueID;
        case Kind::section:
            return cueID == other.cueID && sectionID == other.sectionID;
        }
        return false;
    }
};

// A section hotkey that an action or cue key also answers to.
struct KeyClash {
    KeyStroke key;
    Uuid trackID;
    Uuid sectionID;
    KeyMapTarget other;
    bool operator==(const KeyClash&) const = default;

    static std::vector<KeyClash> all(const Show& show, const std::map<Uuid, KeyStroke>& cueMappings,
                                     const std::map<ShowAction, KeyStroke>& actionMappings);
};

struct KeyMapOptions {
    // Whether the action keys stay unwritten; the process's automated-run flag when not given.
    std::optional<bool> automatedRun;
};

// Learned computer keys: binds keys to remote actions and cues, learns a binding from the next
// key, and dispatches pressed keys. Action keys live in the settings, cue keys in the show
// (reported through cueMappingsEdited). Main thread only.
class KeyMapController : public QObject {
    Q_OBJECT

public:
    using Options = KeyMapOptions;
    static constexpr const char* settingsKey = "keyActionMappings";

    explicit KeyMapController(SettingsStore& settings, Options options = {}, QObject* parent = nullptr);
    ~KeyMapController() override;

    bool mapMode() const { return mapMode_; }
    void setMapMode(bool on);
    const std::optional<KeyMapTarget>& learning() const { return learning_; }
    void setLearning(std::optional<KeyMapTarget> target);
    const std::map<Uuid, KeyStroke>& cueMappings() const { return cueMappings_; }
    // The show's cue keys, assigned whole; reports nothing.
    void setCueMappings(std::map<Uuid, KeyStroke> mappings);
    const std::map<ShowAction, KeyStroke>& actionMappings() const { return actionMappings_; }

    // The action or cue a pressed key fires; an exact key before its keypad fallback, an action
    // before a cue.
    std::optional<KeyMapTarget> target(const KeyStroke& key) const;
    // Choosing the target being learnt again cancels the learn.
    void beginLearning(const KeyMapTarget& target);
    // Learns or dispatches one key; true when it was consumed.
    bool received(const KeyStroke& key);
    void bind(const KeyStroke& key, const KeyMapTarget& target);
    void clear(const KeyMapTarget& target);
    void clearAllCueMappings();

signals:
    void mapModeChanged();
    void learningChanged();
    void cueMappingsChanged();
    void actionMappingsChanged();
    // A pressed key of an action, or of a cue.
    void actionFired(ShowAction action);
    void cueFired(const Uuid& cue);
    // The operator learnt or cleared cue keys: the show's whole set to keep.
    void cueMappingsEdited(const std::map<Uuid, KeyStroke>& mappings);
    // A section's hotkey was learnt, or cleared (none); the section keeps it.
    void sectionKeyLearned(const Uuid& cue, const Uuid& section, const std::optional<KeyStroke>& key);

private:
    void loadActions();
    void saveActions();
    void removeOwners(const KeyStroke& key);
    void reportCueMappings();

    SettingsStore& settings_;
    bool automatedRun_;
    bool mapMode_ = false;
    std::optional<KeyMapTarget> learning_;
    std::map<Uuid, KeyStroke> cueMappings_;
    std::map<ShowAction, KeyStroke> actionMappings_;
};

} // namespace brevant
