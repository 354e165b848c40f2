#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <variant>

#include "Models/KeyStroke.h"
#include "Models/MidiKey.h"
#include "Models/Uuid.h"

namespace brevant {

// The remote actions that MIDI, keys, OSC and the web remote can trigger, in their fixed order.
enum class MidiAction { previous, playPause, stop, next, go, panic, sectionPrevious, sectionNext, chase };

// What a learned computer key is bound to.
struct KeyMapTarget {
    struct Cue {
        Uuid id;
        bool operator==(const Cue&) const = default;
    };
    struct Section {
        Uuid cue;
        Uuid section;
        bool operator==(const Section&) const = default;
    };
    std::variant<MidiAction, Cue, Section> value;

    static KeyMapTarget action(MidiAction a) { return {a}; }
    static KeyMapTarget cue(const Uuid& id) { return {Cue{id}}; }
    static KeyMapTarget section(const Uuid& cue, const Uuid& section) { return {Section{cue, section}}; }

    bool operator==(const KeyMapTarget&) const = default;
};

// The text of a learned MIDI input on a badge: "N60" for a note, "CC7" for a controller; the
// channel is not shown.
QString midiKeyLabel(const MidiKey& key);

// What map badges read of the MIDI input controller. The controller implements it; badges
// repaint on `changed`.
class MidiMapSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool mapMode() const = 0;
    virtual std::optional<MidiAction> learning() const = 0;
    virtual std::optional<Uuid> learningTrack() const = 0;
    virtual const std::map<MidiAction, MidiKey>& mappings() const = 0;

signals:
    // Any of the values above changed.
    void changed();
};

// What map badges read of the key map controller.
class KeyMapSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool mapMode() const = 0;
    virtual std::optional<KeyMapTarget> learning() const = 0;
    virtual const std::map<MidiAction, KeyStroke>& actionMappings() const = 0;

signals:
    void changed();
};

} // namespace brevant
