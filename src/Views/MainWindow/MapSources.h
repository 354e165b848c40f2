#pragma once

#include "Views/Support/MapVocabulary.h"

namespace brevant {

class KeyMapController;
class MidiController;

// The MIDI input controller as the map badges read it.
class MidiControllerMapSource final : public MidiMapSource {
    Q_OBJECT
public:
    explicit MidiControllerMapSource(MidiController& midi, QObject* parent = nullptr);
    bool mapMode() const override;
    std::optional<ShowAction> learning() const override;
    std::optional<Uuid> learningTrack() const override;
    const std::map<ShowAction, MidiKey>& mappings() const override;

private:
    MidiController& midi_;
};

// The key map controller as the map badges read it.
class KeyControllerMapSource final : public KeyMapSource {
    Q_OBJECT
public:
    explicit KeyControllerMapSource(KeyMapController& keys, QObject* parent = nullptr);
    bool mapMode() const override;
    std::optional<KeyBadgeTarget> learning() const override;
    const std::map<ShowAction, KeyStroke>& actionMappings() const override;

private:
    KeyMapController& keys_;
};

} // namespace brevant
