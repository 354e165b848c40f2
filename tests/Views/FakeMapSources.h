/*
 * Keeps mapping and learning state in plain members so that a test can drive views that read the
 * two map sources, with no device behind them. Readers pull the state through the const getters.
 * Each mutator changes the members first and emits changed() last, so a listener that reads back
 * during the signal already sees the new state.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Views/Support/MapVocabulary.h"

namespace brevant {

// Stand-ins for the MIDI input and key map controllers: mapping and learning as the controllers
// publish them.
class FakeMidi : public MidiMapSource {
public:
    bool mapMode() const override { return mapMode_; }
    std::optional<ShowAction> learning() const override { return learning_; }
    std::optional<Uuid> learningTrack() const override { return learningTrack_; }
    const std::map<ShowAction, MidiKey>& mappings() const override { return mappings_; }

    void setMapMode(bool on)
    {
        mapMode_ = on;
        // Leaving map mode ends both kinds of learning before the signal goes out.
        if (!on) {
            learning_.reset();
            learningTrack_.reset();
        }
        emit changed();
    }
    void beginLearning(ShowAction action)
    {
        // Asking again for the action being learned cancels it, while another action replaces it.
        // An empty optional equals no action, so the first call starts learning.
        learning_ = learning_ == action ? std::nullopt : std::optional(action);
        emit changed();
    }
    void beginLearningTrack(const Uuid& id)
    {
        learningTrack_ = id;
        emit changed();
    }
    void learn(ShowAction action, MidiKey key)
    {
        // A second key for the same action replaces the first.
        mappings_[action] = key;
        learning_.reset();
        emit changed();
    }

private:
    bool mapMode_ = false;
    std::optional<ShowAction> learning_;
    std::optional<Uuid> learningTrack_;
    std::map<ShowAction, MidiKey> mappings_;
};

class FakeKeys : public KeyMapSource {
public:
    bool mapMode() const override { return mapMode_; }
    std::optional<KeyBadgeTarget> learning() const override { return learning_; }
    const std::map<ShowAction, KeyStroke>& actionMappings() const override { return actions_; }

    void setMapMode(bool on)
    {
        mapMode_ = on;
        emit changed();
    }
    void beginLearning(const KeyBadgeTarget& target)
    {
        learning_ = target;
        emit changed();
    }
    void learn(ShowAction action, const std::string& token)
    {
        // insert_or_assign also replaces an earlier key, and unlike operator[] it needs no default
        // constructed KeyStroke.
        actions_.insert_or_assign(action, KeyStroke(token));
        emit changed();
    }

private:
    bool mapMode_ = false;
    std::optional<KeyBadgeTarget> learning_;
    std::map<ShowAction, KeyStroke> actions_;
};

} // namespace brevant
